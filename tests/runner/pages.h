// The page check of a run: what the print layer's check finds on the printed pages of finished
// documents, less the overlaps a script allows on pages that print onto pre-printed forms.
#pragma once

#include <vector>

#include "platform/print/pagecheck.h"
#include "platform/print/recording.h"
#include "runner/script.h"

namespace qvrx::scenario {

// The findings on the pages of `ops` (operations of whole documents). An overlap on a page that
// carries the text of an `allow overlap` line is left out; a run off the printable area never is.
std::vector<print::PageFinding> pageFindings(const std::vector<print::RecordedOp>& ops,
                                             const std::vector<AllowOverlap>& allowed);

}  // namespace qvrx::scenario
