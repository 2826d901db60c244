// The form's aids without a button: the help text (F1), the list of order numbers two cases
// share (Ctrl+Shift+Home) and the display of the field names (Alt+ß).
#pragma once

#include <string>

#include "case/form.h"

namespace qvrx::caseform {

// F1: the form's help text "f1.dbf" of the data directory, shown, edited and written back in
// the text dialog; afterwards the order-number field has the focus and `target` is enabled.
void helpText(CaseForm& f, gui::Part* target);

// Ctrl+Shift+Home: every pair of neighbouring cases with the same order number within the shown
// case's block of a thousand numbers, both of the pair, into "Dopp" + block + ".txt" of the
// data directory. Work area 1 stays on the case shown. Returns the file's path.
std::string duplicateList();

// Alt+ß on case 66: every entry field but the order number shows the name of its record
// field while the closing message is up; then the fields show the record again. Nothing is
// written into case 66 and nothing is recorded for the other offices.
void fieldNames(CaseForm& f);

}  // namespace qvrx::caseform
