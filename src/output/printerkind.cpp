/*
 * Maps each test to one string comparison; nothing is trimmed, so a leading blank fails every
 * variant.
 */
#include "output/printerkind.h"

#include "platform/core/text.h"

namespace qvrx {

bool printerKind(PrinterKindTest test, std::string_view cDrucker) {
    switch (test) {
        case PrinterKindTest::EpsonSetByInitialE: return upper(left(cDrucker, 1)) == "E";
        case PrinterKindTest::EpsonSetByInitialEP: return upper(left(cDrucker, 2)) == "EP";
        case PrinterKindTest::PclOrientationExactlyHp: return cDrucker == "HP";
        case PrinterKindTest::HpByInitialHp: return upper(left(cDrucker, 2)) == "HP";
        // No upper() here: "ep" fails although it passes EpsonSetByInitialEP.
        case PrinterKindTest::EpsonOffsetsByPrefixEp: return cDrucker.starts_with("EP");
    }
    // Reached only by a value outside the enumerators.
    return false;
}

}  // namespace qvrx
