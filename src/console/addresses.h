// The text-mode maintenance of the addresses and insurers (data-maintenance item 6, program
// "1.6"): the entry PRVERS and its three screens on the driver STVERS.
//
//   UPVERS1  the key prompt (F2 or "h" alone: the search by letters of NAME1, case-sensitive),
//            seeks the key in upper case, trailing blanks included
//   UPVERS2  the entry mask with the snapshot of the record taken once after its lock; "j" saves
//            the upper-case key and group and tracks the change once (TRCKNG for work area 5),
//            "a" abandons a new address untracked, "n" shows the mask again
//   UPVERS3  the display with the delete or change question; a deletion is local and untracked
//            (src/exchange/contract/deletions.md, "Deleting an address is local")
//
// No key is special here: the address "LEER", which the insurance letters look up, can be
// changed and deleted like any other.
#pragma once

namespace qvrx {

void PRVERS();
void UPVERS1();
void UPVERS2();
void UPVERS3();

// Registers PRVERS and the three screens.
void registerAddressMaintenanceRoutines();

}  // namespace qvrx
