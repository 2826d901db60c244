// The evaluation of the survey answers of all funeral cases (or all pre-need contracts): the
// questionnaire as a query. The user picks the answers to look for, a range of talk times and
// of talk dates, and "~Zähle" (Alt+Z) counts the matching records of the table that the caller
// opened in work area 1; Alt+D prints the page as the dialog shows it. It writes no table.
//
//   RADCHECK  opens the dialog and returns when it is closed (Esc, F10 or the close box)
//
// A talk time that does not fit the five characters of the query (100 or more) is refused with
// a message, and nothing is counted or printed.
#pragma once

#include "platform/core/value.h"

namespace qvrx {

// cMode: "v" from the pre-need menu; the dialog is the same either way.
void RADCHECK(const Value& cMode = {});

}  // namespace qvrx
