#include "exchange/namemarks.h"

#include <memory>
#include <utility>
#include <vector>

#include "data/schema.h"
#include "data/stepwait.h"
#include "exchange/conflictlog.h"
#include "exchange/deletions.h"
#include "exchange/merge_detail.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx::exchange {

namespace {

int markedNames(const FieldValues& values) {
    int marked = 0;
    for (const std::string_view name : kMarkedNames) marked += markedName(values(name)) ? 1 : 0;
    return marked;
}

// The record's values by field name, as a table holds them now.
FieldValues recordValues(const table::Table& t, const Value& record) {
    return [&t, record](std::string_view name) {
        const int pos = t.fieldPos(name);
        return pos > 0 && record.isArray() && std::size_t(pos) <= record.arrayLen() ? record.at(std::size_t(pos)) : Value();
    };
}

// Takes the mark off every name of record `rec` of `t`; true when one was written.
bool unmarkNames(table::Table& t, std::uint32_t rec) {
    t.goTo(rec);
    bool wrote = false;
    for (const std::string_view name : kMarkedNames) {
        const int pos = t.fieldPos(name);
        if (pos <= 0 || !markedName(t.get(pos))) continue;
        t.put(pos, unmarkedName(t.get(pos)));
        wrote = true;
    }
    if (wrote) t.commit();
    return wrote;
}

// Puts the mark on every name of record `rec` of `t`; true when one was written.
bool markNames(table::Table& t, std::uint32_t rec) {
    t.goTo(rec);
    bool wrote = false;
    for (const std::string_view name : kMarkedNames) {
        const int pos = t.fieldPos(name);
        if (pos <= 0 || markedName(t.get(pos))) continue;
        t.put(pos, markedNameOf(t.get(pos)));
        wrote = true;
    }
    if (wrote) t.commit();
    return wrote;
}

// True when the number of a record of `t` (values `now`) was renumbered away here: this office's
// store holds the renumbering of its key, a deletion that never gives way.
bool renumberedAway(const table::Table& t, const FieldValues& now) {
    const std::string tab = lower(t.path().stem().string());
    if (settings().nTracking.getOr(0) != 1 || !caseTable(tab)) return false;
    // Asked inside the save's step: a store held elsewhere is waited for without a box.
    std::unique_ptr<StampStore> store = StampStore::open(dataDirectory(), stampStoreWaitInStep("davon wurde nichts gespeichert"));
    if (!store) return false;
    const bool away = !store->current(tab, recordKeyText(tab, now), std::string(kRenumberedField)).empty();
    store->discard();
    return away;
}

void writeLogLine(const std::string& table, const std::string& key, const Stamp& kept, const Stamp& lost,
                  const std::string& lostValue) {
    merging::ConflictLog log;
    log.path = dataDirectory() + std::string(kConflictLogName);
    merging::logConflict(log, table, key, std::string(kMarksLogField), kept, Value(std::string(kMarksCaseStands)), lost,
                         Value(lostValue));
    merging::writeConflictLog(log);
}

// The moment of a repair made while tracking is off (no save, so no stamp of a save).
Stamp repairedNow() {
    Stamp s;
    s.date = dtos(clock::today());
    s.time = os::timeText(clock::hundredthsOfDay());
    s.system = int(val(settings().cSystem.getOr(std::string())).value);
    return s;
}

}  // namespace

bool bothNamesMarked(const FieldValues& values) { return markedNames(values) == 2; }

bool oneNameMarked(const FieldValues& values) { return markedNames(values) == 1; }

bool takesDeletionBack(const std::string& table, const FieldValues& before, const FieldValues& after) {
    return caseTable(table) && bothNamesMarked(before) && oneNameMarked(after);
}

namespace {

// The record a deletion writer has just marked (markForDeletion), until its save is recorded;
// each note counted, so that clearing one never clears a later one.
struct Underway {
    const table::Table* table = nullptr;
    std::uint32_t rec = 0;
    std::uint64_t count = 0;
};
Underway& deletionUnderway() {
    static Underway underway;
    return underway;
}

}  // namespace

void noteDeletionUnderway(const table::Table& t) {
    static std::uint64_t notes = 0;
    const std::uint64_t count = ++notes;
    deletionUnderway() = Underway{&t, t.recNo(), count};
    // The note is the deletion's step's: a step taken back (the change log held past the bound)
    // deleted nothing, and the next save of that record is no deletion.
    data::clearWhenTakenBack([count] {
        if (deletionUnderway().count == count) deletionUnderway() = Underway{};
    });
}

bool settleMarksAfterSave(int area, std::uint32_t rec, Value& before) {
    const Underway underway = std::exchange(deletionUnderway(), Underway{});
    if (area != 1) return false;  // cases and contracts
    table::Table* t = table::areas().table(area);
    if (!t || rec == 0 || rec > t->lastRec()) return false;
    const std::uint32_t at = t->recNo();
    t->goTo(rec);
    const Value stored = SATZGET(area, rec);
    // Work area 1 holds cases or pre-need contracts: both are marked alike.
    const FieldValues was = recordValues(*t, before), now = recordValues(*t, stored);
    const bool tracking = settings().nTracking.getOr(0) == 1;
    const bool deleting = underway.table == t && underway.rec == rec;
    bool wrote = false;
    if (deleting) {
        // A case held deleted deleted again (an edit of another office may have taken the first
        // deletion back there): recorded as a deletion of its own, later than every edit.
        if (tracking && bothNamesMarked(was) && bothNamesMarked(now)) {
            before = Value::array(*before.arr());  // the caller's snapshot stays as it was
            for (const std::string_view name : kMarkedNames)
                if (const int pos = t->fieldPos(name); pos > 0 && std::size_t(pos) <= before.arrayLen())
                    before.at(std::size_t(pos)) = unmarkedName(before.at(std::size_t(pos)));
        }
    } else if (bothNamesMarked(was) && renumberedAway(*t, now)) {
        // The old number of a renumbering never comes back: the save keeps both marks, and what it
        // typed is lost to the renumbering at every office that merges it.
        wrote = markNames(*t, rec);
    } else if (takesDeletionBack("best", was, now)) {
        wrote = unmarkNames(*t, rec);
    } else if (tracking && bothNamesMarked(was) && bothNamesMarked(now) && differingFields(before, stored, t->fieldCount()) != 0) {
        // An edit of a case held deleted is later than its deletion: every other office takes the
        // deletion back for it, and so does this one.
        wrote = unmarkNames(*t, rec);
    }
    t->goTo(at);
    return wrote;
}

void logDeletionTakenBack(StampStore& store, const std::string& table, const std::string& key, const Stamp& edit) {
    writeLogLine(table, key, edit, store.current(table, key, std::string(kDeletionField)), "gelöscht");
}

void logLostToRenumbering(StampStore& store, const std::string& table, const std::string& key, const FieldValues& was,
                          const FieldValues& now, const Stamp& edit) {
    const merging::DeletionState s = merging::caseDeletionState(store, table, key);
    if (s.renumbered.empty()) return;
    // The renumbering's side as the merge logs it: its row's user field holds the new number, so
    // the user is named only where the deletion shares its stamp.
    Stamp kept = s.renumbered;
    kept.user = sameChange(kept, s.deleted) ? s.deleted.user : std::string();
    merging::ConflictLog log;
    log.path = dataDirectory() + std::string(kConflictLogName);
    for (const auto& f : data::tableStructure(table)) {
        const std::string name = upper(f.name);
        if (!merging::decidedField(name) || was(name).identical(now(name))) continue;
        const Value value = markField(table, name) ? unmarkedName(now(name)) : now(name);
        merging::logConflict(log, table, key, name, kept, Value(s.text()), edit, value);
    }
    merging::writeConflictLog(log);
}

int takeSingleMarksOff(const std::string& tracked) {
    table::WorkAreas& wa = table::areas();
    const int area = wa.selected();
    table::Table* t = wa.table(area);
    if (!t || !caseTable(tracked) || area == kTransferArea || area == kLogArea) return 0;
    std::vector<std::uint32_t> found;
    for (std::uint32_t rec = 1; rec <= t->lastRec(); ++rec) {
        t->goTo(rec);
        if (!t->deleted() && oneNameMarked(recordValues(*t, SATZGET(area, rec)))) found.push_back(rec);
    }
    if (found.empty()) return 0;
    // One save for all of them, each record its own triple; held elsewhere: the next run mends them.
    std::unique_ptr<TrackedSave> save;
    if (settings().nTracking.getOr(0) == 1) {
        save = std::make_unique<TrackedSave>(tracked, t->structure());
        const double order = SATZGET(area, found.front()).at(1).numOr(0);
        if (!save->hold(order, [] { return false; })) return 0;
        wa.select(area);
    }
    int mended = 0;
    for (const std::uint32_t rec : found) {
        const Value before = SATZGET(area, rec);
        const FieldValues was = recordValues(*t, before);
        std::string markedValue;
        for (const std::string_view name : kMarkedNames)
            if (markedName(was(name))) markedValue = rTrim(was(name).strOr());
        if (!unmarkNames(*t, rec)) continue;
        const Value after = SATZGET(area, rec);
        Stamp kept = repairedNow();
        if (save && save->change(before, after)) kept = save->stamp();
        wa.select(area);
        writeLogLine(tracked, recordKeyText(tracked, recordValues(*t, after)), kept, Stamp{},
                     std::string(kSingleMarkLost) + markedValue);
        ++mended;
    }
    if (save) save->finish();
    wa.select(area);
    return mended;
}

}  // namespace qvrx::exchange
