// One registration of the master-data dialogs' routines: the entry routines the case form calls,
// the search functions and the record routines the record editors call by name, the address
// letters and envelopes, the series pick list and print.
#pragma once

namespace qvrx {

void registerMasterdataRoutines();

}  // namespace qvrx
