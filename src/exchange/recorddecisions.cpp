// Cases, pre-need contracts, insurance letters and addresses: each field a triple changes is
// decided against the stamps this office holds (contract/decisions.md, "A change triple is decided
// field by field").
//
//   - A change this office has seen already (its stamp not later than the one held for its
//     office) changes nothing: a set merged twice, a move repeated after it was cut short.
//   - A sum field (the paid amounts) takes the difference the triple carries, added to the value
//     held: payments at several offices add up, each once.
//   - Any other field takes the change's value when its stamp is later than every stamp held for
//     the field; otherwise the value held stays.
//   - A record sent whole (a before state empty apart from its key) carries a weaker stamp: it
//     gives a field its value only where no change of that field is known, and only when it is
//     later than the record's last whole send here. It never adds to a sum.
// The value that lost goes to the conflict log where the two changes were made beside each
// other: the change that wins did not start from the value it replaces here (its before state
// differs from it), or the change that loses came from another office than the one held.
#include <cmath>
#include <optional>
#include <utility>

#include "exchange/deletions.h"
#include "exchange/merge_detail.h"
#include "exchange/snapshot.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/workareas.h"

namespace qvrx::exchange::merging {

bool decidedField(const std::string& name) {
    static const std::set<std::string> skipped = {"AUFTRNR", "VERSKZ", "BB", "RN", "KENNZ", "ZEILE",
                                                  "TTDATUM", "TTZEIT", "TTUSER", "TTFLAG"};
    return !skipped.count(name);
}

namespace {

// The paid amounts of a letter, in both currencies: payments travel as amounts added.
bool sumField(const std::string& table, const std::string& name) {
    return table == "vv" && (name == "BEZ_BETRAG" || name == "BEZ_BETREU");
}

// The paid date follows the later change; a date that lost to another payment's is no loss of
// data (both amounts stand), so it is not logged.
bool loggedField(const std::string& table, const std::string& name) {
    return !(table == "vv" && name == "BEZ_AM");
}

bool seenAlready(StampStore& store, const std::string& table, const std::string& key, const std::string& field,
                 const Triple& t) {
    const Stamp seen = store.seen(seenTable(table, t.returning), key, field, t.stamp.system);
    return !seen.empty() && t.stamp.moment() <= seen.moment();
}

// Notes a triple's stamp as seen (an own change taken back under the "+" rows too).
void noteSeen(StampStore& store, const std::string& table, const std::string& key, const std::string& field,
              const Triple& t) {
    store.note(table, key, field, t.stamp);
    if (t.returning) store.note(seenTable(table, true), key, field, t.stamp);
}

double cents(double x) { return std::round(x * 100.0) / 100.0; }

// A triple whose payment would take a paid amount below zero, or past its field, is refused whole
// (`held`: the record held here, NIL for a record this office does not hold yet).
std::optional<Refusal> refusedSums(const Target& target, const Triple& t, const Value& held, Decider& d) {
    const table::Table& tt = target.table();
    const std::string& tab = target.base();
    for (int i = 1; i <= tt.fieldCount(); ++i) {
        const std::string& name = target.fieldName(i);
        if (!sumField(tab, name)) continue;
        const Value& before = t.before.at(std::size_t(i));
        const Value& value = t.after.at(std::size_t(i));
        double result = value.numOr(0);
        if (held.isArray()) {
            if (before.identical(value) || seenAlready(*d.store, tab, target.keyOf(t.after), name, t)) continue;
            result = cents(held.at(std::size_t(i)).numOr(0) + value.numOr(0) - before.numOr(0));
        }
        const std::string sent = allTrim(str(value.numOr(0) - before.numOr(0), 16, 2));
        if (result < 0) return Refusal{name, "bezahlter Betrag würde negativ", sent};
        if (!fitsField(target, name, result)) return Refusal{name, "Betrag passt nicht ins Feld", sent};
    }
    return std::nullopt;
}

}  // namespace

// A case's name written and compared without its deletion mark: the deletion is decided apart.
Value plainValue(const Target& target, const std::string& name, const Value& v) {
    if (!target.cases()) return v;
    for (const std::string_view marked : kMarkedNames)
        if (name == marked) return unmarkedName(v);
    return v;
}

bool deletionTriple(const Target& target, const Triple& t) {
    return marksDeletion(target.base(), [&](std::string_view f) { return target.field(t.before, f); },
                         [&](std::string_view f) { return target.field(t.after, f); });
}

void noteRecordWrite(const Target& target, const Triple& t, LastWrites& last) {
    const std::string key = target.keyOf(t.after);
    if (key.empty() || target.emptyApartFromKey(t.before) || deletionTriple(target, t)) return;
    const table::Table& tt = target.table();
    for (int i = 1; i <= tt.fieldCount(); ++i) {
        const std::string& name = target.fieldName(i);
        if (!decidedField(name) || t.before.at(std::size_t(i)).identical(t.after.at(std::size_t(i)))) continue;
        std::string& at = last[{t.stamp.system, key, name}];
        at = std::max(at, t.stamp.moment());
    }
}

void applyRecordTriple(Target& target, const Triple& t, Decider& d) {
    if (target.cases()) {
        // Its letters and sections are decided with the case's deletion once every table is walked.
        if (target.base() == "best") d.deletedCases.insert(target.orderOf(t.after));
        if (takeDeletion(target, t, d)) return;
    }
    if (target.base() == "vv" && deletionTriple(target, t)) return takeLetterMark(target, t, d);
    applyRecordFields(target, t, d);
}

void applyRecordFields(Target& target, const Triple& t, Decider& d) {
    const std::string key = target.keyOf(t.after);
    if (key.empty()) return;
    StampStore& store = *d.store;
    const std::string& tab = target.base();
    const table::Table& tt = target.table();
    const bool whole = target.emptyApartFromKey(t.before);
    const std::optional<DeletionState> was =
        target.cases() ? std::optional(deletionState(target, store, key)) : std::nullopt;
    auto rec = target.find(key);
    // A case or letter deleted here and not packed away yet: the change is decided on it.
    bool gone = false;
    if (!rec && (target.cases() || tab == "vv")) gone = bool(rec = target.findDeleted(key));

    if (!rec) {
        // A paid amount below zero is refused; a letter whose case this office does not hold is
        // added and listed.
        if (auto r = refusedSums(target, t, Value(), d)) return refuse(d, target, t, *r);
        if (tab == "vv" && d.cases && !d.cases->count(target.orderText(t.after))) logLetterWithoutCase(d, target, t);
        // Key missing: the after state is appended; a whole send or the change's fields are
        // stamped.
        if (whole) {
            if (seenAlready(store, tab, key, std::string(kWholeRecord), t)) return;
            noteSeen(store, tab, key, std::string(kWholeRecord), t);
        } else {
            for (int i = 1; i <= tt.fieldCount(); ++i) {
                const std::string& name = target.fieldName(i);
                if (decidedField(name) && !sameValue(t.before.at(std::size_t(i)), t.after.at(std::size_t(i))))
                    noteSeen(store, tab, key, name, t);
            }
        }
        // A case whose deletion stands against this change does not come back with it.
        if (was && deletionState(target, store, key).inForce) {
            settleAfterEdit(target, t, key, *was, std::nullopt, d);
            return;
        }
        target.append(t.after);
        if (was) settleAfterEdit(target, t, key, *was, target.find(key), d);
        return;
    }

    // A record read afresh: no other holder shares its array, so its names are unmarked in place.
    Value current = SATZGET(kBaseArea, *rec);
    if (target.cases()) {
        for (const std::string_view name : kMarkedNames)
            if (const int pos = tt.fieldPos(name); pos > 0)
                current.at(std::size_t(pos)) = unmarkedName(current.at(std::size_t(pos)));
    } else if (const int pos = tt.fieldPos(kLetterMark); tab == "vv" && pos > 0 && markedName(current.at(std::size_t(pos)))) {
        // A letter's code is decided underneath its mark.
        if (auto under = underMark(store, key)) {
            current = Value::array(ArrayData(*current.arr()));
            current.at(std::size_t(pos)) = *under;
        }
    }
    ArrayData changed(std::size_t(tt.fieldCount()));
    if (whole) {
        const std::string wholeField(kWholeRecord);
        if (seenAlready(store, tab, key, wholeField, t)) return;
        const Stamp last = store.current(tab, key, wholeField);
        noteSeen(store, tab, key, wholeField, t);
        if (!last.empty() && !later(t.stamp, last)) return;
        for (int i = 1; i <= tt.fieldCount(); ++i) {
            const std::string& name = target.fieldName(i);
            if (!decidedField(name) || sumField(tab, name)) continue;
            if (!store.current(tab, key, name).empty()) continue;  // a change of it is known
            changed[std::size_t(i - 1)] = t.after.at(std::size_t(i));
        }
        target.write(*rec, Value::array(std::move(changed)));
        if (was) settleAfterEdit(target, t, key, *was, rec, d);
        else if (tab == "vv" && !store.current(tab, key, std::string(kDeletionField)).empty()) settleLetter(target, key, d);
        return;
    }

    if (auto r = refusedSums(target, t, current, d)) return refuse(d, target, t, *r, current.at(std::size_t(
                                                                     target.table().fieldPos(r->field))));
    for (int i = 1; i <= tt.fieldCount(); ++i) {
        const std::string& name = target.fieldName(i);
        if (!decidedField(name)) continue;
        if (t.before.at(std::size_t(i)).identical(t.after.at(std::size_t(i)))) continue;  // not changed by it
        const Value before = plainValue(target, name, t.before.at(std::size_t(i)));
        const Value value = plainValue(target, name, t.after.at(std::size_t(i)));
        if (seenAlready(store, tab, key, name, t)) continue;
        const Value& held = current.at(std::size_t(i));
        if (sumField(tab, name)) {
            changed[std::size_t(i - 1)] = Value(cents(held.numOr(0) + value.numOr(0) - before.numOr(0)));
            noteSeen(store, tab, key, name, t);
            continue;
        }
        const Stamp cur = store.current(tab, key, name);
        const bool logged = d.log && loggedField(tab, name) && !cur.empty() && cur.system != t.stamp.system;
        const bool again = d.changedAgain(key, name, t.stamp);
        // A value lost earlier in the walk to this writer's change, waiting for its last change.
        const auto waiting = std::make_tuple(t.stamp.system, key, name);
        std::optional<Decider::Loss> waited;
        if (auto it = d.pending.find(waiting); it != d.pending.end()) {
            waited = it->second;
            d.pending.erase(it);
        }
        auto logLoss = [&](const Stamp& keptBy, const Value& kept, const Decider::Loss& l) {
            if (d.log && !sameValue(l.value, kept)) logConflict(*d.log, tab, key, name, keptBy, kept, l.stamp, l.value);
        };
        if (cur.empty() || later(t.stamp, cur)) {
            // A value waiting for another writer's last change that this change started from was
            // seen by its writer: no loss.
            if (!cur.empty() && cur.system != t.stamp.system)
                if (auto it = d.pending.find(std::make_tuple(cur.system, key, name));
                    it != d.pending.end() && sameValue(it->second.value, before))
                    d.pending.erase(it);
            // The value held goes; a change made on top of it (its before state holds it) is no
            // conflict. Where its writer changed it again later in the walk, the loss waits for
            // that last change; a loss that waited is logged there too, also where another
            // office's change came between.
            std::optional<Decider::Loss> lost;
            if (logged && !sameValue(held, before)) lost = Decider::Loss{cur, held};
            else if (waited) lost = std::exchange(waited, std::nullopt);
            if (again) {
                if (lost) d.pending[waiting] = *lost;
                if (waited) logLoss(t.stamp, value, *waited);
            } else {
                if (lost) logLoss(t.stamp, value, *lost);
                if (waited && !(lost && sameValue(lost->value, waited->value))) logLoss(t.stamp, value, *waited);
            }
            changed[std::size_t(i - 1)] = value;
        } else {
            if (logged && !sameValue(held, value) && !again) logConflict(*d.log, tab, key, name, cur, held, t.stamp, value);
            // The writer's last change lost itself: the value held stands against the loss too.
            if (waited && again) d.pending[waiting] = *waited;
            else if (waited) logLoss(cur, held, *waited);
        }
        noteSeen(store, tab, key, name, t);
    }
    target.write(*rec, Value::array(std::move(changed)));
    if (was) settleAfterEdit(target, t, key, *was, rec, d);
    // A letter's mark kept apart stands or gives way as decided there; a letter deleted here
    // otherwise comes back only when its mark lost.
    else if (tab == "vv" && !store.current(tab, key, std::string(kDeletionField)).empty())
        settleLetterAfterEdit(target, t, key, d);
    else if (const int mark = tt.fieldPos("KENNZAB");
             gone && mark > 0 && !markedName(SATZGET(kBaseArea, *rec).at(std::size_t(mark))))
        target.recall(*rec);
}

}  // namespace qvrx::exchange::merging
