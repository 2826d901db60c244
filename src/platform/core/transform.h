// Transform(value, picture) and the default display of values.
//
// A picture is an optional function part "@" + letters, ended by a blank, followed by a template.
// Function letters (case does not matter):
//   !   text in capitals
//   Z   a number that is zero shows as blanks
//   B   a number left-aligned
//   L   positions before the first digit filled with the character right after the L ("@L0",
//       "@L*", "@L_"); a bare "@L" fills with zeros
//   E   European number: point and comma change places
//   R   template characters that are no placeholders are inserted into a text (without R they
//       take the place of the text's character at that position)
//   others (D, K, N, S<n>, ...) change nothing in the output.
// Template for numbers: 9 # * $ are digit positions ("*" and "$" fill their empty positions with
// that character), the first "." is the decimal point, "," separates thousands and shows only
// with a digit to its left; any other character stands as it is. A number that does not fit shows
// asterisks in every position except the point. The sign takes the position before the first digit.
// Template for texts: 9 # X A N L Y ! are placeholders ("!" in capitals); the result is as long as
// the template. Logical values: "Y" template gives Y/N, otherwise T/F. Dates show as DToC().
// Without template a number shows by Str() without width, a text unchanged.
//
// Examples: Transform(1234.5, "@ 99,999.99") = " 1,234.50";
//           Transform(1234.5, "@L* 99,999,999.99") = "*****1,234.50";
//           Transform(2046, "@L0 999999") = "002046".
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

std::string transform(const Value& v, std::string_view picture);
std::string transformNumber(const Number& n, std::string_view picture);
std::string transformText(std::string_view text, std::string_view picture);

// How "?" (QOut) shows a value without picture: text as it is, numbers by Str() without width,
// dates by DToC(), logicals ".T."/".F.", NIL "NIL", arrays "{...}", blocks "{||...}", objects
// "{...}".
std::string displayText(const Value& v);
// How SAY (and DevOut) shows a value without picture: the same, but logicals as "T"/"F".
std::string sayText(const Value& v);

}  // namespace qvrx
