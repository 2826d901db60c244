// Comparison of values: "=" (and "!=", "<>", "#" as its negation), the exact "==", and the
// ordering operators < > <= >= for texts, numbers, dates and logicals.
//
// Texts under "=" while exact comparison is off (the program never turns it on): a text equals
// another when it begins with the whole other text, and an empty right-hand text always matches
// ("drun" = "dru", "9.1  " = "9", "abc" = "", but "dru" = "drun" is false). Letter case counts.
// With exact comparison on, "=" compares both texts without their trailing blanks.
// "==" compares texts exactly, trailing blanks included.
// Ordering of texts follows the German collation (collation.h), over the length of the right-hand
// text when the left one is longer, so that "<=" and ">=" agree with "=".
// Numbers compare by value, dates by day (the empty date first), .F. before .T.; NIL equals only
// NIL. Comparing values of different types (other than with NIL under "=", "==" and "!=") raises
// an argument error of the operator.
#pragma once

#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

// Texts under "=" (honours the exact-comparison setting).
bool textEquals(std::string_view left, std::string_view right);
// Texts under "==".
bool textEqualsExact(std::string_view left, std::string_view right);
// Order of two texts as < > <= >= see them (-1, 0, 1).
int textOrder(std::string_view left, std::string_view right);

// "=" of two values (character and memo count as one type).
bool valuesEqual(const Value& left, const Value& right);
// "==" of two values; arrays, blocks and objects by identity.
bool valuesExactlyEqual(const Value& left, const Value& right);
// -1, 0, 1 for < > <= >=; op names the operator in the error ("<", ">=", ...).
int compareValues(const Value& left, const Value& right, const char* op = "<");

inline bool lessThan(const Value& a, const Value& b) { return compareValues(a, b, "<") < 0; }
inline bool lessOrEqual(const Value& a, const Value& b) { return compareValues(a, b, "<=") <= 0; }
inline bool greaterThan(const Value& a, const Value& b) { return compareValues(a, b, ">") > 0; }
inline bool greaterOrEqual(const Value& a, const Value& b) { return compareValues(a, b, ">=") >= 0; }

}  // namespace qvrx
