// The deletion of a case or pre-need contract, decided as one change against every edit of the
// case, the same at every office (deletions.h says what a deletion is):
//
//   - The deletion's stamp is kept apart ("GELOESCHT"); the fields underneath, the names without
//     their marks included, go on being decided one by one like any field.
//   - The deletion stands while it is later than every edit of the case apart from its own save;
//     then both names carry the mark "#" (never one alone) and the check run removes the case.
//     An edit later than the deletion takes both marks away: the case stands, and a record this
//     office had deleted and not packed away yet is taken back.
//   - A renumbering's old number ("UMNUMMER") stands for good: the case lives on under the new
//     number, and an edit of the old number made beside it is lost.
//   - The letters' marks and the sections emptied by the same save (the case's deletion stamp)
//     follow the case: marked and empty while its deletion stands; otherwise each letter has its
//     code back (taken back where this office deleted it) and each section the lines it held.
//   - Logged: each edit a standing deletion keeps away, of the case or of a letter marked with it
//     (the field, "gelöscht" or "umnummeriert in ..." kept, the edit's value lost), and a deletion
//     that gave way ("Löschung", the case kept, "gelöscht" lost). Only edits of other offices
//     than the deleting one count.
//   - The check run removes a deleted record only once its deletion can no longer give way
//     (mayGiveWay).
#include "data/schema.h"
#include "exchange/deletions.h"
#include "exchange/merge_detail.h"
#include "exchange/sectionhistory.h"
#include "exchange/snapshot.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/workareas.h"

namespace qvrx::exchange::merging {

namespace {

// The field the conflict log names for a deletion that gave way, and the value kept then.
constexpr const char* kDeletionLogField = "Löschung";
constexpr const char* kCaseStands = "Fall bleibt";

bool markedField(const std::string& name) {
    for (const std::string_view marked : kMarkedNames)
        if (name == marked) return true;
    return false;
}

// The deletion's side of the log: the renumbering where there is one (its row's user field holds
// the new number, not a user: the user is the deletion's).
Stamp deciding(const DeletionState& s) {
    if (s.renumbered.empty()) return s.deleted;
    Stamp r = s.renumbered;
    r.user = sameChange(r, s.deleted) ? s.deleted.user : std::string();
    return r;
}

// Both names marked while the deletion stands, neither otherwise; a record deleted here is taken
// back when the case stands.
void writeMarks(Target& target, std::uint32_t rec, const DeletionState& s) {
    const table::Table& tt = target.table();
    const Value held = SATZGET(kBaseArea, rec);
    ArrayData changed(std::size_t(tt.fieldCount()));
    bool any = false;
    for (const std::string_view name : kMarkedNames) {
        const int pos = tt.fieldPos(name);
        if (pos <= 0) continue;
        const Value& v = held.at(std::size_t(pos));
        const Value want = s.inForce ? markedNameOf(v) : unmarkedName(v);
        if (sameValue(v, want)) continue;
        changed[std::size_t(pos - 1)] = want;
        any = true;
    }
    if (any) target.write(rec, Value::array(std::move(changed)));
    if (!s.inForce) target.recall(rec);
}

// A field's value as a deletion's log shows it: a case's name without its mark, a letter's code
// underneath its mark.
Value shownValue(Target& target, StampStore& store, const std::string& key, const std::string& name, const Value& v) {
    if (target.cases() && markedField(name)) return unmarkedName(v);
    if (target.base() == "vv" && name == kLetterMark && markedName(v))
        return underMark(store, key).value_or(Value(std::string()));
    return v;
}

// At the arrival of a deletion `t` that stands (the case's, or a letter's mark tied to it): every
// value held here (`held`) that the deleting office had not seen when it deleted (`t`'s before
// state) is logged as lost to it, `keptBy` and `kept` its side of the log.
void logUnseenValues(Target& target, const Triple& t, const std::string& key, const Value& held, const Stamp& keptBy,
                     const std::string& kept, Decider& d) {
    if (!d.log || !held.isArray()) return;
    StampStore& store = *d.store;
    const table::Table& tt = target.table();
    for (int i = 1; i <= tt.fieldCount(); ++i) {
        const std::string name = upper(tt.field(i).name);
        if (!decidedField(name)) continue;
        const Stamp cur = store.current(target.base(), key, name);
        if (cur.empty() || cur.system == t.stamp.system) continue;
        const Value value = shownValue(target, store, key, name, held.at(std::size_t(i)));
        if (sameValue(value, shownValue(target, store, key, name, t.before.at(std::size_t(i))))) continue;
        logConflict(*d.log, target.base(), key, name, keptBy, Value(kept), cur, value);
    }
}

// At the arrival of an edit `t` of another office than the deleting one that a standing deletion
// keeps away: every field the edit changed is logged as lost to it (a whole send decides nothing).
void logEditKeptAway(Target& target, const Triple& t, const std::string& key, const Stamp& keptBy,
                     const std::string& kept, Decider& d) {
    if (!d.log || target.emptyApartFromKey(t.before) || t.stamp.system == keptBy.system) return;
    const table::Table& tt = target.table();
    for (int i = 1; i <= tt.fieldCount(); ++i) {
        const std::string name = upper(tt.field(i).name);
        if (!decidedField(name) || t.before.at(std::size_t(i)).identical(t.after.at(std::size_t(i)))) continue;
        logConflict(*d.log, target.base(), key, name, keptBy, Value(kept), t.stamp,
                    shownValue(target, *d.store, key, name, t.after.at(std::size_t(i))));
    }
}

// The deletion `t` (its key's deletion already noted), with the values held before it.
void logDeletion(Target& target, const Triple& t, const std::string& key, const Value& held, const DeletionState& s,
                 Decider& d) {
    if (!d.log) return;
    if (!s.inForce) {
        logConflict(*d.log, target.base(), key, kDeletionLogField, s.lastEdit, Value(std::string(kCaseStands)), t.stamp,
                    Value(s.text()));
        return;
    }
    logUnseenValues(target, t, key, held, deciding(s), s.text(), d);
}

// Decides the deletion `t`; `newKey` names the new number of a renumbering.
void decideDeletion(Target& target, const Triple& t, Decider& d, const std::string& newKey) {
    const std::string key = target.keyOf(t.after);
    if (key.empty()) return;
    StampStore& store = *d.store;
    const std::string& tab = target.base();
    const std::string deletionField(kDeletionField), renumberedField(kRenumberedField);
    const Stamp seen = store.seen(seenTable(tab, t.returning), key, deletionField, t.stamp.system);
    if (!seen.empty() && t.stamp.moment() <= seen.moment()) return;  // decided already
    auto rec = target.find(key);
    if (!rec) rec = target.findDeleted(key);
    const Value held = rec ? SATZGET(kBaseArea, *rec) : Value();

    // The rest of the save that marked the case (fields the form stored with it) is an edit.
    Triple rest = t;
    rest.after = Value::array(ArrayData(*t.after.arr()));
    for (const std::string_view name : kMarkedNames)
        if (const int pos = target.table().fieldPos(name); pos > 0)
            rest.after.at(std::size_t(pos)) = t.before.at(std::size_t(pos));
    if (rec) applyRecordFields(target, rest, d);

    store.note(tab, key, deletionField, t.stamp);
    if (t.returning) store.note(seenTable(tab, true), key, deletionField, t.stamp);
    if (!newKey.empty()) {
        Stamp renumbered = t.stamp;
        renumbered.user = newKey;
        store.note(tab, key, renumberedField, renumbered);
    }
    const DeletionState s = deletionState(target, store, key);
    if (!rec) return;  // a case this office never held: nothing to remove, nothing lost
    writeMarks(target, *rec, s);
    logDeletion(target, t, key, held, s, d);
}

}  // namespace

std::string DeletionState::text() const {
    if (!renumbered.empty()) return "umnummeriert in " + renumbered.user;
    return "gelöscht";
}

DeletionState deletionState(Target& target, StampStore& store, const std::string& key) {
    return caseDeletionState(store, target.base(), key);
}

DeletionState caseDeletionState(StampStore& store, const std::string& tab, const std::string& key) {
    DeletionState s;
    s.deleted = store.current(tab, key, std::string(kDeletionField));
    s.renumbered = store.current(tab, key, std::string(kRenumberedField));
    if (s.deleted.empty() && s.renumbered.empty()) return s;
    auto edit = [&](const Stamp& c) {
        if (c.empty() || sameChange(c, s.deleted)) return;
        if (s.lastEdit.empty() || later(c, s.lastEdit)) s.lastEdit = c;
    };
    // The fields as the program knows them: the same at every office, whatever table is open.
    for (const auto& f : data::tableStructure(tab)) {
        const std::string name = upper(f.name);
        if (decidedField(name)) edit(store.current(tab, key, name));
    }
    edit(store.current(tab, key, std::string(kWholeRecord)));
    s.inForce = !s.renumbered.empty() || (!s.deleted.empty() && (s.lastEdit.empty() || later(s.deleted, s.lastEdit)));
    return s;
}

bool takeDeletion(Target& target, const Triple& t, Decider& d) {
    if (d.deletion) {
        // The case whole under another number, in the same save: the old number was renumbered.
        const Triple waiting = *d.deletion;
        d.deletion.reset();
        const std::string key = target.keyOf(t.after);
        const bool renumbering = target.emptyApartFromKey(t.before) && sameChange(t.stamp, waiting.stamp) &&
                                 !key.empty() && key != target.keyOf(waiting.after);
        decideDeletion(target, waiting, d, renumbering ? key : std::string());
    }
    const bool deletion = marksDeletion(target.base(), [&](std::string_view f) { return target.field(t.before, f); },
                                        [&](std::string_view f) { return target.field(t.after, f); });
    if (deletion) d.deletion = t;
    return deletion;
}

void finishDeletion(Target& target, Decider& d) {
    if (!d.deletion) return;
    const Triple waiting = *d.deletion;
    d.deletion.reset();
    decideDeletion(target, waiting, d, std::string());
}

void settleAfterEdit(Target& target, const Triple& t, const std::string& key, const DeletionState& was,
                     std::optional<std::uint32_t> rec, Decider& d) {
    if (was.deleted.empty() && was.renumbered.empty()) return;
    const DeletionState s = deletionState(target, *d.store, key);
    if (rec) writeMarks(target, *rec, s);
    if (!d.log) return;
    if (was.inForce && !s.inForce) {
        logConflict(*d.log, target.base(), key, kDeletionLogField, t.stamp, Value(std::string(kCaseStands)),
                    was.deleted, Value(was.text()));
        return;
    }
    // The edit's values a standing deletion keeps away.
    if (s.inForce) logEditKeptAway(target, t, key, deciding(s), s.text(), d);
}

// ---- What a case's deletion takes with it: its letters' marks and its emptied sections ----------

bool partOfCaseDeletion(StampStore& store, long order, const Stamp& s) {
    if (s.empty() || order <= 0) return false;
    return sameChange(store.seen("best", strZero(double(order), 7, 0), std::string(kDeletionField), s.system), s);
}

bool passedOver(StampStore& store, long order, const Stamp& save) {
    return partOfCaseDeletion(store, order, save) &&
           !caseDeletionState(store, "best", strZero(double(order), 7, 0)).inForce;
}

bool mayGiveWay(StampStore& store, const std::string& tab, const std::string& key) {
    if (key.empty()) return false;
    // Younger than the line merge's horizon: an edit made elsewhere before the deletion arrived
    // there is still merged, and may be later than the deletion.
    const auto young = [](const Stamp& s) {
        const Date d = dateFromDtos(s.date);
        return !d.empty() && dayDifference(today(), d) < SectionHistory::kHorizonDays;
    };
    if (tab == "vv") {
        const Stamp mark = store.current("vv", key, std::string(kDeletionField));
        if (mark.empty()) return false;
        const long order = long(val(key.substr(0, key.find('/'))).value);
        if (partOfCaseDeletion(store, order, mark)) return mayGiveWay(store, "best", strZero(double(order), 7, 0));
        return young(mark);
    }
    // A renumbering stands for good.
    const DeletionState s = caseDeletionState(store, tab, key);
    return !s.deleted.empty() && s.renumbered.empty() && young(s.deleted);
}

namespace {

// The mark of letter `key` where it is tied to its case's deletion and that deletion stands; the
// empty stamp otherwise.
Stamp standingCaseMark(StampStore& store, const std::string& key) {
    const Stamp mark = store.current("vv", key, std::string(kDeletionField));
    const long order = long(val(key.substr(0, key.find('/'))).value);
    if (!partOfCaseDeletion(store, order, mark) || !caseDeletionState(store, "best", strZero(double(order), 7, 0)).inForce)
        return Stamp();
    return mark;
}

}  // namespace

void settleLetterAfterEdit(Target& target, const Triple& t, const std::string& key, Decider& d) {
    // The edit's values that a standing deletion of the case keeps away (edits of the deleting
    // office itself are no loss, it deleted after them).
    if (const Stamp mark = standingCaseMark(*d.store, key); !mark.empty())
        logEditKeptAway(target, t, key, mark, DeletionState().text(), d);
    settleLetter(target, key, d);
}

void takeLetterMark(Target& target, const Triple& t, Decider& d) {
    const std::string key = target.keyOf(t.after);
    if (key.empty()) return;
    StampStore& store = *d.store;
    const std::string field(kDeletionField);
    const Stamp seen = store.seen(seenTable("vv", t.returning), key, field, t.stamp.system);
    auto rec = target.find(key);
    if (!rec) rec = target.findDeleted(key);
    const Value held = rec ? SATZGET(kBaseArea, *rec) : Value();
    const bool first = seen.empty() || t.stamp.moment() > seen.moment();
    if (first) {
        // The rest of the save (fields stored with the mark) is an edit; the code underneath
        // stays as it was.
        Triple rest = t;
        rest.after = Value::array(ArrayData(*t.after.arr()));
        if (const int pos = target.table().fieldPos(kLetterMark); pos > 0)
            rest.after.at(std::size_t(pos)) = t.before.at(std::size_t(pos));
        applyRecordFields(target, rest, d);
        store.note("vv", key, field, t.stamp);
        if (t.returning) store.note(seenTable("vv", true), key, field, t.stamp);
    }
    settleLetter(target, key, d);
    // Every value held here that the deleting office had not seen, where the case's deletion stands.
    if (const Stamp mark = standingCaseMark(store, key); first && !mark.empty() && sameChange(mark, t.stamp))
        logUnseenValues(target, t, key, held, mark, DeletionState().text(), d);
}

void settleLetter(Target& target, const std::string& key, Decider& d) {
    StampStore& store = *d.store;
    const Stamp mark = store.current("vv", key, std::string(kDeletionField));
    const int pos = target.table().fieldPos(kLetterMark);
    if (mark.empty() || pos <= 0) return;
    auto rec = target.find(key);
    if (!rec) rec = target.findDeleted(key);
    if (!rec) return;
    const long order = long(val(key.substr(0, key.find('/'))).value);
    // Tied to its case's deletion: the mark stands while that deletion stands; otherwise like a
    // change of the code, while no change of the code is later.
    bool stands = false;
    if (partOfCaseDeletion(store, order, mark)) {
        stands = caseDeletionState(store, "best", strZero(double(order), 7, 0)).inForce;
    } else {
        const Stamp code = store.current("vv", key, std::string(kLetterMark));
        stands = code.empty() || later(mark, code);
    }
    const Value held = SATZGET(kBaseArea, *rec).at(std::size_t(pos));
    ArrayData changed(std::size_t(target.table().fieldCount()));
    if (!markedName(held)) keepUnderMark(store, key, held);
    if (stands) {
        if (markedName(held)) return;
        changed[std::size_t(pos - 1)] = Value(std::string("#"));
        target.write(*rec, Value::array(std::move(changed)));
        return;
    }
    if (markedName(held)) {
        changed[std::size_t(pos - 1)] = underMark(store, key).value_or(Value(std::string()));
        target.write(*rec, Value::array(std::move(changed)));
    }
    target.recall(*rec);
}

}  // namespace qvrx::exchange::merging
