#include "ui/dialog.h"

#include "data/stepwait.h"

#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "ui/modalframe.h"

namespace qvrx {

namespace ui_detail {

gui::Size ownerAreaSize(gui::Part* owner) {
    if (!owner || owner->isDesktop()) return gui::desktop().currentSize();
    if (auto* d = dynamic_cast<gui::Dialog*>(owner)) return d->drawingArea().currentSize();
    return owner->currentSize();
}

double numberVar(std::string_view name, double fallback) {
    auto v = vars::find(name);
    return v && v->isNumber() ? v->num() : fallback;
}

std::string textVar(std::string_view name, std::string_view fallback) {
    auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string(fallback);
}

}  // namespace ui_detail

using namespace ui_detail;

// ---- AKDialog --------------------------------------------------------------------------------

gui::PartArgs AKDialog::withFont(gui::PartArgs args) {
    // An empty list starts anew; given pairs (colours) stay in their order; the font comes last.
    args.presParams.push_back({gui::pp::Font, Value(textVar("cBFont", ""))});
    return args;
}

AKDialog::AKDialog(gui::PartArgs args) : gui::Dialog(withFont(std::move(args))) {
    taskList = true;
    icon = kProgramIcon;
}

std::vector<std::string> AKDialog::memberNames() const {
    auto names = gui::Dialog::memberNames();
    names.push_back("cFont");
    return names;
}

std::shared_ptr<AKDialog> AKDIALOG(gui::PartArgs args) { return gui::make<AKDialog>(std::move(args)); }

// ---- MODALFEN ----------------------------------------------------------------------------------

namespace {

std::string currentRecordText() {
    table::Table* t = table::areas().table();
    return std::to_string(t ? t->recNo() : 0);
}

}  // namespace

std::string MODALFEN(std::optional<std::string> text, std::optional<std::string> title, gui::Part* owner,
                     std::optional<int> width, std::optional<int> height) {
    namespace gk = term::gkey;
    // Defaults, in this order: width, height, title, text, owner.
    const int w = width.value_or(300);
    const int h = height.value_or(300);
    const std::string cTitle = title.value_or("A C H T U N G !");
    std::string cText = text ? *text : "Datensatz " + currentRecordText() + " ist z.Zt. gesperrt!";
    const std::string wholeText = cText;
    gui::Part* cOwner = owner ? owner : &gui::desktop();

    // Centred over the owner's drawing area.
    const gui::Size area = ownerAreaSize(cOwner);
    const gui::Point pos{(area.w - w) / 2, (area.h - h + 20) / 2};

    // The window.
    auto win = modalWindow(cOwner, pos, {w, h}, cTitle);
    win->drawingArea().setPresParam({{gui::pp::Background, Value(gui::clr::Neutral)}});

    // Focus to the new window.
    gui::Part* saved = gui::focusPart();
    gui::setFocus(win.get());

    // The lines from the top, 30 pixels apart.
    int y = int(0.75 * h) - 30;
    for (;;) {
        std::string line;
        const auto semi = cText.find(';');
        if (semi == std::string::npos) {
            line = cText;
            cText.clear();
        } else {
            line = cText.substr(0, semi);
            cText = cText.substr(semi + 1);
        }
        if (line.empty()) break;
        gui::make<gui::Static>(partArgsAt(&win->drawingArea(), {20, y}, {w - 40, 30}), gui::stype::Text, line,
                               gui::opt::HCenter | gui::opt::VCenter)
            ->create();
        y -= 30;
    }

    // OK button. A window that asks ("Weiter?", "Nochmal versuchen?") offers both answers it
    // means: OK goes on, "Abbrechen" does what Esc does.
    const bool asks = wholeText.find('?') != std::string::npos;
    const int areaW = win->drawingArea().currentSize().w;
    auto ok = okButton(win->drawingArea(), {asks ? areaW / 2 - 78 : (areaW - 72) / 2, 12}, {72, 24});
    std::string result = cText;
    std::shared_ptr<gui::PushButton> cancel;
    if (asks) {
        cancel = gui::make<gui::PushButton>(partArgsAt(&win->drawingArea(), {areaW / 2 + 6, 12}, {72, 24}), Value("Abbrechen"));
        cancel->tabStop = true;
        cancel->create();
        cancel->setSlot(gui::SlotKind::Activate, [&result](const Value&, const Value&, gui::Part& self) {
            result = "ESC";
            gui::postEvent(gui::ev::Close, {}, {}, self.topLevel());
        });
    }

    // Application-modal, shown, until the close event.
    showModal(*win);
    modalLoop(*win, [&result, &ok, &cancel](const gui::Event& e) {
        if (e.isKey() && e.key() == gk::Esc) {
            result = "ESC";
            gui::postEvent(gui::ev::Activate, {}, {}, ok.get());
        } else if (e.isKey() && e.key() == gk::Enter && cancel && gui::targetOf(e) == cancel.get()) {
            gui::postEvent(gui::ev::Activate, {}, {}, cancel.get());
        } else if (e.isKey() && (e.key() == gk::Enter || e.key() == gk::fn(10))) {
            result = "!";
            gui::postEvent(gui::ev::Activate, {}, {}, ok.get());
        }
    });

    // Modeless, destroyed, focus back.
    closeModal(*win, saved);
    return rTrim(result);
}

// ---- SATZSP ------------------------------------------------------------------------------------

bool SATZSP(gui::Part* owner) {
    for (;;) {
        table::Table* t = table::areas().table();
        // No table, or the empty record behind the last one: there is nothing to lock.
        if (!t || t->eof()) return true;
        if (t->addLock(t->recNo())) return true;
        // Inside a write step no box waits for the clerk: the wait is bounded and gives the step
        // back whole when the record stays held (data/stepwait.h).
        if (data::insideStep()) {
            const std::uint32_t rec = t->recNo();
            data::waitInStepOrGiveUp(data::recordOf(*t, rec), [&] { return t->addLock(rec); });
            return true;
        }
        MODALFEN(std::nullopt, std::nullopt, owner);
    }
}

// ---- focus colouring ---------------------------------------------------------------------------

void HILITESLE(gui::Part& control) {
    const double bg = numberVar("nFeldBGFarbe", 3);
    const int fg = bg == 3 ? 0 : 1;
    control.setPresParam({{gui::pp::Foreground, Value(fg)}, {gui::pp::Background, Value(bg)}});
    gui::Part* focus = gui::focusPart();
    Value v = focus ? Value(ObjectRef(focus->shared_from_this())) : Value();
    // The case form shadows the program-wide variable with its own; assign the visible one. The
    // program-wide one is the session's, which text may only read: it is set through its slot.
    if (!vars::exists("oFocSle"))
        vars::setPublic("oFocSle", v);
    else if (vars::writable("oFocSle"))
        vars::set("oFocSle", v);
    else
        session().oFocSle.set(v);
}

void DEHILITESLE(gui::Part& control) {
    control.setPresParam({{gui::pp::Foreground, Value(1)}, {gui::pp::Background, Value(0)}});
}

// ---- GUIOBJEKT ---------------------------------------------------------------------------------

gui::Part* GUIOBJEKT(const std::vector<gui::PartRef>& controls, std::string_view name, bool ignoreCase) {
    const std::string wanted = ignoreCase ? upper(name) : std::string(name);
    gui::Part* found = nullptr;
    for (const auto& c : controls) {
        if (!c) continue;
        std::optional<std::string> label;
        if (c->cargo.isString()) {
            label = c->cargo.str();
        } else if (c->cargo.isObject()) {
            if (auto* d = dynamic_cast<gui::Dialog*>(c->cargo.object().get())) label = d->title;
        }
        if (!label) continue;
        if ((ignoreCase ? upper(*label) : *label) == wanted) found = c.get();
    }
    return found;
}

std::vector<gui::PartRef> dialogControls(gui::Dialog& dialog) { return dialog.drawingArea().childList(); }

}  // namespace qvrx
