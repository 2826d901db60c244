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

#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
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


// A table's records as rows of the named fields it has ("D" or "-" for deleted or not, then each
// field's value), under `key`; `liveOnly` passes deleted records over. A record a take-up emptied
// and marked deleted is nobody's record and is left out. The stamp store is kept by key, so its
// rows are sorted (the order its records stand in says nothing: its counter record is appended by
// whichever save comes first). A table with stamps gets a row counting its stamped records.
inline void addRows(State& out, const std::filesystem::path& file, const std::string& key,
                    const std::vector<std::string>& names, bool liveOnly = false) {
    if (!std::filesystem::exists(file)) return;
    auto t = table::Table::open(file, table::OpenMode::Shared, true);
    std::vector<std::string>& rows = out[key];
    int stamped = 0;
    for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
        t->goTo(r);
        if (liveOnly && t->deleted()) continue;
        std::string row = t->deleted() ? "D" : "-";
        for (const auto& n : names)
            if (t->fieldPos(n) > 0) {
                const Value v = t->get(n);
                row += "|" + (v.isString() ? rTrim(v.str())
                              : v.isDate()  ? allTrim(dtos(v.date()))
                                            : allTrim(str(v.numOr(0), 10, 2)));
            }
        if (row.find_first_not_of("D|0.") == std::string::npos) continue;
        if (t->fieldPos("TTZEIT") > 0 && !allTrim(t->get("TTZEIT").strOr()).empty()) ++stamped;
        rows.push_back(row);
    }
    if (key == "stempel") std::sort(rows.begin(), rows.end());
    if (rows.empty()) out.erase(key);
    else if (t->fieldPos("TTZEIT") > 0) out[key + " gestempelt"] = {std::to_string(stamped)};
}

// The change logs of a data folder (its TTFL folder's tables), each under "TTFL/<name>".
inline void addChangeLogs(State& out, const std::filesystem::path& folder, const std::vector<std::string>& names) {
    if (!std::filesystem::exists(folder / "TTFL")) return;
    for (const auto& e : std::filesystem::directory_iterator(folder / "TTFL"))
        if (upper(e.path().extension().string()) == ".DBF")
            addRows(out, e.path(), "TTFL/" + e.path().filename().string(), names);
}

// A workstation's save of one record of the table in work area `area`, sought by `key`: locked,
// `eur` added to `field` (twice that to `twice`, the other currency), stored and recorded for the
// other offices in one step.
inline void trackedAdd(int area, const Value& key, const char* field, const char* twice, double eur) {
    table::areas().select(area);
    table::Table& t = *table::areas().table(area);
    if (!t.seek(key, false)) throw std::runtime_error("Satz nicht gefunden");
    const std::uint32_t rec = t.recNo();
    if (!t.addLock(rec)) throw std::runtime_error("Satz gesperrt");
    t.goTo(rec);
    auto step = exchange::beginRecordSave(area);
    const Value before = SATZGET(area, rec);
    t.put(field, Value(t.get(field).numOr(0) + eur));
    t.put(twice, Value(t.get(twice).numOr(0) + 2 * eur));
    t.commit();
    if (!TRCKNG(area, rec, before)) throw std::runtime_error("Speichern nicht aufgezeichnet");
    step->commit();
    t.unlock(rec);
}

// A routine's write step ended before sampled engine steps of its `total` while a second
// workstation lives beside it: a process of its own whose tables `openLiving` opens before the step
// begins, and which saves with `livingSaves` once the routine has ended (killed in a child of its
// own, or, with `failing`, broken off here by a write error at that step through `failAt`).
// Whatever stands, every index finds every record ("Index ..." rows empty). Either the routine
// stood, and the office is the one of `routineThenLiving`; or it ended never begun: `leftUnbegun`
// checks what the broken-off run left, the clerk runs the routine again (in a child), and the
// office must be the one of `livingThenRoutine`. The walk must meet both ends.
struct LivingWalk {
    std::string what;
    long total = 0;
    std::function<void()> routine;           // the routine as a child runs it
    std::function<void(long)> failAt;        // the routine here, failing at the given step
    std::function<void()> openLiving;        // the living workstation's tables
    std::function<void()> livingSaves;       // its saves after the routine ended
    std::function<State()> now;              // the office as it stands
    std::function<void()> putBack;           // the folder as before the routine
    State routineThenLiving, livingThenRoutine;
    std::function<void(const State&)> leftUnbegun;
    std::string doneAgain;                   // what the clerk did again, for a message
};

inline void walkBesideALivingWorkstation(const LivingWalk& w, bool failing) {
    namespace killrun = table::killrun;
    const std::string what = w.what + (failing ? ", Schreibfehler" : ", Abbruch");
    int stood = 0, again = 0;
    w.putBack();
    const auto names = killrun::stepNames(killrun::Steps::Engine, w.routine);
    ASSERT_EQ(long(names.size()), w.total);
    for (int n : killrun::stepsToTry(int(w.total) + 1, std::max(1, int(w.total) / 8), 4, what)) {
        SCOPED_TRACE(what + " vor Schritt " + std::to_string(n) + " von " + std::to_string(w.total) + " (" +
                     (std::size_t(n) <= names.size() ? names[std::size_t(n) - 1] : std::string("Ende")) + ", " +
                     (n >= 2 && std::size_t(n) <= names.size() + 1 ? names[std::size_t(n) - 2] : std::string("-")) +
                     " davor)");
        w.putBack();
        bool ended = false;  // the routine ended whole
        {
            killrun::Workstation living(w.openLiving, {w.livingSaves});
            ASSERT_TRUE(living.opened());
            if (!failing) {
                ended = !killrun::killedBefore(n, killrun::Steps::Engine, w.routine);
            } else {
                try {
                    w.failAt(n);
                    ended = true;
                } catch (const std::exception&) {
                }
                table::areas().closeAll();
            }
            EXPECT_TRUE(living.run(0));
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
        w.leftUnbegun(after);
        ASSERT_GT(killrun::stepsOf(killrun::Steps::Engine, w.routine), 0) << describe(after);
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

}  // namespace qvrx::testing::killstate
