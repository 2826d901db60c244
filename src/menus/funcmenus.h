// The small function menus of the text-mode drivers and of the report title screen: a box menu
// titled " Bitte Funktion eingeben : " whose choice comes back as one character, the item's
// position as a digit or "!" for the end item and Esc.
#pragma once

#include <string>

namespace qvrx {

std::string ADMENU();     // "1" view, "2" print, "3" the blank line, "!"
std::string AALMENU();    // "1" create, "2" view/change, "3" delete, "4" the blank line, "!"
std::string AALNMENU();   // as AALMENU with the old masks; "4" opens the new case form
std::string AALUMENU();   // as AALMENU with "4" overview
std::string AALUDMENU();  // as AALMENU with "4" overview and print

}  // namespace qvrx
