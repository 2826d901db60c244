// The invoice editor's tools on its work copy (work area 13, selected when they are called).
//
//   R3DOPPELT()            offers every row that repeats the article number and the text of the
//                          row directly above it to the delete routine RECH3ENTF; then asks
//                          "Rechnung so übertragen?", whose answer sets lTrans; true
//   R3VORIGE()             the window of the order's earlier invoices: the rows of sections I,
//                          II and III (by the one section rule, data/ordersection.h) of every
//                          save, as the change log of the order's number range holds them,
//                          listed save after save, each line with the sections its save holds
//                          ("Abschnitte": "I+II+III", "II", ...); Alt+F9 puts the highlighted
//                          save into the work copy (R3SWAP), Enter or F10 accepts, Esc takes the
//                          work copy back to what it was before the window. True when the work
//                          copy holds an earlier invoice now
//   R3SWAP(copy, list)     replaces the rows of the work copy by the save the list (area 21)
//                          stands in, after "Rechnung ersetzen?". The log is read as the merge
//                          reads a save (exchange/sendreading.h): the save is the section send the
//                          highlighted line belongs to, and it records exactly the sections it
//                          sends (the invoice editors' send of sections I and II its section III
//                          too, rows, empty-section triple or none; a save of an earlier version
//                          that no end of block closes sections I and II, and any other section
//                          of its own triples). Each section the save records comes back exactly
//                          as it holds it, an empty one included; the lines of every other
//                          section (a one-section write-back put back keeps sections I and III as
//                          they stand), the rows with section code "1", which no change log
//                          holds, and those of a code that names no section stay; the copy is
//                          filled up with blank rows to 25; true when replaced
//
// The change log is read shared: its index "C:\XOTR\FAUFTR" and the order's export
// "C:\XOTR\FA_temp.dbf" are built in the local directory on every call and stay there.
#pragma once

#include <cstdint>
#include <string>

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
// What the versions list says of the save its record `listRecord` (an after state) belongs to:
// the sections that save holds ("I+II+III", "II", ...), empty for a line no save holds.
std::string versionSections(const LineKind& kind, double order, std::uint32_t listRecord);
bool R3VORIGE();
bool R3SWAP(int copyArea, int listArea);

// Registers R3DOPPELT, R3VORIGE and R3SWAP.
void registerInvoiceToolRoutines();

}  // namespace qvrx
