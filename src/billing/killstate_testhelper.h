// What the billing kill tests (table/killrun_testhelper.h) compare and do beside the harness's
// state and walk (table/livingworkstation_testhelper.h): a table's records as rows of that state,
// the change logs, a workstation's tracked save of one record, and a walk of kills each of which
// must leave the routine never begun or whole.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/identity.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/livingworkstation_testhelper.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/settings.h"

namespace qvrx::testing::killstate {

// The state compared, the folder kept and put back, the journals left, and the walk beside a
// living workstation are the kill harness's (platform/table/livingworkstation_testhelper.h).
using table::killrun::backup;
using table::killrun::describe;
using table::killrun::End;
using table::killrun::journalsLeft;
using table::killrun::LivingWalk;
using table::killrun::livingWorkstation;
using table::killrun::restore;
using table::killrun::runOneAfterTheOther;
using table::killrun::State;
using table::killrun::walkBesideALivingWorkstation;

// The workstation the kill tests run at, for as long as it lives: a branch (system 3) recording
// its saves for the other offices, the user anna at the computer FILIALE-PC (the name a wait gives
// for a step of it); every work area closed and everything put back at its end.
class BranchWorkstation {
public:
    BranchWorkstation() {
        settings().cSystem.set("3");
        settings().nTracking.set(1);
        os::setUserName("anna");
        os::setComputerName("FILIALE-PC");
    }
    ~BranchWorkstation() {
        table::areas().closeAll();
        settings().cSystem.release();
        settings().nTracking.release();
        os::setUserName(std::nullopt);
        os::setComputerName(std::nullopt);
    }
    BranchWorkstation(const BranchWorkstation&) = delete;
    BranchWorkstation& operator=(const BranchWorkstation&) = delete;
};

// An insurance letter of the kill tests: its case, its number and what the insurance (AOK Bayern)
// paid on it already (twice that in the other currency).
struct Letter {
    int order;
    const char* bb;
    double paid;
};
// The letters written into the new letters table `vv`, which gets its index by case and letter
// number (`index`) and is closed.
inline void writeLetters(table::Table& vv, const std::filesystem::path& index, const std::vector<Letter>& letters) {
    for (const Letter& l : letters) {
        vv.appendBlank();
        vv.put("AUFTRNR", Value(l.order));
        vv.put("BB", Value(l.bb));
        vv.put("VERSKZ", Value("AOK"));
        vv.put("ABRNAME", Value("AOK Bayern"));
        vv.put("BEZ_BETREU", Value(l.paid));
        vv.put("BEZ_BETRAG", Value(l.paid * 2));
    }
    vv.createIndex(index, table::Expr("str(auftrnr,6,0) + StrZero(Val(bb),2,0)"));
    vv.close();
}

// A walk beside a living workstation over the data folder `folder`, kept now in `kept` and put
// back from there before each end; the clerk at the living workstation answers the notice that
// another's interrupted step was taken back; `now` reads the office as the test compares it.
inline LivingWalk livingWalkIn(const std::filesystem::path& folder, const std::filesystem::path& kept,
                               std::function<State()> now) {
    backup(folder, kept);
    LivingWalk w;
    w.living = [] { exchange::exchangeUi().notice = [](const std::string&) {}; };
    w.now = std::move(now);
    w.putBack = [folder, kept] { restore(folder, kept); };
    return w;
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

}  // namespace qvrx::testing::killstate
