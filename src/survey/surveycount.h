// The survey count: how many cases (or pre-need contracts) of the table in the current work area
// match a query in the survey layout, shown in a small modal window.
//
//   AUSWSEITE2   counts and shows the number; returns when the window is closed
//   surveyCount  the count alone
//
// A case lies in the range when the query's talk time from is at most its from-time, the query's
// time to at least its to-time and its talk date lies between the two dates (the empty date
// being earlier than every date). Within the range it counts when any chosen answer of the
// questions 2 to 6 equals its answer, within the chosen branch if one is chosen; a branch alone,
// or the second row of question 1 alone, counts the cases with that answer.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {

namespace table {
class Table;
}

// Counts in `t` (its current order, deleted records hidden as the program sets it). The range is
// a filter of the table while the count walks; afterwards the table has the filter it had before
// and stands on the record it stood on.
int surveyCount(table::Table& t, std::string_view query, Date dDat1, Date dDat2);

// The count over the current work area, shown in the window titled `title` centred in `parent`
// (nullptr: the desktop). Return, "OK" and the window's close box end it.
void AUSWSEITE2(const std::string& query, const std::string& title, gui::Part* parent, Date dDat1, Date dDat2);

}  // namespace qvrx
