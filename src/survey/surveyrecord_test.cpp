/*
 * Checks the conversions between stored survey text, SurveyRecord fields and typed entries, mostly
 * by running tables of inputs beside the expected results. The fixture fixes the date format and
 * the clock, which the date texts depend on. Packed strings are compared whole as well as read
 * back, so a column moved in both directions alike would still be noticed.
 */
#include "survey/surveyrecord.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/settings.h"

namespace qvrx {
namespace {

class SurveyRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings::setDateFormat("dd.mm.yyyy");
        // A date typed without a year takes it from this clock: "5.3." becomes 5 March 2025.
        clock::setFake(makeDate(2025, 3, 5), 9 * 3600 * 100);
    }
    // The fake clock outlasts the fixture object, so it is put back for tests that run later in
    // the same process.
    void TearDown() override { clock::useRealClock(); }
};

// Marker 1, answers 7, two times of 5 and a date of 10 characters: 28.
const std::string kEmptyPage = "~0000000 0.00 0.00  .  .    ";

TEST_F(SurveyRecordTest, BlankFieldReadsAsNothingAndPacksToTheEmptyPage) {
    // With no text every position lies past the end; with the blank text the positions exist but
    // hold nothing. Both must give the same record.
    for (const char* stored : {"", "                            "}) {
        const SurveyRecord r = SurveyRecord::read(stored, stored);
        EXPECT_EQ(r.answers(), (std::array<int, 7>{}));
        EXPECT_EQ(r.nAnf, 0);
        EXPECT_EQ(r.nEnd, 0);
        EXPECT_TRUE(r.dDat.empty());
        EXPECT_EQ(r.cSONST2a, "");
        EXPECT_EQ(r.packSonst1(), kEmptyPage);
        EXPECT_EQ(r.packSonst2(), std::string(28, ' '));
    }
    EXPECT_EQ(kEmptyPage.size(), 28u);
}

TEST_F(SurveyRecordTest, FullPagePacksAndReadsBack) {
    SurveyRecord r;
    r.nG1a = 3;  // "DU"
    r.nG2 = 3;   // "Empfehlung"
    r.nG3 = 3;   // "Filiale"
    r.nG4 = 1;   // "angerufen hat"
    r.nG5 = 2;   // "Tageszeitung"
    r.nG6 = 8;   // "Gelbe Seiten"
    r.nAnf = 9.3;
    r.nEnd = 10;
    r.dDat = makeDate(2024, 3, 5);
    r.cSONST2a = "Kaiserstraße";
    r.cSONST2b = "viel zu langer Grund";
    const std::string packed = r.packSonst1();
    EXPECT_EQ(packed, "~3033128 9.3010.0005.03.2024");
    // The ß counts as one character: "Kaiserstraße" has 12 and gets two blanks, while the second
    // text is cut after 14.
    EXPECT_EQ(r.packSonst2(), "Kaiserstraße  viel zu langer");

    const SurveyRecord back = SurveyRecord::read(packed, r.packSonst2());
    EXPECT_EQ(back.answers(), r.answers());
    EXPECT_DOUBLE_EQ(back.nAnf, 9.3);
    EXPECT_DOUBLE_EQ(back.nEnd, 10);
    EXPECT_EQ(back.dDat, r.dDat);
    EXPECT_EQ(back.cSONST2a, "Kaiserstraße");
    EXPECT_EQ(back.cSONST2b, "viel zu langer");
}

// Text typed over the field in the text-mode screen: read position by position.
TEST_F(SurveyRecordTest, FreeTextReadsPositionByPosition) {
    struct Case {
        const char* stored;
        std::array<int, 7> answers;
        double from;
        const char* date;
    };
    // The marker is not checked, so "x1234567  7.50" still gives seven answers, and 7.5 from
    // positions 9 to 13. In the fourth row the asterisks read as 0 and 31 February as no date. The
    // last row has "12300" in the time column, which is taken as that number, and a date with a
    // two-digit year.
    const Case cases[] = {
        {"Nachbarin hat uns empfohlen", {}, 0, ""},
        {"Kündigung über Örtliches Amt", {}, 0, ""},
        {"x1234567  7.50", {1, 2, 3, 4, 5, 6, 7}, 7.5, ""},
        {"~9000000*****10.0031.02.2024", {9, 0, 0, 0, 0, 0, 0}, 0, ""},
        {"~30331281230010.0005.03.24", {3, 0, 3, 3, 1, 2, 8}, 12300, "05.03.2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const SurveyRecord r = SurveyRecord::read(c.stored);
        EXPECT_EQ(r.answers(), c.answers);
        EXPECT_DOUBLE_EQ(r.nAnf, c.from);
        EXPECT_EQ(SurveyRecord::dateEntryText(r.dDat), c.date);
    }
}

TEST_F(SurveyRecordTest, TimesThatDoNotFitAreAsterisksAndReadBackAsZero) {
    struct Case {
        double t;
        const char* text;
        bool fits;
    };
    // 99.996 rounds to 100.00, which needs six characters, as does -10.00; -9.99 fills the five
    // exactly.
    const Case cases[] = {{0, " 0.00", true},     {9.5, " 9.50", true},   {99.99, "99.99", true},
                          {99.996, "*****", false}, {100, "*****", false}, {123, "*****", false},
                          {-9.99, "-9.99", true},  {-10, "*****", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(SurveyRecord::timeText(c.t), c.text);
        EXPECT_EQ(SurveyRecord::timeFits(c.t), c.fits);
    }
    SurveyRecord r;
    r.nAnf = 123;
    // The asterisks keep the column width but hold no number, so the 123 cannot be recovered from
    // the packed text.
    EXPECT_EQ(SurveyRecord::read(r.packSonst1()).nAnf, 0);
}

TEST_F(SurveyRecordTest, EntryTexts) {
    // A talk time is read as the time typed or refused: "9:30" was once stored as 9.00 without a
    // word, "1,2,3" as 1.20, "9,75" as nine hours and 75 minutes while "9:75" was refused.
    const std::pair<const char*, std::optional<double>> times[] = {
        {"9,5", 9.5},          {"9:30", 9.3},         {"9:05", 9.05},        {"14:45", 14.45},
        {"8,30", 8.3},         {"8.30", 8.3},         {"", 0.0},             {" 7", 7.0},
        {"9,59", 9.59},        {"9.59", 9.59},        {"0,01", 0.01},        {"23,00", 23.0},
        {"1,2,3", std::nullopt}, {"abc", std::nullopt}, {"9:75", std::nullopt}, {"9:", std::nullopt},
        {":30", std::nullopt},   {"9:3x", std::nullopt}, {"123:00", std::nullopt}, {"9,75", std::nullopt},
        {"9.75", std::nullopt},  {"9,6", std::nullopt},  {"9,60", std::nullopt},  {"9,305", std::nullopt},
        {"0,99", std::nullopt}};
    for (const auto& [text, t] : times) {
        const std::optional<double> read = SurveyRecord::readTimeEntry(text);
        // ASSERT ends the test here, since the lines below would otherwise dereference an empty
        // optional when an expected time was refused.
        ASSERT_EQ(read.has_value(), t.has_value()) << text;
        if (t) {
            EXPECT_DOUBLE_EQ(*read, *t) << text;
        }
        EXPECT_DOUBLE_EQ(SurveyRecord::timeFromEntry(text), t.value_or(0)) << text;
    }
    SurveyRecord typed;
    // Dereferenced without a check: "9:30" is in the table above, so a refusal would already have
    // ended the test.
    typed.nAnf = *SurveyRecord::readTimeEntry("9:30");
    EXPECT_DOUBLE_EQ(SurveyRecord::read(typed.packSonst1()).nAnf, 9.3) << "stored and read back as typed";

    // A refused text and a blank one both give the empty date here; takeDateEntry, below, tells
    // them apart.
    const std::pair<const char*, Date> dates[] = {
        {"5.3.", makeDate(2025, 3, 5)},        {"01.03.", makeDate(2025, 3, 1)},
        {"05.03.24", makeDate(2024, 3, 5)},    {"05.03.2024", makeDate(2024, 3, 5)},
        {"05.03", makeDate(2025, 3, 5)},       {"", Date{}},
        {"31.02.2024", Date{}},                {"1.1.24", makeDate(2024, 1, 1)},
    };
    for (const auto& [text, d] : dates) EXPECT_EQ(SurveyRecord::dateFromEntry(text), d) << text;
    // A refused date leaves the date held; a blank entry empties it.
    Date held = makeDate(2024, 3, 5);
    EXPECT_FALSE(SurveyRecord::takeDateEntry("31.02.", held));
    EXPECT_EQ(held, makeDate(2024, 3, 5));
    EXPECT_TRUE(SurveyRecord::takeDateEntry("1.4", held));
    EXPECT_EQ(held, makeDate(2025, 4, 1));
    EXPECT_TRUE(SurveyRecord::takeDateEntry("", held));
    EXPECT_TRUE(held.empty());

    EXPECT_EQ(SurveyRecord::timeEntryText(0), "");
    EXPECT_EQ(SurveyRecord::timeEntryText(9.5), " 9.50");
    EXPECT_EQ(SurveyRecord::dateEntryText(Date{}), "");
    EXPECT_EQ(SurveyRecord::dateEntryText(makeDate(2024, 3, 5)), "05.03.2024");
}

}  // namespace
}  // namespace qvrx
