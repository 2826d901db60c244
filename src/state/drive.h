// Whether a drive can be used at this moment (a USB stick, a mapped network drive).
#pragma once

#include <string_view>

namespace qvrx {

// 0 when `cDrive` (a drive letter, optionally followed by more text) can be made the current
// drive and its current directory read; -1 when that fails because the drive is not ready
// (operating-system code 21); -2 for any other failure. The current drive, the default
// directory and the installed error block are the same afterwards as before.
int ISDRIVEREADY(std::string_view cDrive);

// Registers ISDRIVEREADY in the routine registry.
void registerDriveRoutines();

}  // namespace qvrx
