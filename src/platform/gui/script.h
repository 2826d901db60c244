// Test driving of dialogs: steps queued beforehand and played by the application event queue
// whenever it has run empty, so each step meets the dialog as the program left it. Parts are
// found when the step is played, by their cargo (a text, or an array whose first element is the
// text; case ignored) or, for buttons, by their caption without "~".
//
// Message boxes, file and font dialogs take the next step as their answer; that step must be
// the first one still queued, otherwise the test fails with a clear message.
#pragma once

#include <functional>
#include <string>

#include "platform/gui/part.h"

namespace qvrx::gui::script {

// Gives the focus to the part and types the text into it, one key event per character.
void typeInto(const std::string& name, const std::string& text);
// A key to the part that has the focus.
void key(int guiKey);
// A key to a named part.
void keyTo(const std::string& name, int guiKey);
// Clicks a push button (its activate event).
void activate(const std::string& name);
// The title-bar close of the topmost application-modal window (without one: of the window that
// has the focus), or of the window carrying the named part.
void close(const std::string& name = {});
// Left click or double click on a part; for a list box with index1 > 0 the item is marked first.
void click(const std::string& name, int index1 = 0);
void dblClick(const std::string& name, int index1 = 0);
// Gives the focus to a part.
void focus(const std::string& name);
// Any action of the test's own, played in turn.
void run(std::function<void()> action);

// Answers of the next message box (1 OK, 2 Cancel, 6 Yes, 7 No, or the keys below), file dialog
// (a path, or "" for Cancel) and font dialog (a compound name, or "" for Cancel).
inline constexpr int PressEnter = 0;    // the preselected button
inline constexpr int PressEscape = -1;  // leaving the box without a button
void answerMessageBox(int result);
void answerFile(const std::string& path);
void answerFont(const std::string& compound);
// The item chosen in the next popup menu (0: none).
void answerPopup(int item);

// Called when a box or dialog asks for its answer and none is queued: the handler may queue one
// (or end the program where it stands). Without a handler, or when it queued nothing, the run
// has run out of input (term::ScriptExhausted). Returns the previous handler.
std::function<void()> setAnswerMissingHandler(std::function<void()> handler);

// Steps still queued.
std::size_t remaining();
void clear();

// Finds a live part by name as the steps do; nullptr when there is none.
Part* find(const std::string& name);

// --- used by the toolkit
// Plays the next step that is no answer; false when none is queued (or the next is an answer).
bool playNext();
enum class AnswerKind { MessageBox, File, Font, Popup };
// Takes the answer the first queued step gives; throws when it is not of that kind, and
// term::ScriptExhausted when nothing is queued.
std::string takeAnswer(AnswerKind kind);
bool hasSteps();

}  // namespace qvrx::gui::script
