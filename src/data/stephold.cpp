// What a routine takes for a write step, given back however the step ends (see stephold.h).
#include "data/stephold.h"

#include <algorithm>
#include <exception>

#include "data/opener.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx::data {

StepHold::StepHold() = default;

StepHold::~StepHold() {
    try {
        giveBack();
    } catch (...) {
        // What could not be given back goes with the table's close or the program's end.
    }
}

bool StepHold::lock(table::Table& t, std::uint32_t rec, const std::function<bool()>& take) {
    if (rec == 0) return false;
    if (t.isLocked(rec)) {
        // Taken by another hold of the routine: held by both, so that neither gives it back while
        // the other still needs it (nor keeps nothing after the other gave it back). Held from
        // before every hold: left as it is.
        if (!holds(t, rec) && table::WriteStep::owned(t, rec)) {
            records_.push_back({&t, rec});
            table::WriteStep::share(t, rec);
        }
        return true;
    }
    if (!take() || !t.isLocked(rec)) return false;
    records_.push_back({&t, rec});
    table::WriteStep::own(t, rec);
    return true;
}

bool StepHold::lock(table::Table& t, std::uint32_t rec) {
    return lock(t, rec, [&t, rec] { return t.addLock(rec); });
}

void StepHold::adopt(table::Table& t, std::uint32_t rec) {
    if (rec == 0 || !t.isLocked(rec) || holds(t, rec)) return;
    records_.push_back({&t, rec});
    table::WriteStep::own(t, rec);
}

bool StepHold::lockCurrent() {
    table::Table* t = table::areas().table();
    if (!t || t->eof()) return false;
    return lock(*t, t->recNo(), [] {
        SATZSPERREN();
        return true;
    });
}

void StepHold::alone(int area) {
    table::Table* t = table::areas().table(area);
    if (!t || !t->exclusive()) return;
    alone_.push_back({area, t});
    table::WriteStep::ownAlone(*t);
}

void StepHold::marker(std::function<void()> giveBack) {
    if (giveBack) markers_.push_back(std::move(giveBack));
}

void StepHold::keep(table::Table& t, std::uint32_t rec) {
    const auto it = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.table == &t && r.rec == rec; });
    if (it == records_.end()) return;
    records_.erase(it);
    table::WriteStep::keepOwned(t, rec);
}

void StepHold::keepLocks() {
    for (const Record& r : records_) table::WriteStep::keepOwned(*r.table, r.rec);
    records_.clear();
}

void StepHold::keepMarkers() { markers_.clear(); }

bool StepHold::holds(const table::Table& t, std::uint32_t rec) const {
    return std::any_of(records_.begin(), records_.end(),
                       [&](const Record& r) { return r.table == &t && r.rec == rec; }) &&
           table::WriteStep::owned(t, rec) && t.isLocked(rec);
}

void StepHold::giveBack() {
    // Everything is given back even where one of them fails; the first error goes on afterwards.
    std::exception_ptr first;
    const auto each = [&first](const std::function<void()>& giveBackOne) {
        try {
            giveBackOne();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    };
    // Newest first. A lock a step's take-back gave back already (or its table's close, or its
    // table let go of it since) is left alone: the record may be another routine's by now; so is
    // one another hold still holds or one of its holds kept.
    std::vector<Record> records;
    records.swap(records_);
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (table::WriteStep::disown(*it->table, it->rec)) each([&] { it->table->unlock(it->rec); });
    std::vector<std::function<void()>> markers;
    markers.swap(markers_);
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) each(*it);
    std::vector<Alone> alone;
    alone.swap(alone_);
    for (auto it = alone.rbegin(); it != alone.rend(); ++it) {
        const bool owned = table::WriteStep::disown(*it->table, 0);
        if (owned && table::areas().table(it->area) == it->table) each([&] { table::areas().close(it->area); });
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace qvrx::data
