// Saving an invoice: the invoice editor's work copy (work area 13) written back into the order
// lines (area 3) with change tracking.
//
// The order's stored rows of section I (" ", "0" and codes without a leading digit), II ("2")
// and III ("A") are replaced by the work copy's rows, numbered " 1", " 2", ... across the three
// sections. A replaced row stays as a deleted record marked in BEZEICHF1: "*" for sections I and
// II, "*" + its former text for section III. Every written row of sections I and II is a
// new-row triple in the order's change log "TTFL\F" + two digits + "AUFTR.DBF" and (while lTrans
// holds) in tauftr; a section left empty is an empty-section triple; tauftr then gets the
// end-of-block triple and the section III rows, which never go into the change log.
//
// Rows with section code "1" are neither replaced nor written: the editor shows them but does
// not let them be changed (see the line routines).
//
// One save is all or nothing: tauftr and the change log are opened (the TTFL folder and the log
// created when missing) and every row to be replaced is locked before the first record changes;
// the user may give up while another save holds either file (nothing is written then, the box
// "... wurde nicht gespeichert" says so, and the editor keeps the work copy for a later save).
// Should anything fail while the records are written, every change of this save is taken back
// (replaced rows recalled with their old text, appended rows and triples marked deleted) before
// the error goes on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

enum class InvoiceSaveResult {
    Written,  // the rows are in the order lines
    GivenUp,  // the user gave up while another save held the transfer table or the change log
    Refused,  // more than 99 rows: nothing written
};

// The write-back; work area 13 holds the work copy, 3 the order lines with the order-line
// index, 1 the case. Reads lTrans; sets nZeile, aFelder, aStructure, aData1, aData2, aDataD.
InvoiceSaveResult saveInvoice(const std::string& cAuf);

// The statement's write-back: the order's rows with section "3" replaced by every row of the
// work copy, numbered " 1", " 2", ... in one sequence; a replaced row is deleted with "*" as its
// BEZEICH. Every written row is a triple in the change log and (while lTrans holds) in tauftr;
// when no row is left and `lastLoaded` (the last row the opening loaded, one value per field)
// has an article number, the empty-statement triple goes out with that row as before state;
// tauftr then gets the end-of-block triple. The row check keeps a row of the order without
// article or first text line as section "3", group "2" when the user says so. All or nothing,
// as saveInvoice.
InvoiceSaveResult saveStatement(const std::string& cAuf, const Value& lastLoaded);

// Called at the steps of a save ("superseded" after each replaced row, "appended" after each
// written row); tests throw from it to check that a failed save leaves nothing behind.
extern std::function<void(std::string_view step)> invoiceSaveProbe;

}  // namespace qvrx
