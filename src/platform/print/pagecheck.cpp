/*
 * Turns a recording of print operations into findings about text that a reader would see collide
 * or run off the sheet. One pass over the operations gives each text run a box from the font
 * metrics and groups the runs by document and page. A second pass tests each run against the
 * printable area and against the later runs of its page. Boxes are in tenths of a millimetre with
 * y growing upwards; only the German description turns them into millimetres from the top left.
 */
#include "platform/print/pagecheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace qvrx::print {

namespace {

constexpr double kPageTolerance = 0.25;              // of a character
constexpr double kPageTenthsPerPoint = 254.0 / 72.0;  // tenths of a millimetre per point

// Points into the recorded operations instead of copying them, so it may not outlive the vector
// given to checkPages().
struct PrintedRun {
    const RecordedOp* op = nullptr;
    Rect box;
    double charWidth = 0;
    double charHeight = 0;
};

// Length shared by two spans; negative when there is a gap between them, so a comparison with a
// tolerance covers both cases.
double spanOverlap(double a0, double a1, double b0, double b1) {
    return std::min(a1, b1) - std::max(a0, b0);
}

// Tenths of a millimetre as millimetres with a decimal comma: 254 gives "25,4".
std::string mmText(double tenths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", tenths / 10.0);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

}  // namespace

Rect runBox(Point at, const FontSpec& font, std::string_view utf8) {
    const auto first = utf8.find_first_not_of(' ');
    if (first == std::string_view::npos) return {at.x, at.y, at.x, at.y};
    const auto last = utf8.find_last_not_of(' ');
    // Leading blanks still move the pen, so their advance shifts the left edge.
    const double x0 = at.x + textAdvance(font, utf8.substr(0, first));
    const double x1 = x0 + textAdvance(font, utf8.substr(first, last + 1 - first));
    const FontMetrics m = fontMetrics(font);
    const double em = font.points * kPageTenthsPerPoint;
    const double cell = m.ascent + m.descent;
    // Splits the point size in the ratio of descent to ascent, which makes the box exactly one em
    // high: 42.3 at 12 points. Rows set 42.3 apart then share no height. A font without metrics
    // gets a fifth of the em below the baseline.
    const double down = cell > 0 ? em * m.descent / cell : em * 0.2;
    return {x0, at.y - down, x1, at.y - down + em};
}

std::string PageFinding::describe() const {
    // Places as a reader measures them on the sheet: from its left edge and from its top edge.
    const double sheetTop = std::max(sheet.y0, sheet.y1);
    // The upper edge y1 gives the smaller distance from the top and so comes first: on a sheet
    // 2970 high, y from 2490 to 2532 reads "43,8 bis 48,0".
    auto spot = [&](const std::string& t, const Rect& r) {
        return "\"" + t + "\" (" + mmText(r.x0) + " bis " + mmText(r.x1) + " mm von links, " +
               mmText(sheetTop - r.y1) + " bis " + mmText(sheetTop - r.y0) + " mm von oben)";
    };
    std::string out = "Druck " + std::to_string(document);
    if (!documentName.empty()) out += " \"" + documentName + "\"";
    out += ", Seite " + std::to_string(page) + ": ";
    if (kind == Kind::Overlap) return out + spot(text, place) + " und " + spot(other, otherPlace) + " überdecken sich";
    if (kind == Kind::BrokenLine)
        return out + "eine Zeile ist auf mehrere Zeilen verteilt: " + spot(text, place) + " geht weiter mit " +
               spot(other, otherPlace);
    return out + spot(text, place) + " liegt außerhalb des bedruckbaren Bereichs (" + mmText(area.x0) +
           " bis " + mmText(area.x1) + " mm von links, " + mmText(sheetTop - area.y1) + " bis " +
           mmText(sheetTop - area.y0) + " mm von oben)";
}

std::vector<PageFinding> checkPages(const std::vector<RecordedOp>& ops, std::size_t limit) {
    std::vector<PageFinding> findings;
    std::map<int, const RecordedOp*> documents;  // BeginDocument of each document
    // The runs of each page, in drawing order.
    std::map<std::pair<int, int>, std::vector<PrintedRun>> pages;
    for (const RecordedOp& op : ops) {
        if (op.kind == RecordedOp::Kind::BeginDocument) documents[op.document] = &op;
        if (op.kind != RecordedOp::Kind::Text || op.page == 0) continue;
        PrintedRun r;
        r.op = &op;
        r.box = runBox(op.at, op.font, op.text);
        if (r.box.x1 <= r.box.x0) continue;  // blanks only: nothing printed
        r.charWidth = fontMetrics(op.font).averageCharWidth;
        r.charHeight = op.font.points * kPageTenthsPerPoint;
        // The map's key order, document and then page, fixes the order of the findings.
        pages[{op.document, op.page}].push_back(r);
    }
    for (const auto& [key, runs] : pages) {
        PageFinding base;
        base.document = key.first;
        base.page = key.second;
        if (auto d = documents.find(key.first); d != documents.end()) {
            base.documentName = d->second->text;
            base.sheet = d->second->rect;
            base.area = d->second->area;
        }
        // Without a BeginDocument, or with an empty area, the edge test is skipped; overlaps are
        // still looked for.
        const bool knownArea = base.area.x1 > base.area.x0 && base.area.y1 > base.area.y0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const PrintedRun& a = runs[i];
            if (findings.size() >= limit) return findings;
            if (knownArea) {
                const double tx = kPageTolerance * a.charWidth, ty = kPageTolerance * a.charHeight;
                if (a.box.x0 < base.area.x0 - tx || a.box.x1 > base.area.x1 + tx || a.box.y0 < base.area.y0 - ty ||
                    a.box.y1 > base.area.y1 + ty) {
                    PageFinding f = base;
                    f.kind = PageFinding::Kind::OutsideArea;
                    f.text = a.op->text;
                    f.place = a.box;
                    findings.push_back(f);
                }
            }
            // Starting after i meets each pair once and keeps the run drawn first as the finding's
            // text.
            for (std::size_t j = i + 1; j < runs.size(); ++j) {
                const PrintedRun& b = runs[j];
                const double tx = kPageTolerance * std::min(a.charWidth, b.charWidth);
                const double ty = kPageTolerance * std::min(a.charHeight, b.charHeight);
                // Sharing exactly the tolerance still passes.
                if (spanOverlap(a.box.x0, a.box.x1, b.box.x0, b.box.x1) <= tx) continue;
                if (spanOverlap(a.box.y0, a.box.y1, b.box.y0, b.box.y1) <= ty) continue;
                // The same text struck twice on the same spot reads as one (bold by overprinting).
                if (a.op->text == b.op->text && std::abs(a.box.x0 - b.box.x0) <= tx &&
                    std::abs(a.box.y0 - b.box.y0) <= ty)
                    continue;
                // Checked again here because one run can overlap many others.
                if (findings.size() >= limit) return findings;
                PageFinding f = base;
                f.kind = PageFinding::Kind::Overlap;
                f.text = a.op->text;
                f.place = a.box;
                f.other = b.op->text;
                f.otherPlace = b.box;
                findings.push_back(f);
            }
        }
    }
    return findings;
}

}  // namespace qvrx::print
