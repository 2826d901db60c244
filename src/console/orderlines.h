// Loading one section of an order's lines into the line table (invoicelinetable.h) and writing
// the table back as order lines with change tracking and stock booking.
//
//   PRRVOR   the invoice editors' loader (menu 1, items 3 and 4: sections " " and "2")
//   PRRVOR2  the statement editor's loader (item 5: section "3")
//   PRSPEI   the invoice editors' write-back, PRSPEI2 the statement editor's
//
// The loader asks for the order number (F2 "h" name search, F3 "h10" recent orders, F10 "!"
// leaves with `auf` "!     "), shows the case, asks "Alle Eingaben O.K. ? ( j / n )" and builds
// the section's first 27 lines into t1..t27 (EUROTABF). The stored lines stay as they are until
// the write-back: it appends the table's lines as new records, tracks each one as a change from
// the empty record and books its stock, and only then books the loaded lines' stock back and
// deletes them. A program that ends between loading and writing back therefore leaves the
// order's lines and the stock untouched. Lines of the section beyond the 27th are never loaded,
// deleted or booked. While a section is loaded, its guard (a lock that ends with the program)
// keeps every other workstation from loading the same section; they get a message naming the
// order, and nothing is loaded. The write-back passes over empty lines between filled ones,
// numbers the stored lines 1, 2, ... without gaps and keeps each line's booked mark `gebucht`.
#pragma once

namespace qvrx {

void PRRVOR();
void PRRVOR2();
void PRSPEI();
void PRSPEI2();

void registerOrderLineRoutines();

}  // namespace qvrx
