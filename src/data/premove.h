// The one-time move of pre-need contracts into the case table.
//
// VORVERTRAG_WIRD_VERTRAG renumbers the contracts of the pre-need table `vbest` (numbers above
// 899999 lose 200000, then numbers from 200000 to 299999 gain 600000), copies every contract
// numbered 700000 to 899999 into the case table `best` and starts the check run INEUX, which
// packs and re-indexes. Before the renumbering it writes the backup `vbestbak` of the contracts
// into the data directory; a backup there marks the move as done, and every later call stops
// after opening the contract table (which stays open, exclusive, in the selected work area).
//
// The backup is looked for where it is written (the data directory cDatver), so that the move
// also runs only once when the workstation works on the network drive. A contract whose number a
// case already carries is not copied (it stays in the contract table); the numbers left out are
// shown in one box before the check run. The case table's index files are kept up to date during
// the copy. Deleted contracts are neither renumbered nor copied. The pre-need letters and lines
// keep their contract numbers.
#pragma once

#include <string>

namespace qvrx {

void VORVERTRAG_WIRD_VERTRAG();

// Text of the box that lists contracts left out because their number is already a case's.
std::string preNeedSkippedText(const std::string& numbers);

void registerPreNeedRoutines();

}  // namespace qvrx
