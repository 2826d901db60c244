// The printer kind `cDrucker` ("HP", "EPSON", ...) as the prints test it. The prints do not agree
// on the test, and each keeps its own: every test is a named variant of the one routine, so the
// differences stay side by side here instead of being spread over the prints.
#pragma once

#include <string_view>

namespace qvrx {

enum class PrinterKindTest {
    // The Epson control strings of the printer-command record are taken when the kind, in
    // capitals, begins with "E" (the envelope print and the invoice print); any other kind takes
    // the HP strings.
    EpsonSetByInitialE,
    // The Epson control strings are taken when the kind, in capitals, begins with "EP" (the
    // insurance letter); "E" alone or "ESC" take the HP strings.
    EpsonSetByInitialEP,
    // The PCL orientation commands (ESC "&l1O" landscape, ESC "&l0O" portrait) go to the port only
    // for a kind of exactly "HP" (envelopes); "HP4" or "hp" get none.
    PclOrientationExactlyHp,
    // The HP control strings are taken when the kind, in capitals, begins with "HP" (the sheet
    // prints); any other kind takes the Epson strings.
    HpByInitialHp,
    // The grid offsets of the order control sheet come from the Epson set when the kind begins
    // with "EP" as written ("ep" or "E" take the HP set, as an empty kind does).
    EpsonOffsetsByPrefixEp,
};

// True when the printer kind passes the test.
bool printerKind(PrinterKindTest test, std::string_view cDrucker);

}  // namespace qvrx
