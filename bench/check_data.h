// The generated installation that the check run is timed on: cases, their order lines (a few
// of them deleted) and their settlements, in the data directory of a fresh installation.
#pragma once

#include <filesystem>

namespace qvrx::bench {

// Installs on drive C under `dir` and fills best, auftr (ten lines a case) and vv with `cases` cases.
void buildCheckRunData(const std::filesystem::path& dir, int cases);

}  // namespace qvrx::bench
