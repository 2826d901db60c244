// Registration of the menus' routines in the routine registry, so that text, the report frame and
// the main menu loop can call them by name.
#pragma once

namespace qvrx {

// Registers BOXMENU, BOXSHADOW, __SETFUNCTION, the function menus, CODEWOR2 and the sub-menus.
// Safe to call more than once.
void registerMenuRoutines();

}  // namespace qvrx
