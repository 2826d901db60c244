// The screen "MWST-Sätze und Konten": the two VAT rates and the twelve code words of the
// settings record, shown, edited and stored (code words upper-cased and scrambled).
#pragma once

namespace qvrx {

void MWST();

}  // namespace qvrx
