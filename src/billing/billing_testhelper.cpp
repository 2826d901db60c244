/*
 * Builds the tables, variables and routines that the invoice editor tests run on, and drives a
 * save that gives up inside its write step. SetUp prepares the drive and the case first, then the
 * currency names and the recording print routine, and fills the work areas last. Order lines and
 * articles are written and indexed through a handle of their own, closed, and reopened by their C:
 * path in the area the editor reads. The give-up state and the recorded print calls are function
 * statics that outlive a fixture object, so they are reset between uses.
 */
#include "billing/billing_testhelper.h"

#include <filesystem>

#include "billing/invoiceeditor.h"
#include "data/schema.h"
#include "platform/table/faults.h"
#include "platform/table/writestep.h"
#include "data/stepwait.h"
#include "exchange/tfiles.h"
#include "platform/gui/script.h"
#include "platform/term/keyboard.h"
#include "platform/os/drives.h"
#include "platform/table/workareas.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"

namespace qvrx::testing {

// Static because the RECHDRUNI lambda captures nothing and has to reach the list without a fixture
// object; SetUp empties it for each test.
std::vector<std::vector<Value>>& InvoiceTest::printCalls() {
    static std::vector<std::vector<Value>> calls;
    return calls;
}

namespace {

// Shared by the guard object and the hook, which is a plain function and can carry no state of its
// own.
struct NextStepGiveUp {
    std::string held;
    bool armed = false, gaveUp = false;
};
NextStepGiveUp& nextStepGiveUp() {
    static NextStepGiveUp g;
    return g;
}
void giveUpAtFirstWrite(const char*) {
    NextStepGiveUp& g = nextStepGiveUp();
    // Writes outside an active step pass untouched; the first one inside a step throws, and once
    // gaveUp is set later writes pass, so a repeated save can succeed.
    if (!g.armed || g.gaveUp || !table::WriteStep::active()) return;
    g.gaveUp = true;
    const std::string why = g.held + " wird an einem anderen Arbeitsplatz gehalten";
    throw data::StepGaveUp(why + ". Nach 20 Sekunden wurde aufgegeben und alles wieder zurückgenommen.", why);
}

}  // namespace

// Overwrites the whole shared state, clearing an earlier gaveUp. There is one state and one hook,
// so two guards must not overlap: the end of either disarms both.
GiveUpInsideTheNextStep::GiveUpInsideTheNextStep(std::string held) {
    nextStepGiveUp() = {std::move(held), true, false};
    table::faults::setStepHook(&giveUpAtFirstWrite);
}

// After this gaveUp() has nothing left to report, so it must be asked while the guard stands.
GiveUpInsideTheNextStep::~GiveUpInsideTheNextStep() {
    table::faults::setStepHook(nullptr);
    nextStepGiveUp() = {};
}

bool GiveUpInsideTheNextStep::gaveUp() const { return nextStepGiveUp().gaveUp; }

std::vector<std::string> InvoiceTest::saveGivenUpInsideItsStep(const std::function<bool()>& open,
                                                                const std::function<void()>& whileBack) {
    std::vector<std::string> told;
    // The teller refers to the local `told`, so the previous one has to be put back before this
    // function returns.
    const data::GaveUpTeller previous = data::setGaveUpTeller([&told](const std::string& text) { told.push_back(text); });
    {
        GiveUpInsideTheNextStep giveUp("Die Übertragungsdatei der Rechnungszeilen");
        gui::script::key(term::gkey::fn(10));
        // Queued between the two F10 keys, so these checks run after the first save was given up
        // and before the second.
        gui::script::run([&] {
            EXPECT_TRUE(giveUp.gaveUp());
            EXPECT_EQ(told.size(), 1u);
            whileBack();
        });
        gui::script::key(term::gkey::fn(10));
        EXPECT_TRUE(open());
    }
    data::setGaveUpTeller(previous);
    // Nothing left in the queue shows that the second F10 and the checks before it were really
    // consumed.
    EXPECT_EQ(gui::script::remaining(), 0u);
    return told;
}

void InvoiceTest::SetUp() {
    CaseEditorTest::SetUp();
    currency("E");
    vars::setPublic("cDrucker", Value("HP"));
    registerInvoiceEditorRoutines();
    printCalls().clear();
    // Added after the editor's own routines, so that the recorder is the one called.
    routines::add("RECHDRUNI", [](Args& a) -> Value {
        printCalls().emplace_back(a.values().begin(), a.values().end());
        return Value();
    });

    ASSERT_NO_FATAL_FAILURE(makeCase());
    makeLines({});
    // 1200, 1250 and 5100 hold "sarg" in differing case, 5100 also lies above the firm's own
    // numbers, and 4950 above the highest step of 4900: searches and steps depend on these.
    makeArt({{"1000", "Überführung", "U", "1", "1", 100}, {"1200", "Sarg Eiche", "S", "1", "1", 800, 1564.66},
             {"1250", "Sargdecke", "S", "1", "1", 50}, {"2850", "Grabstelle", "A", "2", "0", 300},
             {"3000", "Kranz", "E", "2", "1", 90}, {"4950", "Trauerkarten", "D", "1", "1", 40},
             {"5100", "SARGTRÄGER fremd", "F", "2", "1", 200}});
    makeSeries({{1, "1200", "Sarg Eiche"}, {2, "1250", "Sargdecke"}, {1001, "5100", "fremd"}});
}

void InvoiceTest::TearDown() {
    // A program-wide variable: left set, it would reach into the next test.
    invoiceWriteBack = nullptr;
    table::areas().closeAll();
    DialogsTest::TearDown();
}

// b_g names the amount field of the leading currency and b_gh the other one: "D" gives betrag and
// betrageu, anything else the reverse. rows() reads its amount through b_g.
void InvoiceTest::currency(const char* dmeu) {
    leading(dmeu);
    const bool dm = std::string(dmeu) == "D";
    vars::setPublic("b_g", Value(dm ? "betrag" : "betrageu"));
    vars::setPublic("b_gh", Value(dm ? "betrageu" : "betrag"));
}

void InvoiceTest::makeLinesHereAndAtTheOtherOffice(const std::vector<Line>& rows) {
    namespace fs = std::filesystem;
    const fs::path other = driveC() / "other";
    fs::create_directories(other / "XOTR");
    os::setDrive('B', other);
    makeLines(rows);
    // makeLines leaves the table open, so it is closed for copying; the second makeLines writes
    // the same lines again and reopens them.
    table::areas().close(3);
    fs::copy_file(xotr() / "auftr.dbf", other / "XOTR" / "auftr.dbf");
    fs::copy_file(xotr() / "xaufauf.ntx", other / "XOTR" / "xaufauf.ntx");
    makeLines(rows);
}

void InvoiceTest::makeLines(const std::vector<Line>& lines) {
    table::areas().close(3);
    auto t = created(xotr() / "auftr.dbf", "auftr");
    for (const Line& l : lines) {
        t->appendBlank();
        t->put("AUFTRNR", Value(l.order));
        t->put("RN", Value(l.rn));
        t->put("KENNZ", Value(l.kennz));
        t->put("ZEILE", Value(l.zeile));
        t->put("ZUGR_Z_ST", Value(l.art));
        t->put("BEZEICH", Value(l.bez));
        t->put("BEZEICHF1", Value(l.bezf1));
        t->put("BETRAGEU", Value(l.eur));
        // The DM side follows from the EUR amount: 100 becomes 195.58.
        t->put("BETRAG", Value(roundHalfAway(l.eur * 1.95583, 2)));
        if (l.deleted) t->deleteRecord();
    }
    // The order number is right-aligned to six characters, so the lines of 4711 sort under "
    // 4711", then by section, group and line number.
    t->createIndex(xotr() / "xaufauf.ntx", table::Expr("str(auftrnr,6,0) + rn + kennz + zeile"));
    t->close();
    table::areas().select(3);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\auftr", {.indexes = {"C:\\XOTR\\xaufauf"}}));
    table::areas().select(1);
}

void InvoiceTest::makeArt(const std::vector<Art>& arts) {
    table::areas().close(6);
    auto t = created(xotr() / "art.dbf", "art");
    for (const Art& a : arts) {
        t->appendBlank();
        t->put("ART_LEI", Value(a.nr));
        t->put("BEZ", Value(a.bez));
        t->put("KENNZ", Value(a.kennz));
        t->put("AUSG", Value(a.ausg));
        t->put("MWST_SCHL", Value(a.vat));
        t->put("VK_PREISEU", Value(a.eur));
        // A dm of 0 means "convert": 50 EUR is stored as 97.79 DM. An article with an empty DM
        // price therefore has to be changed after this call.
        t->put("VK_PREIS", Value(a.dm != 0 ? a.dm : roundHalfAway(a.eur * 1.95583, 2)));
    }
    t->createIndex(xotr() / "xart_lei.ntx", table::Expr("art_lei"));
    t->close();
    table::areas().select(6);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\art", {.indexes = {"C:\\XOTR\\xart_lei"}}));
    table::areas().select(1);
}

// Walks to the end of the table, so area 6 is left past its last record.
void InvoiceTest::outsideCostTexts() {
    table::Table& art = area(6);
    for (art.goTop(); !art.eof(); art.skip(1))
        if (rTrim(art.get("ART_LEI").str()) == "5100") {
            art.put("BEZF1", Value("Sargträger"));
            art.put("BEZF2", Value("Friedhof"));
            art.commit();
        }
}

void InvoiceTest::caseInvoiceDate(Date d) {
    table::Table& best = area(1);
    best.goTop();
    best.put("RECH_DAT", Value(d));
    best.commit();
}

std::vector<std::string> InvoiceTest::rows(table::Table& t) {
    const std::uint32_t rec = t.recNo();
    std::vector<std::string> out;
    const std::string amount = vars::get("b_g").str();
    // Goes by record number, so neither index order nor the current position matters. Deleted rows
    // leave no gap: after one, a position in the result no longer equals the record number less
    // one.
    for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
        t.goTo(r);
        if (t.deleted()) continue;
        out.push_back(t.get("RN").str() + "|" + t.get("KENNZ").str() + "|" + t.get("ZEILE").str() + "|" +
                      rTrim(t.get("ZUGR_Z_ST").str()) + "|" + rTrim(t.get("BEZEICH").str()) + "|" +
                      allTrim(str(t.get(amount).num(), 10, 2)));
    }
    t.goTo(rec);
    return out;
}

bool InvoiceTest::openEditor(const std::string& order) {
    return routines::call("RECH3EINGABE", {Value(order), Value()}).logical();
}

}  // namespace qvrx::testing
