// What a routine takes for a write step is the step's, and is given back when the step ends,
// committed or taken back, however the routine leaves: the one home of that rule.
//
// A routine opens a StepHold when it takes its first lock for its step — before the step begins,
// so that a lock box, a retry or a refusal stands while no step is open, or inside it — and takes
// every record lock, table held alone and occupancy marker for the step through it:
//   - A lock the hold takes is owned for the step (table::WriteStep::own): it counts as the step's,
//     and when the step is taken back (a give-up, an error inside it) the engine gives it back with
//     the step, before the routine tells its clerk anything.
//   - When the hold ends (the routine leaves its scope: after the step's commit, after a refusal
//     before any step began, on an early return or an error) it gives back whatever it still
//     holds: record locks unlocked, tables held alone closed, markers taken away. No routine gives
//     back by hand what its step holds.
//   - What the thread held before the hold (a window's own record lock, a mask's record) is left
//     as it was: the hold neither takes it again nor gives it back. A record another hold of the
//     routine took is held by both: given back when the last of them gives it back, and never
//     when one of them kept it. The same record of another work area of the table is this
//     thread's own (table/table.h): had at once, through the other area's lock.
//   - A hold acts on what the routine holds at that moment: a lock the table let go of since
//     (outside a step, or at the step's end) and took again is no longer the hold's.
//   - On the committed path a lock that lasts beyond the step (a record lock the Parts keep until
//     the next lock of the work area, a window's record it goes on showing) is kept: keep() hands
//     it over to the routine, which holds it as it held any lock before.
// Inside a step nothing is given back before the step ends: a lock given back there is kept by the
// step until its end (table/writestep.h), so a routine cannot free inside a step what its step
// still holds — what must be free for the clerk to correct (the stock receipt's article) is taken
// before the step, where the hold's giveBack() frees it at once.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qvrx::table {
class Table;
}

namespace qvrx::data {

class StepHold {
public:
    StepHold();
    ~StepHold();
    StepHold(const StepHold&) = delete;
    StepHold& operator=(const StepHold&) = delete;

    // Record `rec` of `t` taken for the step by `take` (the opener's lock with its box or its
    // bounded wait: SATZSP, SATZSPERREN, addLockOrGiveUp, an added lock; true when it had the
    // lock): true when `t` holds the record afterwards. A record `t` held before is left as it is
    // (`take` is not called). `take` may lock the record as the area's only lock: what that
    // releases was the area's before.
    bool lock(table::Table& t, std::uint32_t rec, const std::function<bool()>& take);
    // The same with one attempt of an added lock (the area's other locks kept).
    bool lock(table::Table& t, std::uint32_t rec);
    // The selected area's current record locked as SATZSPERREN locks it (the area's only lock; its
    // box and "Weitermachen?" before a step, its bounded wait inside one): true when it is held.
    bool lockCurrent();
    // A lock the routine holds already (its mask's own record, held while the clerk typed), taken
    // over for the step that is about to begin, where the routine ends with that step: from now on
    // the step's, given back with it however it ends. Nothing when `t` does not hold the record.
    void adopt(table::Table& t, std::uint32_t rec);
    // The table open in work area `area`, opened alone for the step: closed when the hold ends.
    void alone(int area);
    // An occupancy marker (or anything else set for the step that others see): `giveBack` takes it
    // away when the hold ends, unless kept (keepMarkers).
    void marker(std::function<void()> giveBack);

    // A lock the hold took lasts beyond the step: the routine holds it from now on as any lock.
    void keep(table::Table& t, std::uint32_t rec);
    // Every record lock the hold took lasts (the committed path of a routine whose locks the Parts
    // keep).
    void keepLocks();
    // The markers stay (the committed step made them the routine's).
    void keepMarkers();
    // True while the hold holds record `rec` of `t` for the step.
    bool holds(const table::Table& t, std::uint32_t rec) const;

    // Gives back now everything the hold took (a refusal before the step: the clerk corrects while
    // nothing is held). Inside a step the locks stay with the step until it ends.
    void giveBack();

private:
    struct Record {
        table::Table* table;
        std::uint32_t rec;
    };
    struct Alone {
        int area;
        table::Table* table;
    };
    std::vector<Record> records_;
    std::vector<Alone> alone_;
    std::vector<std::function<void()>> markers_;
};

}  // namespace qvrx::data
