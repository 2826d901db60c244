#include "runner/pages.h"

#include <map>
#include <string>
#include <utility>

namespace qvrx::scenario {

std::vector<print::PageFinding> pageFindings(const std::vector<print::RecordedOp>& ops,
                                             const std::vector<AllowOverlap>& allowed) {
    std::map<std::pair<int, int>, std::string> pageTexts;
    for (const print::RecordedOp& op : ops)
        if (op.kind == print::RecordedOp::Kind::Text) pageTexts[{op.document, op.page}] += op.text + "\n";
    auto exempt = [&](const print::PageFinding& f) {
        if (f.kind != print::PageFinding::Kind::Overlap) return false;
        const std::string& text = pageTexts[{f.document, f.page}];
        for (const AllowOverlap& a : allowed)
            if (text.find(a.text) != std::string::npos) return true;
        return false;
    };
    std::vector<print::PageFinding> findings;
    for (print::PageFinding& f : print::checkPages(ops))
        if (!exempt(f)) findings.push_back(std::move(f));
    return findings;
}

}  // namespace qvrx::scenario
