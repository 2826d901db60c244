#include "runner/pages.h"

#include <algorithm>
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

void PageWatch::checkPage(Document& d, std::vector<print::PageFinding>& findings) {
    if (d.page.size() > 1) {
        for (print::PageFinding& f : pageFindings(d.page, allowed_)) findings.push_back(std::move(f));
    }
    d.page.resize(std::min<std::size_t>(d.page.size(), 1));  // the opening stays
}

void PageWatch::take(std::vector<print::RecordedOp>&& ops, std::vector<print::PageFinding>& findings) {
    using Kind = print::RecordedOp::Kind;
    for (print::RecordedOp& op : ops) {
        if (op.kind == Kind::BeginDocument) {
            Document& d = documents_[op.document];
            d.page.clear();
            d.page.push_back(std::move(op));
            d.pageNumber = 0;
            continue;
        }
        if (op.kind != Kind::Text && op.kind != Kind::NewPage && op.kind != Kind::EndDocument) continue;
        auto it = documents_.find(op.document);
        if (it == documents_.end()) {
            // A document whose opening this watch did not see: its pages are checked without a
            // printable area, as the whole check would.
            it = documents_.emplace(op.document, Document{}).first;
            it->second.page.push_back(print::RecordedOp{.kind = Kind::BeginDocument, .document = op.document});
        }
        Document& d = it->second;
        if (op.page != d.pageNumber) {
            checkPage(d, findings);
            d.pageNumber = op.page;
        }
        if (op.kind == Kind::EndDocument) {
            checkPage(d, findings);
            documents_.erase(it);
        } else if (op.kind == Kind::Text) {
            d.page.push_back(std::move(op));
        }
    }
}

void PageWatch::finishAll(std::vector<print::PageFinding>& findings) {
    for (auto& [number, d] : documents_) checkPage(d, findings);
    documents_.clear();
}

}  // namespace qvrx::scenario
