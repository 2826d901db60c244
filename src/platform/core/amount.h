// Amounts as people type them, read by one rule wherever an amount (or any other number) is typed
// as text: the record editors' number fields, the batch windows, the invoice and statement rows,
// the cheque.
//
// A German office writes "1.250,00": a point between thousands and a comma before the cents.
// People also type "1250", "1250,00", "12,5", and out of habit "12.50". The reader takes each of
// them for what it is and refuses only what is no number or could mean two numbers:
//
//   "1250"  "1250,00"  "12,5"  "1250,505"      plain, the comma as the decimal sign
//   "1.250,00"  "1.250.000"  "1.250,500"      points between groups of three digits
//   "12.5"  "12.50"  "0.250"  "12345.678"     a single point that cannot part thousands: decimals
//   "-12,50"  "+3"                             a sign in front
//
// Refused: "1.250" and "12.345" (a single point before three digits: thousands or decimals?),
// "1,250" and "12,345" (the same with a comma, as other countries part thousands),
// "1,250.00" (a point after the decimal comma), "1.25,00" (a point that parts no group of three),
// two commas, letters, an amount without a digit. Every refusal has the same words
// (amountRefusal), so that a user meets one message for it whichever field refused.
// Blanks around the amount are ignored; a blank entry is an amount of its own kind (0 where the
// caller stores a number, "nothing typed" where the caller asks for one).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

struct TypedAmount {
    enum class Kind { Blank, Number, Refused };
    Kind kind = Kind::Blank;
    double value = 0;  // 0 for a blank or refused entry
    bool blank() const { return kind == Kind::Blank; }
    bool refused() const { return kind == Kind::Refused; }
};

TypedAmount readTypedAmount(std::string_view typed);

// The one message for an amount the reader refuses, naming what was typed.
std::string amountRefusal(std::string_view typed);

// An amount handed on as typed text (an editor's entry) or as a number: its value; 0 for a text
// the reader refuses and for any other value.
double amountOf(const Value& v);

// A whole number as people type it (an order number, a count, a stock, a row number): the
// amount reader's rules, and a fraction refused, since rounding "4711,5" or "2,5" would store a
// number nobody typed. "4711,00" is the whole number 4711.
TypedAmount readTypedWholeNumber(std::string_view typed);

// The one message for a whole number the reader refuses, naming what was typed.
std::string wholeNumberRefusal(std::string_view typed);

// What is wrong with a text typed into a number field of the given width and decimals, named by
// the field's label: an amount the reader refuses, a fraction in a field without decimals, a
// number too long for the field. Empty when the field takes it. Every editor that reads a typed
// number field asks this one check.
std::string numberFieldRefusal(std::string_view label, std::string_view typed, int width, int decimals);

}  // namespace qvrx
