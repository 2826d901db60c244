// The line routines of the statement editor: the invoice editor's line routines (invoicelines.h)
// on the statement's rows, the outside costs with section code "3" and article numbers from
// 5000, each with two text lines.
//
//   RECH5EINFG()              insert routine: marks the work copy changed, 0
//   RECH5AEND(values, direct) change routine: an article number whose first character is not
//                             "5" to "9" is refused; a found article always asks before it
//                             fills the row; a row typed without article becomes "9999"; every
//                             written row gets section "3"
//   RECH5ENTF(values)         delete routine: a Yes takes the amount off the statement total
//
// The value array: the seven values of the row editor's fields (article number, first and second
// text line, amount, section, row group, row number) or one per work-copy field. The routines
// keep nASum (statement total) and nGSum = nSumme - nVSum + nASum (balance) and show them in
// oSle4 and oSle5.
#pragma once

#include "billing/invoicelines.h"

namespace qvrx {

int RECH5EINFG();
int RECH5AEND(const Value& values, bool direct);
int RECH5ENTF(const Value& values);
// Offers every row that repeats the article number and both text lines of the row directly
// above it to RECH5ENTF; then asks "Aufstellung so übertragen?", whose answer sets lTrans; true.
bool R5DOPPELT();
// The order's earlier statements from the change log (rows with section "3", with or without a
// line number); Alt+F9 copies the highlighted one into the work copy (R5SWAP, "Rechnung
// ersetzen?"), which is then filled up to 25 rows. True when the work copy holds an earlier
// statement now.
bool R5VORIGE();
bool R5SWAP(int copyArea, int listArea);

// The statement's line kind (shared with the statement's picker and tools).
const LineKind& statementKind();

// Adds an amount to the statement total and recomputes the balance; shows both.
void addToStatementSum(double amount);

// Registers RECH5EINFG, RECH5AEND, RECH5ENTF, the statement's article picker RECH5SUCH, R5DOPPELT, R5VORIGE
// and R5SWAP.
void registerStatementLineRoutines();

}  // namespace qvrx
