#include "case/links.h"

#include <gtest/gtest.h>

#include "platform/core/dates.h"
#include "platform/core/settings.h"
#include "platform/core/typeddate.h"

namespace qvrx::caseform {
namespace {

class LinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvrx::settings::setDateFormat("dd.mm.yyyy");
        qvrx::settings::setEpoch(1950);
    }
    void TearDown() override { qvrx::settings::setEpoch(0); }
};

// What an entry stores and shows afterwards, for every kind of link. `stored` is NIL where the
// entry is refused (the field keeps its value); `message` says whether the user is told.
TEST_F(LinksTest, EntriesAndWhatTheyBecome) {
    struct Case {
        LinkKind kind;
        const char* entry;
        Value stored;
        const char* shownAfter;
        bool message;
    } cases[] = {
        // Dates: the one date reader; day and month alone are this year's (2026).
        {LinkKind::Date, "12.05.", Value(makeDate(2026, 5, 12)), "12.05.2026", false},
        {LinkKind::Date, "12.05", Value(makeDate(2026, 5, 12)), "12.05.2026", false},
        {LinkKind::Date, "1.5", Value(makeDate(2026, 5, 1)), "01.05.2026", false},
        {LinkKind::Date, "12.05.24", Value(makeDate(2024, 5, 12)), "12.05.2024", false},
        {LinkKind::Date, "1.5.24", Value(makeDate(2024, 5, 1)), "01.05.2024", false},
        {LinkKind::Date, "01.01.2025", Value(makeDate(2025, 1, 1)), "01.01.2025", false},
        {LinkKind::Date, "", Value(Date{}), "", false},
        // No valid date: refused with the reader's message, the stored date stays.
        {LinkKind::Date, "1205", Value(), "", true},
        {LinkKind::Date, "31.02.2025", Value(), "", true},
        {LinkKind::Date, "31.02.", Value(), "", true},
        // Times: hh.mm, a comma as the point, four digits as hhmm.
        {LinkKind::Time, "9,3", Value(9.3), " 9.30", false},
        {LinkKind::Time, "9.3", Value(9.3), " 9.30", false},
        {LinkKind::Time, "0930", Value(9.3), " 9.30", false},
        {LinkKind::Time, "1430", Value(14.3), "14.30", false},
        {LinkKind::Time, "14,30", Value(14.3), "14.30", false},
        {LinkKind::Time, " 9.50", Value(9.5), " 9.50", false},
        {LinkKind::Time, "9", Value(9.0), " 9.00", false},
        {LinkKind::Time, "12.75", Value(12.75), "12.75", false},
        {LinkKind::Time, "1275", Value(12.75), "12.75", false},
        {LinkKind::Time, "-5", Value(-5.0), "-5.00", false},
        // Midnight and no time are one stored value.
        {LinkKind::Time, "0000", Value(0.0), "", false},
        {LinkKind::Time, "", Value(0.0), "", false},
        // Four characters with a point are read as written (not split into "9." and "30").
        {LinkKind::Time, "9.30", Value(9.3), " 9.30", false},
        // Refused instead of stored as something else: beyond 23.59, or no number.
        {LinkKind::Time, "930", Value(), "", true},
        {LinkKind::Time, "2500", Value(), "", true},
        {LinkKind::Time, "2400", Value(), "", true},
        {LinkKind::Time, "25", Value(), "", true},
        {LinkKind::Time, "12:30", Value(), "", true},
        {LinkKind::Time, "abc", Value(), "", true},
        // Hours: the comma rule only, no four-digit rule, refused when the field cannot hold it.
        {LinkKind::Hour, "9,3", Value(9.3), " 9.30", false},
        {LinkKind::Hour, "1,5", Value(1.5), " 1.50", false},
        {LinkKind::Hour, "17.45", Value(17.45), "17.45", false},
        {LinkKind::Hour, "", Value(0.0), "", false},
        {LinkKind::Hour, "1230", Value(), "", true},
        {LinkKind::Hour, "x", Value(), "", true},
        // Order numbers: six digits with leading zeros.
        {LinkKind::OrderNumber, "002046", Value(2046.0), "002046", false},
        {LinkKind::OrderNumber, "2046", Value(2046.0), "002046", false},
        {LinkKind::OrderNumber, "1234567", Value(), "", true},
        {LinkKind::OrderNumber, "20a6", Value(), "", true},
        // Text and notes as typed.
        {LinkKind::Text, "Müller  ", Value("Müller  "), "Müller", false},
        {LinkKind::Memo, "Zeile 1\r\nZeile 2  ", Value("Zeile 1\r\nZeile 2  "), "Zeile 1\r\nZeile 2  ", false},
    };
    for (const auto& c : cases) {
        const Conversion got = converted(c.kind, c.entry, 2026);
        EXPECT_EQ(!got.message.empty(), c.message) << c.entry << ": " << got.message;
        if (c.stored.isNil()) {
            EXPECT_FALSE(got.store) << c.entry;
            continue;
        }
        ASSERT_TRUE(got.store) << c.entry;
        if (c.stored.isNumber()) EXPECT_DOUBLE_EQ(got.value.num(), c.stored.num()) << c.entry;
        else if (c.stored.isDate()) EXPECT_EQ(got.value.date().jd, c.stored.date().jd) << c.entry;
        else EXPECT_EQ(got.value.str(), c.stored.str()) << c.entry;
        EXPECT_EQ(shown(c.kind, got.value), c.shownAfter) << c.entry;
    }
}

TEST_F(LinksTest, ARefusedDateNamesTheFieldInTheReadersWords) {
    const Conversion got = converted(LinkKind::Date, "32.13.2026", 2026, "geb/gest");
    EXPECT_FALSE(got.store);
    EXPECT_EQ(got.message, qvrx::dateRefusal("geb/gest", "32.13.2026"));
}

TEST_F(LinksTest, HowFieldsAreShown) {
    EXPECT_EQ(shown(LinkKind::OrderNumber, Value(2046.0)), "002046");
    EXPECT_EQ(shown(LinkKind::Time, Value(9.3)), " 9.30");
    EXPECT_EQ(shown(LinkKind::Hour, Value(0.0)), "");
    EXPECT_EQ(shown(LinkKind::Date, Value(Date{})), "");
    EXPECT_EQ(shown(LinkKind::Text, Value("Weg 1     ")), "Weg 1");
    EXPECT_EQ(takenOrderNumberMessage(2046), "Die Auftrags-Nr. 002046 hat schon ein anderer Auftrag. "
                                             "Die Eingabe wird nicht übernommen.");
}

}  // namespace
}  // namespace qvrx::caseform
