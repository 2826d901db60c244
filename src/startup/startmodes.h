// The start modes: what the workstation prepares before it works, by the letter of the start
// dialog. "L" points the local settings at the local data directory; "O" does the same and, on a
// main computer (office path on drive T:), refreshes the settings table, the program file and
// the shared files from the head-office server; "N" refreshes them from the network data
// directory and works there; any other letter prepares nothing. Every mode ends by reloading the
// settings.
//
// A refresh copies the server's settings table over the local one (the local one is kept as
// "C:\XOTR\mwstdat_orig.dbf") and writes the workstation's own values back into it. A newer
// program file "QVRX.NEU" on the server is fetched to "C:\XOTR\QVRX.NEU" only when it is a
// regular, non-empty file that begins like a program (ELF or PE); it is copied under a
// temporary name first and takes the final name only when the copy is complete. The running
// program is never replaced: the user is told to restart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvrx {

void startModeHandling(std::string_view mode);

// The fixed list of shared files that travel with a refresh.
const std::vector<std::string>& sharedFiles();

// Whether a fetched program file is acceptable: a regular non-empty file that begins like an
// executable (ELF or PE).
bool acceptableProgramFile(std::string_view name);

// The banner screen (nothing in the program calls it).
void EROFF();

}  // namespace qvrx
