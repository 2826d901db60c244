/*
 * Checks comparison from prefix-style text equality through ordering to the errors for types that
 * do not match. Text results depend on a setting that outlasts a single call, so the tests that
 * rely on it set it first, and the one that turns it on turns it off again. The tests of "==" and
 * of other types do not reach code that reads it.
 */
#include "platform/core/compare.h"

#include <gtest/gtest.h>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"

namespace qvrx {
namespace {

TEST(CompareTest, NonExactTextEquality) {
    settings::setExact(false);
    struct Case {
        const char* left;
        const char* right;
        bool equal;
    } cases[] = {
        {"drun", "dru", true},      {"dru", "drun", false},   {"9.1  ", "9", true},
        {"10", "1", true},          {"1", "10", false},       {"h100", "h10", true},
        {"!xyz", "!", true},        {"HP LaserJet", "HP", true}, {"abc", "", true},
        {"", "", true},             {"", "a", false},         {" x", " ", true},
        {"x", " ", false},          {"abc", "abc", true},     {"Abc", "abc", false},
        {"Müller", "Mü", true},     {"Mu", "Mü", false},
    };
    // Each pair runs through the plain text function and through Value, so the choice by type is
    // held to the same result.
    for (const auto& c : cases) {
        EXPECT_EQ(textEquals(c.left, c.right), c.equal) << '"' << c.left << "\" = \"" << c.right << '"';
        EXPECT_EQ(valuesEqual(Value(c.left), Value(c.right)), c.equal);
    }
    // The code-word test: Trim(configured) = Trim(entry) holds when the word begins with the entry.
    EXPECT_TRUE(textEquals("GEHEIM", "GEH"));
    // An empty text begins with no other text, so swapping the two sides changes the result.
    EXPECT_FALSE(textEquals("", "GEH"));
}

TEST(CompareTest, ExactEquality) {
    EXPECT_TRUE(textEqualsExact("KLAMBROTEXU", "KLAMBROTEXU"));
    EXPECT_FALSE(textEqualsExact("KLAMBROTEXU ", "KLAMBROTEXU"));
    EXPECT_FALSE(textEqualsExact("drun", "dru"));
    EXPECT_FALSE(valuesExactlyEqual(Value("abc"), Value("")));
    EXPECT_TRUE(valuesExactlyEqual(Value("abc"), Value::memo("abc")));
    const Value a = Value::array();
    EXPECT_TRUE(valuesExactlyEqual(a, a));
    // The second array is a new one, so it is unequal although both are empty: identity decides,
    // not contents.
    EXPECT_FALSE(valuesExactlyEqual(a, Value::array()));
    EXPECT_TRUE(valuesExactlyEqual(Value(), Value()));
    EXPECT_FALSE(valuesExactlyEqual(Value(1), Value()));
}

TEST(CompareTest, ExactSettingOn) {
    settings::setExact(true);
    EXPECT_FALSE(textEquals("drun", "dru"));
    EXPECT_TRUE(textEquals("abc  ", "abc"));
    // An empty right-hand text no longer matches everything once both sides are trimmed and
    // compared whole.
    EXPECT_FALSE(textEquals("abc", ""));
    EXPECT_EQ(textOrder("abc ", "abc"), 0);
    // A failed EXPECT does not end the test, so this reset still runs and later tests find the
    // setting off.
    settings::setExact(false);
}

TEST(CompareTest, Ordering) {
    settings::setExact(false);
    EXPECT_TRUE(lessThan(Value("07:59:59"), Value("08:30:00")));
    EXPECT_FALSE(lessThan(Value("08:30:00"), Value("08:30:00")));
    EXPECT_TRUE(lessThan(Value("Muller"), Value("Müller")));
    EXPECT_TRUE(lessThan(Value("Müller"), Value("Nagel")));
    // Both texts agree up to "Stra"; then s ranks just below ß. In the next check ß in turn ranks
    // below t.
    EXPECT_TRUE(lessThan(Value("Strasse"), Value("Straße")));
    EXPECT_TRUE(lessThan(Value("Straße"), Value("Strat")));
    EXPECT_TRUE(greaterThan(Value("5000"), Value("4999")));
    // Over the right-hand text's length: "abcz" >= "abc" and not > "abc".
    EXPECT_TRUE(greaterOrEqual(Value("abcz"), Value("abc")));
    EXPECT_FALSE(greaterThan(Value("abcz"), Value("abc")));
    EXPECT_TRUE(lessThan(Value("ab"), Value("abc")));
    // The left text is cut to the right one's length, zero, so the two compare as equal, in line
    // with "=".
    EXPECT_TRUE(lessOrEqual(Value("abc"), Value("")));
    // Numbers go by value; as texts, "2" would rank above "10".
    EXPECT_TRUE(lessThan(Value(2), Value(10)));
    EXPECT_TRUE(greaterThan(Value(makeDate(2024, 1, 2)), Value(makeDate(2024, 1, 1))));
    EXPECT_TRUE(lessThan(Value(Date{}), Value(makeDate(1900, 1, 1))));
    EXPECT_TRUE(lessThan(Value(false), Value(true)));
}

TEST(CompareTest, OtherTypes) {
    EXPECT_TRUE(valuesEqual(Value(3), Value(3.0)));
    EXPECT_FALSE(valuesEqual(Value(3), Value(3.5)));
    EXPECT_TRUE(valuesEqual(Value(makeDate(2024, 3, 5)), Value(makeDate(2024, 3, 5))));
    EXPECT_TRUE(valuesEqual(Value(Date{}), Value(Date{})));
    EXPECT_TRUE(valuesEqual(Value(true), Value(true)));
    // NIL against another type is a plain false, not an error.
    EXPECT_FALSE(valuesEqual(Value(), Value("")));
    EXPECT_TRUE(valuesEqual(Value(), Value()));
    try {
        valuesEqual(Value("1"), Value(1));
        FAIL() << "type mismatch must raise";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::Arg);
        EXPECT_EQ(e.info().operation, "=");
    }
    // Ordering raises an error where equality has an answer: for NIL here, and below for arrays,
    // which "==" accepts.
    EXPECT_THROW(compareValues(Value(1), Value(), "<"), RuntimeError);
    EXPECT_THROW(compareValues(Value::array(), Value::array(), "<"), RuntimeError);
}

}  // namespace
}  // namespace qvrx
