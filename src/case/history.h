// The case's history (Ctrl+Shift+Left): the change log of the case's thousand order numbers
// copied to "C:\XOTR\FB_temp.dbf" and shown in the form in place of the case table, one state
// after each recorded change. While the view is on nothing is saved, sent or recorded; the
// form's close (or the program's end from the form) puts the case table back into work area 1
// and the tracking switch as it was.
#pragma once

#include <string>

#include "case/form.h"

namespace qvrx::caseform {

// The change log of an order number: "TTFL\F" + its first two digits + "BEST.DBF" in the data
// directory, "TTFL\FVBEST.DBF" for pre-need contracts.
std::string historyLog(double number, bool preNeed);

// Ctrl+Shift+Left: asks, copies and shows. A missing or busy change log is said in a box.
void historyView(CaseForm& f);

// Ends the view (nothing when none is on): the copy closed, the case table back in work area 1.
void endHistoryView(CaseForm& f);

// The copy of one block: the records of the log whose key Str(AUFTRNR,6,0) begins with `block`,
// in key order and within a number in recording order. Returns the number copied.
std::uint32_t copyHistoryBlock(table::Table& log, const std::string& block, const std::string& target);

}  // namespace qvrx::caseform
