// The closing of a text-mode program: every table closed, every memory variable released (the
// program-wide settings too; the menus declare them again), no entry field waiting, alternate
// output off and its file name cleared. The screen stays as it is.
#pragma once

namespace qvrx {

void closeTextModeProgram();

}  // namespace qvrx
