// The page check of a run: what the print layer's check finds on the printed pages of finished
// documents, less the overlaps a script allows on pages that print onto pre-printed forms.
#pragma once

#include <vector>

#include "platform/print/pagecheck.h"
#include "platform/print/recording.h"
#include "runner/script.h"

namespace qvrx::scenario {

// The findings on the pages of `ops` (operations of whole documents). An overlap on a page that
// carries the text of an `allow overlap` line is left out; a run off the printable area and a
// line broken over rows never are.
std::vector<print::PageFinding> pageFindings(const std::vector<print::RecordedOp>& ops,
                                             const std::vector<AllowOverlap>& allowed);

// One line of text broken into pieces on several rows, as a line too long for its sheet comes
// out when it is wrapped with the blanks it was placed by: a run that stands alone on its row
// and reaches the right edge of the page's text, and right after it, alone on the row directly
// below, a run in the same font that ends before the first begins (its first word would not have
// fitted beside the first). A paragraph wrapped at word ends begins its rows where its first row
// begins and is no finding; nor are rows that are whole lines of a table.
std::vector<print::PageFinding> brokenLines(const std::vector<print::RecordedOp>& ops);

}  // namespace qvrx::scenario
