// The frame of the upkeep programs that work on a whole table at once (deleting old appointments
// or cash-book entries, carrying appointments over, numbering receipts): their header, their
// confirmation, the wait notice and the message that ends them.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace qvrx {

// Clears the screen, draws the frame and writes the program number, the title held in ueb, the
// date and the time.
void drawUpkeepHeader(const char* number);

// The confirmation at row 9: the question, one column after it an entry field on antw. True on
// "j"; false on "n", and on "a" when `aDeclines`; any other answer, capitals included, sets antw
// back to a blank and asks again.
bool upkeepConfirmed(const char* question, bool aDeclines = true);

// "Bitte warten .........." at row 13, column 5, shown while the table is worked on.
void pleaseWait();

// A message that ends an upkeep program: the screen cleared, the text at row 5, column 5, and a
// wait with "Weiter mit ENTER ...".
void endWithMessage(const std::string& text);

// A memory variable's date; the empty date when it holds none.
Date dateOf(const Value& v);

}  // namespace qvrx
