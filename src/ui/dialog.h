// src/ui/: the program's dialog framework over the platform's dialog toolkit: the dialog class,
// entry fields, the error block, modal windows, the progress bar and small helpers. It stands on
// the program-wide state and the folders below it.
//
// The dialog window class of the program, the message window with the dialogs' record lock,
// and the focus colouring and lookup of controls.
//
//   AKDialog      the toolkit's dialog with the program-wide dialog font cBFont added to its
//                 presentation parameters, its own task-bar button and the program icon
//   MODALFEN      a small modal message window with an OK button; tells how it was left
//   SATZSP        locks the current record for a dialog; while another workstation holds it,
//                 tells the user and tries again after every acknowledgement
//   HILITESLE     highlight colours on the control that gained the focus; remembers it in oFocSle
//   DEHILITESLE   normal colours on the control that lost the focus
//   GUIOBJEKT     the last control whose cargo names the given field
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/part.h"

namespace qvrx {

class AKDialog : public gui::Dialog {
public:
    // The six arguments of the toolkit's dialog (parent, owner, position, size, presentation
    // parameters, visible); the font pair {15, cBFont} is appended to the presentation parameters
    // as they are given, cBFont being read at this moment.
    explicit AKDialog(gui::PartArgs args);
    // Declared for dialogs that want to keep a font name; the window's font travels in the
    // presentation parameters.
    std::string cFont;

protected:
    std::vector<std::string> classChain() const override { return {"AKDialog", "GuiDialog", "GuiPart"}; }
    std::vector<std::string> memberNames() const override;

private:
    static gui::PartArgs withFont(gui::PartArgs args);
};

// new AKDialog(...): constructs the dialog and hangs it under its parent (nullptr: the desktop).
std::shared_ptr<AKDialog> AKDIALOG(gui::PartArgs args = {});

// The program icon (resource 1) of every AKDialog.
inline constexpr int kProgramIcon = 1;

// Modal message window. Every argument optional: text (lines separated by ";", default
// "Datensatz <recno> ist z.Zt. gesperrt!"), title (default "A C H T U N G !"), owner (default the
// desktop), width and height (default 300). Returns "ESC" for Esc, "!" for Enter or F10, and
// otherwise the part of the text that was not shown (trailing blanks removed).
std::string MODALFEN(std::optional<std::string> text = std::nullopt, std::optional<std::string> title = std::nullopt,
                     gui::Part* owner = nullptr, std::optional<int> width = std::nullopt,
                     std::optional<int> height = std::nullopt);

// Locks the current record of the selected work area as an added lock; while the lock is
// refused shows MODALFEN's default notice over `owner` and tries again. Returns true once the
// lock is held (at once when the selected area has no table or stands on the empty record
// behind the last one: there is nothing to lock).
bool SATZSP(gui::Part* owner = nullptr);

// Focus colouring of entry fields.
void HILITESLE(gui::Part& control);
void DEHILITESLE(gui::Part& control);

// The last control of the list whose cargo is a text equal to name, or an object with a title
// equal to name; compared in upper case unless ignoreCase is false. nullptr when none matches.
gui::Part* GUIOBJEKT(const std::vector<gui::PartRef>& controls, std::string_view name, bool ignoreCase = true);

// Every control on a dialog's drawing area, in creation order (the list GUIOBJEKT searches).
std::vector<gui::PartRef> dialogControls(gui::Dialog& dialog);

namespace ui_detail {
// Size of the area a window is placed over: the drawing area of a dialog, the desktop's size
// for the desktop or no owner, the part's own size otherwise.
gui::Size ownerAreaSize(gui::Part* owner);
// The value of a program-wide number, or the fallback when it is absent.
double numberVar(std::string_view name, double fallback);
std::string textVar(std::string_view name, std::string_view fallback);
}  // namespace ui_detail

}  // namespace qvrx
