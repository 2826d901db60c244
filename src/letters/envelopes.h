// Envelopes of a funeral case, printed on the character grid of the print services: raw to the
// printer port with the printer set of the printer-command record, or on the Windows printer.
//
//   KUVERTDRUCK(size, own)     the client's address with the deceased's surname at a place of its
//                              own; "k" (as a prefix) the small envelope, eight rows higher; own
//                              exactly .T.: the firm's own four lines (firm fields of the
//                              settings) instead, without the surname
//   ADRESSKUVERT2(l1..l4)      four given lines at the address position
//
// The positions come from the settings fields F13 (surname) and F14 (address), "RR CC". On the
// port an HP printer (printer kind exactly "HP") is turned to landscape before and back after.
// The grid variables of Windows printing are loaded from the envelope's printer set for the job
// and set back to what they were afterwards, so that later prints keep their own grid.
#pragma once

#include "platform/core/value.h"

namespace qvrx {

void KUVERTDRUCK(const Value& size = Value(), const Value& ownAddress = Value());
bool ADRESSKUVERT2(const Value& l1, const Value& l2, const Value& l3, const Value& l4);

}  // namespace qvrx
