// The living workstation of the kill tests, in one place beside the kill harness
// (killrun_testhelper.h): a routine's write step ended (killed, or broken off by a write error)
// before sampled engine steps while a second workstation lives beside it, a killrun::Workstation
// whose tables are open before the step begins and which saves once the routine has ended; the
// runs one after the other, either way round, that every end of the walk is compared with; and
// what the walk compares: a data folder's state as the user and the other offices see it, set
// down by each test as named lists of rows and described as text for a comparison that names
// every difference, the folder kept before a walk and put back before each end, and the journals
// of the steps a walk may leave behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/table/killrun_testhelper.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx::table::killrun {

using State = std::map<std::string, std::vector<std::string>>;

// How a routine's step ends before its n-th engine step: killed, or broken off by a write error.
enum class End { Kill, Error };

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

// A routine's write step ended before sampled engine steps of its `total` while a second
// workstation lives beside it: a process of its own that sets itself up with `living` (the clerk's
// answers there, say) and opens its tables with `openLiving` before the step begins, and which
// saves with `livingSaves` once the routine has ended (killed in a child of its own, or, with
// End::Error, broken off here by a write error at that step). The routine is `run`, after the
// clerk's `prepare` (its tables opened, what is typed before it), whose steps are not counted.
// Whatever stands, every index finds every record ("Index ..." rows empty). Either the routine
// stood, and the office is the one of `routineThenLiving`; or it ended never begun: `leftUnbegun`
// (when given) checks what the broken-off run left, the clerk runs the routine again (in a
// child), and the office must be the one of `livingThenRoutine`. The walk must meet both ends.
struct LivingWalk {
    std::string what;
    long total = 0;
    std::function<void()> prepare;           // before the routine: its steps not counted
    std::function<void()> run;               // the routine
    std::function<void()> living;            // the living workstation's own set-up (may be empty)
    std::function<void()> openLiving;        // the living workstation's tables
    std::function<void()> livingSaves;       // its saves after the routine ended
    std::function<State()> now;              // the office as it stands
    std::function<void()> putBack;           // the folder as before the routine
    State routineThenLiving, livingThenRoutine;
    std::function<void(const State&)> leftUnbegun;
    std::string doneAgain;                   // what the clerk did again, for a message

    // The routine as a child runs it: `prepare` and the closing of its tables left out of its steps.
    void routine() const {
        uncounted(prepare);
        run();
        uncounted([] { table::areas().closeAll(); });
    }
    // The routine here, failing at its n-th step (the exception goes on to the caller).
    void failAt(long n) const {
        prepare();
        failingAt(n, Steps::Engine, run);
    }
};

// The runs one after the other, either way round, from the folder as it stands before the
// routine: the routine (in a child, its steps counted into `total`) and then the living
// workstation's saves here on the tables `openLiving` opens (`routineThenLiving`); the folder put
// back, those saves and then the routine (`livingThenRoutine`). The folder is left as the second
// run leaves it.
inline void runOneAfterTheOther(LivingWalk& w) {
    w.total = stepsOf(Steps::Engine, [&w] { w.routine(); });
    ASSERT_GT(w.total, 5);
    w.openLiving();
    w.livingSaves();
    w.routineThenLiving = w.now();
    w.putBack();
    w.openLiving();
    w.livingSaves();
    table::areas().closeAll();
    ASSERT_GT(stepsOf(Steps::Engine, [&w] { w.routine(); }), 0);
    w.livingThenRoutine = w.now();
}

// The living workstation of a walk, made while this process holds no table open: its own set-up,
// its tables opened, and its saves as its action 0.
inline std::unique_ptr<Workstation> livingWorkstation(const LivingWalk& w) {
    return std::make_unique<Workstation>(
        [&w] {
            if (w.living) w.living();
            w.openLiving();
        },
        std::vector<std::function<void()>>{w.livingSaves});
}

inline void walkBesideALivingWorkstation(const LivingWalk& w, End how) {
    const bool failing = how == End::Error;
    const std::string what = w.what + (failing ? ", Schreibfehler" : ", Abbruch");
    int stood = 0, again = 0;
    w.putBack();
    const auto names = stepNames(Steps::Engine, [&w] { w.routine(); });
    ASSERT_EQ(long(names.size()), w.total);
    for (int n : stepsToTry(int(w.total) + 1, std::max(1, int(w.total) / 8), 4, what)) {
        SCOPED_TRACE(what + " vor Schritt " + std::to_string(n) + " von " + std::to_string(w.total) + " (" +
                     (std::size_t(n) <= names.size() ? names[std::size_t(n) - 1] : std::string("Ende")) + ", " +
                     (n >= 2 && std::size_t(n) <= names.size() + 1 ? names[std::size_t(n) - 2] : std::string("-")) +
                     " davor)");
        w.putBack();
        bool ended = false;  // the routine ended whole
        {
            const auto living = livingWorkstation(w);
            ASSERT_TRUE(living->opened());
            if (!failing) {
                ended = !killedBefore(n, Steps::Engine, [&w] { w.routine(); });
            } else {
                try {
                    w.failAt(n);
                    ended = true;
                } catch (const std::exception&) {
                }
                table::areas().closeAll();
            }
            EXPECT_TRUE(living->run(0));
        }
        const State after = w.now();
        table::WriteStep::takenBack();  // the notice this workstation would show once
        for (const auto& [key, rows] : after) {
            if (key.starts_with("Index ")) {
                EXPECT_EQ(rows, std::vector<std::string>{""}) << key << "\n" << describe(after);
            }
        }
        const bool routineStands = describe(after) == describe(w.routineThenLiving);
        ++(routineStands ? stood : again);
        if (routineStands) continue;
        EXPECT_FALSE(ended) << "ganz gelaufen, doch nicht wie nacheinander:\n" << describe(after);
        if (w.leftUnbegun) w.leftUnbegun(after);
        ASSERT_GT(stepsOf(Steps::Engine, [&w] { w.routine(); }), 0) << describe(after);
        const State done = w.now();
        EXPECT_EQ(describe(done), describe(w.livingThenRoutine))
            << "nach dem Abbruch und den Speicherungen des anderen Arbeitsplatzes:\n"
            << describe(after) << w.doneAgain << ":\n"
            << describe(done);
    }
    // The first step and the one past the last are always tried: never begun, and whole.
    EXPECT_GT(stood, 0);
    EXPECT_GT(again, 0);
    w.putBack();
}

}  // namespace qvrx::table::killrun
