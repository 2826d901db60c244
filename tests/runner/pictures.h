// Printed documents of a recording written out as PDF files, for the picture of a failed run.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/print/recording.h"

namespace qvrx::scenario {

// Replays every document of the recording into "druck-<n>.pdf" in the folder (n: the
// document's number in the recording); a document that was never ended is closed. Returns the
// files written.
std::vector<std::filesystem::path> writePrintedDocuments(const print::Recording& recording,
                                                         const std::filesystem::path& folder);

}  // namespace qvrx::scenario
