// The batch entries of received invoices and of insurance payments whose posting gives up inside
// its step: a second workstation takes a file the posting needs once its step has begun (the order
// lines' transfer table; the change log of the letters of a second block of orders) and holds it
// past the bound. The posting is taken back whole - nothing posted, nothing sent - and the clerk,
// told once why, is back in the batch window with every row typed, as after Esc at the posting's
// warning; once the other workstation has let go, F10 posts the rows, once.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/schema.h"
#include "data/stephold_testhelper.h"
#include "data/stepwait.h"
#include "exchange/tfiles.h"
#include "masterdata/masterdata_testhelper.h"
#include "orders/batchinvoices.h"
#include "orders/batchpayments.h"
#include "orders/routines.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
namespace fs = std::filesystem;

class BatchGiveUpTest : public testing::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        registerOrderRoutines();
        leading("E");
        vars::setPublic("b_g", Value("betrageu"));
        vars::setPublic("b_gh", Value("betrag"));
        vars::setPublic("b_b_g", Value("bez_betreu"));
        vars::setPublic("b_b_gh", Value("bez_betrag"));
        settings().cSystem.set("3");
        makeTables();
        previousTeller_ = data::setGaveUpTeller([this](const std::string& text) { told.push_back(text); });
    }
    void TearDown() override {
        data::setGaveUpTeller(previousTeller_);
        EXPECT_EQ(script::remaining(), 0u);
        settings().cSystem.release();
        DialogsTest::TearDown();
    }
    // The cases 4711, 4712 and 104711, no order lines, the article 1234, and a letter to the AOK of
    // each case (the third in the second block of orders, with a change log of its own).
    void makeTables() {
        auto best = created(xotr() / "best.dbf", "best");
        for (double o : {4711.0, 4712.0, 104711.0}) {
            best->appendBlank();
            best->put("AUFTRNR", Value(o));
            best->put("NAME", Value("Name"));
        }
        best->createIndex(xotr() / "xauftrnr.ntx", table::Expr("str(auftrnr,6,0)"));
        best->close();
        auto auftr = created(xotr() / "auftr.dbf", "auftr");
        auftr->createIndex(xotr() / "xaufauf.ntx", table::Expr("str(auftrnr,6,0) + rn + kennz + zeile"));
        auftr->close();
        auto art = created(xotr() / "art.dbf", "art");
        art->appendBlank();
        art->put("ART_LEI", Value("1234"));
        art->put("BEZF1", Value("Blumen Gärtner"));
        art->put("VK_PREISEU", Value(50));
        art->createIndex(xotr() / "xart_lei.ntx", table::Expr("art_lei"));
        art->close();
        auto vv = created(xotr() / "vv.dbf", "vv");
        for (double o : {4711.0, 4712.0, 104711.0}) {
            vv->appendBlank();
            vv->put("AUFTRNR", Value(o));
            vv->put("BB", Value("01"));
            vv->put("VERSKZ", Value("AOK"));
            vv->put("ABRNAME", Value("AOK"));
        }
        vv->createIndex(xotr() / "xvvauf.ntx", table::Expr("str(auftrnr,6,0) + StrZero(Val(bb),2,0)"));
        vv->close();
        fs::create_directories(xotr() / "TTFL");
        for (const char* t : {"auftr", "vv"}) {
            const fs::path transfer = xotr() / (std::string("t") + t + ".dbf");
            if (!fs::exists(transfer)) table::Table::create(transfer, exchange::transferStructureOf(data::tableStructure(t)));
        }
        table::Table::create(xotr() / "TTFL" / "F10VV.DBF",
                             exchange::changeLogStructureOf(exchange::transferStructureOf(data::tableStructure("vv"))));
        auto& wa = table::areas();
        const auto use = [&wa](int area, const char* name, const char* index) {
            wa.select(area);
            ASSERT_TRUE(wa.use(std::string("C:\\XOTR\\") + name, {.indexes = {std::string("C:\\XOTR\\") + index}}));
        };
        use(6, "art", "xart_lei");
        use(3, "auftr", "xaufauf");
        use(2, "vv", "xvvauf");
        use(1, "best", "xauftrnr");
        wa.table(1)->goTop();
    }
    // The live records of a table file: how many.
    static std::size_t liveRecords(const std::string& name) {
        const fs::path file = table::resolveTableName("C:\\XOTR\\" + name, ".dbf");
        if (!fs::exists(file)) return 0;
        auto t = table::Table::open(file, table::OpenMode::Shared, true);
        std::size_t n = 0;
        for (std::uint32_t r = 1; t && r <= t->lastRec(); ++r) {
            t->goTo(r);
            if (!t->deleted()) ++n;
        }
        return n;
    }
    // The batch's rows that hold something, as "order|amount".
    static std::vector<std::string> batchRows(const char* amountField) {
        table::Table& b = area(14);
        std::vector<std::string> out;
        for (b.goTop(); !b.eof(); b.skip(1))
            if (b.get("AUFTRNR").numOr(0) != 0)
                out.push_back(allTrim(str(b.get("AUFTRNR").numOr(0), 6, 0)) + "|" +
                              allTrim(str(b.get(amountField).numOr(0), 10, 2)));
        b.goTop();
        return out;
    }
    // What was posted: the statement rows of the order lines and the letters' paid amounts, as
    // "order|amount".
    static std::vector<std::string> posted() {
        std::vector<std::string> out;
        table::Table& lines = area(3);
        for (lines.goTop(); !lines.eof(); lines.skip(1))
            out.push_back("Zeile " + allTrim(str(lines.get("AUFTRNR").numOr(0), 6, 0)) + "|" +
                          allTrim(str(lines.get("BETRAGEU").numOr(0), 10, 2)));
        table::Table& vv = area(2);
        for (vv.goTop(); !vv.eof(); vv.skip(1))
            if (vv.get("BEZ_BETREU").numOr(0) != 0)
                out.push_back("Brief " + allTrim(str(vv.get("AUFTRNR").numOr(0), 6, 0)) + "|" +
                              allTrim(str(vv.get("BEZ_BETREU").numOr(0), 10, 2)));
        return out;
    }

    std::vector<std::string> told;
    data::StepWaitBound bound{0.5};

private:
    data::GaveUpTeller previousTeller_;
};

TEST_F(BatchGiveUpTest, APostingGivenUpBringsTheWindowBackWithItsRowsAndPostsThemOnceAfterwards) {
    struct Case {
        const char* name;
        const char* routine;
        const char* amountField;
        std::function<void()> typeRows;  // the rows as the clerk typed them
        std::vector<std::string> rows;   // batchRows
        fs::path held;                   // the file the other workstation takes inside the step
        const char* transfer;
        std::size_t sent;  // the posting's records in the transfer table (three a triple)
        std::vector<std::string> posted;
    };
    const auto row = [](std::uint32_t rec, const std::vector<std::pair<const char*, Value>>& fields) {
        table::Table& b = area(14);
        b.goTo(rec);
        for (const auto& [f, v] : fields) b.put(f, v);
        b.commit();
        b.goTop();
    };
    const std::vector<Case> cases = {
        {"Rechnungen", "STAPELEINGABE", "BETRAGEU",
         [row] {
             row(1, {{"AUFTRNR", Value(4711)}, {"ZUGR_Z_ST", Value("1234")}, {"BEZEICHF1", Value("Kranz")},
                     {"BETRAGEU", Value(60)}, {"RN", Value("3")}, {"KENNZ", Value("2")}});
             row(2, {{"AUFTRNR", Value(4712)}, {"ZUGR_Z_ST", Value("1234")}, {"BEZEICHF1", Value("Gesteck")},
                     {"BETRAGEU", Value(30)}, {"RN", Value("3")}, {"KENNZ", Value("2")}});
         },
         {"4711|60.00", "4712|30.00"}, xotr() / "tauftr.dbf", "tauftr", 12,
         {"Zeile 4711|60.00", "Zeile 4712|30.00"}},
        {"Zahlungen", "STAPELVEINGABE", "BEZ_BETREU",
         [row] {
             const Value paid(makeDate(2026, 3, 10));
             row(1, {{"AUFTRNR", Value(4711)}, {"BB", Value("01")}, {"BEZ_BETREU", Value(20)}, {"BEZ_BETRAG", Value(40)},
                     {"BEZ_AM", paid}});
             row(2, {{"AUFTRNR", Value(104711)}, {"BB", Value("01")}, {"BEZ_BETREU", Value(5)},
                     {"BEZ_BETRAG", Value(10)}, {"BEZ_AM", paid}});
         },
         {"4711|20.00", "104711|5.00"}, xotr() / "TTFL" / "F10VV.DBF", "tvv", 6,
         {"Zeile 4711|60.00", "Zeile 4712|30.00", "Brief 4711|20.00", "Brief 104711|5.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        const std::size_t sentBefore = liveRecords(c.transfer);
        const std::vector<std::string> postedBefore = posted();
        std::vector<std::string> rowsBack, postedMeanwhile;
        std::size_t sentMeanwhile = 0;
        {
            testing::HeldAtFirstWriteOfAStep other(c.held);
            script::run(c.typeRows);
            // F10 and Enter at the warning: the posting gives up inside its step.
            script::key(gk::fn(10));
            script::key(gk::Enter);
            // Back in the window: its rows, nothing posted; the other workstation lets go.
            script::run([&] {
                rowsBack = batchRows(c.amountField);
                postedMeanwhile = posted();
                sentMeanwhile = liveRecords(c.transfer);
                other.letGo();
            });
            // Posted now: F10, Enter, and the box that says what was posted.
            script::key(gk::fn(10));
            script::key(gk::Enter);
            script::answerMessageBox(gui::mb::ResOk);
            EXPECT_TRUE(routines::call(c.routine, {}).logical());
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("nicht gebucht; alle Zeilen stehen weiter im Stapel."), std::string::npos) << told[0];
        EXPECT_EQ(rowsBack, c.rows);
        EXPECT_EQ(postedMeanwhile, postedBefore);
        EXPECT_EQ(sentMeanwhile, sentBefore);
        EXPECT_EQ(posted(), c.posted);
        EXPECT_EQ(liveRecords(c.transfer), sentBefore + c.sent);
    }
}

}  // namespace
}  // namespace qvrx
