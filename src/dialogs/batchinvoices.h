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
//   STAPAEND(values)              completes and writes the current row from the article it names;
//                                 also called by Enter in the article-number field
//   STAPARTSUCH(order, owner)     the article picker: the article into the current row, the first
//                                 row without article or a new row
//   STAPAUFSUCH(order, owner)     the order picker over the order lines: the chosen line's order
//                                 number into the field and into a row that has none
//
// The batch table's name is claimed through the shared work-copy helper, so two workstations in
// the same ten-second slot (and the insurance editor's work copies) never share a table; the
// table goes when the batch entry ends. Before posting, rows whose order number no case carries
// or whose article is unknown are named in a question, and No keeps the dialog open for the
// correction. The posting orders the rows in memory (no index file) and posts the batch whole:
// its new rows are appended marked as deleted, its triples written, and only then are the rows
// made visible, so a posting interrupted before its triples leaves no order posted. An order whose
// invoice or statement is open in an editor, or whose statement would pass 99 rows, is not
// posted: it is named in one box at the end and its rows stay in the batch, which opens again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {

bool STAPELEINGABE(gui::Part* owner);
int STAPEINFG();
int STAPENTF(const Value& values);
int STAPAEND(const Value& values);
int STAPARTSUCH(const std::string& order, gui::Part* owner);
int STAPAUFSUCH(const std::string& order, gui::Part* owner);

namespace batch_detail {
// Called after the batch's rows are in the order lines and before its triples are written (a test
// stops the posting there as a killed process would).
extern std::function<void()> afterOrderRows;
// The posting after its warning: the batch in work area 14 into the order lines of work area 3
// and tauftr. Returns why orders were not posted (their rows stay in the batch).
std::vector<std::string> postInvoiceRows();
}  // namespace batch_detail

}  // namespace qvrx
