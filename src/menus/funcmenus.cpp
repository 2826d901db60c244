/*
 * Runs the function menus through one helper: each menu hands over its item texts, BOXMENU returns
 * the chosen position as a number, and the helper turns that into a one-character code. Codes
 * follow the position in the list, not the letter shown in the text, so reordering items changes
 * what callers receive.
 */
#include "menus/funcmenus.h"

#include <initializer_list>

#include "menus/boxmenu.h"
#include "platform/core/numbers.h"
#include "platform/expr/vars.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

// Shows one function menu and turns the choice into its code: the item's position as one digit
// while it is below the item count, "!" for the last item and for Esc (19).
std::string functionMenu(std::initializer_list<const char*> items) {
    PrivateScope scope;
    scope.declare("cFunk");

    ArrayData list;
    for (const char* item : items) list.emplace_back(item);
    const Value aMenuItems = Value::array(std::move(list));
    const int nTop = 6, nLeft = 20, nBottom = 15, nRight = 60;
    const Value cMenuTitle(" Bitte Funktion eingeben : ");
    const Value cBoxChars(" ");
    const Value cMenuColor("N/W");

    // Not put back afterwards: wrapping stays on for whatever uses the console next.
    term::console().settings().wrap = true;
    const Value nChoice = BOXMENU(aMenuItems, nTop, nLeft, nBottom, nRight, cMenuTitle, Value(), cBoxChars,
                                  cMenuColor);

    const double choice = nChoice.numOr(0);
    std::string code = "!";
    // With five items, choice 4 gives "4", while 5 and the 19 of Esc keep "!". The width of 1
    // leaves room for one digit only, so a list may hold ten items at most.
    if (nChoice.isNumber() && choice < double(items.size())) code = str(choice, 1, 0);
    vars::set("cFunk", Value(code));
    return code;
}

}  // namespace

// The end item has to stay last, since it is known by its place and not by its "!".
std::string ADMENU() {
    return functionMenu({"1  Ansehen              ", "2  Drucken              ", "-                       ",
                         "!, F10 oder ESC = Ende  "});
}

std::string AALMENU() {
    return functionMenu({"1  Anlegen              ", "2  Ansehen / Ändern     ", "L  Löschen              ",
                         "-                       ", "!, F10 oder ESC = Ende  "});
}

// Typing N picks the fourth item, yet the caller gets "4".
std::string AALNMENU() {
    return functionMenu({"1  Anlegen (alt)        ", "2  Ansehen / Ändern (alt)", "L  Löschen (alt)        ",
                         "N  Neue Maske           ", "!, F10 oder ESC = Ende  "});
}

std::string AALUMENU() {
    return functionMenu({"1  Anlegen              ", "2  Ansehen / Ändern     ", "L  Löschen              ",
                         "4  Übersicht            ", "!, F10 oder ESC = Ende  "});
}

std::string AALUDMENU() {
    return functionMenu({"1  Anlegen              ", "2  Ansehen / Ändern     ", "L  Löschen              ",
                         "4  Übersicht und Drucken", "!, F10 oder ESC = Ende  "});
}

}  // namespace qvrx
