// The text-mode lists of cases, insurance letters, open disbursements, appointments and
// addresses, each on the list skeleton of listframe.h. A list that serves cases and pre-need
// contracts alike takes the pre-need tables (and their titles) when it is called with an
// argument, whatever its value.
//
//   DRBEST   short overview of the cases (or contracts) from an order number on
//   DRAKTBE  the cases from today (or, with an order number, from that order on), six rows each
//   DRVUEB   the insurance letters of an order-number range, subtotal per order, grand total
//   DROFF    the open disbursements (outside-cost order lines not marked paid) with their total
//   DRTERM   the appointments of a date range, by date and adviser
//   DRVADR   the address directory, all groups or one
#pragma once

namespace qvrx {

void DRBEST(bool preNeed = false);
void DRAKTBE(bool preNeed = false);
void DRVUEB(bool preNeed = false);
void DROFF();
void DRTERM();
void DRVADR();

// Registers the lists above in the routine registry.
void registerListRoutines();

}  // namespace qvrx
