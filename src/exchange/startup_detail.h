// The parts of an office's exchange steps that a branch's start-up exchange (startup.cpp) and the
// head office's distribution (distribution.cpp) share. Only those two files include this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "exchange/sets.h"
#include "platform/table/undolog.h"

namespace qvrx::exchange::startupsteps {

// The record count of a table file (opened shared, read only); nothing where it does not open.
std::optional<std::uint32_t> countOf(const std::string& file);
// An own set made from the transfer tables of `folder` (its numbers file there too) and placed in
// `outbox` whose numbering, record of what was sent or emptying a process broken off left undone
// is finished: numbered, kept with everything sent, and the tables emptied where they hold no row
// it lacks. Never made again.
void finishPlacedSet(const std::string& folder, const std::string& outbox, SetNumbers& numbers);
// Another workstation holds the office's undo log past the wait's bound (its merge or take-up
// runs): nothing of this run is begun, and the user is told that the next run does it (`what`).
void tellLogHeld(const table::UndoLogHeld& held, const std::string& what);

}  // namespace qvrx::exchange::startupsteps
