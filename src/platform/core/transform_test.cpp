/*
 * Checks transform, displayText and sayText by comparing whole output strings, so width and
 * padding count as much as the digits. Most inputs stand in tables beside the expected text. The
 * two tests that show dates set the date format first, because the date output follows that shared
 * setting and must not depend on which test ran before.
 */
#include "platform/core/transform.h"

#include <gtest/gtest.h>

#include "platform/core/dates.h"
#include "platform/core/settings.h"

namespace qvrx {
namespace {

// -1234.5 just fits "99,999.99", its sign taking the one free position, while 123456 needs a sixth
// integer digit and turns to asterisks. 1.005 must give 1.01 although the nearest double lies
// slightly below 1.005, so plain printf rounding would give 1.00.
TEST(TransformTest, NumberPictures) {
    struct Case {
        double v;
        const char* picture;
        const char* expected;
    } cases[] = {
        {1234.5, "@ 99,999.99", " 1,234.50"},
        {12345.67, "@ 99,999.99", "12,345.67"},
        {5, "@ 99,999.99", "     5.00"},
        {0, "@ 99,999.99", "     0.00"},
        {-5, "@ 99,999.99", "    -5.00"},
        {-1234.5, "@ 99,999.99", "-1,234.50"},
        {123456, "@ 99,999.99", "******.**"},
        {1234.5, "@L* 99,999,999.99", "*****1,234.50"},
        {1234.5, "@L_ 99,999,999.99", "_____1,234.50"},
        {0, "@L_ 99,999,999.99", "_________0.00"},
        {1234567.891, "@L_ 99,999,999.99", "_1,234,567.89"},
        {2046, "@L0 999999", "002046"},
        {123456, "@L0 999999", "123456"},
        {-46, "@L0 999999", "-00046"},
        {14.3, "99.99", "14.30"},
        {9.3, "99.99", " 9.30"},
        {0.5, "99.99", " 0.50"},
        {100, "99.99", "**.**"},
        {2024, "9999", "2024"},
        {0, "9999", "   0"},
        {7.6, "9999", "   8"},
        {5, "##", " 5"},
        {12, "##", "12"},
        {3, "9", "3"},
        {1234.5, "999999.99", "  1234.50"},
        {1234.5, "99999.99", " 1234.50"},
        {0, "@Z 9999", "    "},
        {12, "@B 9999", "12  "},
        {1234.5, "@E 99,999.99", " 1.234,50"},
        {5, "*****", "****5"},
        {1.005, "9.99", "1.01"},
    };
    for (const auto& c : cases) EXPECT_EQ(transform(Value(c.v), c.picture), c.expected) << c.v << " " << c.picture;
}

TEST(TransformTest, NumberWithoutTemplate) {
    EXPECT_EQ(transform(Value::number(1234.5, 8, 2), "@N"), " 1234.50");
    EXPECT_EQ(transform(Value(7), ""), "         7");
    // The number comes out ten characters wide without a template, and L replaces its nine leading
    // blanks.
    EXPECT_EQ(transform(Value(7), "@L0"), "0000000007");
    EXPECT_EQ(transform(Value(7), "@B"), "7         ");
    // Z blanks the digit but keeps all ten positions.
    EXPECT_EQ(transform(Value(0), "@Z"), "          ");
}

// The rows with "99-999" show the effect of R on a literal. In "@R! (XX)" both functions act
// together: the brackets are inserted and the letters become capitals.
TEST(TransformTest, TextPictures) {
    struct Case {
        const char* v;
        const char* picture;
        const char* expected;
    } cases[] = {
        {"müller", "@!", "MÜLLER"},
        {"straße", "@!", "STRAßE"},
        {"abc", "!XX", "Abc"},
        {"abc", "XXXXX", "abc  "},
        {"abcdef", "XXX", "abc"},
        {"12345", "@R 99-999", "12-345"},
        {"12-345", "99-999", "12-345"},
        {"12x345", "99-999", "12-345"},  // without @R the literal takes the character's place
        {"ab", "@R! (XX)", "(AB)"},
        {"text", "", "text"},
    };
    for (const auto& c : cases) EXPECT_EQ(transform(Value(c.v), c.picture), c.expected) << c.v << " " << c.picture;
}

TEST(TransformTest, DatesLogicalsNil) {
    settings::setDateFormat("dd.mm.yyyy");
    EXPECT_EQ(transform(Value(makeDate(2024, 3, 5)), ""), "05.03.2024");
    // An empty date keeps its points, since D changes nothing; Z would blank them.
    EXPECT_EQ(transform(Value(Date{}), "@D"), "  .  .    ");
    EXPECT_EQ(transform(Value(true), ""), "T");
    EXPECT_EQ(transform(Value(false), "Y"), "N");
    // NIL gives no text at all, even with a number template, whereas displayText shows it as
    // "NIL".
    EXPECT_EQ(transform(Value(), "999"), "");
}

TEST(TransformTest, DefaultDisplay) {
    settings::setDateFormat("dd.mm.yyyy");
    struct Case {
        Value v;
        const char* shown;
        const char* said;
    } cases[] = {
        {Value("Text "), "Text ", "Text "},
        {Value(42), "        42", "        42"},
        {Value::number(1234.5, 8, 2), " 1234.50", " 1234.50"},
        {Value(makeDate(2025, 3, 5)), "05.03.2025", "05.03.2025"},
        {Value(Date{}), "  .  .    ", "  .  .    "},
        {Value(true), ".T.", "T"},
        {Value(false), ".F.", "F"},
        {Value(), "NIL", "NIL"},
        {Value::array(), "{...}", "{...}"},
    };
    // Both functions run on each row; the expected texts differ only for the two logical values.
    for (const auto& c : cases) {
        EXPECT_EQ(displayText(c.v), c.shown);
        EXPECT_EQ(sayText(c.v), c.said);
    }
}

}  // namespace
}  // namespace qvrx
