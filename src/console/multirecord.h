// The drivers for several records per key: the generic driver's frame, header, menu and
// close-down, but creating never looks for an existing record of the key, and showing, changing
// and deleting walk every record of the key in turn.
//
//   BEWART  the stock receipts of an article (work area 7, key ART_LEI as text)
//   BEWEGV  the insurance letters of an order (work area 2, key AUFTRNR by the numeric value of
//           nr); it numbers a new letter (cZeile) and its fourth item lists and prints the order's
//           letters through VERS4
//
// Letter numbers and their claims follow the one rule of data/letterclaims.h: the driver
// claims the new letter's number in the record it appended, which stays marked deleted until the
// letter mask is confirmed. A letter number has two places: an order with letter 99 gets no
// further letter (a message, nothing appended).
#pragma once

#include <string>

namespace qvrx {

void BEWART();
void BEWEGV();

// The message of an order whose letters are used up.
inline constexpr const char* kNoLetterNumberLeft =
    "Anschreiben Nr. 99 ist erreicht - ein weiteres ist nicht möglich !!!";

// Registers the two drivers.
void registerMultiRecordDriverRoutines();

}  // namespace qvrx
