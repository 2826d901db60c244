// The print of a follow-up page. FOLGDR prints the lines Z1 to Z58 of the current record of the
// selected work area (the page the calling screen holds), line n at row n + 2, column 8, one page
// per copy; it asks for the number of copies (one digit, 2 proposed; 0 prints nothing). A printer
// start that the user gives up prints no further copies, and the caller's funk is left as it was.
// Each copy is a job of its own on the Windows printer, ended before the next one starts.
#pragma once

namespace qvrx {

void FOLGDR();

// Registers FOLGDR in the routine registry.
void registerFollowUpPrintRoutines();

}  // namespace qvrx
