// The drivers for several records per key: the generic driver's frame, header, menu and
// close-down, but creating never looks for an existing record of the key, and showing, changing
// and deleting walk every record of the key in turn.
//
//   BEWART  the stock receipts of an article (work area 7, key ART_LEI as text)
//   BEWEGV  the insurance letters of an order (work area 2, key AUFTRNR by the numeric value of
//           nr); it numbers a new letter (cZeile) and its fourth item lists and prints the order's
//           letters through VERS4
//
// Letter numbers. The next number is the order's highest letter number plus one. Two
// workstations creating a letter for one order at the same moment would both find the same
// highest number, so the driver claims the number at once in the record it appended (order
// number and letter number written and committed) and then looks at the order's letters again:
// when a letter appended before its own carries the same number, it takes the highest number
// then present plus one and looks again. Appends are serialised by the table engine, so the
// earlier record always keeps its number and the later one moves on. A letter number has two
// places: an order with letter 99 gets no further letter (a message, nothing appended).
#pragma once

#include <string>

namespace qvrx {

namespace table {
class Table;
}

void BEWART();
void BEWEGV();

// Gives the current record of `vv` (appended and locked by the caller) the letter number `first`
// of order `order`, or the next free one as described above. Returns the number given, or 0 when
// the order has no number left below 100 (the record keeps the order number and is left to the
// caller). The table stands on the record again afterwards.
int claimLetterNumber(table::Table& vv, double order, int first);

// The message of an order whose letters are used up.
inline constexpr const char* kNoLetterNumberLeft =
    "Anschreiben Nr. 99 ist erreicht - ein weiteres ist nicht möglich !!!";

// Registers the two drivers.
void registerMultiRecordDriverRoutines();

}  // namespace qvrx
