// The table lines of the text-mode invoice and statement editors: one fixed-layout text per
// order line, built from the editor's entry or from a stored order line (EUROTABF), and the two
// amounts read back into an order line (EUROSPEI). The caller names the line variable in
// `tabf`, the line number in `aufzei`, the source in `pr_og` ("prrech" editor, "prrvor" order
// line) and the number of printed lines in `anz_zeil` (1 invoice, 2 statement, 3 three-line).
#pragma once

#include <string>

namespace qvrx {

void EUROTABF();
void EUROSPEI();

// Where the second amount stands in a line of `anzZeil` printed lines (1-based); 0 for none.
int secondAmountPosition(int anzZeil);

// The two amounts EUROSPEI stores for the table line `line` of `anzZeil` printed lines (one with a
// second amount): the leading one as typed, the other as typed unless it differs from the leading
// one by the rate by more than a cent, then computed from the leading one.
struct LineAmounts {
    double betrag = 0, betrageu = 0;
};
LineAmounts lineAmounts(const std::string& line, int anzZeil);

}  // namespace qvrx
