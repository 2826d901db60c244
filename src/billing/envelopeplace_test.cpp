// One envelope setting, one place on the envelope: every kind of envelope the program prints
// puts its address where the setting says, in millimetres the same for all, inside the sheet.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "billing/insuranceprint.h"
#include "billing/printrun_testhelper.h"
#include "billing/statementprint.h"
#include "data/schema.h"
#include "masterdata/addressletters.h"
#include "letters/envelopes.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/controls.h"
#include "platform/gui/script.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

using Kind = print::RecordedOp::Kind;
namespace script = gui::script;
namespace gk = term::gkey;

class EnvelopePlaceTest : public testing::PrintRunTest {
protected:
    void SetUp() override {
        PrintRunTest::SetUp();
        vars::setPublic("cLPT", Value("LPTA"));
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        vars::declarePublic("lDirektDruck");
        vars::declarePublic("nOrientierung");
        vars::setPublic("lDirektDruck", Value(false));
        auto& wa = table::areas();
        // The order lines (the statement reads them), the address directory, the insurance letters.
        orderLines([](table::Table&) {});
        wa.select(5);
        ASSERT_TRUE(wa.use("C:\\XOTR\\vers"));
        wa.table()->appendBlank();
        for (const auto& [f, v] : std::vector<std::pair<const char*, const char*>>{
                 {"NAME1", "Allianz Leben"}, {"NAME2", "Leistung"}, {"STRASSE", "Königinstraße 28"}, {"PLZ_ORT", "80802 München"}})
            wa.table()->put(f, Value(v));
        wa.table()->commit();
        table::Table::create(table::resolveTableName("C:\\XOTR\\ver2test", ".dbf"), data::tableStructure("vv"));
        wa.select(12);
        ASSERT_TRUE(wa.use("C:\\XOTR\\ver2test", {.mode = table::OpenMode::Exclusive}));
        wa.table()->appendBlank();
        for (const auto& [f, v] : std::vector<std::pair<const char*, const char*>>{
                 {"NAME1", "Allianz Leben"}, {"STRASSE", "Königinstraße 28"}, {"PLZ_ORT", "80802 München"}, {"KENNZAB", "B"}})
            wa.table()->put(f, Value(v));
        wa.table()->put("AUFTRNR", Value(4711));
        wa.table()->commit();
        wa.select(1);
    }
    void TearDown() override {
        script::clear();
        PrintRunTest::TearDown();
    }
    static void setting(const char* f14) { edit("C:\\XOTR\\MWSTDAT", 1, {{"F14", Value(f14)}}); }
    // The envelope count the insurance print asks for, typed.
    static void envelopes(const char* typed) {
        script::run([] { dynamic_cast<gui::Sle*>(script::find("111"))->setData(""); });
        script::typeInto("111", typed);
        script::key(gk::Enter);
    }
    // The texts of the last document, and the place of the one that begins so (x -1 when none).
    std::vector<print::RecordedOp> lastDocument() const {
        const auto docs = recorded(Kind::BeginDocument);
        std::vector<print::RecordedOp> out;
        if (docs.empty()) return out;
        for (const auto& t : recorded(Kind::Text))
            if (t.document == docs.back().document) out.push_back(t);
        return out;
    }
    static print::Point placeOf(const std::vector<print::RecordedOp>& ops, const std::string& start) {
        for (const auto& op : ops)
            if (op.text.starts_with(start)) return op.at;
        return {-1, -1};
    }
};

// Each kind with the setting "12 50": the first address line stands where the printer record's
// grid puts row 12, column 50 (offsets 10 mm, 4.2 mm a row, 2.1 mm a column), the same for all,
// with its lines below it inside the landscape sheet.
TEST_F(EnvelopePlaceTest, OneSettingPutsEveryKindsAddressAtOnePlace) {
    struct Envelope {
        const char* kind;
        std::function<void()> print;
        const char* first;  // the first address line
        const char* last;   // the last address line
    };
    const std::vector<Envelope> kinds = {
        {"case form", [] { KUVERTDRUCK(Value("j")); }, "Frau", "45127 Essen"},
        {"case form, four lines", [] { ADRESSKUVERT2(Value("Frau"), Value("Erika Kaiser"), Value("Lindenweg 4"), Value("45127 Essen")); },
         "Frau", "45127 Essen"},
        {"address dialog", [] { ADRESSKUVERTDRUCK(Value("j")); }, "Allianz Leben", "80802 München"},
        {"address dialog, four lines",
         [] { ADRESSKUVERT(Value("Allianz Leben"), Value("Leistung"), Value("Königinstraße 28"), Value("80802 München")); },
         "Allianz Leben", "80802 München"},
        {"statement",
         [] {
             table::areas().select(13);
             RECHDR2UNI("  4711", "K", "01.03.2024", "15.03.2024", "09.03.2024", "j", "0", "0", false, Value(true));
         },
         "Frau", "45127 Essen"},
        {"insurance letter",
         [] {
             envelopes("1");
             VERSDRUCK("  4711", nullptr, Value("1"));
         },
         "Allianz Leben", "80802 München"},
    };
    setting("12 50");
    const auto paper = print::Rect{0, 0, 2970, 2100};
    std::optional<print::Point> place;
    for (const Envelope& e : kinds) {
        SCOPED_TRACE(e.kind);
        rec_->clear();
        e.print();
        const auto docs = recorded(Kind::BeginDocument);
        ASSERT_FALSE(docs.empty());
        EXPECT_EQ(docs.back().rect, paper);  // landscape
        const auto ops = lastDocument();
        const print::Point first = placeOf(ops, e.first), last = placeOf(ops, e.last);
        ASSERT_GE(first.x, 0);
        if (!place) place = first;
        EXPECT_EQ(first, *place);
        // The address block: in the address column, below its first line, on the sheet.
        EXPECT_EQ(last.x, first.x);
        EXPECT_LT(last.y, first.y);
        for (const auto& op : ops) {
            EXPECT_GE(op.at.x, paper.x0) << op.text;
            EXPECT_LT(op.at.x, paper.x1) << op.text;
            EXPECT_GE(op.at.y, paper.y0) << op.text;
            EXPECT_LT(op.at.y, paper.y1) << op.text;
        }
        EXPECT_EQ(vars::get("nOrientierung").num(), 1);
    }
    // Where the grid of the printer record puts row 12, column 50: each kind's first line there.
    ASSERT_TRUE(place);
    const print::Point row0col0 = [this] {
        setting("00 00");
        rec_->clear();
        ADRESSKUVERT2(Value("Null"), Value(), Value(), Value());
        return placeOf(lastDocument(), "Null");
    }();
    EXPECT_EQ(place->x - row0col0.x, 50 * 21);
    EXPECT_EQ(row0col0.y - place->y, 12 * 42);
}

// The insurance letter of the current row with one envelope, the setting of a new installation
// ("12 10"): the address is printed, and the deceased's surname beside it stands on the sheet at
// its left edge instead of 30 columns off it.
TEST_F(EnvelopePlaceTest, TheInsuranceEnvelopeOfOneLetterPrintsItsAddressOnTheSheet) {
    setting("12 10");
    envelopes("1");
    rec_->clear();
    EXPECT_TRUE(VERSDRUCK("  4711", nullptr, Value("1")));
    const auto ops = lastDocument();
    for (const char* line : {"Allianz Leben", "Königinstraße 28", "80802 München"})
        EXPECT_GE(placeOf(ops, line).x, 0) << line;
    const print::Point surname = placeOf(ops, "Kaiser"), name1 = placeOf(ops, "Allianz");
    ASSERT_GE(surname.x, 0);
    EXPECT_EQ(name1.x - surname.x, 10 * 21) << "column 0, ten columns left of the address";
    for (const auto& op : ops) EXPECT_GE(op.at.x, 0) << op.text;
}

}  // namespace
}  // namespace qvrx
