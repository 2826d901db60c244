// The start modes: what the workstation prepares before it works, by the letter of the start
// dialog. "L" points the local settings at the local data directory; "O" does the same and, on a
// main computer (office path on drive T:), refreshes the settings table, the program file and
// the shared files from the head-office server; "N" refreshes them from the network data
// directory and works there; any other letter prepares nothing. Every mode ends by reloading the
// settings.
#pragma once

#include <string>
#include <string_view>

namespace qvrx {

void startModeHandling(std::string_view mode);

}  // namespace qvrx
