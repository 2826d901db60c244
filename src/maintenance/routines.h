// Registers the routines of this folder in the routine registry: INEUX, INEUXC, KINEU,
// ERWEITERUNG and ACOMPARE (the menus and the start-up call them by name).
#pragma once

namespace qvrx {
void registerMaintenanceRoutines();
}
