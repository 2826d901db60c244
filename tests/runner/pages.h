// The page check of a run: what the print layer's check finds on the printed pages of finished
// documents, less the overlaps a script allows on pages that print onto pre-printed forms.
#pragma once

#include <map>
#include <utility>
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
// begins and is no finding; nor are rows that are whole lines of a table. A line broken over rows
// goes on where the page's rows begin: a piece further right stands in a column of its own, and a
// piece whose next row goes on where the first piece began is a field beside that block (an
// envelope's reference name between the street and the town of its address).
std::vector<print::PageFinding> brokenLines(const std::vector<print::RecordedOp>& ops);
// The page check of a whole run, page by page: it takes the recording's operations in their order,
// in pieces of any size, and checks each page as soon as the next page of its document or the
// document's end shows that it is finished. It keeps only what that needs: the opening of each
// unfinished document (the sheet and its printable area) and the texts of its page being drawn,
// so that its cost grows with the page, not with the print job.
class PageWatch {
public:
    explicit PageWatch(std::vector<AllowOverlap> allowed) : allowed_(std::move(allowed)) {}
    // Takes the next operations; adds the findings on the pages they finished.
    void take(std::vector<print::RecordedOp>&& ops, std::vector<print::PageFinding>& findings);
    // Checks the pages still being drawn as they stand (the run ends) and forgets them.
    void finishAll(std::vector<print::PageFinding>& findings);
    // Whether a page is being drawn.
    bool open() const { return !documents_.empty(); }
    // The operations held now (the openings and the pages being drawn).
    std::size_t held() const {
        std::size_t n = 0;
        for (const auto& [number, d] : documents_) n += d.page.size();
        return n;
    }

private:
    struct Document {
        std::vector<print::RecordedOp> page;  // its opening first, then the texts of its page
        int pageNumber = 0;
    };
    void checkPage(Document& d, std::vector<print::PageFinding>& findings);

    std::vector<AllowOverlap> allowed_;
    std::map<int, Document> documents_;
};

}  // namespace qvrx::scenario
