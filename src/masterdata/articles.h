// The article and service dialog over the article table ART (work area 6, found open with its
// index on art_lei): browse and record editor with both currencies' sales price, the purchase
// price and the turnover of the leading currency, a search row for the article number.
//
//   ARTIKELEINGABE(owner)    the dialog; true when it has closed
//   ARTSUCH(text, dialog)    F6: seeks the text exactly (a missing number leaves the table at its
//                            end); the search button soft-seeks instead
//   ARTEINFG, ARTAEND        insert and change routines: nothing to check or record, 0
//   ARTENTF                  the shared delete question
#pragma once

#include <string>

#include "platform/gui/part.h"

namespace qvrx {

bool ARTIKELEINGABE(gui::Part* owner);
int ARTSUCH(const std::string& text);

}  // namespace qvrx
