#include "output/grid.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>

#include "output/jobstate.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/expr/vars.h"
#include "platform/print/fonts.h"

namespace qvrx {

const std::array<std::string, 8>& defaultGridFonts() {
    static const std::array<std::string, 8> fonts = {
        "12.Courier New",    "10.Courier New",     "10.Arial",      "12.Courier New Fett",
        "12.Arial",          "12.Times New Roman", "12.Arial Fett", "12.Arial Fett Kursiv",
    };
    return fonts;
}

namespace {

const std::string& fontNameAt(const Value& aFonts, long n) {
    if (aFonts.isArray() && aFonts.arrayLen() > 0) {
        const std::size_t len = aFonts.arrayLen();
        const Value& entry = aFonts.at((n >= 1 && std::size_t(n) <= len) ? std::size_t(n) : 1);
        if (entry.isString()) return entry.str();
        const Value& first = aFonts.at(1);
        return first.isString() ? first.str() : defaultGridFonts()[0];
    }
    const auto& d = defaultGridFonts();
    return (n >= 1 && std::size_t(n) <= d.size()) ? d[std::size_t(n - 1)] : d[0];
}

const std::string& fontName(const Value& aFonts, const Value& nFont) {
    return fontNameAt(aFonts, nFont.isNumber() ? long(std::trunc(nFont.num())) : 1);
}

// The font of a compound name. A list draws cell after cell in the same font, so the name read
// last is parsed only once.
const print::FontSpec& gridFont(const std::string& name) {
    thread_local bool parsed = false;
    thread_local std::string lastName;
    thread_local print::FontSpec lastFont;
    if (!parsed || name != lastName) {
        lastFont = print::parseFontName(name);
        lastName = name;
        parsed = true;
    }
    return lastFont;
}

Value penPos(double dx, double dy) {
    return Value::array({Value(dx), Value(dy)});
}

}  // namespace

namespace grid {

const std::string& listedFontName(const Value& aFonts, long position) { return fontNameAt(aFonts, position); }

VarRef heldVariable(std::string_view name) { return vars::ref(name); }

VarRef heldVariable(vars::Lookup& name) { return name.ref(); }

void assignHeldValue(const VarRef& held, std::string_view name, const Value& value) {
    if (!held) return;
    if (held->state() != VarState::Absent) held->set(value);
    else vars::set(name, value);  // a released private: assigned as the store assigns names
}

print::FontSpec fittedToColumns(const print::FontSpec& font, double columnStep) {
    if (!(columnStep > 0)) return font;
    // Only a face of one width for every character is set in columns; a proportional face (a
    // letter's Times) is the layout's own choice.
    if (std::abs(print::textAdvance(font, "i") - print::textAdvance(font, "M")) > 0.01) return font;
    const double width = print::fontMetrics(font).averageCharWidth;
    // Up to an eighth wider than the column the size is the layout's own choice (a smaller face
    // for a long block, a sheet sized to its page); the port printer's 12-point face on a grid of
    // twelve columns to the inch is a fifth wider and runs into the next column within five
    // characters.
    if (!(width > columnStep * 1.125)) return font;
    // Half points: the sizes a printer driver offers for every face.
    print::FontSpec fitted = font;
    fitted.points = std::floor(font.points * columnStep / width * 2) / 2;
    while (fitted.points > 1 && print::fontMetrics(fitted).averageCharWidth > columnStep) fitted.points -= 0.5;
    return fitted;
}

print::Advance drawCell(PrinterSpaceObject* space, PrinterFontObject* font, const Value& cText, const Value& nFont,
                        const Value& aFonts, double nZei, double nSpa, const HeldCell& held, bool fitToColumns,
                        bool returnAdvance, CellLayout* layout) {
    RoutineFrame frame("FDRG");
    PrivateScope scope;
    jobstate::Names& names = jobstate::names();
    const VarRef penHeld = heldVariable(names.aPenPos);
    if (!space || !cText.isString() || !(nZei < 80)) {
        // Nothing to draw on, nothing to draw, or a row outside the grid: the cell stays.
        assignHeld(penHeld, "aPenPos", [] { return penPos(0, 0); });
        return {};
    }

    // The printable area.
    const print::PaperReport paper = space->raw().paper();
    const double L = paper.value(3), B = paper.value(4), T = paper.value(6);

    // The font, realised on the font object for this one text.
    const jobstate::CellGrid grid = jobstate::cellGrid();
    const double nPpS = grid.nPpS;
    const double nPpZ = grid.nPpZ;
    const std::string& listedName = fontName(aFonts, nFont);
    const print::FontSpec& listed = gridFont(listedName);
    // The font drawn and its metrics, worked out again only for another font or column step.
    thread_local print::FontSpec lastListed, lastChosen;
    thread_local double lastStep = -1;
    thread_local bool lastFitting = false, measured = false;
    thread_local print::FontMetrics lastMetrics;
    if (!measured || fitToColumns != lastFitting || (fitToColumns && nPpS != lastStep) || !(listed == lastListed)) {
        lastChosen = fitToColumns ? fittedToColumns(listed, nPpS) : listed;
        lastMetrics = print::fontMetrics(lastChosen);
        lastListed = listed;
        lastStep = nPpS;
        lastFitting = fitToColumns;
        measured = true;
    }
    const print::FontSpec& chosen = lastChosen;
    if (font) font->realise(chosen);

    // The cell size: the grid's own, else the font's character cell.
    const print::FontMetrics m = lastMetrics;
    const double w = nPpS != 0 ? nPpS : m.averageCharWidth;
    const double h = nPpZ != 0 ? nPpZ : m.height;

    // The position of the cell on the page.
    const double nPoffX = grid.nPoffX;
    const double nPoffY = grid.nPoffY;
    const double y = (T - B) - nPoffY - std::trunc(nZei * h);
    const double x = nPoffX + L + std::trunc(nSpa * w);

    // Draw in that font, release the font, measure the text in its own font. The measuring is the
    // larger part of a cell's cost; a list that only places its texts has nobody to take the end
    // point, so the text is then only drawn.
    print::PresentationSpace& ps = space->draw();
    ps.setFont(chosen);
    const bool measure = returnAdvance || penHeld || (held.row && h > 0) || (held.col && w > 0);
    if (!measure) {
        ps.drawText({x, y}, cText.str());
        if (font) font->release();
        if (layout) {
            layout->drawnOnly = true;
            layout->fontName = listedName;
            layout->chosen = chosen;
            layout->w = w;
            layout->h = h;
            layout->nPoffX = nPoffX;
            layout->nPoffY = nPoffY;
        }
        return {};
    }
    const print::Advance adv = ps.text({x, y}, cText.str());
    if (font) font->release();
    assignHeld(penHeld, "aPenPos", [&] { return penPos(adv.dx, adv.dy); });

    // The cell where the text ended. The parts that the position cut off are added back, so that a
    // cell size with a fraction (the font's own size) does not move the row up by one.
    const double rowFrom = (T - B - nPoffY - y - adv.dy) + (nZei * h - std::trunc(nZei * h));
    // A font made narrower to fit the columns ends its text where the listed font would on the
    // grid: each of its characters takes one column.
    const bool narrowed = fitToColumns && !(chosen == listed) && m.averageCharWidth > 0;
    const double colAdvance = narrowed ? adv.dx * (nPpS / m.averageCharWidth) : adv.dx;
    const double colFrom = (x + colAdvance - nPoffX - L) + (nSpa * w - std::trunc(nSpa * w));
    constexpr double kTolerance = 1e-6;
    auto cell = [](double v) { return std::trunc(v + (v < 0 ? -kTolerance : kTolerance)); };
    if (h > 0) assignHeld(held.row, "nZei", [&] { return Value(cell(rowFrom / h)); });
    if (w > 0) assignHeld(held.col, "nSpa", [&] { return Value(cell(colFrom / w)); });
    return adv;
}

}  // namespace grid

Value FDRG(const Value& oPS, const Value& oFont, const Value& cText, const Value& nFont, const Value& aFonts) {
    auto space = printerSpaceOf(oPS);
    auto font = printerFontOf(oFont);
    jobstate::Names& names = jobstate::names();
    const print::Advance adv =
        grid::drawCell(space.get(), font.get(), cText, nFont, aFonts, jobstate::number(names.nZei, 0),
                       jobstate::number(names.nSpa, 0), {grid::heldVariable(names.nZei), grid::heldVariable(names.nSpa)});
    return penPos(adv.dx, adv.dy);
}

int lastRowOnPage(const print::PresentationSpace& space, const Value& nFont, const Value& aFonts) {
    const print::PaperReport paper = space.paper();
    const double B = paper.value(4), T = paper.value(6);
    const jobstate::CellGrid cells = jobstate::cellGrid();
    // The font as the cells draw it (fitted to the columns) and the row height it gives.
    const print::FontSpec font = grid::fittedToColumns(gridFont(fontName(aFonts, nFont)), cells.nPpS);
    const print::FontMetrics m = print::fontMetrics(font);
    const double h = cells.nPpZ != 0 ? cells.nPpZ : m.height;
    if (!(h > 0)) return -1;
    // A row's baseline lies at (T - B) - nPoffY - INT(row * h) on the sheet; its descenders must
    // stay on the printable area, above its bottom edge B. Where the printer reports no margin at
    // the bottom (a PDF file, no printer known), the page keeps the margin the installed grid keeps
    // at the top (nPoffY) at the bottom as well, so that no row stands at the sheet's very edge,
    // which a printer's hard margin would cut off.
    const double bottom = B > 0 ? B : std::max(0.0, cells.nPoffY);
    int row = int(std::floor(((T - B) - cells.nPoffY - m.descent - bottom) / h));
    while (row >= 0 && (T - B) - cells.nPoffY - std::trunc(row * h) - m.descent < bottom) --row;
    return std::min(row, 79);
}

}  // namespace qvrx
