// The appointment calendar: the entry program on its driver, the deletion of old entries and
// the carrying over into another year, on the appointment table of a fresh installation
// (today is 14.03.2024, a Thursday).
#include "console/calendar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "masterdata/appointments.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using term::gkey::fn;

constexpr int kCtrlY = 25;  // empties the entry field from the cursor on

struct Entry {
    std::string datum, tx, kennz, berater;
    bool deleted;
    bool operator==(const Entry&) const = default;
};

class CalendarTest : public consoletest::MaintenanceFixture {
protected:
    static void run(void (*program)()) {
        EUROV();
        program();
    }
    // Every record in physical order, the deleted ones included.
    std::vector<Entry> entries() {
        table::sets::setDeletedHidden(false);
        table::Table& t = open("TERM");
        t.setOrder(0);
        std::vector<Entry> all;
        for (t.goTop(); !t.eof(); t.skip())
            all.push_back({dtoc(t.get("DATUM").date()), rTrim(t.get("TX").str()), t.get("KENNZ").str(),
                           t.get("BERATER").str(), t.deleted()});
        closeTables();
        table::sets::setDeletedHidden(true);
        return all;
    }
    static Date d(int day, int month = 3, int year = 2024) { return makeDate(year, month, day); }
    bool workCopyLeft() const {
        for (const auto& e : std::filesystem::directory_iterator(xotr()))
            if (upper(e.path().filename().string()) == "TERM.NEU") return true;
        return false;
    }
};

TEST_F(CalendarTest, DayKeyIsTheLeadingPartOfTheIndexKey) {
    EXPECT_EQ(termDateKey(d(5)), " 2024  3  5");
    EXPECT_EQ(termDateKey(Date{}), "    0  0  0");
}

// The entries of a day by adviser; the weekday of the date typed replaces a longer one.
TEST_F(CalendarTest, DayIsWalkedInAdviserOrderAndTheWeekdayIsWrittenOverCompletely) {
    addAppointment(d(18), "Zwei", "2");
    addAppointment(d(18), "Eins", "1");
    addAppointment(d(18), "Drei", "3");
    std::vector<std::string> row5, row8;
    type("2");
    type("14.03.2024");  // no entries: the message
    keepRow(5, row5);
    type("\r");
    type("18.03.2024");
    keepRow(5, row5);
    for (int i = 0; i < 3; ++i) {
        keepRow(8, row8);
        type("n");
    }
    key(fn(10));
    type("!");
    run(PRTERM);
    ASSERT_EQ(row8.size(), 3u);
    EXPECT_EQ(cut(row8[0], 5, 16), "Berater        1");
    EXPECT_EQ(cut(row8[1], 20, 1), "2");
    EXPECT_EQ(cut(row8[2], 20, 1), "3");
    ASSERT_EQ(row5.size(), 2u);
    EXPECT_EQ(cut(row5[0], 30, 16), "Donnerstag      ");
    EXPECT_EQ(cut(row5[1], 30, 16), "Montag          ");
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(CalendarTest, CreateStoresTheEntryOnJAndLeavesADeletedRecordOnA) {
    struct Case {
        const char* name;
        std::function<void()> answers;
        bool deleted;
        const char* datum;
    };
    const std::vector<Case> cases = {
        {"a", [] { type("a"); }, true, "  .  .    "},
        {"n j", [] { type("n\r\r\r"); type("j"); }, false, "15.03.2024"},
        {"J", [] { type("J"); }, false, "15.03.2024"},
    };
    for (const Case& c : cases) {
        type("1");
        type("15.03.2024");
        type("Besuch\r");
        type("ü");
        type("1");
        c.answers();
        key(fn(10));
        type("!");
        run(PRTERM);
        const std::vector<Entry> all = entries();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back(), (Entry{c.datum, "Besuch", "ü", "1", c.deleted})) << c.name;
        EXPECT_EQ(term::input().size(), 0u) << c.name;
    }
    EXPECT_EQ(entries().size(), 3u);
}

// In change "a" is no answer, and "n" shows the mask again without deleting the entry.
TEST_F(CalendarTest, ChangeRefusesAAndKeepsTheEntryUndeletedOnN) {
    addAppointment(d(14), "Alt", "1");
    std::vector<std::string> row10;
    bool deletedDuringEdit = true;
    type("2");
    type("14.03.2024");
    type("j");
    type("Neu\r\r\r");
    type("a");
    keepRow(10, row10);
    type("n");
    then([&] { deletedDuringEdit = entries()[0].deleted; });
    type("\r\r\r");
    type("j");
    // Today's entry: the walk goes on past it to the end of the day.
    key(fn(10));
    type("!");
    run(PRTERM);
    ASSERT_EQ(row10.size(), 1u);
    EXPECT_EQ(cut(row10[0], 5, 26), "Alle Eingaben O.K. ? (j/n)");
    EXPECT_FALSE(deletedDuringEdit);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"14.03.2024", "Neu", " ", "1", false}}));
    EXPECT_EQ(term::input().size(), 0u);
}

// After a change the walk goes on with today's entries only: for another day the date prompt
// comes next, even though the day has more entries.
TEST_F(CalendarTest, ChangeOfAnotherDaysEntryReturnsToTheDatePrompt) {
    addAppointment(d(15), "Eins", "1");
    addAppointment(d(15), "Zwei", "2");
    std::vector<std::string> row5;
    type("2");
    type("15.03.2024");
    type("j");
    type("Eins neu\r\r\r");
    type("j");
    keepRow(5, row5);
    key(fn(10));
    type("!");
    run(PRTERM);
    ASSERT_EQ(row5.size(), 1u);
    EXPECT_EQ(cut(row5[0], 5, 25), "Datum          14.03.2024");
    EXPECT_EQ(entries()[0], (Entry{"15.03.2024", "Eins neu", " ", "1", false}));
    EXPECT_EQ(term::input().size(), 0u);
}

// Today's entry whose adviser changes moves within the day, and the walk goes on from there.
TEST_F(CalendarTest, ChangedAdviserMovesTheEntryWithinTheDay) {
    for (const char* adviser : {"1", "2", "3"}) addAppointment(d(14), adviser, adviser);
    std::vector<std::string> row8;
    type("2");
    type("14.03.2024");
    keepRow(8, row8);
    type("n");
    keepRow(8, row8);
    type("j");
    type("\r\r0");
    type("j");
    keepRow(8, row8);
    type("n");
    keepRow(8, row8);
    type("n");
    key(fn(10));
    type("!");
    run(PRTERM);
    ASSERT_EQ(row8.size(), 4u);
    std::string shown;
    for (const std::string& r : row8) shown += cut(r, 20, 1);
    EXPECT_EQ(shown, "1213");
    EXPECT_EQ(entries()[1].berater, "0");
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(CalendarTest, DeleteAsksEachEntryAndRepeatsOtherAnswers) {
    addAppointment(d(15), "Eins", "1");
    addAppointment(d(15), "Zwei", "2");
    type("L");
    type("15.03.2024");
    type("n");
    type("x");
    type("j");
    key(fn(10));
    type("!");
    run(PRTERM);
    const std::vector<Entry> all = entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[0].deleted);
    EXPECT_TRUE(all[1].deleted);
    EXPECT_EQ(term::input().size(), 0u);
}

// An emptied date stores an entry without a date and finds the entries without one.
TEST_F(CalendarTest, EmptyDateStoresAndFindsEntriesWithoutDate) {
    addAppointment(d(14), "Heute", "1");
    type("1");
    key(kCtrlY);
    type("\r");
    type("Irgendwann\r\r2");
    type("j");
    key(fn(10));
    type("2");
    key(kCtrlY);
    type("\r");
    std::vector<std::string> row6;
    keepRow(6, row6);
    type("n");
    key(fn(10));
    type("!");
    run(PRTERM);
    EXPECT_EQ(entries()[1], (Entry{"  .  .    ", "Irgendwann", " ", "2", false}));
    ASSERT_EQ(row6.size(), 1u);
    EXPECT_EQ(cut(row6[0], 20, 10), "Irgendwann");
    EXPECT_EQ(term::input().size(), 0u);
}

// The defaults (today, "9") delete every unmarked entry before today, of all advisers, the ones
// without a date too; an entry marked "ü" survives however old. Only "j" runs; "n" and "a" leave,
// anything else asks again.
TEST_F(CalendarTest, DeletionRemovesUnmarkedEntriesBeforeTheDate) {
    const std::vector<std::string> all = {"März", "Februar", "heute", "ohne Datum", "alt markiert", "später"};
    struct Case {
        const char* name;
        std::function<void()> input;
        std::vector<std::string> left;  // texts of the entries that remain
    };
    const std::vector<Case> cases = {
        // "j", the count confirmed with "j", the closing message.
        {"defaults", [] { type("\r\r"); type("j"); type("j"); type("\r"); }, {"heute", "alt markiert", "später"}},
        {"adviser 2", [] { type("\r2"); type("j"); type("j"); type("\r"); },
         {"März", "heute", "ohne Datum", "alt markiert", "später"}},
        {"J then j", [] { type("\r\r"); type("J"); type("j"); type("j"); type("\r"); },
         {"heute", "alt markiert", "später"}},
        {"n", [] { type("\r\r"); type("n"); }, all},
        {"a", [] { type("\r\r"); type("a"); }, all},
        {"count declined", [] { type("\r\r"); type("j"); type("n"); }, all},
        {"limit 01.01.2000",
         [] {
             type("01.01.2000\r");
             type("j");
             type("j");
             type("\r");
         },
         {"März", "Februar", "heute", "alt markiert", "später"}},
        {"nobody", [] { type("\r5"); type("j"); }, all},
    };
    for (const Case& c : cases) {
        // The entries of the case on their own: the ones before are marked deleted.
        {
            table::Table& t = open("TERM");
            for (t.goTop(); !t.eof(); t.skip()) t.deleteRecord();
            t.commit();
            closeTables();
        }
        addAppointment(d(1), "März", "1");
        addAppointment(d(10, 2), "Februar", "2");
        addAppointment(d(14), "heute", "1");
        addAppointment(Date{}, "ohne Datum", "3");
        addAppointment(d(14, 3, 2014), "alt markiert", "2", "ü");
        addAppointment(d(20), "später", "4");
        std::vector<std::string> row5;
        c.input();
        const bool nobody = std::string(c.name) == "nobody";
        if (nobody) {
            keepRow(5, row5);  // the message of a deletion that finds nothing
            type("\r");
        }
        run(LOETERM);
        std::vector<std::string> left;
        for (const Entry& e : entries())
            if (!e.deleted) left.push_back(e.tx);
        EXPECT_EQ(left, c.left) << c.name;
        if (nobody) {
            ASSERT_EQ(row5.size(), 1u);
            EXPECT_EQ(cut(row5[0], 5, 24), "Datum nicht gefunden !!!");
        }
        if (std::string(c.name) == "defaults") {
            EXPECT_EQ(entries().size(), 3u) << "packed";
        }
        EXPECT_EQ(term::input().size(), 0u) << c.name;
    }
}

// The marked entries of the source year get copies in the target year; everything else stays as
// it was, and the work copy is gone afterwards.
TEST_F(CalendarTest, CarryingOverCopiesTheMarkedEntriesOfTheYear) {
    addAppointment(d(15), "Jahrestag", "1", "ü");
    addAppointment(d(16), "einmalig", "1");
    addAppointment(d(15, 3, 2023), "vorletztes Jahr", "2", "ü");
    addAppointment(d(5), "Fünfter", "3", "ü");
    addAppointment(d(29, 2), "Schalttag", "4", "ü");
    const std::vector<Entry> before = entries();
    std::vector<std::string> message;
    type("2024");
    type("2025");
    type("j");
    keepRow(5, message);
    type("\r");
    run(UEBTERM);
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(trim(cut(message[0], 5, 70)), "3 Termine übertragen");
    std::vector<Entry> expected = before;
    expected.push_back({"15.03.2025", "Jahrestag", "ü", "1", false});
    expected.push_back({"05.03.2025", "Fünfter", "ü", "3", false});
    expected.push_back({"28.02.2025", "Schalttag", "ü", "4", false});
    EXPECT_EQ(entries(), expected);
    EXPECT_FALSE(workCopyLeft());
    // The index knows the copies.
    table::Table& t = open("TERM");
    EXPECT_TRUE(t.seek(Value(termDateKey(d(15, 3, 2025)))));
    closeTables();
    EXPECT_EQ(term::input().size(), 0u);
}

// A second run with the same years adds nothing: every entry it would carry already stands in
// the target year with its day, text, adviser and mark. An entry of the target year that differs
// in its text does not count as carried.
TEST_F(CalendarTest, ASecondCarryingOverAddsNothing) {
    addAppointment(d(15), "Jahrestag", "1", "ü");
    addAppointment(d(16), "Termin", "2", "ü");
    addAppointment(d(16, 3, 2025), "Termin anders", "2", "ü");
    addAppointment(Date{}, "ohne Datum", "3", "ü");
    std::vector<std::string> first, second;
    type("20242025");
    type("j");
    keepRow(5, first);
    type("\r");
    run(UEBTERM);
    const std::vector<Entry> afterFirst = entries();
    type("20242025");
    type("j");
    keepRow(5, second);
    type("\r");
    run(UEBTERM);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(trim(cut(first[0], 5, 70)), "2 Termine übertragen");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(trim(cut(second[0], 5, 70)), "0 Termine übertragen");
    EXPECT_EQ(entries(), afterFirst);
    EXPECT_EQ(afterFirst.size(), 6u);
    EXPECT_EQ(afterFirst[4], (Entry{"15.03.2025", "Jahrestag", "ü", "1", false}));
    EXPECT_EQ(afterFirst[5], (Entry{"16.03.2025", "Termin", "ü", "2", false}));
    EXPECT_EQ(term::input().size(), 0u);
}

// A target year that is not later than the source year (0 included), a source year 0 and a
// declined question leave the table as it was; carrying into its own year would copy every
// marked entry onto its own day.
TEST_F(CalendarTest, CarryingOverIntoTheSameOrAnEarlierYearOrDeclinedWritesNothing) {
    addAppointment(d(15), "Jahrestag", "1", "ü");
    addAppointment(Date{}, "ohne Datum", "1", "ü");
    struct Case {
        const char* name;
        std::function<void()> input;
        const char* message;  // "" for none
    };
    const std::vector<Case> cases = {
        {"year 0", [] { type("2024\r"); type("j"); }, "Vom Jahr 2024 ins Jahr 0 kann nicht übertragen werden !!!"},
        {"own year", [] { type("20242024"); type("j"); }, "Vom Jahr 2024 ins Jahr 2024 kann nicht übertragen werden !!!"},
        {"earlier year", [] { type("20242023"); type("j"); },
         "Vom Jahr 2024 ins Jahr 2023 kann nicht übertragen werden !!!"},
        {"from year 0", [] { type("\r2025"); type("j"); }, "Vom Jahr 0 ins Jahr 2025 kann nicht übertragen werden !!!"},
        {"n", [] { type("20242025"); type("n"); }, ""},
        {"J then a", [] { type("20242025"); type("J"); type("a"); }, ""},
    };
    for (const Case& c : cases) {
        const bool message = *c.message != '\0';
        std::vector<std::string> row5;
        c.input();
        if (message) {
            keepRow(5, row5);
            type("\r");
        }
        run(UEBTERM);
        EXPECT_EQ(entries().size(), 2u) << c.name;
        if (message) {
            ASSERT_EQ(row5.size(), 1u) << c.name;
            EXPECT_EQ(trim(cut(row5[0], 5, 70)), c.message) << c.name;
        }
        EXPECT_FALSE(workCopyLeft()) << c.name;
        EXPECT_EQ(term::input().size(), 0u) << c.name;
    }
}

}  // namespace
}  // namespace qvrx
