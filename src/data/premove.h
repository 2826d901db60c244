// The one-time move of pre-need contracts into the case table.
//
// VORVERTRAG_WIRD_VERTRAG renumbers the contracts of the pre-need table `vbest` (numbers above
// 899999 lose 200000, then numbers from 200000 to 299999 gain 600000), copies every contract
// numbered 700000 to 899999 into the case table `best` and starts the check run INEUX, which
// packs and re-indexes. Before the renumbering it writes the backup `vbestbak` of the contracts
// into the data directory; a backup there without the move's mark marks the move as done, and
// every later call stops after opening the contract table (which stays open, exclusive, in the
// selected work area).
//
// The move is made in steps of the folder's undo log (data/alonestep.h), with both tables held
// alone: the backup, the renumbering and the mark "VVUMZUG.MRK" are one step; then each step
// copies the next contracts and writes into the mark how far the copying has come and which
// numbers were left out; the last one marks the check run as open, and the mark goes once the
// check run has ended. A kill anywhere leaves the last step done: the next call finds the mark,
// tells the user once that the move is finished now, and goes on from where the mark stands (no
// contract moved before is looked at again, so none is named as left out), or runs the check run
// again.
//
// The backup is looked for where it is written (the data directory cDatver), so that the move
// also runs only once when the workstation works on the network drive. A contract whose number a
// case already carries is not copied (it stays in the contract table); the numbers left out are
// shown in one box before the check run. The case table's index files are kept up to date during
// the copy. Deleted contracts are neither renumbered nor copied. The pre-need letters and lines
// keep their contract numbers.
#pragma once

#include <cstdint>
#include <string>

namespace qvrx {

void VORVERTRAG_WIRD_VERTRAG();

// Text of the box that lists contracts left out because their number is already a case's.
std::string preNeedSkippedText(const std::string& numbers);
// Text of the box a call shows when it finds a move a kill broke off.
std::string preNeedResumedText();

// The mark of a move under way, in the data directory.
inline constexpr const char* kPreNeedMoveMark = "VVUMZUG.MRK";
// The contracts moved in one step (500; tests take fewer).
void setPreNeedMoveStepSize(std::uint32_t contracts);

void registerPreNeedRoutines();

}  // namespace qvrx
