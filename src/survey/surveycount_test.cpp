/*
 * Checks the survey count against eight small cases whose SONST1 texts cover normal, undated,
 * empty, free-text and overflowed entries. Queries are built in the same layout and run with
 * different answers, time limits and date limits; the table is reused from row to row, so each
 * count relies on the one before having restored it. The last test drives the window through
 * scripted input.
 */
#include "survey/surveycount.h"

#include <gtest/gtest.h>

#include "survey/survey_testhelper.h"
#include "survey/surveyrecord.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

Date d(int day, int month, int year = 2024) { return makeDate(year, month, day); }

class SurveyCountTest : public testing::SurveyTest {
protected:
    // Branch, second row, kind, place, reason, heard, number; times; date.
    table::Table& cases() {
        // Record numbers equal the case numbers, which the tests rely on when they go to record 1
        // or 4.
        return openCases({
            {1, "~3030020 9.0010.0005.03.2024"},   // DU, Empfehlung, Tageszeitung
            {2, "~3010000 8.0008.3006.03.2024"},   // DU, Behördenauftrag
            {3, "~2010020 9.0009.30  .  .    "},   // MH, Behörde, Tageszeitung, no date
            {4, "~0400000 0.00 0.0001.01.2024"},   // second row 4
            {5, ""},                                // no survey page
            {6, "Nachbarin empfahl uns"},          // free text
            {7, "~3000000*****10.0005.03.2024"},   // DU, a from-time that did not fit
            {8, "~1000000 0.0024.0031.12.2024"},   // OB, the whole day
        });
    }
    // Expects exactly seven digits, so that the times start at position 9 as in SONST1. The date
    // part stays blank because the count takes its date range from separate arguments.
    static std::string query(const std::string& digits, double from = 0, double to = 24) {
        return "~" + digits + SurveyRecord::timeText(from) + SurveyRecord::timeText(to) + "  .  .    ";
    }
};

TEST_F(SurveyCountTest, CountsCasesMatchingAnyChosenAnswer) {
    table::Table& t = cases();
    // The whole of 2024 takes in every dated case, but not the empty date, which lies before 1
    // January.
    const Date all1 = d(1, 1), all2 = d(31, 12);
    struct Case {
        const char* digits;
        int expected;
        const char* why;
    };
    // This array hides the fixture's cases() from here on, so the table has to be opened first.
    // Branch 3 alone gives cases 1, 2 and 7; "0410000" gives only case 2, as case 4 matches just
    // in the second row.
    const Case cases[] = {
        {"0000000", 0, "no answer chosen"},
        {"3000000", 3, "a branch alone"},
        {"0010020", 2, "kind 1 or heard 2, each case once (case 3 has no date)"},
        {"3000020", 1, "heard 2 within branch 3 only"},
        {"0400000", 1, "the second row alone"},
        {"0410000", 1, "the second row is ignored beside another answer"},
        {"2000000", 0, "case 3 has no talk date"},
        {"9000000", 0, "no case of that branch"},
    };
    for (const Case& c : cases) EXPECT_EQ(surveyCount(t, query(c.digits), all1, all2), c.expected) << c.why;
}

TEST_F(SurveyCountTest, TimeAndDateRanges) {
    table::Table& t = cases();
    struct Case {
        const char* digits;
        double from, to;
        Date d1, d2;
        int expected;
    };
    // Case 7, with asterisks for its from-time, passes a lower limit of 0 but not 8.5. With both
    // limits at 0, case 8 drops out because it ends at 24.00, while case 4 ends at 0.00 and stays.
    const Case cases[] = {
        {"3000000", 0, 24, d(1, 1), d(31, 12), 3},
        {"3000000", 8.5, 24, d(1, 1), d(31, 12), 1},      // only case 1 starts after 8.30
        {"3000000", 0, 10, d(1, 1), d(31, 12), 3},        // every case of the branch ends by 10
        {"3000000", 0, 9.99, d(1, 1), d(31, 12), 1},      // only case 2 ends before 10
        {"3000000", 0, 24, d(6, 3), d(6, 3), 1},
        {"0010000", 0, 24, Date{}, Date{}, 1},           // only cases without a talk date
        {"0010000", 0, 24, Date{}, d(5, 3), 1},          // up to 5 March and those without a date
        {"0010000", 0, 24, Date{}, d(6, 3), 2},
        {"1000000", 0, 0, d(1, 1), d(31, 12), 0},        // to-time 0 lets only 0 through
        {"0400000", 0, 0, d(1, 1), d(31, 12), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(surveyCount(t, query(c.digits, c.from, c.to), c.d1, c.d2), c.expected)
            << c.digits << " " << c.from << "-" << c.to;
}

TEST_F(SurveyCountTest, DeletedCasesAreNotCounted) {
    table::Table& t = cases();
    t.goTo(1);
    t.deleteRecord();
    t.commit();
    // Branch 3 had three cases; without the deleted case 1, cases 2 and 7 remain. The fixture
    // switches the hiding of deleted records on.
    EXPECT_EQ(surveyCount(t, query("3000000"), d(1, 1), d(31, 12)), 2);
}

TEST_F(SurveyCountTest, TableComesBackAsItWas) {
    table::Table& t = cases();
    // Record 4 does not match the query below, so the walk cannot end up on it by chance.
    t.goTo(4);
    surveyCount(t, query("3000000"), d(1, 1), d(31, 12));
    EXPECT_FALSE(t.hasFilter());
    EXPECT_EQ(t.recNo(), 4u);
    EXPECT_FALSE(t.eof());
}

TEST_F(SurveyCountTest, WindowShowsTheCountUntilReturnOrCloseBox) {
    // Opens the table in work area 1 and leaves it selected, which is where AUSWSEITE2 looks for
    // it.
    cases();
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox);
        // The steps are queued beforehand, because AUSWSEITE2 returns only once its window has
        // been closed.
        script::run([] {
            auto* d = gui::topModal();
            ASSERT_TRUE(d);
            EXPECT_EQ(d->title, "Anzahl:");
            EXPECT_EQ(d->currentSize(), (gui::Size{240, 180}));
            // The number is right-aligned to ten characters, so 3 has nine blanks before it.
            EXPECT_EQ(control<gui::Sle>("Anzahl")->editBuffer(), "         3");
        });
        if (closeBox)
            script::close();
        else
            script::keyTo("OK", gk::Enter);
        AUSWSEITE2(query("3000000"), "Anzahl:", nullptr, d(1, 1), d(31, 12));
        EXPECT_EQ(gui::topModal(), nullptr);
        // A step left over would mean that the window had closed before the script was through.
        EXPECT_EQ(script::remaining(), 0u);
    }
}

}  // namespace
}  // namespace qvrx
