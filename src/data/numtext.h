// Small number-to-text helpers, the reader of German number notation, and the placeholder
// functions that templates and macros may name but that do nothing.
//
// Three building blocks recur:
//   plain text  Str(value, length, decimals): right-aligned, blanks in front
//   zero text   StrZero(value, length, decimals): zeros in front
//   amount text the value through the picture cPicture when cKomma is ",", else the plain text
// A length or decimals of nullopt is "not given" (Str() then uses its default-width rule).
//
// cKomma and cPicture are start-up variables, w_g the label of the leading currency ("DM " or
// "EUR") from the settings loader; all three are read by name and never changed here.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"

namespace qvrx {

using OptInt = std::optional<int>;

std::string STRX(const Number& value, OptInt length = {}, OptInt decimals = {});
std::string STRP(const Number& value, OptInt length = {}, OptInt decimals = {});
// Amount text without leading blanks; decimals default to 2; with 0 decimals always the plain text.
std::string STRL(const Number& value, OptInt length = {}, OptInt decimals = {});
// Amount text, a blank and w_g.
std::string STRPE(const Number& value, OptInt length = {}, OptInt decimals = {});
// w_g, a blank and the amount text.
std::string STREP(const Number& value, OptInt length = {}, OptInt decimals = {});
// "" for exactly 0, else the plain text (length 5, decimals 2 by default) and " Uhr".
std::string STRU(const Number& value, OptInt length = {}, OptInt decimals = {});
// Zero text; in the sibling edition "DOBRX.EXE" and a length other than 6 the place of the case
// (field ver_ort of work area 1) goes in front: STRV with a blank between, STRS directly
// followed by characters 2 to 7 of the zero text.
std::string STRV(const Number& value, OptInt length = {}, OptInt decimals = {});
std::string STRS(const Number& value, OptInt length = {}, OptInt decimals = {});

// Reads a number written in German notation ("1.234,56" is 1234.56, "12,5" is 12.5). A comma
// is the decimal sign and every point before it separates thousands. Without a comma, points
// count as thousands separators only where they group the digits in threes ("1.234" is 1234,
// "1.234.567" is 1234567); any other point is a decimal point ("12.50" is 12.5). A number gives
// the number its default text shows; a date, a logical value, NIL and the like give 0.
Number KWERT(const Value& value);

// The file name of the sibling edition whose numbers carry the place of the case.
inline constexpr const char* kSiblingEdition = "DOBRX.EXE";

// Registers the helpers and the placeholder functions in the routine registry.
void registerNumberTextRoutines();

}  // namespace qvrx
