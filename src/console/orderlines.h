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
// the write-back, which is all or nothing: it keeps a journal (writebackjournal.h) from before
// its first append, appends the table's lines as new records, locks every article whose stock
// moves (by what the new lines book less what the loaded ones booked), then books the stock,
// deletes the loaded lines and sends the section to the other offices. "No" at a lock box takes
// the new lines back and returns to the editor; a program end or a kill is finished (once every
// new line is stored) or taken back by the next load of the section or the next start. A program
// that ends between loading and writing back leaves the order's lines and the stock untouched.
// Lines of the section beyond the 27th are never loaded, deleted or booked. While a section is
// loaded, its guard (a lock that ends with the program)
// keeps every other workstation from loading the same section; they get a message naming the
// order, and nothing is loaded. The write-back passes over empty lines between filled ones,
// numbers the stored lines 1, 2, ... without gaps and keeps each line's booked mark `gebucht`.
#pragma once

#include <functional>
#include <string_view>

namespace qvrx {

void PRRVOR();
void PRRVOR2();
void PRSPEI();
void PRSPEI2();
// The write-backs as the editors call them: false when the user answered "No" at a lock box (or
// the journal could not be written); nothing is changed then and the editor goes on.
bool writeBackInvoice();
bool writeBackStatement();
// Finishes or takes back every write-back that a program end or a kill broke off and whose
// section no other workstation holds (called at start-up and by the check run before it packs the
// order lines; the loader does the same for the section it loads). True when no journal is left.
bool PRSPEIREST();
// The same for the write-backs of the order's sections (section codes, e.g. " 2"), whose guards
// the caller holds: the window editors call it through the routine PRSPEIREST(order, sections)
// before they read the order's lines. True when none of them is left (false: an article stayed
// held elsewhere and the user gave up; the journal waits for the next try).
bool recoverHeldSections(double order, std::string_view sections);

// Called at the steps of a write-back ("appended" after each new line, "stored" once every line
// is stored, "booked" after each article, "deleted" after the replaced lines); tests stop the
// program from it.
extern std::function<void(std::string_view step)> writeBackProbe;

void registerOrderLineRoutines();

}  // namespace qvrx
