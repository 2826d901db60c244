// The program's modal prompt and text dialog, and the modal multi-field dialog.
//
// MODALDIALOG opens over the calling dialog and returns a text. A narrow window (width below
// Int(450 x desktop width / 800)) is a prompt: one entry field, the question in the title bar,
// and below it a pick list of the newest records of the current table, a column of label lines,
// or neither. A wide window shows a plain text file (the help texts "f1*.dbf") that the user can
// write back with Alt+W or Ctrl+W and print with Alt+D.
//
// MODALDIALOGA asks for up to seven short values, each on a labelled line, optionally followed
// by the three dates of an invoice print; F1 shows its help text.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {

// cString: the initial text (prompt) or the file to show (text). aLabels: absent gives the pick
// list, an array one label line per element, anything else neither. cFont: the text view's
// font, default "10.Times New Roman". Returns the result without leading blanks.
std::string MODALDIALOG(const std::string& cString, const std::string& cTitle, gui::Part* oParent, double nXsize,
                        double nYsize, std::optional<Value> aLabels = std::nullopt,
                        std::optional<std::string> cFont = std::nullopt);

// aPrompt: seven labels (empty or missing ones leave their line out); aAnzahl: seven initial
// values, filled in place on OK. cDate (null: no date lines), cDate14 and cDate8 receive the
// three dates. Returns the value array (a new one of "n" or 0 after Esc).
Value MODALDIALOGA(const Value& aPrompt, const std::string& cTitle, gui::Part* oParent, double nXsize, double nYsize,
                   Value aAnzahl, std::string* cDate = nullptr, std::string* cDate14 = nullptr,
                   std::string* cDate8 = nullptr);

// The window title hint of the help texts.
inline constexpr const char* kDruckHinweis = "  -  ALT-D zum Drucken dieses Textes  -  Esc-Taste zum Beenden";

}  // namespace qvrx
