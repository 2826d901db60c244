// Numbers as text and text as numbers: Str, StrZero, Val, Round, Int, Abs, Mod, Max, Min, and the
// decimals the arithmetic attaches to its results.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

// ---------------------------------------------------------------------------------------------
// The default-width rule of Str() -- the ONE place where it is decided.
//
// Index keys such as "str(year(datum))+str(month(datum))+str(day(datum))+berater" depend on it;
// kStrRuleId is recorded in every index header together with the collation id, so an index built
// under another rule is detected instead of being read in the wrong order.
//
// A number carries the width and decimals attached to it (Number::width/decimals, -1 = none):
//   * a field value carries its field's N(w,d);
//   * Year() attaches width 5, Month() and Day() width 3 (kYearWidth, kMonthWidth, kDayWidth), so
//     Str(Year(d)) is " 2024" and Str(Month(d)) is "  3"; the empty date gives "    0" and "  0";
//   * Val() attaches the decimals written in the text, Round(x,d) attaches d, Int() 0;
//   * every other computed number attaches no width.
// Str(n) without width uses:
//   decimals = the attached decimals; without any: 0 for a whole number, else kDefaultDecimals;
//   width    = the attached width; without one: kDefaultIntegerWidth integer positions (20 when the
//              integer part has more than 10 digits), plus the point and the decimals when
//              decimals > 0.  So Str(7) is "         7" (10 wide), Str(1.5) "         1.50".
// A number that does not fit its width comes out as that many asterisks.
// ---------------------------------------------------------------------------------------------
inline constexpr int kStrRuleId = 1;
inline constexpr int kDefaultIntegerWidth = 10;
inline constexpr int kDefaultDecimals = 2;  // decimals of quotients and of numbers without any
inline constexpr int kYearWidth = 5;
inline constexpr int kMonthWidth = 3;
inline constexpr int kDayWidth = 3;
// Str()/StrZero() raise an argument error for a width or decimals beyond these.
inline constexpr int kMaxNumberWidth = 1024;
inline constexpr int kMaxDecimals = 64;

struct NumFormat {
    int width = 0;
    int decimals = 0;
};
// Width and decimals Str() without width gives to this number.
NumFormat defaultFormat(const Number& n);
// Decimals of a number: attached ones, else 0 for a whole number, else kDefaultDecimals.
int effectiveDecimals(const Number& n);

// Year(), Month(), Day() as numbers with their attached widths (0 for the empty date).
Number yearNumber(Date d);
Number monthNumber(Date d);
Number dayNumber(Date d);

// A number given as a count, width, choice or work area, taken as an int: the fraction cut off,
// figures beyond int's range held at its ends and NaN as 0, so a huge number typed or read from a
// file is refused by the caller's range check instead of overflowing the conversion.
int wholeInt(double value);

// Round(x, d): half away from zero, decimals may be negative (Round(1250,-2) = 1300). The value is
// first taken to 15 significant digits, which removes the error of the binary double, so
// Round(1.005, 2) is 1.01 and Round(2.675, 2) is 2.68.
double roundHalfAway(double value, int decimals);

// Str(n, width[, decimals]): right-aligned, rounded half away from zero, asterisks when it does
// not fit. width < 1 falls back to the default rule.
std::string str(double value, int width, int decimals = 0);
// Str(n, width, decimals) as a list writes its amounts, without a text made for it: for a width of
// 1 to kStrInPlaceWidth and 0 to 9 decimals, where str() takes one of its quick ways (a whole
// number, or a value clearly away from a half of its last decimal), or the value is not finite,
// the `width` characters str() gives are written to `out` and the result is true. Otherwise false
// and `out` untouched: the caller asks str().
inline constexpr int kStrInPlaceWidth = 24;
bool strInPlace(char* out, double value, int width, int decimals);
// Str(n) without width, by the default-width rule above.
std::string str(const Number& n);
// Str() with optional width/decimals as the expression layer calls it (width/decimals < 0 = not
// given; with a width but no decimals the decimals are 0).
std::string str(const Number& n, int width, int decimals = -1);

// StrZero(n, width[, decimals]): like Str with zeros in place of the leading blanks; a minus sign
// goes first ("-005"). Without width the default rule gives the width.
std::string strZero(double value, int width, int decimals = 0);
std::string strZero(const Number& n, int width = -1, int decimals = -1);

// Val(): the number at the start of the text after blanks: optional sign, digits, one point and
// digits; 0 when there is none ("12a" -> 12, "-5" -> -5, "abc" -> 0). Decimals as written.
Number val(std::string_view text);

// Int(): the whole part, truncated toward zero.
Number intNumber(const Number& n);
// Abs()
Number absNumber(const Number& n);
// Mod(a, b): the remainder with the sign of the divisor (Mod(-1, 3) = 2); Mod(a, 0) = a.
Number modNumber(const Number& a, const Number& b);
// Round() as a number with its decimals attached.
Number roundNumber(const Number& n, int decimals);

// Max()/Min() of two numbers or two dates (other pairs raise an argument error).
Value maxValue(const Value& a, const Value& b);
Value minValue(const Value& a, const Value& b);

// Decimals the arithmetic attaches (widths are never attached to results):
//   a + b, a - b: the larger of the two; a * b: the sum (at most 9); a / b: kDefaultDecimals.
Number addNumbers(const Number& a, const Number& b);
Number subtractNumbers(const Number& a, const Number& b);
Number multiplyNumbers(const Number& a, const Number& b);
// Raises a zero-division error (which the error block may default to 0).
Number divideNumbers(const Number& a, const Number& b);

}  // namespace qvrx
