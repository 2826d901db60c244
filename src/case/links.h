// The data links of the case form's entry fields: how a record field is shown in its entry and
// how an entry's text goes back into the field.
//
//   text link          shown without trailing blanks; stored as typed
//   order-number link  shown as six digits with leading zeros; stored as the number typed, when
//                      no other case has it
//   date link          shown as dd.mm.yyyy (empty for the empty date); read by the one reader
//                      of typed dates (platform/core/typeddate.h): day and month alone are
//                      this year's
//   time link          hours.minutes, shown in five places with two decimals, 0 (no time) empty;
//                      a comma counts as the point, four digits are read as hhmm
//   hour link          as the time link without the four-digit rule
//   memo link          the notes as they stand
//
// Entries that would store something other than what was typed are answered with a message
// (shown in a box by the form): a time that is no number or lies beyond 23.59, an hour that does
// not fit its field, an order number that is no number, has more than six digits or belongs to
// another case, a date the date reader refuses are not stored at all: the field keeps its value.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx::caseform {

enum class LinkKind { Text, OrderNumber, Date, Time, Hour, Memo };

// What an entry's text becomes: the value to store (when `store`) and a message for the user
// (empty when there is nothing to say).
struct Conversion {
    Value value;
    bool store = true;
    std::string message;
};

// The text an entry shows for a field value.
std::string shown(LinkKind kind, const Value& field);

// The value of an entry's text. `year` is the current year for day and month alone; `caption`
// names the field in a refused date's message. The order number's uniqueness is not tested here
// (see orderNumberTaken in the form).
Conversion converted(LinkKind kind, std::string_view text, int year, std::string_view caption = {});

// The message for an order number that another case has (six digits with leading zeros).
std::string takenOrderNumberMessage(double number);
// The box of a renumbering refused because insurance letters or order lines carry the number.
std::string keptRowsMessage(double number);

}  // namespace qvrx::caseform
