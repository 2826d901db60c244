// What the billing kill tests (table/killrun_testhelper.h) compare: a data folder's state as the
// user and the other offices see it, set down as named lists of rows by each test, described as
// text for a comparison that names every difference; the folder kept before a walk and put back
// before each kill; the write-step journals a walk may leave behind.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx::testing::killstate {

using State = std::map<std::string, std::vector<std::string>>;

inline std::string describe(const State& s) {
    std::string out;
    for (const auto& [k, rows] : s) {
        out += k + ":\n";
        for (const auto& r : rows) out += "  " + r + "\n";
    }
    return out;
}

// `folder` copied whole to `to` (replacing what was there).
inline void backup(const std::filesystem::path& folder, const std::filesystem::path& to) {
    std::filesystem::remove_all(to);
    std::filesystem::copy(folder, to, std::filesystem::copy_options::recursive);
}

// `folder` as `from` kept it, every work area closed first.
inline void restore(const std::filesystem::path& folder, const std::filesystem::path& from) {
    table::areas().closeAll();
    std::filesystem::remove_all(folder);
    std::filesystem::copy(from, folder, std::filesystem::copy_options::recursive);
}

// The journals of steps under way in the data folder `folder` (none once every step is done or
// taken up).
inline std::vector<std::string> journalsLeft(const std::filesystem::path& folder) {
    std::vector<std::string> left;
    const auto journals = table::WriteStep::journalFolder(folder);
    if (std::filesystem::exists(journals))
        for (const auto& e : std::filesystem::directory_iterator(journals))
            if (e.path().extension() == ".jnl") left.push_back(e.path().filename().string());
    return left;
}

}  // namespace qvrx::testing::killstate
