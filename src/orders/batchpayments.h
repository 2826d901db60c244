// The batch entry of insurance payments: payments for any orders typed against the insurance
// letters, collected in a batch table and added to the letters' paid amounts at once, each change
// recorded for the other offices.
//
//   STAPELVEINGABE(owner)           the dialog over the case form: the work copy C:\XOTR\vtemp of
//                                   the most recent letters (the deceased's name in NAME2, three
//                                   indexes), the batch table "ver2" + slot (work area 14, 50 blank
//                                   rows), the three search fields; closing posts the batch unless
//                                   Esc was answered with No; the batch table goes at the end
//   STAPVEINFG(values)              insert routine: 0
//   STAPVENTF(values)               delete routine: a blank row goes, any other asks
//   STAPVAEND(values)               writes the edited row: order number, date (the one date reader:
//                                   day and month alone this year's; a refused date keeps the row
//                                   open on the date field), both amounts from the typed one
//   STAPVERSSUCH(key, owner, order) the insurer picker over the work copy (1 order and letter,
//                                   2 insurer key, 3 name); the chosen letter's keys into the row
//
// The batch table's name is claimed through the shared work-copy helper, so neither another
// workstation's batch nor an insurance editor's work copy can be taken (and erased) by mistake.
// A row added with F8 is completed by STAPVAEND once stored. Every way off a row (F2 to F5, F8, a
// row marked, a picker, F10, Esc with Yes, the close box) stores what was typed into it, amounts
// as offices type them ("1.250,00"); a row that cannot be stored keeps the window open with the
// field to correct. A picker fills the row it was called on and keeps its payment. Rows that hold
// something but will not be posted, and rows that name a letter without an amount (they would
// only mark it paid) or without a date (the posting would date them today), are named before the
// posting ("Bitte prüfen"); Esc at the posting's warning
// returns to the batch, and a posting ends with a box saying how many rows changed a letter and
// what stayed.
// The work copy holds the last 1501 letters, or all of them when there are fewer. At the posting a
// row whose key names no letter, or whose letter another workstation holds locked, changes
// nothing; such rows are named in one box at the end and stay in the batch, which opens again.
#pragma once

#include <optional>
#include <string>

#include "orders/batchcommon.h"
#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {

bool STAPELVEINGABE(gui::Part* owner);
int STAPVEINFG();
int STAPVENTF(const Value& values);
int STAPVAEND(const Value& values);
int STAPVERSSUCH(const std::string& key, gui::Part* owner, int order);

namespace batch_detail {
// The payment date of a row as typed, through the one date reader (day and month alone are this
// year's; a blank entry is the empty date); nothing when the reader refuses it.
std::optional<Date> paymentDate(const Value& typed);
// The reader's message, naming the field "Datum", for a date it refuses; "" otherwise.
std::string paymentDateRefusal(const std::string& typed);
// The work copy of the recent letters (VV in work area 2, the cases in 1) built and opened in
// work area 12.
void buildPaymentWorkCopy();
// The posting after its warning: the rows of the batch in work area 14 added to their letters in
// work area 2 (open with its index by order and letter number), each row recorded for the other
// offices through the exchange's TrackedSave. Rows posted leave the batch; refused ones are named.
batch::PostingResult postPaymentRows();
}  // namespace batch_detail

}  // namespace qvrx
