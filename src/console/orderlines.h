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
// the write-back, which is one write step of the data directory (table/writestep.h): it appends
// the table's lines as new records, locks every article whose stock moves (by what the new lines
// book less what the loaded ones booked), then books the stock, deletes the loaded lines and
// sends the section to the other offices. "No" at a lock box takes the new lines back and returns
// to the editor; a program end or a kill anywhere leaves the section as it was loaded, once the
// next opening of a table of the data directory has taken the half step back. A program that ends
// between loading and writing back leaves the order's lines and the stock untouched.
// Lines of the section beyond the 27th are never loaded, deleted or booked. While a section is
// loaded, its guard (a lock that ends with the program)
// keeps every other workstation from loading the same section; they get a message naming the
// order, and nothing is loaded. The write-back passes over empty lines between filled ones,
// numbers the stored lines 1, 2, ... without gaps and keeps each line's booked mark `gebucht`.
#pragma once

namespace qvrx {

void PRRVOR();
void PRRVOR2();
void PRSPEI();
void PRSPEI2();
// The write-backs as the editors call them: false when the user answered "No" at a lock box (or
// the write step could not be begun, or a wait inside it gave up); nothing is changed then and
// the editor goes on.
bool writeBackInvoice();
bool writeBackStatement();
// A write-back of an earlier version kept a journal of its own in the data directory ("RJ" +
// order number + section code + ".JNL"). Each one left is set aside as ".ALT" with a message
// naming the order, so that the user checks its lines and stock. Called at start-up, by the runs
// that pack the order lines and by the window editors before they read an order's lines; true.
bool PRSPEIREST();

void registerOrderLineRoutines();

}  // namespace qvrx
