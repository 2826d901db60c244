// The console routines of the line table (invoicelinetable.h) that the text-mode invoice and
// statement editors call; they work on t1..t27 and the editor's shared memory variables:
//
//   AUFBAU  redraws the table from row 3 with the running total `sumrech` at row 3, column 72,
//           the rule and the command line; sets `aufzei`, `zaufzei` and `az`. From 17 lines on
//           (or at once with `schneu` 1) the last 15 lines before `merkzei` are listed instead.
//   RECHAE  shows line `aezei` in the entry rows and hands `nrstamm`, `mbezeich`, `mbezeich2`
//           and `mpreis` to the editor's next entry
//   RECHE   opens an empty line after line `aezei` (`aezei` then names it, `merkzei` + 1); a
//           full table takes no insertion: a message, nothing moved, `aezei` 0
//   RECHL   deletes line `aezei`, moves the following lines up, `merkzei` - 1, redraws, `aezei` 0
//   RECHG   lists the articles of group `such` (area 6) in a box, then redraws
#pragma once

#include <string_view>

namespace qvrx {

void AUFBAU();
void RECHAE();
void RECHE();
void RECHL();
void RECHG();

inline constexpr std::string_view kCommandLine = "ä-ndern  l-öschen  e-infügen  g-ruppe  dru-cken  anz-eigen  ende";
inline constexpr std::string_view kTableFull = "Die Tabelle ist voll (27 Zeilen) - es kann keine Zeile eingefügt werden!";

void registerConsoleLineRoutines();

}  // namespace qvrx
