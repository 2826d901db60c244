// src/maintenance/: the upkeep runs of the shared tables: the check run INEUX and its local
// variants, the widening of tables and the order archive; and the two text-mode inquiries into
// an order's amounts: the order-control overview KONTR and the archive inquiry ARBEGES with its
// case display LBEGES. It stands on state/, data/ and the folders below them.
//
// Registers the routines of this folder in the routine registry: INEUX, INEUXC, KINEU,
// ERWEITERUNG, ACOMPARE, KONTR, ARBEGES and LBEGES (the menus and the start-up call them by
// name; ARBEGES has no caller).
#pragma once

namespace qvrx {
void registerMaintenanceRoutines();
}
