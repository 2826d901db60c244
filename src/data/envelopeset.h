// What the prints read before they print: the printer set of the printer kind from the
// printer-command record, and the envelope positions from the settings record.
#pragma once

#include <string>
#include <utility>

#include "output/printerkind.h"

namespace qvrx::data {

// Opens `drubef` shared in work area 20, takes from its first record the set of the printer kind
// `cDrucker` (Epson when it begins with "E" in capitals, otherwise HP): returns the normal-print
// string (`epnorm`/`hpnorm` without trailing blanks) and sets the program-wide grid variables
// `nPoffY`, `nPoffX`, `nPpZ` and `nPpS` from the four three-digit numbers of `epres5`/`hpres5`.
// Closes the area again; the selected area is left at 20.
std::string loadEnvelopePrinterSet();

// Only the grid variables, from `epres5` when the printer kind passes the test, else `hpres5`
// (the same opening and closing of work area 20, left selected).
void loadGridOffsets(PrinterKindTest test);

// Row (characters 1 to 2) and column (characters 4 to 5) of a position field of the settings
// record ("05 40": row 5, column 40; empty or malformed parts read as 0). Opens `mwstdat` shared
// in work area 9 and closes it again; the selected area is left at 9.
std::pair<int, int> envelopePosition(const char* field);

}  // namespace qvrx::data
