// The cost letter: which costs the funeral of the case in work area 1 gave rise to, the firm's
// invoice sections I and II and the outside costs it paid, each with its lines and sum, and the
// total, written as an HTML letter by the first-generation letter writer.
#pragma once

#include <string>

namespace qvrx {

// Writes the cost letter for the case of work area 1 and hands it to HTML_BRIEF; returns true.
bool KKBRIEF();

// The cost table of the case's order lines (work area 3, its order-line index controlling): the
// lines and sums of the three sections and the total, lines ended by CR LF. The selected work
// area stays as it was; the record pointer of area 3 moves.
std::string KKRECH();

}  // namespace qvrx
