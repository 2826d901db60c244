// The console prints of the text-mode invoice and statement editors: both print from the editor's
// line table t1..t27 through positioned output, one print job per copy.
//
//   RECHDR   the own-services invoice: the client's address, the date, the deceased's name in
//            large print, one row per line with group subtotals, the grand total, the coffin
//            text of the text table on request and the VAT of the total at row 40. The first
//            copy stores the total into the case's invoice total I (`prog` "3") or II ("4") under
//            the case's record lock, with change tracking, and releases the lock again.
//   RECHDR2  the statement: the two invoice totals, the statement lines, the costs, the payments
//            of the insurance letters and the balance with its closing texts; then the envelope
//            question on row 24 ("k" prints the address 8 rows higher). Changes no table. The
//            order's section III and its payments are read from the stored lines and letters as
//            committed, once, in one state; where a colleague's save under way keeps them from
//            being read so within the bound, nothing is printed and the clerk is told why.
//
// Both read the editor's variables by name: `auf`, `anz` (copies, counted down to 0; 0 or less
// prints nothing), `edrucker` ("e"/"E" Epson control strings, else HP), `zdate`, and for the
// invoice `textjn` and `prog`, for the statement `rechtext1`/`rechtext2`, `zrechbetr1`/
// `zrechbetr2`, `zahltext1`..`zahltext5`, `guttext1`/`guttext2` (and `gesbetr`, which it sets).
// On the Windows printer the printer's control strings become font changes and the envelope's
// orientation strings turn the sheet, so no control text is drawn. When the user gives up at a
// port printer that is not ready, the print stops there: no further copy, nothing stored.
#pragma once

namespace qvrx {

void RECHDR();
void RECHDR2();

// Registers RECHDR and RECHDR2.
void registerConsolePrintRoutines();

}  // namespace qvrx
