// The invoice editor's article picker: a modal list of the firm's own articles and services
// (numbers below 5000) from the article table in work area 6. Typing digits seeks the number,
// typing anything else searches the articles' texts (upper and lower case alike, whatever the
// number), Ctrl+F5 and Ctrl+F6 step 100 numbers down or up (never below 1000, never above 4900),
// F5 and F6 step along the invoice series in work area 8; Enter, F10, a double click or the
// window's close take the article, Esc leaves without taking one.
//
// The chosen article goes into the current row of the work copy (work area 13) when that row has
// no article; otherwise into the first blank row (no article, text or amount; or a new row at the
// end), or, when the picker was opened for the row itself (`forRow`), into that row after the
// question "Soll sie trotzdem auf neue Art-Nr. geändert werden?". The row takes the article's
// number, section, group and VAT key; its texts only where the row's are empty and both prices
// only where no amount was typed (masterdata/articlerow.h), except in the row the user agreed to
// change, which takes them all. The section sums, their fields and lModi follow.
//
// The article table's filter is the same after the picker as before it, so that the editor's
// look-ups and the article dialog see every article again.
#pragma once

#include <string>

#include "platform/gui/part.h"

namespace qvrx {

struct LineKind;

// The picker of a line kind (invoice or statement): its number range, columns, text search,
// steps, and what the chosen article writes into the row. 1 when the user left with Esc, 0
// otherwise.
int pickArticle(const LineKind& kind, const std::string& order, const std::string& start, gui::Part* owner,
                bool forRow);

// Registers the picker of a line kind under its name, with the arguments order, start, owner
// and whether it was opened for the current row.
void registerPickerRoutine(const LineKind& kind);

// The invoice's picker.
int RECH3SUCH(const std::string& order, const std::string& start, gui::Part* owner, bool forRow = false);

// Whether a search text reads as a number: converted and written back right-aligned in its own
// length it is the same text ("12" and "0" do, "012" and "1a" do not).
bool readsAsNumber(const std::string& s);

}  // namespace qvrx
