// Dates as people type them, read by one rule wherever a date is typed as text: the case form,
// the batch windows, the appointments and their search, the invoice and letter editors, the
// survey and the text-mode masks.
//
//   "15.03"  "15.3"  "15.03."  " 5. 3."       day and month alone: this year's
//   "15.03.24"                                 a two-digit year, placed by the century window
//   "15.03.2024"                               the whole date
//
// Day and month have one or two digits, the year two or four; blanks around the groups are
// ignored, so a text-mode mask's buffer ("15.03.    ") reads as typed. Everything else is
// refused: a day or month the calendar lacks ("31.02.", "32.13.2026"), letters, other separators,
// a year of one or three digits, digits without points. A text of blanks and points alone is a
// blank entry: the empty date where the caller stores one.
//
// Every refusal has the same words (dateRefusal), naming the field, so that a user meets one
// message for it whichever field refused; the caller keeps the stored date.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

struct TypedDate {
    enum class Kind { Blank, Read, Refused };
    Kind kind = Kind::Blank;
    Date date;  // the empty date for a blank or refused entry
    bool blank() const { return kind == Kind::Blank; }
    bool refused() const { return kind == Kind::Refused; }
};

// The typed text read with `thisYear` for day and month alone.
TypedDate readTypedDate(std::string_view typed, int thisYear);
// The same with this year from the program clock.
TypedDate readTypedDate(std::string_view typed);

// The one message for a date the reader refuses, naming the field (left out when empty) and what
// was typed.
std::string dateRefusal(std::string_view field, std::string_view typed);

}  // namespace qvrx
