// The appointment dialog over the calendar table term (work area 9, opened shared with xterm by
// the dialog, left open afterwards on its first appointment): date, text and marker of each
// appointment, a date search field that completes a missing year and is coloured while it has
// the focus.
//
//   TERMINEINGABE(owner)     the dialog; true when it has closed
//   TERMSUCH(text, dialog)   F6: positions as the search button does
//   TERMEINFG, TERMAEND      insert and change routines: appointments are not tracked, 0
//   TERMENTF                 the shared delete question
//
// Every search (the button, Alt+S, F6) reads the search text by the one date reader, so a
// typed "1.5" or "1.5." finds 1 May of this year wherever the focus stands; it soft-seeks the date
// part of the calendar's key, so it lands on the first appointment of that day (blank adviser
// first), else on the next later one, else at the end. An empty text searches the empty date,
// which comes before every appointment; a text the reader refuses is said, seeks nothing and
// stays in the field to be corrected.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {

bool TERMINEINGABE(gui::Part* owner);
int TERMSUCH(const std::string& text);

// The search text taken into a date by the date reader (the empty date for an empty text);
// nothing for a text the reader refuses.
std::optional<Date> searchDate(std::string_view text);
// The date part of the calendar's key: Str(Year()) + Str(Month()) + Str(Day()).
std::string termDateKey(Date d);

}  // namespace qvrx
