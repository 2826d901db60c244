// The free texts: FREITEXT edits the fixed lines of the text table qvrtexte that the invoice and
// statement prints place on invoices, payment requests and credit notes, on two console screens.
// The entry fields are bound to the record's fields, so a read writes the typed texts into the
// table at once; a confirmation answered "n" only opens the same screen again. Only a lower-case
// "j" or "n" answers a question. Leaving closes every table and releases every memory variable.
#pragma once

namespace qvrx {

void FREITEXT();

// Registers FREITEXT in the routine registry.
void registerFreeTextRoutines();

}  // namespace qvrx
