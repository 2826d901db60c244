#include "runner/pages.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>

#include "platform/print/fonts.h"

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
    for (print::PageFinding& f : brokenLines(ops)) findings.push_back(std::move(f));
    return findings;
}

namespace {

constexpr double kTenthsPerPoint = 254.0 / 72.0;

struct Piece {
    const print::RecordedOp* op = nullptr;
    print::Rect box;
    double lineHeight = 0;  // the font's size, in tenths of a millimetre
    double charWidth = 0;
};

std::string firstWord(const std::string& text) {
    const auto b = text.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    const auto e = text.find(' ', b);
    return text.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// Whether a run carries a letter or a digit (and is more than a rule of dashes or "=").
bool hasWord(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
    });
}

std::string trimmed(const std::string& text) {
    const auto b = text.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(' ') + 1 - b);
}

}  // namespace

std::vector<print::PageFinding> brokenLines(const std::vector<print::RecordedOp>& ops) {
    std::map<int, const print::RecordedOp*> documents;
    std::map<std::pair<int, int>, std::vector<Piece>> pages;  // runs of each page, in drawing order
    for (const print::RecordedOp& op : ops) {
        if (op.kind == print::RecordedOp::Kind::BeginDocument) documents[op.document] = &op;
        if (op.kind != print::RecordedOp::Kind::Text || op.page == 0) continue;
        Piece p;
        p.op = &op;
        p.box = print::runBox(op.at, op.font, op.text);
        if (p.box.x1 <= p.box.x0) continue;  // blanks only
        p.lineHeight = op.font.points * kTenthsPerPoint;
        p.charWidth = print::fontMetrics(op.font).averageCharWidth;
        pages[{op.document, op.page}].push_back(p);
    }
    std::vector<print::PageFinding> findings;
    for (const auto& [key, runs] : pages) {
        double right = 0;
        double left = runs.empty() ? 0 : runs.front().box.x0;
        for (const Piece& r : runs) {
            right = std::max(right, r.box.x1);
            left = std::min(left, r.box.x0);
        }
        // Alone on its row: no other run's baseline within a third of a line of its own.
        const auto& row = runs;
        auto alone = [&row](const Piece& p) {
            return std::none_of(row.begin(), row.end(), [&](const Piece& o) {
                return &o != &p && std::abs(o.op->at.y - p.op->at.y) < p.lineHeight / 3;
            });
        };
        for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
            const Piece& a = runs[i];
            const Piece& b = runs[i + 1];
            if (a.op->font.points != b.op->font.points) continue;
            const double step = a.op->at.y - b.op->at.y;
            if (step < 0.6 * a.lineHeight || step > 1.8 * a.lineHeight) continue;
            // The piece broken off is the line's end: it begins left of the first piece and fits
            // under the blanks that placed it (a row reaching further is a row of its own).
            if (b.box.x0 >= a.box.x0 - a.charWidth || b.box.x1 >= a.box.x0) continue;
            const double beside = print::textAdvance(a.op->font, " " + firstWord(b.op->text));
            if (a.box.x1 + beside <= right + a.charWidth / 4) continue;
            // A rule ("=====" under a sum) is drawn, not read on.
            if (!hasWord(a.op->text) || !hasWord(b.op->text)) continue;
            if (!alone(a) || !alone(b)) continue;
            // A line broken over rows goes on where the rows of the page begin; a piece that
            // begins further right stands in a column of its own (a cheque's payee beside its
            // fixed place).
            if (b.box.x0 > left + b.charWidth / 4) continue;
            // A piece on the row between two rows of one block (the next row begins where the
            // first piece begins) is a field of its own beside the block (the reference name an
            // envelope prints left of its address, between street and town).
            const bool blockGoesOn = std::any_of(runs.begin(), runs.end(), [&](const Piece& c) {
                const double below = b.op->at.y - c.op->at.y;
                return below >= 0.6 * b.lineHeight && below <= 1.8 * b.lineHeight &&
                       std::abs(c.box.x0 - a.box.x0) <= a.charWidth / 4;
            });
            if (blockGoesOn) continue;
            print::PageFinding f;
            f.kind = print::PageFinding::Kind::BrokenLine;
            f.document = key.first;
            f.page = key.second;
            if (auto d = documents.find(key.first); d != documents.end()) {
                f.documentName = d->second->text;
                f.sheet = d->second->rect;
                f.area = d->second->area;
            }
            f.text = trimmed(a.op->text);
            f.place = a.box;
            f.other = trimmed(b.op->text);
            f.otherPlace = b.box;
            findings.push_back(std::move(f));
        }
    }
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
