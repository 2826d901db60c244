#include "case/look.h"

#include <algorithm>

#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "ui/dialog.h"
#include "ui/helpers.h"

namespace qvrx::caseform {

namespace {

double rgb(int r, int g, int b) { return double(gui::rgbNumber(r, g, b)); }

bool isEntry(const gui::Part& p) { return dynamic_cast<const gui::Sle*>(&p) || dynamic_cast<const gui::Mle*>(&p); }

// The entry font when it is set; "" otherwise (the keys then do nothing).
std::string entryFont() {
    const auto v = vars::find("cBFont");
    return v && v->isString() ? v->str() : std::string();
}

// The remembered focus field, the adviser when it is none of the form's entries.
gui::Part* focusField(CaseForm& f) {
    const Value v = vars::exists("oFocSle") ? vars::get("oFocSle") : Value();
    const bool entry = v.isObject() && std::any_of(f.aEditControls.begin(), f.aEditControls.end(),
                                                   [&](const gui::PartRef& c) { return c == v.object(); });
    if (entry) return dynamic_cast<gui::Part*>(v.object().get());
    if (f.aEditControls.size() < 2) return nullptr;
    vars::set("oFocSle", Value(ObjectRef(f.aEditControls[1])));
    return f.aEditControls[1].get();
}

// Both fonts onto the form: the label font on every child of the drawing area that is no
// entry, the entry font on every entry; the focus back on the remembered field.
void applyFonts(CaseForm& f, const std::string& entry, const std::string& label, gui::Part* focus) {
    vars::set("cBFont", Value(entry));
    vars::set("XFont", Value(label));
    for (const auto& c : f.area->childList())
        if (!isEntry(*c)) c->setPresParam({{gui::pp::Font, Value(label)}});
    for (const auto& c : f.aEditControls) c->setPresParam({{gui::pp::Font, Value(entry)}});
    gui::setFocus(f.oDlg.get());
    if (focus) gui::setFocus(focus);
}

}  // namespace

double nextFormColour(double colour) {
    const std::pair<double, double> cycle[] = {
        {rgb(255, 255, 200), gui::clr::White},        {rgb(200, 255, 255), rgb(200, 200, 255)},
        {rgb(200, 200, 255), rgb(255, 200, 255)},     {rgb(255, 200, 255), rgb(255, 200, 200)},
        {rgb(255, 200, 200), rgb(255, 255, 200)},
    };
    for (const auto& [from, to] : cycle)
        if (colour == from) return to;
    return rgb(200, 255, 255);
}

double nextFocusColour(double colour) {
    if (colour == 3) return 7;
    if (colour == 7) return rgb(155, 255, 155);
    if (colour == rgb(155, 255, 155)) return rgb(205, 155, 255);
    return 3;
}

void formColourKey(CaseForm& f) {
    const double colour = nextFormColour(ui_detail::numberVar("nBGFarbe", gui::clr::White));
    vars::set("nBGFarbe", Value(colour));
    f.area->setPresParam({{gui::pp::Background, Value(colour)}});
}

void focusColourKey(gui::Part* target) {
    const double colour = nextFocusColour(ui_detail::numberVar("nFeldBGFarbe", 3));
    vars::set("nFeldBGFarbe", Value(colour));
    if (!target) return;
    target->setPresParam({{gui::pp::Foreground, Value(colour == 3 ? 0 : 1)}, {gui::pp::Background, Value(colour)}});
}

void fontSizeKey(CaseForm& f, int step) {
    const std::string font = entryFont();
    if (font.empty()) return;
    const double size = val(font).value;
    if (step > 0 ? !(size > 0 && size < 25) : !(size > 5)) return;
    gui::Part* focus = focusField(f);
    // The size part is the text before the first "."; a font without one keeps its size.
    const std::int64_t sizeLength = std::int64_t(at(".", font)) - 1;
    if (sizeLength <= 0) return;
    const std::string newSize = str(size + step, 2, 0);
    const std::string entry = newSize + substr(font, sizeLength + 1);
    const std::string label = newSize + (contains("Arial", entry) ? ".Times New Roman" : ".Arial");
    applyFonts(f, entry, label, focus);
}

void swapFacesKey(CaseForm& f) {
    const std::string font = entryFont();
    if (font.empty()) return;
    const double size = val(font).value;
    if (!(size > 0)) return;
    gui::Part* focus = focusField(f);
    const std::string s = str(size, 2, 0);
    if (contains("Arial", font)) applyFonts(f, s + ".Times New Roman", s + ".Arial", focus);
    else applyFonts(f, s + ".Arial", s + ".Times New Roman", focus);
}

}  // namespace qvrx::caseform
