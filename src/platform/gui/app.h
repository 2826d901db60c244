// The application event queue of the GUI toolkit, built on the program's one input source.
//
// A dialog's loop fetches (code, mp1, mp2, target) with nextEvent(), handles its own keys and
// hands every event to its target with dispatch() (target->handleEvent()). Qt's event handlers
// only put events into the input source: keys aimed at a part, clicks, the title-bar close,
// focus changes, activation of buttons. While a dialog is application-modal, input aimed at
// other windows is dropped; paint and posted events pass.
//
// Scripted runs (tests): besides the events queued in the input source, a test queues GUI steps
// (script.h) that are played one by one whenever the queue has run empty, so every step meets
// the dialog in the state the program left it in. A wait without time-out with nothing left
// throws term::ScriptExhausted; a timed wait lets the fake clock run.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "platform/gui/events.h"
#include "platform/gui/part.h"
#include "platform/term/input.h"

namespace qvrx::gui {

using Event = term::Event;

// Makes sure a QApplication exists (tests and tools that have none yet) and the toolkit's event
// capture is installed. Safe to call repeatedly; GUI thread only.
void ensureApplication();
bool isGuiThread();
// Makes pauses of the program (clock::pause on the real clock) keep the windows painted: the
// GUI thread runs Qt's loop for the time instead of sleeping; input that arrives meanwhile is
// queued as always. Other threads sleep.
void installPauseHook();
// Lets console waits hand the GUI events they meet to their targets (done by
// ensureApplication(); again after the console's keyboard was reset).
void installConsoleDispatcher();

// --- the queue
// Waits for the next event without limit.
Event nextEvent();
// Waits at most the given hundredths of a second (0: only looks); nullopt when none came.
std::optional<Event> nextEvent(std::int64_t timeoutHundredths);
void postEvent(int code, const Value& mp1 = {}, const Value& mp2 = {}, Part* target = nullptr);
void postKey(int guiKey, Part* target);
bool eventPending();
// Code of the event last taken by nextEvent(), 0 before the first.
int lastEvent();
// The part an event is aimed at, nullptr for the application.
Part* targetOf(const Event& e);
// Hands the event to its target (the application's own handling for events without target).
void dispatch(const Event& e);
// Hands every pending event to its target without waiting.
void drainEvents();

// --- modality
// Whether input aimed at the part may pass (no application-modal window, or the part lies in
// the topmost one).
bool inputAllowed(Part* target);
Dialog* topModal();

// --- focus
// Gives the input focus to a part; the part that loses it and the one that gets it receive the
// kill/set focus events through the queue.
void setFocus(Part* part);
Part* focusPart();

// --- application-wide key handlers, taking precedence over the target's own handling
using AppKeyHandler = std::function<void(int key, Part* target)>;
// Installs (or with an empty handler removes) the handler of a key; returns the previous one.
AppKeyHandler setAppKeyHandler(int key, AppKeyHandler handler);
AppKeyHandler appKeyHandler(int key);

// --- the application window (console output of a console window goes there)
Part* applicationWindow();
Part* setApplicationWindow(Part* window);  // returns the previous one

// Toolkit internals used by the parts.
namespace detail {
// Set while a part hands a key to its own widget, so that the capture lets it pass.
struct DeliveringKey {
    DeliveringKey();
    ~DeliveringKey();
};
void onPartGone(Part* p);
// Hands an error raised where Qt called into the toolkit (a queued call, an event filter) to
// the loop that takes the next event, where it is raised again: no exception crosses Qt.
void deferError(std::exception_ptr error);
void pushModal(Dialog* d);
void popModal(Dialog* d);
}  // namespace detail

}  // namespace qvrx::gui
