// The drivers with an overview item: the generic driver with the function menu whose fourth item
// "4  Übersicht" lists the maintained table page by page on the bare screen.
//
//   SSTAMM   the invoice series (work area 8): stop mark, line number, text; 21 lines a page
//   KBSTAMM  the cash-book standard texts (the work area selected when it starts): text number
//            and text, every record from the first in key order; 23 lines a page
//
// Both call the screens named by prog1..prog3 through the registry, like the generic driver; the
// listings read without locks.
#pragma once

namespace qvrx {

void SSTAMM();
void KBSTAMM();

// Registers the two drivers.
void registerOverviewDriverRoutines();

}  // namespace qvrx
