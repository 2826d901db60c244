// The routines the program calls by name whose part of the program is not built yet. Calling one
// shows "Diese Funktion ist in dieser Version noch nicht verfügbar: " + name and returns NIL, so
// that every menu and start path can be walked. A name leaves this list when its routine is
// registered (a registration replaces the entry anyway); the list shrinks to nothing.
#include <span>
#include <string_view>

namespace qvrx {

namespace {
constexpr std::string_view kPending[] = {
    // menu items, drivers, dialogs, prints and helpers of the system
    "MAHNDRUCK",
};
}  // namespace

std::span<const std::string_view> pendingRoutineNames() { return kPending; }

}  // namespace qvrx
