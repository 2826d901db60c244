// The frame every modal window of the program runs in: the message window (MODALFEN), the prompt
// and text dialog and the multi-field dialog (modal.h), the pick lists and the browse-and-edit
// dialogs above this folder.
//
// A new modal dialog supplies:
//   - its window: modalWindow (a fixed window with title, no minimise or maximise button, in the
//     task list, created but not yet shown) or an AKDialog of its own, created;
//   - its controls on the window's drawing area (partArgsAt places one; okButton is the OK
//     button that runs the dialog's own taking-over of what was typed and then closes);
//   - its keys and ways out: a handler that sees every event before the toolkit does. A way out
//     posts the Close event to the window; the loop ends once Close has been dispatched;
//   - what it keeps of its controls before closeModal destroys them.
// The frame owns the rest: the window shown application-modal (showModal), the loop (modalLoop),
// and the end on every way out: modeless and destroyed (endModal), also when an error leaves
// the loop, and on a normal end the focus given back (closeModal).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/app.h"
#include "platform/gui/part.h"
#include "ui/dialog.h"

namespace qvrx {

namespace gui {
class PushButton;
}

// The arguments of a part at pos with size on parent (nullptr: a top-level window).
gui::PartArgs partArgsAt(gui::Part* parent, gui::Point pos, gui::Size size);

// A modal dialog's window owned by `owner`, at pos with size: the title, no minimise or maximise
// button, its own task-bar button; created, not visible until showModal.
std::shared_ptr<AKDialog> modalWindow(gui::Part* owner, gui::Point pos, gui::Size size, const std::string& title);

// The "OK" button at pos with size on the drawing area, a tab stop, created. Activated, it runs
// `takeOver` (when given) and posts Close to its window.
std::shared_ptr<gui::PushButton> okButton(gui::Part& area, gui::Point pos, gui::Size size,
                                          std::function<void()> takeOver = {});

// The window application-modal and shown.
void showModal(gui::Dialog& win);

// Hands every event to `handle` and then to its target, until the window's Close event has been
// dispatched. An error on the way ends the window (endModal) and goes on to the caller.
void modalLoop(gui::Dialog& win, const std::function<void(const gui::Event&)>& handle);

// The window modeless and destroyed.
void endModal(gui::Dialog& win);

// The normal end: endModal, then the focus back to `focusBack` (when given).
void closeModal(gui::Dialog& win, gui::Part* focusBack);

}  // namespace qvrx
