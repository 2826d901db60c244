// src/app/: the composition root at the top: the start sequence that src/main.cpp runs
// (startsequence.h) and the one registration of every module's routines (allroutines.h), where a
// new module adds its registration. Tests that need the routines of several folders registered
// together sit here too.
//
// The start sequence around MAIN: the table engine setup, the console window, MAIN at the
// program's recovery point, and the end of the program.
#pragma once

#include <memory>
#include <string>

#include "platform/term/consolewindow.h"

namespace qvrx {

// Table engine setup: German collation for comparisons and index keys, the date format. The
// program's only table kind is DBF data with NTX indexes, which the table layer always is; the
// delimited and fixed-width text kinds the original set up beside it were never used by the
// program and have no counterpart here.
void DBESYS();

// The console window: across the desktop, 25/28 of its height, centred vertically; the title is
// the program file's name and the firm. Made the application window.
std::unique_ptr<term::ConsoleWindow> APPSYS();
std::string consoleWindowTitle();

// Everything before the console window: input source, drive map, program configuration, the
// expression compiler and every routine, the unhandled-error handler.
void platformStart();

// Runs MAIN at the program's recovery point (a fresh installation is made first where none
// exists) and then ends the program through the program-end service.
[[noreturn]] void runProgram();

}  // namespace qvrx
