// The small modal windows of the case form's lookups: a list to choose a line from, and the
// spouse dialog.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gui/part.h"

namespace qvrx::caseform {

// A list of `rows` over `owner`, the line `first` marked (1-based; 0: none, the list standing
// behind its last line). Enter, F10, a double click and closing the window take the marked line
// (0 when none is marked); Esc takes nothing (nullopt). Sizes 0 give 500 x 300.
std::optional<int> pickList(gui::Part* owner, const std::string& title, const std::vector<std::string>& rows,
                            int first, double width, double height);

// The spouse dialog "Ehe-Partner :" with its seven entries (cargo EH_NAME ... EH_GEST) filled
// with `start`. "OK", Esc, F10 and Page Down give the seven texts; closing the window otherwise
// gives nothing.
std::optional<std::vector<std::string>> spouseDialog(gui::Part* owner, double width, double height,
                                                     const std::vector<std::string>& start);

}  // namespace qvrx::caseform
