/*
 * Puts up two small modal windows over an owner part and returns the user's choice or nothing: a
 * list giving a line number, and a form of seven text entries. Both functions get a hidden,
 * already created window from modalWindow, fill its drawing area with controls and hand it to
 * runModal. That loop shows each event to the caller's predicate, which stores the outcome in a
 * local of the calling function and ends the loop by returning true. The window is destroyed
 * before the result goes back.
 */
#include "case/picklist.h"

#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx::caseform {

namespace {

namespace gk = term::gkey;

gui::PartArgs at(gui::Part* parent, gui::Point pos, gui::Size size) { return {.parent = parent, .pos = pos, .size = size}; }

bool isKey(const gui::Event& e, int key) { return e.isKey() && e.key() == key; }

// A modal window over the owner's drawing area, created hidden.
std::shared_ptr<AKDialog> modalWindow(gui::Part* owner, const std::string& title, double width, double height) {
    const int w = width > 0 ? int(width) : 500;
    const int h = height > 0 ? int(height) : 300;
    gui::Size area = ui_detail::ownerAreaSize(owner);
    // Centred in the owner's area: 500 x 300 in 800 x 600 lands at (150, 150). A window larger
    // than the area starts at 0 instead of a negative position.
    gui::PartArgs a = at(nullptr, {std::max(0, (area.w - w) / 2), std::max(0, (area.h - h) / 2)}, {w, h});
    a.owner = owner;
    a.visible = false;
    auto win = AKDIALOG(a);
    win->title = title;
    win->create();
    return win;
}

// Runs the window's loop until `done` says so for an event (which is handed on first).
template <class Done>
void runModal(AKDialog& win, gui::Part* focus, Done done) {
    // Read before the window is shown, because the focus moves into the window below and has to
    // come back here afterwards.
    gui::Part* saved = gui::focusPart();
    win.setModalState(2);
    win.show();
    if (focus) gui::setFocus(focus);
    try {
        for (;;) {
            gui::Event e = gui::nextEvent();
            // The predicate sees the event before any control does. The event that ends the loop
            // is therefore not dispatched, while every other one is dispatched after the predicate
            // has run.
            if (done(e)) break;
            gui::dispatch(e);
        }
    } catch (...) {
        // An error from the predicate or a control's handler must not leave the window modal, so
        // it is torn down here before the error travels on.
        win.setModalState(1);
        win.destroy();
        throw;
    }
    win.setModalState(1);
    win.destroy();
    if (saved && saved->isCreated()) gui::setFocus(saved);
}

}  // namespace

std::optional<int> pickList(gui::Part* owner, const std::string& title, const std::vector<std::string>& rows,
                            int first, double width, double height) {
    auto win = modalWindow(owner, title, width, height);
    gui::DrawingArea& da = win->drawingArea();
    // The window is created by now, so the controls are laid out from the drawing area's actual
    // size, not from the size asked for.
    const gui::Size s = da.currentSize();
    auto list = gui::make<gui::ListBox>(at(&da, {4, 4}, {s.w - 8, s.h - 8}));
    list->cargo = Value("LISTE");
    list->tabStop = true;
    list->create();
    for (const auto& r : rows) list->addItem(r);
    if (first > 0 && first <= list->numItems()) list->markItem(first);
    // Standing behind the last line, the list has nothing marked until the user moves or
    // clicks in it (the toolkit marks a line of its own when the list gets the focus).
    bool behindLast = first <= 0 || first > list->numItems();
    std::optional<int> result;
    runModal(*win, list.get(), [&](const gui::Event& e) {
        const bool onList = gui::targetOf(e) == list.get();
        if (isKey(e, gk::Esc)) return true;
        if (e.code == gui::ev::Close || isKey(e, gk::Enter) || isKey(e, gk::fn(10)) ||
            (e.code == gui::ev::LbDblClick && onList)) {
            result = e.code == gui::ev::LbDblClick || !behindLast ? list->markedIndex() : 0;
            return true;
        }
        // Keys that end the loop have returned above, so an immediate Enter leaves the flag as it
        // was. Any other key aimed at the list clears it, even one that doesn't move the mark.
        if (onList && (e.isKey() || e.code == gui::ev::LbClick || e.code == gui::ev::LbDown)) behindLast = false;
        return false;
    });
    return result;
}

std::optional<std::vector<std::string>> spouseDialog(gui::Part* owner, double width, double height,
                                                     const std::vector<std::string>& start) {
    // Six labels serve seven fields: the last row holds two entries, EH_GEBD and EH_GEST.
    static const char* const labels[] = {"Name:", "Vorname:", "Geb.-Name:", "Straße:", "PLZ/Ort:", "geb/gest:"};
    static const char* const fields[] = {"EH_NAME", "EH_VNAME", "EH_GEBN", "EH_STR", "EH_ORT", "EH_GEBD", "EH_GEST"};
    auto win = modalWindow(owner, "Ehe-Partner :", width, height);
    gui::DrawingArea& da = win->drawingArea();
    const gui::Size s = da.currentSize();
    const int row = 26;
    std::vector<std::shared_ptr<gui::Sle>> entries;
    for (int i = 0; i < 6; ++i) {
        // The first row gets the highest y: in an area 300 high, row 0 stands at 270 and row 5 at
        // 140, leaving the low end to the button at 6.
        const int y = s.h - (i + 1) * row - 4;
        gui::make<gui::Static>(at(&da, {4, y}, {80, 22}), gui::stype::Text, std::string(labels[i]),
                               gui::opt::Right | gui::opt::VCenter)
            ->create();
        const int w = i == 5 ? 90 : s.w - 100;
        auto sle = gui::make<gui::Sle>(at(&da, {90, y}, {w, 22}));
        sle->bufferLength = i == 5 ? 10 : 28;
        sle->tabStop = true;
        sle->cargo = Value(std::string(fields[i]));
        sle->create();
        // A `start` shorter than seven is allowed; the entries it doesn't reach begin empty.
        sle->setData(start.size() > std::size_t(i) ? start[std::size_t(i)] : std::string());
        entries.push_back(sle);
        if (i == 5) {
            auto died = gui::make<gui::Sle>(at(&da, {190, y}, {90, 22}));
            died->bufferLength = 10;
            died->tabStop = true;
            died->cargo = Value(std::string(fields[6]));
            died->create();
            died->setData(start.size() > 6 ? start[6] : std::string());
            // Pushed right after its neighbour in the row, so that the index in `entries` matches
            // the index in `start` and in the result: 5, then 6.
            entries.push_back(died);
        }
    }
    auto ok = gui::make<gui::PushButton>(at(&da, {(s.w - 72) / 2, 6}, {72, 24}), Value("OK"));
    ok->tabStop = true;
    ok->create();
    std::optional<std::vector<std::string>> out;
    auto take = [&] {
        out.emplace();
        for (const auto& e : entries) out->push_back(e->editBuffer());
    };
    // The slot can't leave the loop itself, so it stores the texts first and then posts a close
    // event. The predicate ends on that event without taking anything, which is why a close that
    // didn't come from here returns nullopt.
    ok->setSlot(gui::SlotKind::Activate, [&](const Value&, const Value&, gui::Part&) {
        take();
        gui::postEvent(gui::ev::Close, Value(1), {}, win.get());
    });
    runModal(*win, entries.front().get(), [&](const gui::Event& e) {
        if (isKey(e, gk::Esc) || isKey(e, gk::fn(10)) || isKey(e, gk::PgDn)) {
            take();
            return true;
        }
        return e.code == gui::ev::Close;
    });
    return out;
}

}  // namespace qvrx::caseform
