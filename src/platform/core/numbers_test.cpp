/*
 * Pins down, by worked cases, how numbers are formatted, parsed, rounded and combined. Tables of
 * inputs with their expected texts fix the visible rules, while two sweeps over many generated
 * values compare str with a printf-based model and strInPlace with str. Several checks use one
 * function to judge another, so a fault in roundHalfAway or str can also show up in the tests that
 * lean on them. Widths count the sign and the point, and a result that does not fit becomes stars.
 * The tests share no state, and the error handler installed in one of them lasts only for its
 * scope.
 */
#include "platform/core/numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "platform/core/dates.h"
#include "platform/core/error.h"

namespace qvrx {
namespace {

TEST(NumbersTest, StrWithWidth) {
    struct Case {
        double v;
        int w, d;
        const char* expected;
    } cases[] = {
        {123456, 6, 0, "123456"},    {2046, 6, 0, "  2046"},     {1234567, 6, 0, "******"},
        {1234.5, 8, 2, " 1234.50"},  {-1234.5, 8, 2, "-1234.50"}, {-12345.5, 8, 2, "********"},
        {14.3, 5, 2, "14.30"},       {9, 5, 2, " 9.00"},         {2024, 4, 0, "2024"},
        {3, 2, 0, " 3"},             {0, 4, 0, "   0"},          {-0.4, 4, 0, "   0"},
        {2.5, 3, 0, "  3"},          {-2.5, 3, 0, " -3"},        {1.005, 6, 2, "  1.01"},
        {2.675, 6, 2, "  2.68"},     {0.125, 5, 2, " 0.13"},     {1e15, 16, 0, "1000000000000000"},
        {5, 1, 0, "5"},              {12, 1, 0, "*"},
        // Amounts of a list: no "-0", signs counted in the width, stars past it, empty decimals.
        {-0.0, 8, 2, "    0.00"},    {-0.004, 8, 2, "    0.00"}, {-0.006, 8, 2, "   -0.01"},
        {0.0, 1, 2, "*"},            {-9999.99, 8, 2, "-9999.99"}, {-99999.99, 8, 2, "********"},
        {99999.99, 8, 2, "99999.99"}, {99999.995, 8, 2, "********"}, {7.25, 7, 2, "   7.25"},
        {12.3456, 9, 3, "   12.346"}, {-12.3455, 9, 3, "  -12.346"}, {0.1, 3, 1, "0.1"},
        {99999999.99, 11, 2, "99999999.99"}, {1234.4, 4, 0, "1234"}, {-1234.6, 5, 0, "-1235"},
    };
    // The row's value, width and decimals go into the failure message, since the loop gives the
    // same source position for every case.
    for (const auto& c : cases) EXPECT_EQ(str(c.v, c.w, c.d), c.expected) << c.v << "," << c.w << "," << c.d;
}

// A Number carries value, width and decimals, and -1 means that none is attached. Without a width,
// whole numbers take 10 columns and decimals add the point and their digits, so 1.5 with one
// decimal takes 10 + 1 + 1 = 12.
TEST(NumbersTest, StrDefaultWidthRule) {
    struct Case {
        Number n;
        const char* expected;
    } cases[] = {
        {Number{7, -1, 0}, "         7"},                     // whole numbers: 10 wide
        {Number{-7, -1, 0}, "        -7"},
        {Number{123456, 6, 0}, "123456"},                     // field N(6,0)
        {Number{1234.5, 8, 2}, " 1234.50"},                   // field N(8,2)
        {Number{1.5, -1, 1}, "         1.5"},                 // 10 + point + 1 decimal
        {Number{1.5, -1, -1}, "         1.50"},                // no decimals attached: 2
        {Number{12345678901.0, -1, 0}, "         12345678901"},  // more than 10 digits: 20
    };
    for (const auto& c : cases) EXPECT_EQ(str(c.n), c.expected) << c.n.value;
    // Year/Month/Day carry their own widths, so the appointment key has fixed positions.
    const Date d = makeDate(2024, 3, 5);
    // The parts are 5, 3 and 3 columns wide, so the name starts at the twelfth character whatever
    // the month or day. Keys sort and match by these positions, and a changed width would shift
    // everything behind it.
    EXPECT_EQ(str(yearNumber(d)) + str(monthNumber(d)) + str(dayNumber(d)) + "HUBER", " 2024  3  5HUBER");
    EXPECT_EQ(str(yearNumber(makeDate(2024, 11, 25))) + str(monthNumber(makeDate(2024, 11, 25))), " 2024 11");
    // An empty date gives zeros in the same 5 + 3 + 3 columns, so a key built from it keeps its
    // layout.
    EXPECT_EQ(str(yearNumber(Date{})) + str(monthNumber(Date{})) + str(dayNumber(Date{})), "    0  0  0");
    // The cash-book key with explicit widths.
    EXPECT_EQ(str(year(d), 4) + str(month(d), 2) + str(day(d), 2), "2024 3 5");
    EXPECT_EQ(str(0, 4) + str(0, 2) + str(0, 2), "   0 0 0");
    // Explicit width overrides; width without decimals means 0 decimals.
    EXPECT_EQ(str(Number{1234.567, 8, 2}, 6), "  1235");
    EXPECT_EQ(str(Number{1234.567, 8, 2}, 9, 3), " 1234.567");
    // Pins the rule's number, so that it cannot change without this test being touched as well.
    EXPECT_EQ(kStrRuleId, 1);
}

// Zeros take the place of the leading blanks and the sign moves in front of them: -5 in four
// columns is "-005", not "0-05". Stars for a number that is too wide stay stars, and a Number
// without a width falls back to the default 10 columns.
TEST(NumbersTest, StrZero) {
    EXPECT_EQ(strZero(2046, 6, 0), "002046");
    EXPECT_EQ(strZero(7, 2, 0), "07");
    EXPECT_EQ(strZero(-5, 4, 0), "-005");
    EXPECT_EQ(strZero(3.5, 6, 2), "003.50");
    EXPECT_EQ(strZero(1234567, 6, 0), "******");
    EXPECT_EQ(strZero(Number{42, -1, 0}), "0000000042");
    EXPECT_EQ(strZero(Number{42, -1, 0}, 2, 0), "42");
}

// Reading skips leading blanks, takes a sign, digits and one point, and stops at the first
// character that does not fit. So "1.2.3" gives 1.2 with one decimal, "5." has none, and "- 5"
// gives 0 because a blank follows the sign.
TEST(NumbersTest, Val) {
    struct Case {
        const char* text;
        double v;
        int decimals;
    } cases[] = {
        {"123", 123, 0},  {"  42abc", 42, 0}, {"12a", 12, 0},    {"-5", -5, 0},  {"+7", 7, 0},
        {"12.50", 12.5, 2}, {"  -3.25x", -3.25, 2}, {"abc", 0, 0},  {"", 0, 0},    {"   ", 0, 0},
        {".5", 0.5, 1},   {"1.2.3", 1.2, 1},  {"- 5", 0, 0},     {"5.", 5, 0},   {"02", 2, 0},
        {"-0", 0, 0},
    };
    for (const auto& c : cases) {
        const Number n = val(c.text);
        EXPECT_DOUBLE_EQ(n.value, c.v) << c.text;
        EXPECT_EQ(n.decimals, c.decimals) << c.text;
        // EXPECT_DOUBLE_EQ takes 0 and -0 as equal, so the sign bit needs a check of its own; "-0"
        // is the row that would show it.
        if (c.v == 0) {
            EXPECT_FALSE(std::signbit(n.value)) << c.text << " must not give -0";
        }
    }
    EXPECT_TRUE(std::signbit(val("-5").value));
    // Val and Str together: the zero-padded line key of an order line.
    EXPECT_EQ(strZero(val(" 7"), 2, 0), "07");
}

// str(x, width, decimals) writes the number rounded half away from zero as printf's "%.*f"
// writes the rounded number: checked against exactly that over amounts, halves, products,
// tiny and huge numbers, both signs and every usual number of decimals.
TEST(NumbersTest, StrWritesTheRoundedNumberAsPrintfDoes) {
    // The model rounds first and lets printf write the absolute value, then puts the minus back
    // only if a digit other than zero remains. Handing the unrounded number to printf would not
    // do: it rounds the binary value and would write 1.005 as 1.00.
    const auto expected = [](double v, int width, int decimals) {
        const double r = roundHalfAway(v, decimals);
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(r));
        std::string body = buf;
        if (r < 0 && body.find_first_not_of("0.") != std::string::npos) body.insert(body.begin(), '-');
        if (int(body.size()) > width) return std::string(std::size_t(width), '*');
        return std::string(std::size_t(width) - body.size(), ' ') + body;
    };
    std::vector<double> values = {0.5,     1.005,       2.675,   0.045, 99.995,    999999.995, 0.0049999, 1e-9,
                                  1.0 / 3, 123456789.125, 1e14 + 0.5, 4.35,  1234.5678, 1e20,       0.1 + 0.2};
    for (int k = -20000; k <= 20000; k += 7) values.push_back(k / 1000.0);
    for (int k = 1; k <= 3000; ++k) values.push_back(k * 0.01 * (k % 17) * 1.19);  // amounts with VAT
    // The start value must not be zero, because shifts and exclusive-ors of zero stay zero and
    // every number would be the same.
    std::uint64_t x = 88172645463325252ull;
    for (int k = 0; k < 20000; ++k) {  // a fixed sequence of scrambled numbers of every size
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const double mantissa = double(x % 1000000007ull) / 1000000007.0;
        // The factor lies in 0 to 1 and the exponent runs from -12 to 18, so the sizes are spread
        // over thirty powers of ten.
        values.push_back(mantissa * std::pow(10.0, int(x % 31) - 12));
    }
    // Around the halves of the last decimal, where the number's 15 significant digits and the
    // number itself may round different ways, and around the largest amounts of a list.
    for (int d = 0; d <= 6; ++d) {
        // Dividing by 10^d puts the half just behind the last decimal kept: 2.5 with d = 2 becomes
        // 0.025, a tie between 0.02 and 0.03.
        for (double half : {0.5, 2.5, 1234.5, 99999.5, 12345678.5, 4e12 + 0.5}) {
            double v = half / std::pow(10.0, d);
            // Four steps down and then nine values going up cover the tie itself and its four
            // nearest doubles on either side.
            for (int step = 0; step < 4; ++step) v = std::nextafter(v, 0.0);
            for (int step = 0; step < 9; ++step, v = std::nextafter(v, 1e300)) values.push_back(v);
            // These offsets are fractions of the last decimal and lie just inside and just outside
            // 0.01, the distance from a half within which the strInPlace test allows it to
            // decline.
            for (double off : {-0.011, -0.0099, -1e-7, 1e-7, 0.0099, 0.011})
                values.push_back(half / std::pow(10.0, d) + off / std::pow(10.0, d));
        }
    }
    for (double v : {9999999999999.4, 9999999999999.6, 999999999999.994, 999999999999.996, 99999999.994999,
                     99999999.995001, 0.0049, 0.0051, 1e-300, 4.9e-324})
        values.push_back(v);
    int mismatches = 0;
    for (double v : values) {
        for (double signedV : {v, -v}) {
            for (int d = 0; d <= 6; ++d) {
                // Thirty columns hold even -1e20 with six decimals (sign, 21 digits, point and 6
                // make 29), so this compares digits, not stars.
                const std::string got = str(signedV, 30, d), want = expected(signedV, 30, d);
                // Only the first ten differences are printed, as one broken rule could produce
                // thousands; the full count is checked at the end.
                if (got != want && ++mismatches <= 10) ADD_FAILURE() << signedV << " with " << d << ": " << got << " / " << want;
            }
            // Nine columns are too few for the larger values, which brings the change to stars
            // under the same comparison.
            EXPECT_EQ(str(signedV, 9, 2), expected(signedV, 9, 2)) << signedV;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// strInPlace writes exactly what str gives wherever it writes at all (amounts, halves, huge,
// tiny, negative, not finite; every width it takes, too narrow ones included), leaves the buffer
// untouched where it declines, and declines only on a half of the last decimal, a number too large
// for the quick ways, or a width or decimals it does not take.
TEST(NumbersTest, StrInPlaceWritesWhatStrWrites) {
    std::vector<double> values = {0,      0.5,       1.005,     2.675,    -0.001,   0.004,   -0.004, 99.995,
                                  1e-9,   1.0 / 3,   1e14 + 0.5, 1e15,    1e20,     4.35,    0.1 + 0.2,
                                  999999.99, 100000.0, 123456.78, -99999999.99, 9999999999999.6,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    for (int k = -3000; k <= 3000; k += 7) values.push_back(k * 1.19 / 100.0);
    for (int d = 0; d <= 6; ++d)
        for (double half : {0.5, 2.5, 1234.5, 99999.5}) values.push_back(half / std::pow(10.0, d));
    int written = 0, declined = 0;
    for (double v : values) {
        for (int d = -1; d <= 10; ++d) {
            for (int width : {-1, 0, 1, 2, 4, 7, 8, 9, 11, 24, 25}) {
                // The buffer is longer than the largest width tried, 25, so the character behind
                // the result can be inspected. The filler '#' does not occur in a formatted
                // number, which makes any stray write visible.
                char out[32];
                std::memset(out, '#', sizeof out);
                if (strInPlace(out, v, width, d)) {
                    ++written;
                    EXPECT_EQ(std::string(out, std::size_t(width)), str(v, width, d)) << v << " " << width << " " << d;
                    EXPECT_EQ(out[width], '#') << "nothing written beyond the width";
                } else {
                    ++declined;
                    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#')) << v << " " << width << " " << d;
                    // A refusal needs one of three grounds: width or decimals out of range, a
                    // scaled value within 0.01 of a half, or one of 1e13 and more. Infinity falls
                    // under the last. For NaN both comparisons are false, so with a width and
                    // decimals in range it has to be written, not declined.
                    const bool outOfRange = width < 1 || width > kStrInPlaceWidth || d < 0 || d > 9;
                    const double scaled = std::fabs(v) * std::pow(10.0, d);
                    const bool general = std::fabs(scaled - std::floor(scaled) - 0.5) <= 0.01 || scaled >= 1e13;
                    EXPECT_TRUE(outOfRange || general) << v << " " << width << " " << d;
                }
            }
        }
    }
    // Both counts guard against an empty success: if strInPlace declined nearly everything, or
    // nothing, of the roughly 120,000 combinations, the checks above would prove little.
    EXPECT_GT(written, 10000);
    EXPECT_GT(declined, 100);
    // An inventory row's stock value, six figures: too wide for its cell of eight, stars as str has.
    char cell[kStrInPlaceWidth];
    // Stars count as written, so the result is true; false is kept for the cases where the caller
    // has to use str instead.
    ASSERT_TRUE(strInPlace(cell, 123456.78, 8, 2));
    EXPECT_EQ(std::string(cell, 8), "********");
    ASSERT_TRUE(strInPlace(cell, -1481.4, 9, 2));
    EXPECT_EQ(std::string(cell, 9), " -1481.40");
}

// Ties move away from zero on both sides, so -0.5 becomes -1. Negative decimals round in front of
// the point: with -2, 1250 is 12.5 hundreds and becomes 1300, while 1249 becomes 1200.
TEST(NumbersTest, RoundHalfAwayFromZero) {
    struct Case {
        double v;
        int d;
        double expected;
    } cases[] = {
        {1.005, 2, 1.01},   {2.675, 2, 2.68},   {-2.675, 2, -2.68}, {0.5, 0, 1},     {-0.5, 0, -1},
        {1.5, 0, 2},        {2.5, 0, 3},        {1.4999, 0, 1},     {1250, -2, 1300}, {1249, -2, 1200},
        {0.045, 2, 0.05},   {1.115, 2, 1.12},   {8.325, 2, 8.33},   {0.0, 2, 0.0},   {99.995, 2, 100.0},
        {0.004, 2, 0.0},    {123456789.125, 2, 123456789.13},       {1e20, 2, 1e20},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundHalfAway(c.v, c.d), c.expected) << c.v << "," << c.d;
    const Number r = roundNumber(Number{10.0 / 3.0, -1, 2}, 2);
    EXPECT_DOUBLE_EQ(r.value, 3.33);
    EXPECT_EQ(r.decimals, 2);
}

// The whole part is cut towards zero, so -7.9 gives -7 and not -8. The absolute value keeps its
// width, and comparing values of different types throws instead of converting.
TEST(NumbersTest, IntAbsModMaxMin) {
    EXPECT_DOUBLE_EQ(intNumber(Number{7.9, -1, 1}).value, 7);
    EXPECT_DOUBLE_EQ(intNumber(Number{-7.9, -1, 1}).value, -7);
    EXPECT_EQ(intNumber(Number{7.9, -1, 1}).decimals, 0);
    EXPECT_DOUBLE_EQ(absNumber(Number{-3.5, 8, 2}).value, 3.5);
    EXPECT_EQ(absNumber(Number{-3.5, 8, 2}).width, 8);
    // The remainder takes the sign of the divisor: -1 mod 3 is -1 + 3 = 2, and 1 mod -3 is 1 - 3 =
    // -2. A divisor of zero gives the first number back.
    struct Case {
        double a, b, r;
    } mods[] = {{7, 3, 1}, {-1, 3, 2}, {1, -3, -2}, {-7, -3, -1}, {6, 3, 0}, {5, 0, 5}, {5.5, 2, 1.5}};
    for (const auto& c : mods) EXPECT_DOUBLE_EQ(modNumber(Number{c.a, -1, -1}, Number{c.b, -1, -1}).value, c.r) << c.a << " mod " << c.b;
    EXPECT_DOUBLE_EQ(maxValue(Value(3), Value(5)).num(), 5);
    EXPECT_DOUBLE_EQ(minValue(Value(3), Value(5)).num(), 3);
    EXPECT_EQ(maxValue(Value(makeDate(2024, 1, 1)), Value(makeDate(2023, 1, 1))).date(), makeDate(2024, 1, 1));
    EXPECT_THROW(maxValue(Value(3), Value("x")), RuntimeError);
}

// A sum keeps the larger number of decimals, a product adds them (1 + 2 = 3) and a quotient gets
// the default. The sum also drops the field width, so str falls back to its default rule for it.
TEST(NumbersTest, ArithmeticDecimals) {
    EXPECT_EQ(addNumbers(Number{1.5, 8, 2}, Number{1, -1, 0}).decimals, 2);
    EXPECT_EQ(addNumbers(Number{1.5, 8, 2}, Number{1, -1, 0}).width, -1);
    EXPECT_EQ(multiplyNumbers(Number{1.5, -1, 1}, Number{1.25, -1, 2}).decimals, 3);
    EXPECT_EQ(divideNumbers(Number{1, -1, 0}, Number{3, -1, 0}).decimals, kDefaultDecimals);
    EXPECT_EQ(str(divideNumbers(Number{10, -1, 0}, Number{4, -1, 0})), "         2.50");
    EXPECT_THROW(divideNumbers(Number{1, -1, 0}, Number{0, -1, 0}), RuntimeError);
    // Installed only after the throwing division has been checked, since the handler stays in
    // force to the end of the test. Answering Default to a division by zero makes the quotient 0
    // instead of throwing.
    ErrorBlockScope scope([](const ErrorInfo& e) { return e.genCode == gen::ZeroDiv ? ErrorAction::Default : ErrorAction::Break; });
    EXPECT_DOUBLE_EQ(divideNumbers(Number{1, -1, 0}, Number{0, -1, 0}).value, 0.0);
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

// Two kinds of excess are kept apart: a width or number of decimals beyond what str accepts is an
// error, while a number too long for an accepted width gives stars.
TEST(NumbersTest, HugeFormatsAreRefusedOrOverflow) {
    EXPECT_THROW(str(1.0, 1 << 30, 0), RuntimeError);
    EXPECT_THROW(str(1.0, 10, 1000), RuntimeError);
    EXPECT_EQ(str(1e300, 20, 0), std::string(20, '*'));
    EXPECT_EQ(str(1e300, 1024, 2).size(), 1024u);
    EXPECT_EQ(str(1e300, 1024, 2).find('*'), std::string::npos);  // 301 digits fit in 1024
}

// Converting a double outside the range of int is undefined in C++, so the result has to be held
// at the ends before the cast. Infinity lands on the upper end and NaN gives 0. The lowest int is
// spelled as a difference because 2147483648 does not fit an int.
TEST(NumbersTest, WholeIntCutsTheFractionAndHoldsTheEnds) {
    const double big = 1e300;
    struct Case {
        double in;
        int want;
    } cases[] = {
        {0.0, 0},         {5.9, 5},
        {-5.9, -5},       {2147483647.0, 2147483647},
        {2147483648.0, 2147483647}, {1.88889e14, 2147483647},
        {-2147483649.0, -2147483647 - 1}, {-big, -2147483647 - 1},
        {big * big, 2147483647},   {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(wholeInt(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace qvrx
