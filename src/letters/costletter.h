// The cost letter: which costs the funeral of the case in work area 1 gave rise to, the firm's
// invoice sections I and II and the outside costs it paid, each with its lines and sum, and the
// total, written as an HTML letter by the first-generation letter writer.
#pragma once

#include <string>

namespace qvrx {

// Writes the cost letter for the case of work area 1 and hands it to HTML_BRIEF; returns true.
// Where the order's lines could not be read as committed (a colleague's save under way past the
// bound) no letter is written: the clerk is told why and to write it later, and the answer is
// false.
bool KKBRIEF();

// The cost table of the case's order lines (work area 3, read as committed in one state): the
// lines and sums of the three sections and the total, lines ended by CR LF; where the lines could
// not be read so, lines saying so ("Nicht gelesen: der Auftrag wird gerade gespeichert …") and no
// figure. The selected work area stays as it was; the record pointer of area 3 shows what its
// file holds.
std::string KKRECH();

}  // namespace qvrx
