// The get controller: collects a window's controls into a focus ring and a get list, replaces and
// restores their handlers, moves the focus with the keys of an entry screen, validates, and reads
// the window modally.
#include "ui/getfield.h"

#include <algorithm>

#include "platform/core/text.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "ui/dialog.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

// Key codes of the controller's key table.
constexpr int kCtrlHome = gk::Ctrl + gk::Home;
constexpr int kCtrlEnd = gk::Ctrl + gk::End;
// F4 is reached as F1 plus 3, which relies on the function keys having consecutive codes.
constexpr int kAltF4 = gk::Alt + gk::F1 + 3;

}  // namespace

// ---- GuiGetController: group and focus ---------------------------------------------------------

GuiGetController::GuiGetController(gui::Part* window) : oWindow(window) {
    // Validation on leaving a field starts switched on; killDisplayFocus() switches it off and
    // setInputFocus() switches it on again.
    doPostValidate = true;
    setHome = false;
    lChangePos = false;
    // Only used when lChangePos is set: read() then starts at this position of the get list
    // instead of the one it was given, once.
    nStartPos = 2;
}

// A controller that is still attached gives the controls their handlers back first. That step goes
// through the raw part pointers in the lists, so the controls must still exist at this point
// unless destroy() has run before.
GuiGetController::~GuiGetController() {
    if (attached_) destroy();
}

// Positions in the ring count from 1, as nCurrent does, and 0 means the part is not in the ring.
// Subtract 1 before indexing aControls.
int GuiGetController::ringPos(gui::Part* p) const {
    auto it = std::find(aControls.begin(), aControls.end(), p);
    return it == aControls.end() ? 0 : int(it - aControls.begin()) + 1;
}

// The range is tested before the index, so callers may pass 0 or a position past the end; last()
// does so on an empty ring.
bool GuiGetController::isVisibleAt(int pos) const {
    return pos >= 1 && pos <= int(aControls.size()) && aControls[std::size_t(pos - 1)]->isVisible();
}

// Builds the lists afresh by walking the window from the top. A null window keeps the one given
// earlier, and with neither the lists stay empty.
GuiGetController& GuiGetController::create(gui::Part* window) {
    aControls.clear();
    aGetList.clear();
    aCallback.clear();
    nCurrent = 1;
    aStaticList.clear();
    aDispList.clear();
    if (window) oWindow = window;
    attached_ = true;
    if (oWindow) collect(oWindow);
    return *this;
}

// Puts a new handler into the slot and keeps the one it displaced. The controller's own handlers
// look the old one up with getCallback() to run it as well, and restCallBack() puts it back.
GuiGetController& GuiGetController::saveCallBack(gui::Part* p, gui::SlotKind slot, gui::Slot handler) {
    gui::Slot old = p->setSlot(slot, std::move(handler));
    aCallback.push_back({slot, p, std::move(old)});
    return *this;
}

// The first entry for a part and slot wins. An empty slot comes back when nothing was saved, so
// callers test the result before they call it.
gui::Slot GuiGetController::getCallback(gui::Part* p, gui::SlotKind slot) const {
    for (const auto& e : aCallback)
        if (e.part == p && e.slot == slot) return e.handler;
    return {};
}

GuiGetController& GuiGetController::restCallBack() {
    for (const auto& e : aCallback) e.part->setSlot(e.slot, e.handler);
    return *this;
}

GuiGetController& GuiGetController::addEditControl(gui::Part* p) {
    if (std::find(aGetList.begin(), aGetList.end(), p) == aGetList.end()) aGetList.push_back(p);
    return *this;
}

GuiGetController& GuiGetController::addDispControl(gui::Part* p) {
    if (std::find(aDispList.begin(), aDispList.end(), p) == aDispList.end()) aDispList.push_back(p);
    return *this;
}

GuiGetController& GuiGetController::addStaticControl(gui::Part* p) {
    if (std::find(aStaticList.begin(), aStaticList.end(), p) == aStaticList.end()) aStaticList.push_back(p);
    return *this;
}

// Appends to the ring, so the order of the calls is the tab order. A GuiGet gets an empty keyboard
// slot because its own keyboard() passes on the keys it does not use; other controls get a handler
// that sends their keys to the controller and names the control as the sender.
GuiGetController& GuiGetController::addFocusControl(gui::Part* p) {
    if (!p->tabStop) return *this;
    aControls.push_back(p);
    if (p->isDerivedFrom("GuiGet")) {
        saveCallBack(p, gui::SlotKind::Keyboard, {});
    } else {
        saveCallBack(p, gui::SlotKind::Keyboard, [this](const Value& mp1, const Value& mp2, gui::Part& self) {
            keyboard(int(mp1.numOr(0)), mp2, &self);
        });
    }
    return *this;
}

// Walks the part tree depth first and sorts what it finds into the get, display and static lists
// and the ring. The order of the children therefore decides the order of the gets and of the
// focus.
GuiGetController& GuiGetController::collect(gui::Part* part) {
    if (!part) return *this;
    // Scroll bars and columns are left out together with their children.
    if (part->isDerivedFrom("GuiScrollBar") || part->isDerivedFrom("GuiGetColumn")) return *this;
    const bool isDialog = part->isDerivedFrom("GuiDialog");
    if (isDialog || part->isDerivedFrom("GuiCrt")) {
        // The window's events now reach the controller first. Each of these methods looks up the
        // handler saved here and runs it at a point of its own choosing.
        saveCallBack(part, gui::SlotKind::Close,
                     [this](const Value& mp1, const Value&, gui::Part&) { close(mp1.logicalOr(false)); });
        saveCallBack(part, gui::SlotKind::SetInputFocus, [this](const Value&, const Value&, gui::Part&) { setInputFocus(); });
        saveCallBack(part, gui::SlotKind::KillDisplayFocus,
                     [this](const Value&, const Value&, gui::Part&) { killDisplayFocus(); });
        saveCallBack(part, gui::SlotKind::SetDisplayFocus,
                     [this](const Value&, const Value&, gui::Part&) { setDisplayFocus(); });
    }
    // A dialog's controls are reached through its drawing area, so the walk goes on there and the
    // dialog's own child list is not visited.
    if (isDialog) {
        if (auto* d = dynamic_cast<gui::Dialog*>(part)) collect(&d->drawingArea());
        return *this;
    }
    // The display members are tested before dataLink, so a display field that also has a data link
    // stays out of the focus ring. Parts taken by these three branches are leaves: their children
    // are not visited.
    if (part->hasMember("dispData")) {
        aDispList.push_back(part);
    } else if (part->hasMember("staticData")) {
        aStaticList.push_back(part);
    } else if (part->hasMember("dataLink")) {
        aGetList.push_back(part);
        if (part->hasMember("tabStop")) addFocusControl(part);
    } else {
        if (part->isDerivedFrom("GuiTabPage")) {
            saveCallBack(part, gui::SlotKind::TabActivate, [this](const Value&, const Value&, gui::Part& page) {
                // In exit state 8 the page being activated does not get its own handler. The page
                // holding the current control is brought to the front instead.
                if (exitState == 8) {
                    gui::Part* p = thisGui ? thisGui->parent() : nullptr;
                    // Climbs from the current control to the nearest tab page. It gives up at the
                    // last part below oWindow or below a GuiIWindow, and the cast after the loop
                    // then yields null unless that part is itself a page.
                    while (p && !p->isDerivedFrom("GuiTabPage") && p->parent() && p->parent() != oWindow &&
                           !p->parent()->isDerivedFrom("GuiIWindow"))
                        p = p->parent();
                    if (auto* tp = dynamic_cast<gui::TabPage*>(p)) tp->toFront();
                    return;
                }
                if (auto own = getCallback(&page, gui::SlotKind::TabActivate)) own({}, {}, page);
            });
        } else if (part->hasMember("tabStop")) {
            addFocusControl(part);
        }
        for (auto& c : part->childList()) collect(c.get());
    }
    // Back-references.
    if (auto* g = dynamic_cast<GuiGet*>(part)) {
        g->controller = this;
        // Looking at the last entry is enough to avoid a duplicate: if the dataLink branch took
        // this part, it pushed it just now, and nothing has been collected since.
        if (aGetList.empty() || aGetList.back() != part) aGetList.push_back(part);
    } else if (auto* m = dynamic_cast<PqoGuiMle*>(part)) {
        m->controller = this;
        if (aGetList.empty() || aGetList.back() != part) aGetList.push_back(part);
    }
    if (auto* dd = dynamic_cast<GuiDispData*>(part)) {
        dd->dispData = this;
        if (aDispList.empty() || aDispList.back() != part) aDispList.push_back(part);
    }
    if (auto* ds = dynamic_cast<GuiDispStatic*>(part)) {
        ds->staticData = this;
        if (aStaticList.empty() || aStaticList.back() != part) aStaticList.push_back(part);
    }
    return *this;
}

// Undoes create(): clears the back-references, restores the handlers and forgets the window. The
// handlers capture this controller, so they must be out of the slots before it goes away, and
// restCallBack() has to run while aCallback is still filled.
GuiGetController& GuiGetController::destroy() {
    for (auto* p : aGetList) {
        if (auto* g = dynamic_cast<GuiGet*>(p)) g->controller = nullptr;
        if (auto* m = dynamic_cast<PqoGuiMle*>(p)) m->controller = nullptr;
    }
    for (auto* p : aDispList)
        if (auto* d = dynamic_cast<GuiDispData*>(p)) d->dispData = nullptr;
    for (auto* p : aStaticList)
        if (auto* s = dynamic_cast<GuiDispStatic*>(p)) s->staticData = nullptr;
    restCallBack();
    aCallback.clear();
    aControls.clear();
    aGetList.clear();
    aDispList.clear();
    aStaticList.clear();
    thisGui = nullptr;
    lastGui = nullptr;
    oWindow = nullptr;
    attached_ = false;
    return *this;
}

// Brings the focus back to a control when the window gets it. The control remembered in lastGui by
// killDisplayFocus() comes first; without one, or if it is a GuiCrt, the current ring position is
// used and the window's own handler runs.
GuiGetController& GuiGetController::setInputFocus() {
    auto* dlg = dynamic_cast<gui::Dialog*>(oWindow);
    const bool minimized = dlg && dlg->getFrameState() == 1;
    if (!minimized) {
        doPostValidate = true;
        if (lastGui && !lastGui->isDerivedFrom("GuiCrt")) {
            thisGui = lastGui;
        } else {
            if (!thisGui) {
                // Under one program name a position outside the ring falls back to the first
                // control; under any other thisGui stays null in that case and no focus is set.
                const std::string prog = upper(os::programFilePath().filename().string());
                if (prog == "PIRMAX.EXE")
                    thisGui = nCurrent > 0 && nCurrent <= int(aControls.size()) ? aControls[std::size_t(nCurrent - 1)]
                              : aControls.empty()                                ? nullptr
                                                                                 : aControls.front();
                else if (nCurrent >= 1 && nCurrent <= int(aControls.size()))
                    thisGui = aControls[std::size_t(nCurrent - 1)];
            }
            if (oWindow)
                if (auto own = getCallback(oWindow, gui::SlotKind::SetInputFocus)) own({}, {}, *oWindow);
        }
    }
    if (thisGui) gui::setFocus(thisGui);
    return *this;
}

GuiGetController& GuiGetController::setDisplayFocus() {
    if (oWindow)
        if (auto own = getCallback(oWindow, gui::SlotKind::SetDisplayFocus)) own({}, {}, *oWindow);
    return setInputFocus();
}

// Parks the current control in lastGui, where setInputFocus() finds it again. Exit state 10 and
// the cleared doPostValidate keep both validations quiet while the window is not the active one.
GuiGetController& GuiGetController::killDisplayFocus() {
    gui::Part* focus = gui::focusPart();
    const int pos = ringPos(focus);
    // The real focus may have moved without the ring knowing of it, so nCurrent is brought into
    // line before the control is remembered.
    if (pos > 0 && pos != nCurrent) {
        nCurrent = pos;
        thisGui = aControls[std::size_t(pos - 1)];
    } else {
        thisGui = focus;
    }
    doPostValidate = false;
    lastGui = thisGui;
    thisGui = nullptr;
    exitState = 10;
    if (oWindow)
        if (auto own = getCallback(oWindow, gui::SlotKind::KillDisplayFocus)) own({}, {}, *oWindow);
    return *this;
}

// Ends a modal read() by setting readExit, then runs the window's own close handler and only then
// destroy(), which empties the list that handler is looked up in.
GuiGetController& GuiGetController::close(bool flag) {
    readExit = true;
    // After a loss of focus thisGui is null; the window's handler still finds the last control
    // there.
    if (!flag && !thisGui) thisGui = lastGui;
    if (oWindow)
        if (auto own = getCallback(oWindow, gui::SlotKind::Close)) own({}, {}, *oWindow);
    return destroy();
}

// Gives the focus to the control at nCurrent. When nCurrent is outside the ring nothing moves and
// the former control is returned. thisGui is set before the focus moves, because the focus change
// can run validation that reads it.
gui::Part* GuiGetController::activate() {
    if (!aControls.empty() && nCurrent >= 1 && nCurrent <= int(aControls.size())) {
        thisGui = aControls[std::size_t(nCurrent - 1)];
        gui::setFocus(thisGui);
    }
    return thisGui;
}

// Returns the control active up to now, while the argument only moves nCurrent for the next
// activate(). A get outside the ring sets nCurrent to 0, and activate() then leaves the focus
// where it is.
gui::Part* GuiGetController::getActive(gui::Part* p) {
    gui::Part* answer = thisGui ? thisGui : lastGui ? lastGui : gui::focusPart();
    if (p && std::find(aGetList.begin(), aGetList.end(), p) != aGetList.end()) nCurrent = ringPos(p);
    return answer;
}

GuiGetController& GuiGetController::setData() {
    for (auto* p : aGetList) {
        // A GuiGet is an Sle as well, so it must be tested first for its own setData() to run,
        // which also refreshes the hidden Get.
        if (auto* g = dynamic_cast<GuiGet*>(p)) {
            if (g->dataLink.isBlock()) g->setData();
        } else if (auto* s = dynamic_cast<gui::Sle*>(p)) {
            if (s->dataLink.isBlock()) s->setData();
        } else if (auto* m = dynamic_cast<gui::Mle*>(p)) {
            if (m->dataLink.isBlock()) m->setData();
        }
    }
    return *this;
}

// Writes the fields back in the order of the get list, so a data link can count on the earlier
// fields having been stored.
GuiGetController& GuiGetController::getData() {
    for (auto* p : aGetList) {
        if (auto* g = dynamic_cast<GuiGet*>(p))
            g->getData();
        else if (auto* s = dynamic_cast<gui::Sle*>(p))
            s->getData();
        else if (auto* m = dynamic_cast<gui::Mle*>(p))
            m->getData();
    }
    return *this;
}

// ---- GuiGetController: reading, keys, validation -----------------------------------------------

GuiGetController& GuiGetController::read(int start, bool modal) {
    // Local copies are needed because a close during the modal loop runs destroy(), which sets
    // oWindow to null.
    gui::Part* window = oWindow;
    gui::Part* focusTarget = oWindow;
    if (window) window->show();
    setData();
    // A one-time override: with nStartPos at 2, read(1) begins at the second get, and the next
    // call follows its argument again.
    if (lChangePos) {
        start = nStartPos;
        lChangePos = false;
    }
    // start counts in the get list, not in the ring. getActive() turns it into a ring position and
    // returns the control that was active before, which gets the focus back after a modal read.
    if (start >= 1 && start <= int(aGetList.size())) focusTarget = getActive(aGetList[std::size_t(start - 1)]);
    auto* dlg = dynamic_cast<gui::Dialog*>(window);
    if (modal) {
        if (dlg) dlg->setModalState(2);
        readExit = false;
        activate();
        try {
            // Runs until close() or killRead() sets readExit. An exception from a handler ends it
            // too, after the dialog's modal state has been put back.
            while (!readExit) {
                gui::Event e = gui::nextEvent();
                gui::dispatch(e);
            }
        } catch (...) {
            if (dlg) dlg->setModalState(1);
            throw;
        }
        if (dlg) dlg->setModalState(1);
        if (focusTarget && gui::Part::byId(focusTarget->id())) gui::setFocus(focusTarget);
    } else if (start > 0) {
        activate();
    }
    return *this;
}

GuiGetController& GuiGetController::killRead() {
    if (oWindow)
        close(true);
    else
        readExit = true;
    return *this;
}

// Pending events are dispatched, not discarded, so their handlers run before this returns.
GuiGetController& GuiGetController::clearEventLoop() {
    while (gui::eventPending()) {
        auto e = gui::nextEvent(0);
        if (!e) break;
        gui::dispatch(*e);
    }
    return *this;
}

// Chooses one action for the key, brings the ring into line with the sender and then runs the
// action. False means the key is still unused, and GuiGet::keyboard() then hands it to the Sle. A
// key with an application handler skips the whole key table, Esc and Tab included.
bool GuiGetController::keyboard(int key, const Value&, gui::Part* from) {
    gui::AppKeyHandler app = gui::appKeyHandler(key);
    if (!thisGui) {
        thisGui = gui::focusPart();
        if (thisGui && (thisGui->isDerivedFrom("GuiSle") || thisGui->isDerivedFrom("GuiMle"))) HILITESLE(*thisGui);
    }
    exitState = 0;
    setHome = true;
    std::function<void()> move;
    gui::Slot own;
    gui::Part* cur = thisGui;
    if (!app) {
        if (key == kAltF4 || key == gk::Esc) {
            // Posted rather than called, so the key's handler can finish before close() takes the
            // handlers apart.
            if (oWindow) gui::postEvent(gui::ev::Close, {}, {}, oWindow);
            return true;
        }
        if (key == gk::Tab) {
            // Exit state 2 records a move forward and 1 a move back. preValidate() reads it to
            // pass over a refusing field in the same direction.
            exitState = 2;
            move = [this] { down(); };
        } else if (key == gk::ShiftTab) {
            exitState = 1;
            move = [this] { up(); };
        } else if (cur && cur->hasInputFocus() && !cur->childList().empty()) {
            // A control with parts of its own keeps the remaining keys for itself; only Tab and
            // Shift+Tab, tested above, leave it.
            return false;
        } else if (key == gk::Enter && cur && cur->isDerivedFrom("GuiPushButton")) {
            gui::postEvent(gui::ev::Activate, {}, {}, cur);
            setHome = false;
            return false;
        } else if (key == gk::Enter && !(cur && cur->isDerivedFrom("GuiMle"))) {
            exitState = 2;
            move = [this] { down(); };
        } else if (key == gk::Enter) {
            return false;
        } else if (key == gk::Down && cur && (cur->isDerivedFrom("GuiSle") || cur->isDerivedFrom("GuiComboBox"))) {
            exitState = 2;
            move = [this] { down(); };
        } else if (key == gk::Up && cur && (cur->isDerivedFrom("GuiSle") || cur->isDerivedFrom("GuiComboBox"))) {
            exitState = 1;
            move = [this] { up(); };
        } else if (key == kCtrlHome) {
            exitState = 3;
            move = [this] { first(); };
        } else if (key == kCtrlEnd) {
            exitState = 4;
            move = [this] { last(); };
        } else {
            setHome = false;
            own = cur ? getCallback(cur, gui::SlotKind::Keyboard) : gui::Slot{};
        }
    }
    if (!app && !move && !own) return false;
    if (from) {
        // The sender may not be the ring's current control. If nCurrent is 2 and Tab comes from
        // position 5, nCurrent becomes 5 first and the move goes on to 6.
        const int pos = ringPos(from);
        if (pos > 0 && pos != nCurrent) {
            lastGui = thisGui;
            nCurrent = pos;
            thisGui = aControls[std::size_t(pos - 1)];
        }
    }
    if (app)
        app(key, thisGui);
    else if (move)
        move();
    else if (thisGui)
        own(Value(key), {}, *thisGui);
    return true;
}

// Steps back to the next visible control and wraps from the first to the last: with three
// controls, position 1 becomes 0 and then 3. With none visible, n steps lead round to the starting
// position.
gui::Part* GuiGetController::up() {
    const int n = int(aControls.size());
    if (n == 0) return thisGui;
    for (int i = 0; i < n; ++i) {
        if (--nCurrent < 1) nCurrent = n;
        if (isVisibleAt(nCurrent)) break;
    }
    return activate();
}

gui::Part* GuiGetController::down() {
    const int n = int(aControls.size());
    if (n == 0) return thisGui;
    // Bounded: at most two rounds, so a first control that always refuses cannot loop for ever.
    for (int i = 0; i < 2 * n; ++i) {
        if (++nCurrent > n) {
            nCurrent = 1;
            auto* firstCtl = aControls.front();
            // Only a wrap asks the first control beforehand. If it refuses, the search goes on
            // with position 2 and the first control does not get the focus in this round.
            if (firstCtl->hasMember("preValidate")) {
                thisGui = firstCtl;
                auto* g = dynamic_cast<GuiGet*>(firstCtl);
                if (g && !g->preValidate()) continue;
            }
        }
        if (isVisibleAt(nCurrent)) break;
    }
    return activate();
}

gui::Part* GuiGetController::first() {
    nCurrent = 1;
    if (!isVisibleAt(1)) return down();
    if (thisGui) gui::setFocus(thisGui);
    return activate();
}

gui::Part* GuiGetController::last() {
    // On an empty ring this gives 0, which isVisibleAt() rejects; up() then returns at once.
    nCurrent = int(aControls.size());
    if (!isVisibleAt(nCurrent)) return up();
    if (thisGui) gui::setFocus(thisGui);
    return activate();
}

// Called when a field is about to take the focus. An accepted field becomes the current one; a
// refused one sends the focus on, so the caller must not treat the field as entered.
bool GuiGetController::preValidate(gui::Part* p) {
    if (!p) p = thisGui;
    // Coming back to the field left last is not asked again, and neither is a focus change in exit
    // state 10, which follows a refused postValidate() or the loss of the window's focus.
    if ((p && lastGui == p) || exitState == 10) return true;
    auto* g = dynamic_cast<GuiGet*>(p);
    if (!g) return true;
    bool ok = g->preValidate();
    if (auto* s = dynamic_cast<gui::Sle*>(thisGui); s && !s->editable()) ok = false;
    if (ok) {
        // State 10 was ruled out above, so it can only have been set while the field's own check
        // ran. The focus then returns to the last control and the waiting events are worked off.
        if (exitState == 10 && lastGui) {
            gui::setFocus(lastGui);
            ok = false;
            clearEventLoop();
            exitState = 0;
        } else {
            lastGui = p;
            thisGui = p;
            nCurrent = ringPos(p);
        }
    } else {
        // Goes on in the direction of the key, so Shift+Tab over a refusing field does not bounce
        // back to where it came from.
        if (exitState == 1) {
            up();
        } else if (exitState == 2 || !lastGui) {
            exitState = 2;
            down();
        } else {
            down();
        }
    }
    return ok;
}

// Decides whether a field may be left. The check is skipped in exit states 8 and 10 and in a
// minimized dialog, unless the last event is Close.
bool GuiGetController::postValidate(gui::Part* p) {
    if (!p) p = thisGui;
    bool ok = true;
    auto* dlg = dynamic_cast<gui::Dialog*>(oWindow);
    const bool minimizedNoClose = dlg && dlg->getFrameState() == 1 && gui::lastEvent() != gui::ev::Close;
    if (doPostValidate && p && exitState != 8 && exitState != 10 && !minimizedNoClose) {
        if (auto* g = dynamic_cast<GuiGet*>(p)) {
            const bool kept = doPostValidate;
            // Switched off while the field's block runs, so that a focus change caused by the
            // block does not start a second validation.
            doPostValidate = false;
            if (!g->postValidate()) {
                gui::tone(1000, 1);
                ok = false;
                // State 10 lets the field take the focus back without its pre block being asked
                // again.
                exitState = 10;
                lastGui = p;
                thisGui = p;
                nCurrent = ringPos(p);
                gui::setFocus(p);
            }
            doPostValidate = kept;
        }
    }
    // Still 0 means no key recorded a direction; 6 takes its place, and a state already set is
    // kept.
    if (exitState == 0) exitState = 6;
    return ok;
}

}  // namespace qvrx
