#include "maintenance/ordercontrol.h"

#include <gtest/gtest.h>

#include <string>

#include "data/install.h"
#include "data/stepunderway_testhelper.h"
#include "data/stepwait.h"
#include "maintenance/maintenance_testhelper.h"
#include "maintenance/routines.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/settings.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "platform/term/screen.h"

namespace qvrx {

// The settings loader (state/settings.h, whose settings() would hide the platform's settings
// namespace used here for the date format).
void EUROV();

namespace {

using V = Value;

// A fresh installation with the settings loaded (EUR leads) and a headless screen; the overview
// runs until it waits for input that the script no longer holds.
class OrderControlTest : public testing::MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        prevScreen_ = term::setAppScreen(&scr_);
        term::input().setInteractive(false);
        term::keyboard().reset();
        install();
        settings::setDateFormat("dd.mm.yyyy");
        EUROV();
        add("best", {{{"AUFTRNR", V(4711.0)},
                      {"ANREDE", V("Frau      ")},
                      {"VORNAME", V("Käthe")},
                      {"NAME", V("Müller")},
                      {"BEERD_DAT", V(makeDate(2026, 3, 20))}},
                     {{"AUFTRNR", V(4712.0)}, {"NAME", V("Ohne")}},
                     {{"AUFTRNR", V(4713.0)}, {"NAME", V("Bezahlt")}}});
    }
    void TearDown() override {
        term::setAppScreen(prevScreen_);
        MaintenanceTest::TearDown();
    }
    // An invoice line of an order: kind, EUR amount (the DM field holds something else).
    static std::map<std::string, Value> line(double order, const char* rn, double euro, bool deleted = false) {
        std::map<std::string, Value> r{{"AUFTRNR", V(order)}, {"RN", V(rn)}, {"KENNZ", V("R")},
                                       {"BETRAGEU", V(euro)}, {"BETRAG", V(euro * 2)}};
        if (deleted) r["*"] = V();
        return r;
    }
    static std::map<std::string, Value> letter(double order, const char* bb, const char* name, double policy,
                                                double paid, bool deleted = false) {
        std::map<std::string, Value> r{{"AUFTRNR", V(order)},
                                       {"BB", V(bb)},
                                       {"NAME1", V(name)},
                                       {"ERF_DATUM", V(makeDate(2026, 3, 18))},
                                       {"BEZ_AM", V(makeDate(2026, 4, 2))},
                                       {"POL_BETREU", V(policy)},
                                       {"BEZ_BETREU", V(paid)},
                                       {"BEZ_BETRAG", V(paid * 2)}};
        if (deleted) r["*"] = V();
        return r;
    }
    void runUntilWaiting(std::string_view typed) {
        data::createCatalogueIndexes();  // the records were added behind the indexes' back
        term::input().postText(typed);
        EXPECT_THROW(KONTR(), term::ScriptExhausted);
    }
    std::string at(int row, int col, int len) const { return scr_.text(row, col, len); }
    static int chars(const std::string& utf8) {
        int n = 0;
        for (unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
        return n;
    }
    std::string rowText(int row) const { return rTrim(scr_.rowText(row)); }

    term::Screen scr_;
    term::Screen* prevScreen_ = nullptr;
};

TEST_F(OrderControlTest, SumsByInvoiceKindTotalLettersAndDifference) {
    add("auftr", {line(4711, " ", 100.00), line(4711, "1", 20.00), line(4711, "0", 7.00), line(4711, "2", 300.00),
                  line(4711, "A", 30.00), line(4711, "3", 4.00), line(4711, "5", 1000.00),
                  line(4711, "2", 7000.00, true), line(4712, " ", 55.00)});
    add("vv", {letter(4711, "01", "AOK Rheinland  ", 500.00, 250.00), letter(4711, "02", "Gelöscht", 1, 9999.00, true)});
    runUntilWaiting("  4711");
    EXPECT_EQ(rowText(1), "     Bestattung:  Frau Käthe Müller");
    EXPECT_EQ(rowText(2), "     Best-Datum:  20.03.2026");
    // Section I: the codes " ", "1" and "0".
    EXPECT_EQ(rowText(4), "     Rechnung - Beerdigungsinstitut" + space(28) + "   127.00");
    EXPECT_EQ(rowText(5), "     Rechnung - Fa. Morvellink" + space(33) + "   300.00");
    EXPECT_EQ(rowText(6), "     Rechnung - Auslagen" + space(39) + "     4.00");
    // The total takes section III ("A") as well; code "5" and the deleted line count nowhere.
    EXPECT_EQ(rowText(8), space(63) + "   " + str(100.00 + 20.00 + 7.00 + 300.00 + 30.00 + 4.00, 6, 2));
    EXPECT_EQ(at(10, 5, 4), "Name");
    EXPECT_EQ(at(10, 35, 8), "Erf-Dat.");
    EXPECT_EQ(at(10, 46, 8), "Pol-Betr");
    EXPECT_EQ(at(10, 55, 6), "bez.am");
    EXPECT_EQ(at(10, 66, 8), "bez.-EUR");
    EXPECT_EQ(rowText(11), "     " + replicate("-", 69));
    EXPECT_EQ(rowText(12), "     AOK Rheinland" + space(17) + "18.03.2026   500.00 02.04.2026   250.00");
    EXPECT_EQ(rowText(13), space(64) + "    250.00");
    EXPECT_EQ(rowText(14), space(54) + "Differenz " + "    " + str(461.00 - 250.00, 6, 2));
    EXPECT_EQ(rowText(15), "     Weiter mit ENTER ...");
}

// However the number is typed (from the left, with blanks around it, zero-filled), the overview
// of that order is shown, with its lines and letters sought by the same key.
TEST_F(OrderControlTest, NumberTypedAsPeopleTypeItFindsTheOrder) {
    add("auftr", {line(4711, " ", 100.00), line(4712, " ", 55.00)});
    add("vv", {letter(4711, "01", "AOK Rheinland  ", 500.00, 250.00)});
    std::vector<std::string> expected;
    runUntilWaiting("  4711");
    for (int r = 0; r < 25; ++r) expected.push_back(rowText(r));
    ASSERT_EQ(expected[1], "     Bestattung:  Frau Käthe Müller");
    ASSERT_EQ(expected[12], "     AOK Rheinland" + space(17) + "18.03.2026   500.00 02.04.2026   250.00");
    for (const char* typed : {"4711\r", " 4711\r", "004711"}) {
        SCOPED_TRACE(typed);
        table::areas().closeAll();
        runUntilWaiting(typed);
        for (int r = 0; r < 25; ++r) EXPECT_EQ(rowText(r), expected[std::size_t(r)]) << r;
    }
}

TEST_F(OrderControlTest, OrderWithoutLinesOrLettersAndNegativeDifference) {
    add("vv", {letter(4713, "01", "Sterbekasse", 0, 50.00)});
    struct Cell {
        int row, col;
        std::string text;
    };
    struct Case {
        const char* typed;
        std::vector<Cell> cells;
    } cases[] = {
        {"  4712",
         {{4, 63, "     0.00"}, {5, 63, "     0.00"}, {6, 63, "     0.00"}, {8, 63, "     0.00"},
          {11, 5, replicate("-", 69)}, {12, 64, "      0.00"}, {13, 54, "Differenz"}, {13, 64, "      0.00"}}},
        // More paid than invoiced: the difference is negative.
        {"  4713", {{8, 63, "     0.00"}, {13, 64, "     50.00"}, {14, 54, "Differenz"}, {14, 64, "    -50.00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        runUntilWaiting(c.typed);
        for (const Cell& cell : c.cells)
            EXPECT_EQ(at(cell.row, cell.col, int(cell.text.size())), cell.text) << cell.row << "," << cell.col;
        table::areas().closeAll();
    }
}

TEST_F(OrderControlTest, LookUpsAtThePromptAndLeaving) {
    struct Case {
        const char* typed;
        int row;
        int col;
        std::string shown;
    } cases[] = {
        {"h10   ", 7, 5, "  4713   Bezahlt"},  // the last ten cases, newest first
        {"H100  ", 9, 5, "  4711  Käthe Müller"},
        {"h     ", 7, 5, "Buchstaben-Folge"},  // the name look-up asks its letters
        {"4799  ", 12, 19, "Auftrags-Nr nicht vorhanden"},  // no such order
        {"abc   ", 6, 19, "Bitte Auftr-Nr eingeben :  abc   "},  // asked again, entry kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        runUntilWaiting(c.typed);
        EXPECT_EQ(at(c.row, c.col, chars(c.shown)), c.shown);
        table::areas().closeAll();
    }
    // After the list of the last cases: the cut frame closed and the pause.
    runUntilWaiting("h10   ");
    EXPECT_EQ(at(4, 0, 1), "╚");
    EXPECT_EQ(at(4, 79, 1), "╝");
    EXPECT_EQ(at(10, 0, 25), "     Weiter mit ENTER ...") << "under the last line listed";
    EXPECT_EQ(rowText(5), "");
    table::areas().closeAll();
    // Not found: the message, the pause under it.
    runUntilWaiting("4799  ");
    EXPECT_EQ(at(13, 0, 39), space(19) + "Weiter mit ENTER ...");
    table::areas().closeAll();

    // "!" (F10) leaves after a look-up: tables closed, variables released, a clear screen.
    data::createCatalogueIndexes();
    term::input().postText("h10   \r!     ");
    KONTR();
    for (int area = 1; area <= 3; ++area) EXPECT_EQ(table::areas().table(area), nullptr) << area;
    EXPECT_FALSE(vars::find("b_g").has_value());
    EXPECT_FALSE(vars::find("auf").has_value());
    for (int r = 0; r < 25; ++r) EXPECT_EQ(rowText(r), "") << r;
}

TEST_F(OrderControlTest, PromptScreen) {
    clock::setFake(makeDate(2026, 3, 17), 10 * 3600 * 100);
    runUntilWaiting("");
    clock::useRealClock();
    EXPECT_EQ(at(1, 50, 23), " Bestattungsverwaltung ");
    EXPECT_EQ(at(2, 2, 34), "1.9    Anzeigen Kontroll-Übersicht");
    EXPECT_EQ(at(3, 50, 10), "17.03.2026");
    EXPECT_EQ(at(3, 65, 8), "10:00:00");
    EXPECT_EQ(at(6, 19, 33), "Bitte Auftr-Nr eingeben : " + space(7));
    EXPECT_EQ(at(9, 15, 41), "│   F10-Taste = zurück zur Übersicht    │");
    EXPECT_EQ(at(8, 15, 1), "┌");
    EXPECT_EQ(at(10, 55, 1), "┘");
}

// More letters than the screen holds: nine rows on the first screen, a pause, the rest and the
// two rows after them from row 1 of the next.
TEST_F(OrderControlTest, LongLetterListBreaksThePage) {
    std::vector<std::map<std::string, Value>> many;
    for (int i = 1; i <= 12; ++i)
        many.push_back(letter(4711, strZero(i, 2).c_str(), ("Kasse " + std::to_string(i)).c_str(), 0, 10.00));
    add("vv", many);
    runUntilWaiting("  4711");
    EXPECT_EQ(at(20, 4, 8), " Kasse 9");
    EXPECT_EQ(rowText(21), "Weiter mit ENTER ...");
    table::areas().closeAll();

    runUntilWaiting("  4711\r");
    EXPECT_EQ(at(1, 4, 9), " Kasse 10");
    EXPECT_EQ(at(3, 4, 9), " Kasse 12");
    EXPECT_EQ(at(4, 64, 10), "    120.00");
    EXPECT_EQ(at(5, 54, 9), "Differenz");
    EXPECT_EQ(at(5, 64, 10), "   -120.00");
}

// Beside a colleague's save of the order under way (a line of 100.00 changed to 700.00, the
// letter's 250.00 paid changed to 900.00, a line of 1000.00 and a letter paid 2000.00 appended, not
// committed yet), the overview shows the committed figures, summed here, and never waits for it.
TEST_F(OrderControlTest, BesideASaveUnderWayTheOverviewShowsWhatWasCommitted) {
    add("auftr", {line(4711, " ", 100.00), line(4711, "2", 300.00), line(4711, "3", 4.00)});
    add("vv", {letter(4711, "01", "AOK Rheinland  ", 500.00, 250.00)});
    data::createCatalogueIndexes();
    const double funeral = 100.00, partner = 300.00, outlays = 4.00, paid = 250.00;
    testing::PauseCount waits;
    const auto path = [](const char* name, const char* ext) { return table::resolveTableName(std::string("C:\\XOTR\\") + name, ext); };
    const auto save = [&] {
        auto l = table::Table::open(path("auftr", ".dbf"), table::OpenMode::Shared);
        l->addIndex(path("xaufauf", ".ntx"));
        auto v = table::Table::open(path("vv", ".dbf"), table::OpenMode::Shared);
        v->addIndex(path("xvvauf", ".ntx"));
        l->lock(1);
        l->goTo(1);
        l->put("BETRAGEU", V(700.0));
        l->commit();
        l->appendBlank();
        for (const auto& [field, value] : line(4711, "1", 1000.00)) l->put(field, value);
        l->commit();
        v->lock(1);
        v->goTo(1);
        v->put("BEZ_BETREU", V(900.0));
        v->commit();
        v->appendBlank();
        for (const auto& [field, value] : letter(4711, "02", "Barmer", 2000.00, 2000.00)) v->put(field, value);
        v->commit();
    };
    testing::whileAStepIsUnderWay(path("auftr", ".dbf").parent_path(), "Auftrag 4711 speichern", save, [&] {
        term::input().postText("  4711");
        EXPECT_THROW(KONTR(), term::ScriptExhausted);
    });
    EXPECT_EQ(rowText(4), "     Rechnung - Beerdigungsinstitut" + space(28) + "   " + str(funeral, 6, 2));
    EXPECT_EQ(rowText(5), "     Rechnung - Fa. Morvellink" + space(33) + "   " + str(partner, 6, 2));
    EXPECT_EQ(rowText(6), "     Rechnung - Auslagen" + space(39) + "     " + str(outlays, 4, 2));
    EXPECT_EQ(rowText(8), space(63) + "   " + str(funeral + partner + outlays, 6, 2));
    EXPECT_EQ(rowText(12), "     AOK Rheinland" + space(17) + "18.03.2026   500.00 02.04.2026   " + str(paid, 6, 2));
    EXPECT_EQ(rowText(13), space(64) + "    " + str(paid, 6, 2));
    EXPECT_EQ(rowText(14), space(54) + "Differenz " + "    " + str(funeral + partner + outlays - paid, 6, 2));
    for (int r = 0; r < 25; ++r) EXPECT_EQ(rowText(r).find("Barmer"), std::string::npos) << rowText(r);
    EXPECT_EQ(waits.pauses(), 0) << "the overview waited for the save";

    // Once the save has committed, its figures are shown.
    table::areas().closeAll();
    term::input().postText("  4711");
    EXPECT_THROW(KONTR(), term::ScriptExhausted);
    EXPECT_EQ(rowText(4), "     Rechnung - Beerdigungsinstitut" + space(28) + "  " + str(700.00 + 1000.00, 7, 2));
    EXPECT_EQ(rowText(14), space(64) + "   " + str(900.00 + 2000.00, 7, 2));
}

// An order whose lines and letters cannot be read as committed within the bound (a journal under
// way that cannot be read) shows no amount, and says why and what to do.
TEST_F(OrderControlTest, AnOrderThatCannotBeReadAsCommittedShowsNoAmountAndSaysWhy) {
    add("auftr", {line(4711, " ", 100.00)});
    add("vv", {letter(4711, "01", "AOK Rheinland  ", 500.00, 250.00)});
    data::createCatalogueIndexes();
    const data::StepWaitBound bound(1);
    {
        const testing::UnreadableJournal journal(table::resolveTableName("C:\\XOTR\\auftr", ".dbf").parent_path());
        term::input().postText("  4711");
        EXPECT_THROW(KONTR(), term::ScriptExhausted);
    }
    EXPECT_EQ(rowText(1), "     Bestattung:  Frau Käthe Müller");
    EXPECT_EQ(rowText(4), "     Nicht gelesen: der Auftrag wird gerade gespeichert.");
    EXPECT_EQ(rowText(5), "     Keine Beträge - bitte später noch einmal aufrufen.");
    for (int r = 4; r < 25; ++r) EXPECT_EQ(rowText(r).find_first_of("0123456789"), std::string::npos) << rowText(r);
}

TEST_F(OrderControlTest, RegisteredUnderItsName) {
    registerMaintenanceRoutines();
    EXPECT_TRUE(routines::implemented("KONTR"));
    EXPECT_TRUE(routines::implemented("ARBEGES"));
    EXPECT_TRUE(routines::implemented("LBEGES"));
}

}  // namespace
}  // namespace qvrx
