#include "billing/printfieldform.h"

#include "letters/templatelang.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/expr.h"
#include "platform/expr/readonly.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/controls.h"
#include "platform/gui/events.h"
#include "platform/gui/app.h"
#include "platform/term/input.h"
#include "platform/table/workareas.h"
#include "ui/dialog.h"

namespace qvrx {

namespace {

enum Col { Seite, Na, Prompt, Text, TFont, Bereich, Feld, FFont, Zeile, Spalte, kCols };

// Evaluates a field name or expression of a form table: text from a file, read-only (a text the
// policy refuses raises its error before anything of it runs). A text that stops with a run-time
// error (grown past its size limit, a function called with wrong arguments) gives the error
// value, as in the form sheets.
Value evaluateRestricted(const std::string& text) {
    const ExprRef x = expr::compile(text, formTablePolicy());
    try {
        return x->eval();
    } catch (const RuntimeError&) {
        return Value(std::string(kErrorValue));
    }
}

// Evaluates in a work area given by its own expression, selecting it only for the evaluation.
Value evaluateIn(const std::string& area, const std::string& text) {
    const int n = static_cast<int>(evaluateRestricted(area).numOr(0));
    table::WorkAreas& areas = table::areas();
    const int prev = n > 0 ? areas.select(n) : areas.selected();
    try {
        Value v = evaluateRestricted(text);
        areas.select(prev);
        return v;
    } catch (...) {
        areas.select(prev);
        throw;
    }
}

// A field's value as the form shows it: text as it is, numbers as their Str text, dates as
// dd.mm.yyyy; any other value leaves the field name in place.
Value shownValue(const Value& v, const Value& name) {
    if (v.isString()) return Value(v.str());
    if (v.isNumber()) return Value(str(v.numInfo()));
    if (v.isDate()) return Value(dtoc(v.date()));
    return name;
}

gui::PartArgs at(gui::Part* parent, gui::Point pos, gui::Size size) {
    gui::PartArgs a;
    a.parent = parent;
    a.pos = pos;
    a.size = size;
    return a;
}

std::string upperStart(const Value& v, std::size_t n) { return upper(left(v.strOr(), n)); }

}  // namespace

std::string KURZLANG(const std::string& value) {
    static const std::pair<const char*, const char*> codes[] = {
        {"le", "ledig"}, {"vh", "verheiratet"}, {"vw", "verwitwet"}, {"Ww", "verwitwet"},
        {"ge", "geschieden"}, {"ev", "evangelisch"}, {"r.k", "römisch katholisch"}};
    for (const auto& [code, text] : codes)
        if (value.starts_with(code)) return text;
    return value;
}

Value BSEINGABE(const Value& aBlatt, gui::Part* owner) {
    namespace gk = term::gkey;
    const double nF = gui::desktop().currentSize().w / 800.0;
    const auto s = [nF](double x) { return static_cast<int>(x * nF); };
    table::WorkAreas& areas = table::areas();
    const int remembered = areas.selected();

    gui::PartArgs wa = at(nullptr, {10, 10}, {s(740), s(460)});
    wa.owner = owner;
    wa.visible = false;
    auto win = gui::make<gui::Dialog>(wa);
    win->title = "Felder korrigieren/eingeben";
    win->taskList = true;
    win->maxButton = false;
    win->border = 10;
    win->create();
    gui::DrawingArea& area = win->drawingArea();
    area.setPresParam({{gui::pp::Font, Value("8.Arial")}, {gui::pp::Background, Value(gui::clr::DarkGreen)}});
    // The form's boxes are owned by its drawing area; the caller's owner comes back on every way
    // out, so that the caller's later boxes do not go to this window once it is destroyed.
    PrivateScope scope;
    scope.declare("oCB", Value(ObjectRef(area.shared_from_this())));

    const std::size_t count = aBlatt.isArray() ? aBlatt.arrayLen() : 0;
    std::vector<std::array<Value, kCols>> items(count);
    std::vector<std::shared_ptr<gui::Sle>> fields(count);
    const int nBo = s(430);
    int nBr = 0;
    int j = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Value& src = aBlatt.at(i + 1);
        auto& it = items[i];
        for (int c = 0; c < kCols; ++c) it[c] = src.isArray() && src.arrayLen() > static_cast<std::size_t>(c) ? src.at(c + 1) : Value();
        const bool newColumn = left(it[Seite].strOr(), 1) == "n";
        const bool full = nBo - s(j * 25) < s(30);
        if (i > 0 && (newColumn || full)) nBr += s(370);
        if (full || newColumn) j = 0;

        const std::string kind = left(it[Na].strOr(), 1);
        const bool areaV = left(it[Bereich].strOr(), 1) == "v";
        const std::string feld = it[Feld].strOr();
        bool named = true;
        bool shown = false;
        int buffer = 50;
        const std::string page = upperStart(it[Seite], 1);
        if (page == "R" || page == "V") {
            named = false;
        } else if (kind == "t") {
            shown = true;
            buffer = 70;
        } else if (kind == "f") {
            it[Feld] = shownValue(evaluateIn(it[Bereich].strOr(), feld), it[Feld]);
            it[Text] = Value("");
            shown = true;
        } else if (kind == "v" && areaV) {
            const int prev = areas.select(remembered);
            it[Feld] = shownValue(evaluateRestricted(feld), it[Feld]);
            areas.select(prev);
            shown = true;
        } else if (areaV) {
            // Evaluated by the print itself, under the same policy.
            it[Feld] = Value("&(" + feld + ")");
        } else if (!feld.empty() && static_cast<unsigned char>(feld[0]) > 32) {
            it[Feld] = evaluateIn(it[Bereich].strOr(), feld);
        } else {
            named = false;
        }
        if (shown) {
            ++j;
            const int y = nBo - s(j * 25);
            gui::make<gui::Static>(at(&area, {nBr + s(30), y}, {s(100), s(25)}), gui::stype::Text,
                                   it[Prompt].strOr(), gui::opt::Right | gui::opt::VCenter)
                ->create();
            auto sle = gui::make<gui::Sle>(at(&area, {nBr + s(140), y}, {s(200), s(25)}));
            sle->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
            sle->bufferLength = buffer;
            sle->tabStop = true;
            sle->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
            sle->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
            sle->create();
            sle->setData(allTrim((kind == "t" ? it[Text] : it[Feld]).strOr()));
            fields[i] = sle;
        }
        // A text item's text that names a field of a work area takes that field's value.
        if (kind == "t" && page != "R" && page != "V" && !allTrim(feld).empty() && val(it[Bereich].strOr()).value > 0)
            it[Feld] = evaluateIn(it[Bereich].strOr(), feld);
        if (named && (upper(feld).starts_with("FAM") || upper(feld).starts_with("KONF")) && it[Feld].isString())
            it[Feld] = Value(KURZLANG(it[Feld].str()));
    }

    win->setModalState(2);
    win->show();
    gui::Part* oFocus = gui::focusPart();
    if (count > 0 && fields[0]) gui::setFocus(fields[0].get());
    else gui::setFocus(win.get());
    bool lFluchtB = false;
    try {
        for (;;) {
            gui::Event e = gui::nextEvent();
            if (e.code == gui::ev::LbDblClick) gui::postEvent(gui::ev::Close, {}, {}, win.get());
            else if (e.isKey() && e.key() == gk::Esc) {
                lFluchtB = true;
                gui::postEvent(gui::ev::Close, {}, {}, win.get());
            } else if (e.isKey() && e.key() == gk::fn(10)) {
                gui::postEvent(gui::ev::Close, {}, {}, win.get());
            }
            gui::dispatch(e);
            if (e.code == gui::ev::Close) break;
        }
    } catch (...) {
        win->setModalState(1);
        win->destroy();
        areas.select(remembered);
        throw;
    }
    Value result(false);
    if (!lFluchtB) {
        for (std::size_t i = 0; i < count; ++i) {
            auto& it = items[i];
            if (fields[i]) (it[Na].strOr() == "t" ? it[Text] : it[Feld]) = Value(fields[i]->editBuffer());
            ArrayData rebuilt(it.begin(), it.end());
            rebuilt[Text] = Value(allTrim(it[Text].strOr()));
            if (it[Feld].isString()) rebuilt[Feld] = Value(allTrim(it[Feld].str()));
            aBlatt.at(i + 1) = Value::array(std::move(rebuilt));
        }
        result = aBlatt;
    }
    win->setModalState(1);
    win->destroy();
    if (oFocus) gui::setFocus(oFocus);
    areas.select(remembered);
    return result;
}

void registerPrintFieldFormRoutines() {
    routines::add("BSEINGABE", [](Args& a) {
        gui::Part* owner = a[1].isObject() ? dynamic_cast<gui::Part*>(a[1].object().get()) : nullptr;
        return BSEINGABE(a[0], owner);
    }, {1, 2, 0});
}

}  // namespace qvrx
