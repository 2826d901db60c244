// The record routines of the address dialog: every insertion and change of an address is recorded
// through the exchange's TrackedSave (src/exchange/trackedsave.h): its own before/after/difference
// triple in the address transfer table "tvers" and in the change log "TTFL\FVERS.DBF", and the
// stamps of the fields it changed in the stamp store.
//
//   ADRESSEINFG(values)  a new address: a triple with a before state empty but for the key
//   ADRESSAEND(values)   a change: the fields the user changed (the values against the address
//                        as the dialog showed it) written into the current address as it stands
//                        now, then the triple (before = the address as it stood, under the key it
//                        has now); a field another workstation stored meanwhile keeps its value,
//                        and one both changed is decided as the exchange decides it
//                        (exchange/overwrites.h)
//   ADRESSENTF(values)   the delete question; a deletion is local and records nothing
//
// A save in which nothing changed records nothing. A key change records the triple under the new
// key, so the other offices receive it as a new address.
//
// The tracking files are held exclusively before anything is written, so a change is never stored
// without its triple: while another workstation holds one of them the user is told so after each
// OK and may give up instead, and then nothing is written (answer 1: the editor stores nothing
// and shows the address as stored). A key longer than its field is refused the same way with a
// message. See src/exchange/contract/writers.md, "Addresses", and contract/deletions.md,
// "Deleting an address is local".
#pragma once

#include "platform/core/value.h"

namespace qvrx {

inline constexpr int kAddressArea = 5;

int ADRESSEINFG(const Value& aRechPos);
int ADRESSAEND(const Value& aRechPos);
int ADRESSENTF(const Value& aRechPos);

}  // namespace qvrx
