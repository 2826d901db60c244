#include "output/grid.h"

#include <cmath>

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

// The compound font name at a 1-based position of the list; the first entry for a position the
// list does not have.
std::string fontName(const Value& aFonts, const Value& nFont) {
    const long n = nFont.isNumber() ? long(std::trunc(nFont.num())) : 1;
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

Value penPos(double dx, double dy) {
    return Value::array({Value(dx), Value(dy)});
}

}  // namespace

Value FDRG(const Value& oPS, const Value& oFont, const Value& cText, const Value& nFont, const Value& aFonts) {
    RoutineFrame frame("FDRG");
    PrivateScope scope;  // aPenPos lives here unless the caller has its own
    auto space = printerSpaceOf(oPS);
    const double nZei = jobstate::number("nZei", 0);
    const double nSpa = jobstate::number("nSpa", 0);
    if (!space || !cText.isString() || !(nZei < 80)) {
        // Nothing to draw on, nothing to draw, or a row outside the grid: the cell stays.
        Value pos = penPos(0, 0);
        vars::set("aPenPos", pos);
        return pos;
    }

    // 1. The printable area.
    const print::PaperReport paper = space->raw().paper();
    const double L = paper.value(3), B = paper.value(4), T = paper.value(6);

    // 2. The font, realised on the font object for this one text.
    const print::FontSpec chosen = print::parseFontName(fontName(aFonts, nFont));
    auto font = printerFontOf(oFont);
    if (font) font->realise(chosen);

    // 3. The cell size.
    const print::FontMetrics m = print::fontMetrics(chosen);
    const double nPpS = jobstate::number("nPpS", 0);
    const double nPpZ = jobstate::number("nPpZ", 0);
    const double w = nPpS != 0 ? nPpS : m.averageCharWidth;
    const double h = nPpZ != 0 ? nPpZ : m.height;

    // 4. The position.
    const double nPoffX = jobstate::number("nPoffX", 0);
    const double nPoffY = jobstate::number("nPoffY", 0);
    const double y = (T - B) - nPoffY - std::trunc(nZei * h);
    const double x = nPoffX + L + std::trunc(nSpa * w);

    // 5.-7. Draw in that font, release the font, measure the text in its own font.
    print::PresentationSpace& ps = space->draw();
    ps.setFont(chosen);
    const print::Advance adv = ps.text({x, y}, cText.str());
    if (font) font->release();
    const Value pos = penPos(adv.dx, adv.dy);
    vars::set("aPenPos", pos);

    // 8. The cell where the text ended. The parts that step 4 cut off are added back, so that a
    // cell size with a fraction (the font's own size) does not move the row up by one.
    const double rowFrom = (T - B - nPoffY - y - adv.dy) + (nZei * h - std::trunc(nZei * h));
    const double colFrom = (x + adv.dx - nPoffX - L) + (nSpa * w - std::trunc(nSpa * w));
    constexpr double kTolerance = 1e-6;
    auto cell = [](double v) { return std::trunc(v + (v < 0 ? -kTolerance : kTolerance)); };
    if (h > 0) vars::set("nZei", Value(cell(rowFrom / h)));
    if (w > 0) vars::set("nSpa", Value(cell(colFrom / w)));
    return pos;
}

}  // namespace qvrx
