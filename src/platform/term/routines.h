// The console's functions for expressions given as text (macros, colour strings, callbacks
// called by name): INKEY, LASTKEY, NEXTKEY, ROW, COL, MAXROW, MAXCOL, SETPOS, SETCOLOR, DEVPOS,
// DEVOUT, QOUT, QQOUT, PROW, PCOL, SETPRC, ALERT, SETCURSOR, READINSERT, UPDATED, __KEYBOARD and
// __SETFUNCTION.
#pragma once

namespace qvrx::term {

// Registers them in the routine registry (once; later calls do nothing).
void registerConsoleRoutines();

}  // namespace qvrx::term
