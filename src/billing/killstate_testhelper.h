// What the billing kill tests (table/killrun_testhelper.h) compare: a data folder's state as the
// user and the other offices see it, set down as named lists of rows by each test, described as
// text for a comparison that names every difference; the folder kept before a walk and put back
// before each kill; the write-step journals a walk may leave behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/table/killrun_testhelper.h"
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

// A routine killed before sampled steps of its `total` (every `total / parts`-th, the ends and
// four at random): after each kill, `putBack` sets the folder up as before the routine, `run` is
// killed, and what `now` reads (the next opening takes the half step up) must be the state never
// begun or the whole one. Where it is never begun and `again` is given, `again` clears what the
// killed run left for the user and the office does it once more: that must end as a run never
// killed.
inline void expectEachKillNeverBegunOrWhole(const std::string& name, long total, int parts,
                                            const std::function<void()>& putBack, const std::function<void()>& run,
                                            const std::function<State()>& now, const State& before,
                                            const State& whole, const std::function<void()>& again = {}) {
    namespace killrun = table::killrun;
    for (int n : killrun::stepsToTry(int(total), std::max(1, int(total) / parts), 4, name)) {
        SCOPED_TRACE("Abbruch vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        putBack();
        ASSERT_TRUE(killrun::killedBefore(n, killrun::Steps::Both, run));
        const State after = now();
        table::WriteStep::takenBack();  // the notice this workstation would show once
        const bool never = describe(after) == describe(before), done = describe(after) == describe(whole);
        EXPECT_TRUE(never || done) << "vorher:\n" << describe(before) << "ganz:\n" << describe(whole)
                                   << "nach dem Abbruch:\n" << describe(after);
        if (!never || !again) continue;
        again();
        ASSERT_GT(killrun::stepsOf(killrun::Steps::Both, run), 0);
        EXPECT_EQ(describe(now()), describe(whole));
    }
}

}  // namespace qvrx::testing::killstate
