// The text-mode maintenance of the standard invoice series (data-maintenance item "s", program
// "1.5"): the entry PRSER and its three screens on the driver SSTAMM, whose overview item lists
// the series.
//
//   UPSER1  the line-number prompt (1 to 9999), sought as the index keeps it: the number right-
//           aligned in four places, so "12", "  12" and "0012" find line 12
//   UPSER2  the mask of a series line: the article number, whose text and sales prices are
//           copied from the article table each time it is confirmed (a blank number keeps the
//           line's own), text, price in both currencies (EUROS2) and stop mark; "j" writes the
//           line number, "a" abandons a new line, "n" shows the mask again
//   UPSER3  the display with the change or delete question
//
// Lines below 1000 form the invoice editor's series, lines from 1000 on the statement editor's.
// Series lines have no change tracking.
#pragma once

namespace qvrx {

void PRSER();
void UPSER1();
void UPSER2();
void UPSER3();

// Registers PRSER and the three screens.
void registerInvoiceSeriesRoutines();

}  // namespace qvrx
