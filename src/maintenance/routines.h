// src/maintenance/: the upkeep runs of the shared tables: the check run INEUX and its local
// variants, the widening of tables and the order archive. It stands on data/ and the folders
// below it.
//
// Registers the routines of this folder in the routine registry: INEUX, INEUXC, KINEU,
// ERWEITERUNG and ACOMPARE (the menus and the start-up call them by name).
#pragma once

namespace qvrx {
void registerMaintenanceRoutines();
}
