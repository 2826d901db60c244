/*
 * Builds, runs and ends application-modal windows. A caller creates the window and its controls,
 * then calls showModal, modalLoop and closeModal in that order. The functions share no state but
 * the window passed in; the Close event links them, since the OK button posts it and the loop ends
 * on it.
 */
#include "ui/modalframe.h"

#include <utility>

#include "platform/gui/controls.h"

namespace qvrx {

gui::PartArgs partArgsAt(gui::Part* parent, gui::Point pos, gui::Size size) {
    gui::PartArgs a;
    a.parent = parent;
    a.pos = pos;
    a.size = size;
    return a;
}

std::shared_ptr<AKDialog> modalWindow(gui::Part* owner, gui::Point pos, gui::Size size, const std::string& title) {
    gui::PartArgs a = partArgsAt(nullptr, pos, size);
    a.owner = owner;
    a.visible = false;
    auto win = AKDIALOG(a);
    win->title = title;
    win->taskList = true;
    win->minButton = false;
    win->maxButton = false;
    win->create();
    return win;
}

std::shared_ptr<gui::PushButton> okButton(gui::Part& area, gui::Point pos, gui::Size size,
                                          std::function<void()> takeOver) {
    auto ok = gui::make<gui::PushButton>(partArgsAt(&area, pos, size), Value("OK"));
    ok->tabStop = true;
    ok->create();
    ok->setSlot(gui::SlotKind::Activate,
                [takeOver = std::move(takeOver)](const Value&, const Value&, gui::Part& self) {
                    if (takeOver) takeOver();
                    // Close is posted after takeOver has run, so the typed values are read while
                    // the controls still exist.
                    gui::postEvent(gui::ev::Close, {}, {}, self.topLevel());
                });
    return ok;
}

void showModal(gui::Dialog& win) {
    win.setModalState(2);
    win.show();
}

void modalLoop(gui::Dialog& win, const std::function<void(const gui::Event&)>& handle) {
    try {
        for (;;) {
            gui::Event e = gui::nextEvent();
            handle(e);
            gui::dispatch(e);
            // Tested after dispatch, so the window still receives its own Close before the loop
            // ends.
            if (e.code == gui::ev::Close) break;
        }
    } catch (...) {
        endModal(win);
        throw;
    }
}

void endModal(gui::Dialog& win) {
    win.setModalState(1);
    win.destroy();
}

void closeModal(gui::Dialog& win, gui::Part* focusBack) {
    endModal(win);
    if (focusBack) gui::setFocus(focusBack);
}

}  // namespace qvrx
