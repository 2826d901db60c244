// The case statistics: what a range counts, codes counted nowhere, the result block, and the
// cemetery groups with their screen pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"

namespace qvrx {
namespace {

class StatisticsTest : public testing::ListTest {
protected:
    static void addCase(double nr, const char* field, const char* value) {
        append("best", {{"AUFTRNR", Value(nr)}, {field, Value(value)}});
    }
    // The range typed into the two six-character fields ("" is Enter).
    static std::string range(const std::string& from, const std::string& to) {
        return (from.empty() ? std::string("\r") : from) + (to.empty() ? std::string("\r") : to);
    }
    static std::string countRow(int count, const std::string& text) { return space(10) + str(count, 5, 0) + text; }
};

TEST_F(StatisticsTest, LayingOutCountsTheRangeWhereverItsCasesStand) {
    addCase(1004, "KZOFFGE", "GE");
    addCase(1001, "KZOFFGE", "OA");  // below the range
    addCase(1002, "KZOFFGE", "OA");
    addCase(1003, "KZOFFGE", "GK");
    addCase(1003, "KZOFFGE", "XX");  // a code of no kind
    addCase(1002, "KZOFFGE", "");
    addCase(1005, "KZOFFGE", "GE");  // above the range
    addCase(1002, "KZOFFGE", "GK");  // deleted below
    reindex();
    {
        auto t = openData("best");
        t->goTo(8);
        t->deleteRecord();
        t->close();
    }
    viewTyped(DRBSTAT1, range("  1002", "  1004"));
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 5), space(10) + "STATISTIK - AUFBAHRUNGEN    05.03.2025");
    EXPECT_EQ(rowOf(s, 6), space(10) + replicate("=", 36));
    EXPECT_EQ(rowOf(s, 7), space(10) + "von Auftrnr:   1002");
    EXPECT_EQ(rowOf(s, 8), space(10) + "bis Auftrnr:   1004");
    EXPECT_EQ(rowOf(s, 10), countRow(1, "  OA  offene Aufbahrungen"));
    EXPECT_EQ(rowOf(s, 12), countRow(1, "  GK  geschlossene Aufbahrungen komplett"));
    EXPECT_EQ(rowOf(s, 14), countRow(1, "  GE  geschlossene Aufbahrungen eigene Kleidung"));
}

TEST_F(StatisticsTest, PlaceAndTownOfDeathAndABlankUpperBound) {
    addCase(1001, "KZWO", "W");
    addCase(1002, "KZWO", "K");
    addCase(1003, "KZWO", "K");
    addCase(1004, "KZORT", "A");
    addCase(1005, "KZORT", "O");
    addCase(1006, "KZORT", "B");
    reindex();
    struct Case {
        void (*list)();
        std::string to;
        std::vector<std::string> rows;  // rows 10, 12, 14
    };
    const std::vector<Case> cases = {
        {DRBSTAT2, "  9999",
         {countRow(1, "  in der Wohnung gestorben"), countRow(2, "  im Krankenhaus gestorben"),
          countRow(0, "  im Heim gestorben")}},
        {DRBSTAT3, "  9999",
         {countRow(1, "  in Zuzezizavo gestorben"), countRow(1, "  im Virediz gestorben"),
          countRow(1, "  auswärts gestorben")}},
        // A blank upper bound is 0: nothing counts.
        {DRBSTAT2, "",
         {countRow(0, "  in der Wohnung gestorben"), countRow(0, "  im Krankenhaus gestorben"),
          countRow(0, "  im Heim gestorben")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        viewTyped(c.list, range("", c.to));
        EXPECT_EQ((std::vector<std::string>{rowOf(screens_[0], 10), rowOf(screens_[0], 12), rowOf(screens_[0], 14)}),
                  c.rows);
    }
}

TEST_F(StatisticsTest, CemeteryGroupsInNameOrder) {
    addCase(1001, "BEIFRIED", "Suedfriedhof");
    addCase(1002, "BEIFRIED", "Nordfriedhof");
    addCase(1003, "BEIFRIED", "");
    addCase(1004, "BEIFRIED", "Nordfriedhof");
    addCase(1005, "BEIFRIED", "nordfriedhof");
    addCase(1006, "BEIFRIED", "Nordfriedhof");
    addCase(1007, "BEIFRIED", "");
    addCase(2000, "BEIFRIED", "Nordfriedhof");  // outside the range
    reindex();
    viewTyped(DRBSTAT4, range("  1001", "  1007"));
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 5), space(10) + "STATISTIK - FRIEDHÖFE   05.03.2025");
    EXPECT_EQ(rowOf(s, 11), countRow(3, "  Nordfriedhof"));
    // Names that differ in case only are groups of their own (the index sorts them together).
    EXPECT_EQ(rowOf(s, 12), countRow(1, "  nordfriedhof"));
    EXPECT_EQ(rowOf(s, 13), countRow(1, "  Suedfriedhof"));
    EXPECT_EQ(rowOf(s, 14), " Weiter mit ENTER ...");

    // No case in the range: one line of 0 and a blank name.
    viewTyped(DRBSTAT4, range("  3000", "  3001"));
    EXPECT_EQ(rowOf(screens_[0], 11), countRow(0, ""));
    EXPECT_EQ(rowOf(screens_[0], 12), " Weiter mit ENTER ...");
}

// Thirteen cemetery lines on the first screen (rows 11 to 23), then from row 2 without a title.
TEST_F(StatisticsTest, CemeteryScreenPages) {
    for (int i = 1; i <= 15; ++i)
        addCase(1000 + i, "BEIFRIED", ("Friedhof " + strZero(i, 2, 0)).c_str());
    reindex();
    viewTyped(DRBSTAT4, range("  1001", "  1015"), 1);
    EXPECT_EQ(rowOf(screens_[0], 23), countRow(1, "  Friedhof 13"));
    EXPECT_EQ(rowOf(screens_[0], 24), "          Weiter mit ENTER...");
    EXPECT_EQ(rowOf(screens_[1], 1), "");
    EXPECT_EQ(rowOf(screens_[1], 2), countRow(1, "  Friedhof 14"));
    EXPECT_EQ(rowOf(screens_[1], 3), countRow(1, "  Friedhof 15"));
}

// ---- cases by cemetery ----------------------------------------------------------------------

class CemeteryListTest : public StatisticsTest {
protected:
    void SetUp() override {
        StatisticsTest::SetUp();
        add(1001, "Suedfriedhof", "Schmidt", "Anna");
        add(1002, "Nordfriedhof", "Müller-Lüdenscheidt-Haberland", "Käthe");
        add(1003, "Nordpark", "Weiß", "Hans");
        add(1004, "Waldfriedhof", "Kern", "Otto");
        reindex();
    }
    static void add(double nr, const char* cemetery, const char* name, const char* first) {
        append("best", {{"AUFTRNR", Value(nr)},
                        {"BEIFRIED", Value(cemetery)},
                        {"NAME", Value(name)},
                        {"VORNAME", Value(first)},
                        {"GESTORBEN", Value(qvrx::makeDate(2026, 3, 14))},
                        {"ANSP_NAME", Value("Brandt")},
                        {"ANSP_VNAME", Value("Renate")},
                        {"ANSP_STR", Value("Rosenweg 5")},
                        {"ANSP_ORT", Value("46325 Zuzezizavo")}});
    }
    // The cemeteries of the case blocks listed on the first screen (four blocks fill it).
    std::vector<std::string> listed(const std::string& typed) {
        viewTyped(DRFRIED, typed + "\r\r\r\r");
        std::vector<std::string> out;
        for (int r = 7; r <= 22; r += 4)
            if (!rowOf(screens_[0], r).empty()) out.push_back(rTrim(substr(rowOf(screens_[0], r), 11, 14)));
        return out;
    }
};

TEST_F(CemeteryListTest, CemeteriesBeginningWithTheTextInTheirOrder) {
    struct Case {
        std::string typed;
        std::vector<std::string> cemeteries;
    };
    const std::vector<Case> cases = {
        {"", {"Nordfriedhof", "Nordpark", "Suedfriedhof", "Waldfriedhof"}},
        {"Nord", {"Nordfriedhof", "Nordpark"}},
        {"Waldfried", {"Waldfriedhof"}},
        {"nord", {}},
        {"Ost", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(listed(c.typed), c.cemeteries);
        // Nothing found: no header.
        EXPECT_EQ(rowOf(screens_[0], 2).empty(), c.cemeteries.empty());
    }
}

TEST_F(CemeteryListTest, CaseBlockWithTheNameCutAndTheClient) {
    viewTyped(DRFRIED, "Nordf\r\r\r\r");
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 2), space(12) + "Übersicht Bestattungs-Fälle nach Friedhöfen");
    EXPECT_EQ(rowOf(s, 5), cellsAt({{10, "Friedhof"}, {25, "Verstorbener"}, {50, "gestorben"}}));
    EXPECT_EQ(rowOf(s, 7), cellsAt({{10, "Nordfriedhof"}, {25, "Müller-Lüdenscheidt-"}, {50, "14.03.2026"}}));
    EXPECT_EQ(rowOf(s, 8), cellsAt({{10, "Ansp.-Partner:"}, {25, "Brandt, Renate"}}));
    EXPECT_EQ(rowOf(s, 9), cellsAt({{25, "Rosenweg 5, 46325 Zuzezizavo"}}));
}

// The months asked for restrict the list by the date of death: a month range of a year, of any
// year when the year is blank, up to December when the last month is blank; a case without a
// date of death is listed only when nothing restricts the months.
TEST_F(CemeteryListTest, MonthsOfDeathRestrictTheList) {
    const std::pair<const char*, Date> dead[] = {
        {"Anfang", makeDate(2026, 2, 28)}, {"Mitte", makeDate(2026, 3, 1)},   {"Ende", makeDate(2026, 4, 30)},
        {"Spaeter", makeDate(2026, 5, 1)}, {"Vorjahr", makeDate(2025, 3, 15)}, {"Ohne", Date()},
    };
    double nr = 2001;
    for (const auto& [name, date] : dead)
        append("best", {{"AUFTRNR", Value(nr++)}, {"BEIFRIED", Value("Ostfriedhof")}, {"NAME", Value(name)},
                        {"VORNAME", Value("X")}, {"GESTORBEN", date.empty() ? Value(Date()) : Value(date)}});
    reindex();
    struct Case {
        std::string typed;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"Ost\r3\r4\r2026", {"Mitte", "Ende"}},
        {"Ost\r03042026", {"Mitte", "Ende"}},  // full fields move on by themselves
        {"Ost\r3\r4\r\r", {"Mitte", "Ende", "Vorjahr"}},
        {"Ost\r3\r\r2026", {"Mitte", "Ende", "Spaeter"}},
        {"Ost\r\r\r2025", {"Vorjahr"}},
        {"Ost\r2\r2\r2026", {"Anfang"}},
        {"Ost\r6\r122026", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        viewTyped(DRFRIED, c.typed);
        std::vector<std::string> names;
        for (int r = 7; r <= 22; r += 4) {
            const std::string row = rowOf(screens_[0], r);
            if (!row.empty()) names.push_back(rTrim(substr(row, 26, 20)).substr(0, rTrim(substr(row, 26, 20)).find(',')));
        }
        EXPECT_EQ(names, c.names);
    }
}

// Months that cannot be read are told and asked again, with the values typed still in the fields.
TEST_F(CemeteryListTest, UnreadableMonthsAreToldAndAskedAgain) {
    const std::pair<const char*, const char*> refused[] = {
        {"Nord\r5\r3\r\r", "Der bis-Monat liegt vor dem von-Monat!"},
        {"Nord\r13\r\r", "Monat bitte als Zahl von 1 bis 12 eingeben!"},
        {"Nord\rm\r\r\r", "Monat bitte als Zahl von 1 bis 12 eingeben!"},
        {"Nord\r\r\r26\r", "Jahr bitte vierstellig eingeben (z.B. 2025)!"},
    };
    for (const auto& [typed, message] : refused) {
        SCOPED_TRACE(typed);
        reloadSettings();
        screens_.clear();
        choose(1);
        keys(typed);
        snapshotAtWait();  // the message
        keys("\r");
        keys("\r\x19\r\x19\r\x19\r");  // the months and the year emptied: every case of "Nord"
        snapshotAtWait();  // the end of the list
        keys("\r");
        DRFRIED();
        EXPECT_EQ(term::input().size(), 0u);
        ASSERT_EQ(screens_.size(), 2u);
        EXPECT_EQ(substr(rowOf(screens_[0], 22), 1, 15 + len(message)), "║" + space(14) + message);
        EXPECT_EQ(rTrim(substr(rowOf(screens_[1], 7), 11, 14)), "Nordfriedhof");
        EXPECT_EQ(rTrim(substr(rowOf(screens_[1], 11), 11, 14)), "Nordpark");
    }
}

}  // namespace
}  // namespace qvrx
