// Message and confirmation boxes, and the small desktop services: file and font dialogs, the
// clipboard, a tone, the modifier state, a picture of a window.
//
// A box can be asked for from any thread: the request goes to the GUI thread through the input
// source, is served by whichever loop is waiting there, and the caller waits for the answer. In
// scripted runs the box is not shown; the next queued answer (script::answerMessageBox) decides.
#pragma once

#include <optional>
#include <string>

#include "platform/gui/part.h"

namespace qvrx::gui {

namespace mb {
// Button sets.
inline constexpr int Ok = 0;
inline constexpr int OkCancel = 1;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
// Icons.
inline constexpr int NoIcon = 0;
inline constexpr int Stop = 16;
inline constexpr int Question = 32;
inline constexpr int Warning = 48;
inline constexpr int Information = 64;
// Results.
inline constexpr int ResOk = 1;
inline constexpr int ResCancel = 2;
inline constexpr int ResYes = 6;
inline constexpr int ResNo = 7;
}  // namespace mb

struct MessageBoxRequest {
    Part* owner = nullptr;  // nullptr: the desktop
    std::string text;
    std::string title;
    int buttons = mb::Ok;
    int icon = mb::NoIcon;
    int defaultButton = 1;  // 1-based: which button Enter answers
};

// Shows the box and returns the button chosen (mb::ResOk, ResCancel, ResYes, ResNo). Closing
// the box without a button counts as Cancel, or as No for a Yes/No box.
int messageBox(const MessageBoxRequest& request);
// Shorthands.
int msgBox(const std::string& text, const std::string& title = {});
int confirmBox(Part* owner, const std::string& text, const std::string& title, int buttons, int icon,
               int defaultButton = 1);

// File-open dialog (Qt's own, non-native). Starts in startDir; the process's current folder
// is the same afterwards as before. Returns the chosen path, nullopt on Cancel.
std::optional<std::string> fileOpenDialog(Part* owner, const std::string& title, const std::string& startDir,
                                          const std::string& filter = "*.*");
// Font dialog: preset compound name; returns the chosen compound name ("12.Courier New Fett").
std::optional<std::string> fontDialog(Part* owner, const std::string& preset);

// Clipboard text; nullopt when the clipboard holds no text.
std::optional<std::string> clipboardText();
void setClipboardText(const std::string& text);

// A tone (frequency in Hz, duration in hundredths). The desktop bell; counted for tests.
void tone(int frequency, int hundredths);
int toneCount();

// Whether Shift (65552), Ctrl (65553) or Alt (65554) is held at this moment.
bool keyHeld(int guiVirtualKey);

// Shows the "not yet available" message of routines that are not built yet in an OK box.
void installNotAvailableBox();

// Renders a created part (normally a dialog) into a PNG file.
bool grabToPng(Part& part, const std::string& path);

}  // namespace qvrx::gui
