// The routines the program calls by name whose part of the program is not built yet. Calling one
// shows "Diese Funktion ist in dieser Version noch nicht verfügbar: " + name and returns NIL, so
// that every menu and start path can be walked. A name leaves this list when its routine is
// registered (a registration replaces the entry anyway); the list shrinks to nothing.
#include <array>
#include <span>
#include <string_view>

namespace qvrx {

namespace {
// Menu items, drivers, dialogs, prints and helpers of the system not built yet: none at present
// (a name added here raises the count).
constexpr std::array<std::string_view, 0> kPending{};
}  // namespace

std::span<const std::string_view> pendingRoutineNames() { return kPending; }

}  // namespace qvrx
