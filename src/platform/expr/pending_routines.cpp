// The routines the program calls by name whose part of the program is not built yet. Calling one
// shows "Diese Funktion ist in dieser Version noch nicht verfügbar: " + name and returns NIL, so
// that every menu and start path can be walked. A name leaves this list when its routine is
// registered (a registration replaces the entry anyway); the list shrinks to nothing.
#include <span>
#include <string_view>

namespace qvrx {

namespace {
constexpr std::string_view kPending[] = {
    // sheet-form and record-change helpers
    "KONTRRECH2",
    // browse callbacks named as text
    "KSPERR",
    // the cash-book prints
    "DRBUCH", "DRBUCHSU", "DRBUCHAU",
    // menu items, drivers, dialogs, prints and helpers of the system
    "DRBSTAT1", "DRBSTAT2", "DRBSTAT3", "DRBSTAT4", "DRFRIED",
    "DRGESAMT",
    // the editors, letters and prints the case form's buttons open
    "AUFTRKONTROLLE", "AUFTRKONTROLLE_2",
};
}  // namespace

std::span<const std::string_view> pendingRoutineNames() { return kPending; }

}  // namespace qvrx
