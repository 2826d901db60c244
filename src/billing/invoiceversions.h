// The invoice editor's tools on its work copy (work area 13, selected when they are called).
//
//   R3DOPPELT()            offers every row that repeats the article number and the text of the
//                          row directly above it to the delete routine RECH3ENTF; then asks
//                          "Rechnung so übertragen?", whose answer sets lTrans; true
//   R3VORIGE()             the window of the order's earlier invoices: the rows of sections I,
//                          II and III (by the one section rule, data/ordersection.h) of every
//                          save, as the change log of the order's number range holds them,
//                          listed save after save; Alt+F9 puts the highlighted save into
//                          the work copy (R3SWAP), Enter or F10 accepts, Esc takes the work copy
//                          back to what it was before the window. True when the work copy holds
//                          an earlier invoice now
//   R3SWAP(copy, list)     replaces the rows of the work copy by the save the list (area 21)
//                          stands in, after "Rechnung ersetzen?": each section that save's own
//                          log records comes back exactly as it holds it (sections I and II
//                          always, an empty one included; section III where the save logged it:
//                          its rows, its empty-section triple, or an end of block, which only
//                          saves that log section III write); the lines of a section the save's
//                          log does not speak of, the rows with section code "1", which no change
//                          log holds, and those of a code that names no section stay; the copy is
//                          filled up with blank rows to
//                          25; true when replaced
//
// The change log is read shared: its index "C:\XOTR\FAUFTR" and the order's export
// "C:\XOTR\FA_temp.dbf" are built in the local directory on every call and stay there.
#pragma once

namespace qvrx {

struct LineKind;

bool R3DOPPELT();
// The duplicate removal of a line kind (invoice or statement): a row is a duplicate when its
// article number and its text fields, joined as stored, equal those of the row above and its
// first text field is not empty; it is offered to the kind's delete routine with the row
// editor's values.
bool removeDuplicates(const LineKind& kind);
// The versions window and the copy of a line kind.
bool showVersions(const LineKind& kind);
bool swapVersion(const LineKind& kind, int copyArea, int listArea);
bool R3VORIGE();
bool R3SWAP(int copyArea, int listArea);

// Registers R3DOPPELT, R3VORIGE and R3SWAP.
void registerInvoiceToolRoutines();

}  // namespace qvrx
