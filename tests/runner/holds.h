// Files a start's workstation holds alone while it runs (`hold` among a start's settings), as
// another workstation's own save holds the change log or the transfer table it writes: the file's
// open region taken alone, so that another workstation's step that needs the file waits for it
// inside the step and, past its bound, gives up. Taken before the program starts, held until the
// start's process ends.
#pragma once

#include <filesystem>
#include <string>

#include "runner/script.h"

namespace qvrx::scenario {

// Takes every file `settings` names to hold (program paths, resolved on the run's drives below
// `out`, their names in any case). "" when all are held, else why one is not.
std::string holdFiles(const Settings& settings, const std::filesystem::path& out);

}  // namespace qvrx::scenario
