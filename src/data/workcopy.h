// Names of the editors' work copies: the prefix of the editor followed by the ten-second slot of
// the day, Int(Seconds() / 10), 0 to 8639, written without blanks ("se8" + n for the series
// dialog; the scratch invoice, the insurance-letter editor and the batch tables use the same
// scheme with their own prefixes).
//
// Two openings in one slot would compute the same name. claimWorkCopy() therefore creates the
// file exclusively: the name of the current slot when that file does not exist yet, otherwise the
// next free slot after it (counting round past 8639). The claimed file is an empty placeholder
// that the caller replaces by its table at once; its companion files (an index "se8X" + n, ...)
// use the same number.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qvrx {

struct WorkCopyName {
    int slot = 0;                 // the number behind the prefix
    std::string name;             // prefix + slot, without directory and extension
    std::filesystem::path file;   // the claimed file, resolved
};

inline constexpr int kWorkCopySlots = 8640;

// The ten-second slot of the day on the program clock.
int workCopySlot();

// Claims prefix + slot + ext in the directory `dir` (a program-style name such as cDatver).
// Raises a run-time error naming the directory when no slot is free or the directory cannot be
// written.
WorkCopyName claimWorkCopy(std::string_view prefix, std::string_view dir, std::string_view ext = ".dbf");

}  // namespace qvrx
