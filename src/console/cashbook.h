// The cash book: its menu and the programs behind it, on the three local tables of the data
// directory (none of them is recorded for the other offices):
//
//   kbbuch    the entries: DATUM, receipt EINN/EINNEU and payment AUSG/AUSGEU in DM and EUR,
//             AUFTRNR, the standard-text number TXNR with the booking text TX, the receipt number
//             BELEG; index xkbbuch on the date key (any number of entries a day)
//   kbtext    the standard texts TXNR ("10" to "99") and TX; index xkbtext on txnr
//   kbbetrag  the day-end amounts DATUM, BETRAG (DM), BETRAGEU; index xkbbetr on the date key
//             (one amount a day)
//
//   KASSEF    main-menu item 6: the cash-book menu on the frame of the sub-menus. Before every
//             program it runs, all tables are closed, so a program (the cash-book list) that left
//             its tables open does not make the next one fail.
//   PRBUCH    item 1, program "6.1": the entries on the driver BEWEGBUB with the date prompt
//             UPBUCH1, the mask UPBUCH2 (amounts completed and checked by EUROBU2, the booking
//             text copied from the standard text of the number typed, blank without one) and
//             the display UPBUCH3
//   PRTEXT    item 2, program "6.2": the standard texts on the driver KBSTAMM with the number
//             prompt UPTEXT1 (10 to 99), the mask UPTEXT2 and the display UPTEXT3
//   PRBETR    item 3, program "6.3": the day-end amounts on the driver BBSTAMM with the date
//             prompt UPBETR1, the mask UPBETR2 (checked by EUROBE2) and the display UPBETR3
//   BELEGNR   item 7, program "6.7": numbers the receipts of the entries from a date on, in the
//             order of their dates (entries of one day in the order they stand in the table)
//   LOEBUCH   item 8, program "6.8": deletes the entries before a date (90 days back at first)
//             that a stored day-end holds (each of their days gets its day-end first, see
//             cashdayends.h) and packs the table in place; the count is confirmed once more. It
//             holds the entries and the day-ends alone and writes in two steps of the folder's
//             undo log (data/alonestep.h): the day-ends, then the deletion with the pack, so that
//             a kill leaves each step whole or not begun; while another workstation has the
//             entries open it says so and deletes nothing
//
// Every program here that writes the entries keeps the stored day-ends true to them
// (cashdayends.h).
//
// A number or date that another workstation created while this one was creating the same is
// found again when the new record has been appended and when it is confirmed: the new record is
// then given up with the message of a key that is already there.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace qvrx {

struct SubMenu;

void KASSEF();
void PRBUCH();
void UPBUCH1();
void UPBUCH2();
void UPBUCH3();
void BELEGNR();
void LOEBUCH();
void PRTEXT();
void UPTEXT1();
void UPTEXT2();
void UPTEXT3();
void PRBETR();
void UPBETR1();
void UPBETR2();
void UPBETR3();

// The cash-book menu as the sub-menu frame runs it.
const SubMenu& cashBookMenu();

// The date key of xkbbuch and xkbbetr: the year in four places, month and day in two, blank
// padded ("2024 3 5" for 5 March 2024; "   0 0 0" for the empty date).
std::string cashDateKey(Date d);

// Registers the menu, the programs and their screens.
void registerCashBookRoutines();

}  // namespace qvrx
