// The text-mode maintenance of the insurance letters (data-maintenance item 2, program "1.2"):
// the entry PRVV and its three screens on the driver BEWEGV, which walks every letter of an
// order, and the driver's fourth item VERS4.
//
//   UPVV1  the order-number prompt: an empty entry (or one beginning with a blank) repeats the
//          entry before it, "!" leaves, "h10"/"H10" and "h"/"H" with blanks (F3, F2) look cases
//          up; leaves the case in work area 1 and work area 2 on the order's first letter (at the
//          end of the file when the order has none)
//   UPVV2  the letter mask: the insurer key (F2 or "h" alone: the search by name letters), the
//          insurer's address copied for a new key, the enclosures by the insurer's group, the
//          payee "B" and the booking-number request for a new letter, the amounts in both
//          currencies (EURO4); "j" stores the letter with change tracking
//   UPVV3  the display with the change or delete question; deleting empties the letter (the
//          address "LEER", amounts 0) and keeps its number, recorded like any change
//   VERS4  lists the order's letters, asks which (position in the list, "aa" all) and how many
//          copies, prints each copy as a job of its own in the insurance letters' fixed layout
//          (billing/insuranceprint.h) and then one envelope per printed copy
#pragma once

namespace qvrx {

void PRVV();
void UPVV1();
void UPVV2();
void UPVV3();
void VERS4();

// The message of an emptying that finds no empty address "LEER" in the directory.
inline constexpr const char* kNoEmptyAddress =
    "Die leere Adresse \"LEER\" fehlt im Adressverzeichnis - das Anschreiben bleibt unverändert !!!";

// Registers PRVV, the three screens and VERS4.
void registerConsoleInsuranceLetterRoutines();

}  // namespace qvrx
