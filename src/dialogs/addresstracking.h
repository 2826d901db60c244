// The record routines of the address dialog: every insertion and change of an address becomes a
// before/after/difference triple in the address transfer table "tvers" for the other offices,
// and every change is also appended to the address change log "TTFL\FVERS.DBF".
//
//   ADRESSEINFG(values)  a new address: triple with an empty before state; no change-log entry
//   ADRESSAEND(values)   a change: the edited values written into the current address, then the
//                        triple (before = the address as it stood, difference = what changed,
//                        the key always) into the change log and into "tvers"
//   ADRESSENTF(values)   the delete question; a deletion is local and records nothing
//
// A triple of "tvers" still pending for this workstation (no "1" at its position of TTFLAG, no
// "2" anywhere) is replaced whole by the next save of the same address, before state included;
// otherwise a new triple is appended. Every save is recorded, one without a change too (its
// difference then holds only the key). A key change records the triple under the new key.
//
// Both files are held exclusively before anything is written, so a change is never stored
// without its triple: while another workstation holds one of them the user is told so after
// each OK and may give up instead, and then nothing is written (answer 1: the editor stores
// nothing and shows the address as stored). A key longer than its field is refused the same way
// with a message. See src/exchange/CONTRACT.md (decisions 12 and 13).
#pragma once

#include "platform/core/value.h"

namespace qvrx {

inline constexpr int kAddressArea = 5;

int ADRESSEINFG(const Value& aRechPos);
int ADRESSAEND(const Value& aRechPos);
int ADRESSENTF(const Value& aRechPos);

}  // namespace qvrx
