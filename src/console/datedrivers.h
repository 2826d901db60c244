// The drivers of the maintenance programs whose key is a date: BBSTAMM keeps one record per date
// (the cash book's day-end amounts), BEWEGBU and BEWEGBUB any number (the appointments and the
// cash-book entries; the two behave alike). They follow the generic driver (protocol.h) with three
// differences:
//
//   - the key prompt reads a date into nr, so "!" cannot be typed there: a date whose text begins
//     with "11.11.11" leaves the key loop instead. F10 types "11.11.1111" while the key loops and
//     the screens run, and "!     " while the function menu is open and after the driver ended;
//   - BEWEGBU/BEWEGBUB create without looking for records of the date;
//   - BEWEGBU/BEWEGBUB show, change and delete every record of the date in turn, from where the
//     key prompt left the table, in the order of the controlling index, until a record of another
//     date or the end of the table (an emptied date finds the records without a date, and the
//     blank record at the end of the table has no date either).
//
// The table must have a date field DATUM.
#pragma once

#include "platform/core/value.h"

namespace qvrx {

void BBSTAMM();
void BEWEGBU();
void BEWEGBUB();

// The key typed is the date that leaves: its text in the date format begins with "11.11.11".
bool isLeaveDate(const Value& nr);

// Registers the three drivers.
void registerDateDriverRoutines();

}  // namespace qvrx
