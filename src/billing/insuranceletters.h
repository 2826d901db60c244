// The insurance-letter editor: the letters of one order to its insurers, with the payments they
// made, edited in a window over a work copy.
//
//   VERSEINGABE(cAuf, owner)  cAuf: the order number as six-character text; owner: the case
//                             form. False when the user gives up at the lock message, true once
//                             the window has been closed.
//
// Opening locks every row of the order in VV (work area 2, order index): the locks are the sign
// to other workstations that the order's letters are being edited, and a second editor of the
// same order waits at "...wird schon bearbeitet! Nochmal?" (Esc gives up). The rows are copied
// into the work copy "ver2" + the ten-second slot of the day (claimed exclusively, another slot
// when that name is taken) in the data directory, work area 12, filled up with blank rows to 30.
// A row whose number does not follow its predecessor raises "Programmierer anrufen!" and is
// copied all the same.
//
// The window: a search row (name part, insurer code, "~Such", the sum of the payments, the
// template buttons when their list files exist, the two print buttons and the layout type "Typ:"),
// a browse and a record editor. The first character of cF09 chooses the layout: 2 to 9 the
// narrow browse on the left and the editor beside it, anything else the browse on top and the
// editor below. The record editor reports to VERSENTF, VERSEINFG and VERSAEND by name; its search
// opens the insurer picker VERSSUCH at the row's insurer code. "Dru~All" prints the letters of the
// case's order whatever row the list stands on; "~Dru1" and the template buttons act on the letter
// shown, and on a blank row of the list (or a deleted letter) print and fill nothing and say so.
//
// Keys: F1 help, F2 to F5 first/previous/next/last row, F6 the picker, F7 stores the row typed in
// (elsewhere: edit), F8 new row, F9 delete, F10 closes (storing the row typed in first), Esc asks
// "Änderungen speichern?", Alt+V the insurer-code field, Alt+S/D/A the search and print buttons,
// Alt+G the sheet "Bl_v", Alt+ß on case 66 the field names. Leaving the record editor's insurer
// code changed fills the insurer's data (VERSAEND in mode "S"). Closing with changes to keep
// writes the rows back with change tracking (insurancesave.h).
//
// The editor's variables are private to VERSEINGABE, so that the line routines and the picker
// see them: oCB, nVSum, cAufVVbb, oSle0, oSle, oSle1, lModi, cVerstemp, aData1, aData2, aDataD,
// n, nBo, nSBy, nSEy, cVerskz, oPbOO, oSleT, oBrowse.
//
// The line routines (values: the record editor's twenty values in its column order):
//   VERSEINFG(values)        a new line belongs to the case's order
//   VERSAEND(values [,mode]) writes the line into the work copy: the insurer's address when the
//                            code changed (after a question), the line number, the default texts,
//                            the enclosures (by the insurer's group when a text mode is given),
//                            both currencies' amounts (an amount changed in the leading
//                            currency sets its twin; one left as the row shows it keeps both
//                            sides as stored), the payment sum
//   VERSENTF(values)         after a question the line becomes "LEER" / "***gelöscht***" with
//                            its amounts 0; 0 for an empty line (nothing asked), 1 refused, 2 done
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {

bool VERSEINGABE(const std::string& cAuf, gui::Part* owner);

int VERSEINFG(Value& values);
int VERSAEND(Value& values, const Value& mode = {});
int VERSENTF(const Value& values);

// The layout of the editor by the layout type (the first character of cF09): 2 for a digit 2
// to 9, 1 for anything else.
int insuranceLayout(const std::string& cTyp);

// The paid-on date as typed, read by the one date reader (day and month alone are this year's).
// The empty date for an empty entry; nullopt when the reader refuses the text.
std::optional<Date> paidOnDate(const std::string& typed);

// Registers VERSEINGABE, the line routines, the insurer picker and the letter prints.
void registerInsuranceLetterRoutines();

}  // namespace qvrx
