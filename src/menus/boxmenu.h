// The box menu every text-mode menu of the program is shown with, its shadow, and the binding of
// function keys to the texts they type.
#pragma once

#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

// Clears and frames the box (nTop, nLeft)-(nBottom, nRight) in cMenuColor, writes "[title]" into
// the top frame line, casts the shadow, centres the items in the box as a prompt menu and waits
// for the choice. Every argument may be NIL (see the defaults in the code). Returns the chosen
// item number, 19 after Esc, or NIL (nothing drawn) when the item list is missing, too long for
// the screen or holds an item that is not text. The colour is restored; the box stays.
Value BOXMENU(const Value& aMenuItems, const Value& nTop = {}, const Value& nLeft = {},
              const Value& nBottom = {}, const Value& nRight = {}, const Value& cMenuTitle = {},
              const Value& nChoice = {}, const Value& cBoxChars = {}, const Value& cMenuColor = {});

// Greys the strips below and right of a box (attribute 7, characters kept).
void BOXSHADOW(int nTop, int nLeft, int nBottom, int nRight);

// Binds function key n (1 = F1 ... 10 = F10; higher numbers go on to the shifted keys) to a text
// that the key types into a console wait. Returns the previous text, NIL when there was none.
Value __SETFUNCTION(int n, std::string_view cString);

}  // namespace qvrx
