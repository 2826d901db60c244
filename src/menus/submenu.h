// src/menus/: the box menus, the sub-menus of the main menu and their code words, the small
// function menus of the text-mode programs and the jobs the menus do themselves. It stands on the
// program-wide state and the folders below it; the programs behind the items it calls by name.
//
// The frame shared by the nine sub-menus of the main menu, and the sub-menus themselves.
//
// A sub-menu loops over passes. Every pass reloads the settings, redraws the whole screen (the
// left-hand header, a picture of the main menu, the right-hand header with weekday, date, time
// and working mode) and shows its box menu on the right; the choice becomes the code `prog`
// ("1" ... "12", or "!" for the end item and Esc) and is dispatched through the menu's table.
// The end code leaves the loop; every other code starts the next pass.
//
// Each menu's table maps a code to what the item does: work of the menu's own, a code-word
// gate, and the program behind the item, which is always called by name through the routine
// registry, so that an item whose program is not part of this build shows the registry's
// not-available message and the menu simply comes back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace qvrx {

// One line of a dispatch table. Codes are compared with the non-exact "=", so the two-digit
// codes stand before "1". Done in this order: prog := " " (clearProg), own work, code-word gate
// (codeWordVar names the variable holding the word), the routine by name, then `after`.
struct MenuEntry {
    std::string code;
    std::string routine;            // "" = no program
    std::vector<Value> args;        // arguments of the routine
    std::string codeWordVar;        // "" = not guarded
    bool clearProg = false;
    std::function<void()> own;      // work the menu does itself before the gate
    std::function<void()> after;    // work the menu does itself after the routine
};

// How a sub-menu's screen differs from the common one.
struct SubMenuScreen {
    bool rightMarker = false;      // weekday line with currency/working-mode mark, version line
    bool archiveLine = false;      // row 14 of the picture reads "7  Archivierung"
    bool euroLine = false;         // row 19 of the picture reads "X  DM/EURO-Umschaltung"
    bool wideBottomRows = false;   // rows 20 to 24 of the picture are 42 blanks (else 40)
    bool headerResets = true;      // table-layer reset before each of the three drawing steps
};

struct SubMenu {
    std::string name;               // the menu's routine name ("MENUF", ...)
    std::string title;
    std::vector<std::string> items; // the last one is the end item
    SubMenuScreen screen;
    std::vector<MenuEntry> dispatch;
    std::function<void()> onLeave;  // work done when the menu is left
};

// The code of the box menu's answer: the item number "1" ... "12", or "!" for the end item and
// Esc.
std::string subMenuCode(const SubMenu& menu, const Value& nChoice);
// The dispatch line that a code reaches (the first whose code it equals); nullptr for none.
const MenuEntry* subMenuEntry(const SubMenu& menu, const std::string& prog);

// Runs a sub-menu until it is left.
void runSubMenu(const SubMenu& menu);

// The nine sub-menus, by their routine names: MENUF (1), DRMENUF (2), BRMENUF (3), FOMENUF (4),
// TEMENUF (5), BEMENUF (7), JAMENUF (8), VMENUF (9), SOMENUF (S).
const std::vector<SubMenu>& subMenus();
const SubMenu* findSubMenu(const std::string& name);

void MENUF();
void DRMENUF();
void BRMENUF();
void FOMENUF();
void TEMENUF();
void BEMENUF();
void JAMENUF();
void VMENUF();
void SOMENUF();

// The firm's address lines of the left-hand header (rows 3 and 4); installation data. Until set,
// the street line is blank and the town line is the head office's postal code and town.
void setFirmHeaderLines(std::string street, std::string town);

// Every routine name a sub-menu's items call (for the registry's not-available list).
std::vector<std::string> subMenuRoutineNames();

}  // namespace qvrx
