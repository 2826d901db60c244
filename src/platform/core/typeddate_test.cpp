// The one reader of typed dates: the forms a clerk types, each read to its day, and everything
// else refused with the same words.
#include "platform/core/typeddate.h"

#include <gtest/gtest.h>

#include "platform/core/dates.h"
#include "platform/core/settings.h"

namespace qvrx {
namespace {

// The expected day as plain numbers, so that a wrong year, month or day shows up as its own
// failure.
struct Ymd3 {
    int y, m, d;
};

TEST(TypedDate, TheFormsClerksTypeAndEverythingElseRefused) {
    // The two-digit years in the table depend on this epoch: "49" becomes 1949, lies before 1950
    // and moves to 2049, while "50" stays 1950.
    settings::setEpoch(1950);
    struct Case {
        const char* typed;
        TypedDate::Kind kind;
        Ymd3 day;  // read cases only
    };
    using K = TypedDate::Kind;
    // The refused rows each break one step of the reader: "15" has one group, "15.03.2024." has
    // four, "15." has an empty month, "15.03.202" has a three-digit year, and "31.02." passes the
    // digit checks but not the calendar. "11.11.1111" shows that a four-digit year is taken as
    // typed, without the century window.
    const Case cases[] = {
        {"15.03", K::Read, {2026, 3, 15}},
        {"15.3", K::Read, {2026, 3, 15}},
        {"15.03.", K::Read, {2026, 3, 15}},
        {"1.5.", K::Read, {2026, 5, 1}},
        {" 5. 3.", K::Read, {2026, 3, 5}},
        {"15.03.    ", K::Read, {2026, 3, 15}},
        {"15.03.24", K::Read, {2024, 3, 15}},
        {"15.03.49", K::Read, {2049, 3, 15}},
        {"15.03.50", K::Read, {1950, 3, 15}},
        {"15.03.2024", K::Read, {2024, 3, 15}},
        {"  29.02.2024 ", K::Read, {2024, 2, 29}},
        {"11.11.1111", K::Read, {1111, 11, 11}},
        {"", K::Blank, {}},
        {"   ", K::Blank, {}},
        {"  .  .    ", K::Blank, {}},
        {"31.02.", K::Refused, {}},
        {"29.02.2025", K::Refused, {}},
        {"32.13.2026", K::Refused, {}},
        {"0.3.", K::Refused, {}},
        {"15.0.", K::Refused, {}},
        {"15", K::Refused, {}},
        {"15.", K::Refused, {}},
        {"15032024", K::Refused, {}},
        {"15-03-2024", K::Refused, {}},
        {"15,03,2024", K::Refused, {}},
        {"15.03.202", K::Refused, {}},
        {"15.03.2", K::Refused, {}},
        {"15.03.20244", K::Refused, {}},
        {"15.03.2024.", K::Refused, {}},
        {"115.03.2024", K::Refused, {}},
        {"15.003.2024", K::Refused, {}},
        {"1a.03.2024", K::Refused, {}},
        {"heute", K::Refused, {}},
        {".03.2024", K::Refused, {}},
        {"15..2024", K::Refused, {}},
        {"15.  .2024", K::Refused, {}},
    };
    // The year 2026 is passed in, so the rows without a year do not depend on the day the test
    // runs.
    for (const Case& c : cases) {
        const TypedDate t = readTypedDate(c.typed, 2026);
        EXPECT_EQ(int(t.kind), int(c.kind)) << '"' << c.typed << '"';
        if (c.kind == K::Read) {
            EXPECT_EQ(year(t.date), c.day.y) << c.typed;
            EXPECT_EQ(month(t.date), c.day.m) << c.typed;
            EXPECT_EQ(day(t.date), c.day.d) << c.typed;
        } else {
            // A blank or refused entry must not carry a half-read date.
            EXPECT_TRUE(t.date.empty()) << c.typed;
        }
    }
    // The epoch outlives this test, so 1950 must not stay set for the tests that follow.
    settings::setEpoch(0);
}

// The year given also decides whether 29 February exists: 2028 is a leap year, 2027 is not.
TEST(TypedDate, DayAndMonthAloneTakeTheYearGiven) {
    EXPECT_EQ(readTypedDate("1.1", 1999).date, makeDate(1999, 1, 1));
    EXPECT_EQ(readTypedDate("29.2.", 2028).date, makeDate(2028, 2, 29));
    EXPECT_TRUE(readTypedDate("29.2.", 2027).refused());
}

// Blanks around the typed text are dropped before it is quoted, and an empty field name drops the
// whole "Im Feld" part.
TEST(TypedDate, OneMessageNamingTheFieldAndWhatWasTyped) {
    EXPECT_EQ(dateRefusal("Datum", " 31.02. "),
              "Im Feld \"Datum\": \"31.02.\" ist kein gültiges Datum. Bitte zum Beispiel 15.03. oder 15.03.2026 "
              "eingeben.");
    EXPECT_EQ(dateRefusal("", "32.13.2026"),
              "\"32.13.2026\" ist kein gültiges Datum. Bitte zum Beispiel 15.03. oder 15.03.2026 eingeben.");
}

}  // namespace
}  // namespace qvrx
