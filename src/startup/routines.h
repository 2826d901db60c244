// Registers the start-up's own routines in the routine registry: the currency checks, FARBEN,
// STANDARD, MWST, EUROTABF, EUROSPEI, TERMINE, DISPLAYLOGO, PC_KONFIGURIEREN, EROFF and BESTINDEX
// (the menus call them by name).
#pragma once

namespace qvrx {
void registerStartupRoutines();
}
