// The insurer picker of the insurance-letter editor: a pick list of the address directory VERS
// (work area 5, key order, any filter the caller set), standing on the first address whose key
// is equal to or greater than the search key. Enter, F10, a double click or the close box take
// the address under the cursor, Esc takes none.
//
// The address goes into the editor's work copy (work area 12): into the current row when it is
// free (no insurer code, or "LEER"), otherwise after "Vers-Kennzeichen ersetzen" into the current
// row (Yes) or into the first free row, a new one when none is free (No). With the address the
// row gets its defaults: order number, a row number when it has none, payee mark "B", today's
// date, the bank-transfer note, the enclosures by the insurer's group and zero amounts. lModi is
// set, and the editor's refresh event posted.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/part.h"

namespace qvrx {

int VERSSUCH(const std::string& cSearch, gui::Part* oDlg);

// Whether a work-copy row with this insurer code is free for a new address.
bool freeInsuranceRow(const std::string& verskz);

// The enclosure lines of a letter to an insurer of this group whose name is name1: five lines
// for a health insurance fund ("KK"), three for any other (the last two then stay as they are).
std::vector<std::string> enclosuresFor(const std::string& gruppe, const std::string& name1);

}  // namespace qvrx
