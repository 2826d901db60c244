// src/reports/: the printed lists and statistics on one list frame (listframe.h). It stands on
// console/ (the pre-need tables, the cash book), startup/ (the currency checks) and the folders
// below them.
//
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
//   DRUMS    turnover per order of a range: own and outside services, receipts, balance, totals
//   DRUMS0   the same with the amounts only of the orders whose balance is not settled
//   DRART1   the articles and services of one group or all, a page per group, turnover totals
//   DRARTIN  the inventory: per article its stock and value, value totals
//   DRBLL    the articles whose stock has fallen to their minimum, with their suppliers
//   DRLZU    the stock receipts per article with their sum, the yearly sales and the stock left
//   DRBUCH   the cash book of a date range with the running balance; stores each day's balance
//   DRBUCHSU a month of the cash book summed per booking text, opening and closing balance
//   DRBUCHAU the same per order number
//   DRBSTAT1 the cases of an order-number range counted by kind of laying-out
//   DRBSTAT2 the same by place of death (home, hospital, care home)
//   DRBSTAT3 the same by town of death
//   DRBSTAT4 the cases of the range counted per cemetery
//   DRFRIED  the cases of the cemeteries whose name begins with a text, with their clients
//   DRGESAMT all cases, live and archived (or all pre-need contracts), by the initial of the
//            deceased's or the client's surname, from one letter to another
//
// The article lists and the stock-receipt list keep their tables open shared and sort them in an
// order of their own run (listframe.h, TemporaryOrder).
#pragma once

namespace qvrx {

void DRBEST(bool preNeed = false);
void DRAKTBE(bool preNeed = false);
void DRVUEB(bool preNeed = false);
void DROFF();
void DRTERM();
void DRVADR();
void DRUMS(bool preNeed = false);
void DRUMS0(bool preNeed = false);
void DRART1();
void DRARTIN();
void DRBLL();
void DRLZU();
void DRBUCH();
void DRBUCHSU();
void DRBUCHAU();
void DRBSTAT1();
void DRBSTAT2();
void DRBSTAT3();
void DRBSTAT4();
void DRFRIED();
void DRGESAMT(bool preNeed = false);

// Registers the lists above in the routine registry.
void registerListRoutines();

}  // namespace qvrx
