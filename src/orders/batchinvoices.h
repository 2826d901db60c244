// The batch entry of received invoices: outside costs for any orders typed into a batch table
// and posted at once as statement rows (section "3") of their orders, with the transfer triples
// that send them to the other offices.
//
//   STAPELEINGABE(owner)          the dialog over the case form: batch table "auf5" + slot (work
//                                 area 14, exclusive, 50 blank rows), browse and record editor,
//                                 the order-number field with its "~Such" button; closing posts
//                                 the batch unless Esc was answered with No
//   STAPEINFG(values)             insert routine: 0
//   STAPENTF(values)              delete routine: a blank row goes, any other asks
//   STAPAEND(values)              completes and writes the current row from the article it names
//                                 (without an article number the typed texts and amount stay);
//                                 also called by Enter in the article-number field and for a row
//                                 added with F8 once it is stored
//   STAPARTSUCH(order, owner)     the article picker: the article into the current row when it
//                                 holds none, else the first blank row or a new row; texts only
//                                 where empty, the price only where no amount was typed, as for a
//                                 number typed (masterdata/articlerow.h; the row being typed is
//                                 stored first, so it is the current row; the same for "~Such")
//   STAPAUFSUCH(order, owner)     the order picker over the order lines: the chosen line's order
//                                 number into the field and into a row that has none
//
// Every way off a row (F2 to F5, F8, a row marked, a picker, F10, Esc with Yes, the close box)
// stores what was typed into it; a row that cannot be stored keeps the window open with the field
// to correct.
// The batch table's name is claimed through the shared work-copy helper, so two workstations in
// the same ten-second slot (and the insurance editor's work copies) never share a table; the
// table goes when the batch entry ends. Before posting, rows whose order number no case carries
// or whose article is unknown, and rows that hold something but will not be posted, are named
// in a question, and No keeps the dialog open for the correction. Esc at the posting's warning
// returns to the batch; a posting ends with a box saying what was posted and what stayed. The posting orders the rows in memory (no index file) and posts the batch whole:
// its new rows are appended marked as deleted, its triples written, and only then are the rows
// made visible, so a posting interrupted before its triples leaves no order posted; a marker in
// the data directory lets the next start finish or take back one interrupted later. An order whose
// invoice or statement is open in an editor, or whose statement would pass 99 rows, is not
// posted: it is named in one box at the end and its rows stay in the batch, which opens again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "orders/batchcommon.h"
#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {

bool STAPELEINGABE(gui::Part* owner);
int STAPEINFG();
int STAPENTF(const Value& values);
int STAPAEND(const Value& values);
int STAPARTSUCH(const std::string& order, gui::Part* owner);
int STAPAUFSUCH(const std::string& order, gui::Part* owner);
// At the start: a posting of received invoices that a program end interrupted (its marker left in
// the data directory) is completed when all its triples reached tauftr, else its triples are taken
// back; the user is told which orders. Nothing happens while another workstation holds tauftr.
void STAPBUCHPRUEF();

namespace batch_detail {
// Called after the batch's rows are in the order lines and before its triples are written (a test
// stops the posting there as a killed process would).
extern std::function<void()> afterOrderRows;
// Called after each triple of the posting has been added to tauftr (a test stops it there).
extern std::function<void(std::size_t written, std::size_t total)> afterTriple;
// Called after the new lines are made visible and their locks given up, before the batch's rows go
// and the posting's step commits (a test looks at the locks there).
extern std::function<void()> afterRowsShown;
// The posting after its warning: the batch in work area 14 into the order lines of work area 3
// and tauftr. Says what it posted and why orders were not posted (their rows stay in the batch).
batch::PostingResult postInvoiceRows();
}  // namespace batch_detail

}  // namespace qvrx
