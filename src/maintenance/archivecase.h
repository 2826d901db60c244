// The archive case display LBEGES: one case record on two text pages through SAGE, so the same
// pages come out on the screen or on the printer as the report frame routed the output. Page 1
// holds the deceased (left half) and the funeral (right half), page 2 the spouse (left) and the
// client who ordered the funeral (right).
//
// The caller has selected the case table, positioned it on the case and set the memory variables
// `nr` (the order number as typed; shown in the first row instead of the record's own number)
// and `funk` (the report frame's choice, "1" screen). Between the pages it always waits on the
// screen at "Weiter mit ENTER...", also while printing (the printed page then breaks too); after
// page 2 it waits at "  Weiter mit ENTER ..." only on the screen.
//
// Every entry is its label followed directly by the value, as one text; where two texts share
// columns the later one covers the earlier (a long value of the left half is covered from column
// 40 by the label of the right half). The texts that follow a date on its row leave one blank
// after the ten characters of a "dd.mm.yyyy" date: "Alter= " at column 22 on page 1's row 11,
// the funeral's and the church service's time (after its blank label) at column 62 on rows 6
// and 11.
//
// "Kto-Inh." labels ANSP_KTOI here, the field the case form shows as the client's e-mail
// address.
#pragma once

namespace qvrx {

void LBEGES();

}  // namespace qvrx
