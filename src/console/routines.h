// Registration of the text-mode maintenance programs in the routine registry: the drivers, the
// entries the menus call and the screens the drivers call by the names in prog1..prog3.
#pragma once

namespace qvrx {

// Safe to call more than once.
void registerConsoleProgramRoutines();

}  // namespace qvrx
