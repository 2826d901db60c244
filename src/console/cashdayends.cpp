#include "console/cashdayends.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "console/cashbook.h"
#include "data/alonestep.h"
#include "data/committedread.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "exchange/trackedsave.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/expr/vars.h"
#include "platform/table/dbf.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"
#include "platform/table/workareas.h"
#include "startup/currency.h"

namespace qvrx {

namespace {

// The name a currency variable holds; `fallback` (the euro field) when it holds none.
std::string fieldOf(std::string_view variable, const char* fallback) {
    const std::optional<Value> v = vars::find(variable);
    return v && v->isString() && !v->str().empty() ? v->str() : std::string(fallback);
}
std::string receiptField() { return fieldOf("e_n", "einneu"); }
std::string paymentField() { return fieldOf("a_g", "ausgeu"); }
std::string dayEndField() { return fieldOf("b_g", "betrageu"); }

bool dmLeads() {
    const std::optional<Value> v = vars::find("xdmeu");
    return v && v->isString() && v->str() == "D";
}

Date dateIn(const table::Table& t) {
    const Value v = t.get("DATUM");
    return v.isDate() ? v.date() : Date{};
}

// Whether the number fits field `name` of t as the table stores it.
bool fitsField(const table::Table& t, const std::string& name, double v) {
    const int pos = t.fieldPos(name);
    if (pos <= 0) return true;
    const table::FieldDef& f = t.field(pos);
    std::string text;
    return table::dbf::formatNumber(v, f.len, f.dec, text);
}

// Whether both columns of a day-end can hold `balance`: the leading one as it is, the other as
// EURODRBU converts it.
bool dayEndFits(const table::Table& t, double balance) {
    const double f = vars::get("xfaktor").numOr(0);
    if (dmLeads()) return fitsField(t, "BETRAG", balance) && (f == 0 || fitsField(t, "BETRAGEU", roundHalfAway(balance / f, 2)));
    return fitsField(t, "BETRAGEU", balance) && fitsField(t, "BETRAG", roundHalfAway(balance * f, 2));
}

// Writes the balance into the locked current day-end record, or removes the record when a
// column cannot hold it. False when removed.
bool writeLockedDayEnd(table::Table& t, double balance) {
    if (!dayEndFits(t, balance)) {
        t.deleteRecord();
        t.commit();
        return false;
    }
    PrivateScope scope;
    scope.declare("sugr1", Value(balance));
    EURODRBU();
    t.commit();
    return true;
}

// The last live record of `dayEnds` whose key is at most the key of `day`; false when none.
bool seekLastDayEndThrough(table::Table& dayEnds, Date day) {
    dayEnds.seek(Value(cashDateKey(addDays(day, 1))), true);
    if (dayEnds.eof())
        dayEnds.goBottom();
    else
        dayEnds.skip(-1);
    while (!dayEnds.bof() && !dayEnds.eof() && dayEnds.deleted()) dayEnds.skip(-1);
    if (dayEnds.bof() || dayEnds.eof()) return false;
    const Date d = dateIn(dayEnds);
    return !d.empty() && !(day < d);
}

// Runs `work` on the day-end table opened in a free work area with its date index; the area is
// closed afterwards and the area selected before is selected again.
template <class Work>
void withDayEnds(const Work& work) {
    table::WorkAreas& areas = table::areas();
    const int before = areas.selected();
    const int area = areas.nextFree();
    if (area == 0) throwError(ErrorInfo{.description = "Kein freier Arbeitsbereich", .operation = "KASSENBUCH"});
    areas.select(area);
    struct Restore {
        table::WorkAreas& areas;
        int area, before;
        ~Restore() {
            areas.close(area);
            areas.select(before);
        }
    } restore{areas, area, before};
    DBAUFMACHEN("kbbetrag", std::string_view("xkbbetr"));
    // Inside a step of a routine that holds the cash book alone, the day-ends are part of it.
    data::watchInStep(areaTable(0, "KASSENBUCH"));
    work(areaTable(0, "KASSENBUCH"));
}

}  // namespace

CashEntryShare cashEntryShare(const table::Table& entries) {
    if (entries.eof()) return {};
    const Date day = dateIn(entries);
    if (day.empty()) return {};
    return {day, entries.get(receiptField()).numOr(0) - entries.get(paymentField()).numOr(0)};
}

namespace {
// The key of a day-end or an entry in the date index of its table.
data::CommittedWalk::Key dateKey() {
    return [](const table::Table& t) { return cashDateKey(dateIn(t)); };
}
// The last live day-end on or before `day`, `dayEnds` standing on it; false when none.
bool lastDayEndThrough(data::CommittedWalk& dayEnds, table::Table& t, Date day) {
    dayEnds.seekLast(cashDateKey(day));
    if (dayEnds.eof()) return false;
    const Date d = dateIn(t);
    return !d.empty() && !(day < d);
}
}  // namespace

std::optional<double> cashBalanceThrough(table::Table& dayEnds, table::Table& entries, Date day, data::CommittedRead* read) {
    if (day.empty()) return std::nullopt;
    data::CommittedWalk ends(read, dayEnds, dateKey());
    if (!lastDayEndThrough(ends, dayEnds, day)) return std::nullopt;
    const Date closed = dateIn(dayEnds);
    double balance = dayEnds.get(dayEndField()).numOr(0);
    const std::string receipt = receiptField(), payment = paymentField();
    data::CommittedWalk walk(read, entries, dateKey());
    for (walk.seek(cashDateKey(addDays(closed, 1))); !walk.eof(); walk.skip()) {
        const Date datum = dateIn(entries);
        if (day < datum) break;
        if (!(closed < datum)) continue;
        balance += entries.get(receipt).numOr(0) - entries.get(payment).numOr(0);
    }
    return balance;
}

std::optional<double> cashDayEndBetween(table::Table& dayEnds, Date after, Date before, data::CommittedRead* read) {
    if (before.empty()) return std::nullopt;
    data::CommittedWalk ends(read, dayEnds, dateKey());
    if (!lastDayEndThrough(ends, dayEnds, addDays(before, -1))) return std::nullopt;
    if (!(after < dateIn(dayEnds))) return std::nullopt;
    return dayEnds.get(dayEndField()).numOr(0);
}

struct CashDayEndsAhead::Walk {
    table::Table& dayEnds;
    data::CommittedWalk walk;
    const std::string field = dayEndField();
    bool placed = false;
    Date passedTo;  // the walk stands on the first day-end on or after this day
    Walk(table::Table& t, data::CommittedRead* read) : dayEnds(t), walk(read, t, dateKey()) {}
};

CashDayEndsAhead::CashDayEndsAhead(table::Table& dayEnds, data::CommittedRead* read)
    : walk_(std::make_unique<Walk>(dayEnds, read)) {}

CashDayEndsAhead::~CashDayEndsAhead() = default;

std::optional<double> CashDayEndsAhead::between(Date after, Date before) {
    if (before.empty()) return std::nullopt;
    Walk& w = *walk_;
    const Date from = addDays(after, 1);
    // Where the walk has passed day-ends a call for earlier days needs, it is placed again.
    if (!w.placed || from < w.passedTo) {
        w.walk.seek(cashDateKey(from));
        w.placed = true;
    }
    // The newest live day-end before `before`, when it lies after `after`: the last one met.
    std::optional<double> newest;
    for (; !w.walk.eof(); w.walk.skip()) {
        const Date d = dateIn(w.dayEnds);
        if (!d.empty() && !(d < before)) break;
        if (!d.empty() && after < d) newest = w.dayEnds.get(w.field).numOr(0);
    }
    w.passedTo = before;
    return newest;
}

std::optional<Date> newestCashDayEnd(table::Table& dayEnds) {
    dayEnds.goBottom();
    while (!dayEnds.bof() && !dayEnds.eof() && (dayEnds.deleted() || dateIn(dayEnds).empty())) dayEnds.skip(-1);
    if (dayEnds.bof() || dayEnds.eof()) return std::nullopt;
    return dateIn(dayEnds);
}

bool storeCashDayEnd(Date day, double balance) {
    table::Table& t = areaTable(0, "KASSENBUCH");
    bool found = t.seek(Value(cashDateKey(day)), false);
    while (found && t.deleted()) {
        t.skip();
        found = !t.eof() && dateIn(t) == day;
    }
    if (found) {
        SATZSPERREN();
    } else {
        // A figure no column can hold gets no record of its own.
        if (!dayEndFits(t, balance)) return false;
        SATZAPPEND();
        t.put("DATUM", Value(day));
    }
    const bool stored = writeLockedDayEnd(t, balance);
    SATZENTSPERREN();
    return stored;
}

std::optional<double> countedCashBalance(table::Table& dayEnds, table::Table& entries, Date day, data::CommittedRead* read) {
    const std::uint32_t entry = entries.recNo();
    std::optional<double> counted = cashBalanceThrough(dayEnds, entries, addDays(day, -1), read);
    if (counted) {
        const std::string receipt = receiptField(), payment = paymentField();
        data::CommittedWalk walk(read, entries, dateKey());
        for (walk.seek(cashDateKey(day)); !walk.eof() && dateIn(entries) == day; walk.skip())
            *counted += entries.get(receipt).numOr(0) - entries.get(payment).numOr(0);
        *counted = roundHalfAway(*counted, 2);
    }
    entries.goTo(entry);
    return counted;
}

namespace {

// The day's live day-end record in `t` (the day-end table), the pointer on it; false when none.
bool seekDayEnd(table::Table& t, Date day) {
    bool found = t.seek(Value(cashDateKey(day)), false);
    while (found && t.deleted()) {
        t.skip();
        found = !t.eof() && dateIn(t) == day;
    }
    return found;
}

// Record `rec` of `t` locked by this workstation (already, or now at the first try); false when
// another workstation holds it. Never waits. The pointer stands on the record, read again.
bool heldHere(table::Table& t, std::uint32_t rec, std::vector<std::uint32_t>& taken) {
    bool had = true;
    if (!t.isLocked(rec)) {
        had = t.addLock(rec);
        if (had) taken.push_back(rec);
    }
    t.goTo(rec);
    return had;
}

// A record of the count another workstation holds, as the count read it (deletion flag first).
struct HeldRecord {
    table::Table* table;
    std::uint32_t rec;
    std::string bytes;
};

// The bytes of the current record, deletion flag first.
std::string recordBytes(const table::Table& t) { return (t.deleted() ? "*" : " ") + std::string(t.fieldBytes()); }

// Whether the records of the count another workstation holds count as the tables will keep them.
// Held outside any step (a clerk sitting in an entry's mask) a record holds what was last saved,
// and the clerk's save moves every stored day-end after it itself, this day's under the lock the
// count's step keeps; held by a step under way it may still change or be taken back. So they are
// proven when, after the count, no step under way (its writer living or gone) has written the
// entries or the day-ends (its journal names a table before the table's first byte of the step),
// and each held record still reads as counted: then nothing counted came from a step not ended.
bool heldAsSaved(table::Table& dayEnds, table::Table& entries, const std::vector<HeldRecord>& held) {
    if (table::WriteStep::writtenUnderway(entries.path()) || table::WriteStep::writtenUnderway(dayEnds.path())) return false;
    for (const HeldRecord& h : held) {
        h.table->goTo(h.rec);
        if (recordBytes(*h.table) != h.bytes) return false;
    }
    return true;
}

// The balance at the end of `day` counted from the tables (as countedCashBalance) with every
// record it comes from under this workstation's lock: the newest day-end before the day and
// every entry after that day-end's day (to the end of the table: an entry whose date a step under
// way moved past the day is held by that step as well). None when no day-end lies before the
// day. A record another workstation holds is counted as the table holds it; `held` when one of
// them is not proven to hold what was saved (heldAsSaved: a step under way there whose figures
// may still change or be taken back), and `holder` then names where it is held ("" when not
// known). `moving` when the records kept moving under the count: no balance then. The locks taken
// are added to `taken`.
struct LockedCount {
    std::optional<double> balance;
    bool held = false;
    bool moving = false;
    std::string holder;
};
LockedCount lockedCount(table::Table& dayEnds, table::Table& entries, Date day, std::vector<std::uint32_t>& takenEnds,
                        std::vector<std::uint32_t>& takenEntries) {
    LockedCount out;
    std::vector<HeldRecord> held;
    // Locking a record takes up the step of a workstation gone that wrote the table first, which
    // may move records: the walk is made again until it needed no new lock, so that what it
    // counts was read under the locks alone.
    for (int round = 0;; ++round) {
        bool locked = false;
        // A record another workstation holds is counted as it stands, and named.
        const auto hold = [&](table::Table& t, std::uint32_t rec, std::vector<std::uint32_t>& taken) {
            const bool had = t.isLocked(rec);
            if (!heldHere(t, rec, taken)) {
                if (!out.held) out.holder = data::recordHolder(t, rec)();
                out.held = true;
                held.push_back({&t, rec, recordBytes(t)});
                return;
            }
            locked = locked || !had;
        };
        out = {};
        held.clear();
        Date closed;
        if (seekLastDayEndThrough(dayEnds, addDays(day, -1))) {
            hold(dayEnds, dayEnds.recNo(), takenEnds);
            if (dayEnds.deleted() || !(dateIn(dayEnds) < day)) {
                // Changed by the take-up or meanwhile: once more, a few times at most.
                if (round >= 3) return {.moving = true};
                continue;
            }
            closed = dateIn(dayEnds);
            out.balance = dayEnds.get(dayEndField()).numOr(0);
        }
        std::vector<std::uint32_t> after;
        if (!closed.empty()) {
            // Deleted entries too: a deletion in a step under way may still be taken back.
            struct ShowDeleted {
                const bool was = table::sets::deletedHidden();
                ShowDeleted() { table::sets::setDeletedHidden(false); }
                ~ShowDeleted() { table::sets::setDeletedHidden(was); }
            } show;
            for (entries.seek(Value(cashDateKey(addDays(closed, 1))), true); !entries.eof(); entries.skip())
                after.push_back(entries.recNo());
        }
        const std::string receipt = receiptField(), payment = paymentField();
        for (const std::uint32_t rec : after) {
            hold(entries, rec, takenEntries);
            const Date datum = dateIn(entries);
            if (out.balance && !entries.deleted() && closed < datum && !(day < datum))
                *out.balance += entries.get(receipt).numOr(0) - entries.get(payment).numOr(0);
        }
        if (out.balance) *out.balance = roundHalfAway(*out.balance, 2);
        if (!locked) {
            if (out.held && heldAsSaved(dayEnds, entries, held)) {
                out.held = false;
                out.holder.clear();
            }
            return out;
        }
        if (round >= 3) return {.moving = true};  // still moving: unsure
    }
}

}  // namespace

ListedDayEnd storeListedCashDayEnd(table::Table& entries, Date day, double listed, std::string* holder) {
    table::Table& t = areaTable(0, "KASSENBUCH");
    const std::uint32_t entry = entries.recNo();
    std::vector<std::uint32_t> takenEnds, takenEntries;
    ListedDayEnd result = ListedDayEnd::Changed;
    // The day's live record is locked before anything is counted, so that no writer moves it
    // between the count and the store; before the step, where the clerk may be asked while
    // another workstation holds it.
    std::uint32_t record = 0;
    if (seekDayEnd(t, day)) {
        SATZSPERREN();
        record = t.recNo();
        takenEnds.push_back(record);
    }
    try {
        // One short step, no question inside: a day without its record gets it appended with its
        // day written before anything is counted, so that an entry writer that moves the day-ends
        // after that finds it (and waits for this step); then the figures are counted with every
        // record they come from under this workstation's lock, kept until the step ends. A record
        // another workstation holds is counted as the table holds it. Held by a clerk merely in
        // its mask it holds what was saved: the day is stored, and the clerk's save moves this
        // day-end after this step as every other. Held by a step under way (an entry's), it makes
        // the day's figures unsure: nothing is stored for that day (its writer moves the stored
        // day-ends itself), and the day is called changed only when the count differs from the
        // listed balance. A record appended and then not stored is removed in the step.
        auto step = exchange::beginDataStep("Tagesabschluss " + dtoc(day) + " speichern", exchange::kNothingTracked);
        bool appended = false;
        if (record != 0) {
            // Read again under the lock: deleted or moved meanwhile, it is not the day's.
            t.goTo(record);
            if (t.deleted() || dateIn(t) != day) record = 0;
        } else {
            SATZAPPEND();
            record = t.recNo();
            takenEnds.push_back(record);
            appended = true;
            t.put("DATUM", Value(day));
            t.commit();
        }
        if (record != 0) {
            const LockedCount counted = lockedCount(t, entries, day, takenEnds, takenEntries);
            t.goTo(record);
            const bool same = !counted.moving && (!counted.balance || *counted.balance == roundHalfAway(listed, 2));
            if (same && !counted.held) {
                const double balance = counted.balance ? *counted.balance : listed;
                result = writeLockedDayEnd(t, balance) ? ListedDayEnd::Stored : ListedDayEnd::TooLarge;
            } else {
                // Figures as listed beside a record a step under way holds: nothing was booked,
                // but what is held there may still change; the day is not stored, and not called
                // changed.
                if (same) {
                    result = ListedDayEnd::Open;
                    if (holder) *holder = counted.holder;
                }
                if (appended) {
                    t.deleteRecord();
                    t.commit();
                }
            }
        }
        step->commit();
    } catch (const data::StepGaveUp&) {
        // Inside a step around the list's store the give-up is that step's (it unwinds to the
        // routine that began it).
        if (data::insideStep()) throw;
        // The append waited its bound: the step is taken back whole, nothing stored for the day.
        result = ListedDayEnd::Changed;
    }
    for (const std::uint32_t rec : takenEnds) t.unlock(rec);
    for (const std::uint32_t rec : takenEntries) entries.unlock(rec);
    entries.goTo(entry);
    return result;
}

void shiftCashDayEnds(Date from, double change) {
    if (from.empty() || change == 0) return;
    withDayEnds([&](table::Table& t) {
        // The day-ends are listed again after those listed were locked and moved, until a listing
        // brings no new one: a day-end the list's store appended meanwhile (counted there from a
        // day-end this writer had not moved yet, without this entry) is found here and waited for,
        // and moved as every other. One the store appends after the last listing is counted
        // there from a day-end this writer holds until its step ends, and so not stored
        // (storeListedCashDayEnd). Each record is moved once.
        std::set<std::uint32_t> moved;
        for (;;) {
            std::vector<std::uint32_t> later;
            for (t.seek(Value(cashDateKey(from)), true); !t.eof(); t.skip())
                if (!t.deleted() && !(dateIn(t) < from) && !moved.count(t.recNo())) later.push_back(t.recNo());
            if (later.empty()) break;
            for (const std::uint32_t rec : later) {
                moved.insert(rec);
                t.goTo(rec);
                SATZSPERREN();
                // Read under the lock: another workstation may have moved or removed it meanwhile.
                if (!t.deleted() && !(dateIn(t) < from))
                    writeLockedDayEnd(t, roundHalfAway(t.get(dayEndField()).numOr(0) + change, 2));
                SATZENTSPERREN();
            }
        }
    });
}

CashEntryChange::CashEntryChange(const table::Table& entries)
    : before_(entries.deleted() ? CashEntryShare{} : cashEntryShare(entries)) {}

void CashEntryChange::done(const table::Table& entries) const {
    const CashEntryShare after = entries.deleted() ? CashEntryShare{} : cashEntryShare(entries);
    if (before_.day == after.day) {
        shiftCashDayEnds(after.day, after.net - before_.net);
        return;
    }
    shiftCashDayEnds(before_.day, -before_.net);
    shiftCashDayEnds(after.day, after.net);
}

std::optional<Date> holdOldCashEntries(table::Table& entries, Date limit) {
    // The days before the limit that have dated entries, oldest first.
    std::vector<Date> days;
    const std::uint32_t own = entries.recNo();
    for (entries.goTop(); !entries.eof(); entries.skip()) {
        const Date d = dateIn(entries);
        if (d.empty() || entries.deleted()) continue;
        if (!(d < limit)) break;
        if (days.empty() || days.back() != d) days.push_back(d);
    }
    std::optional<Date> held;
    withDayEnds([&](table::Table& dayEnds) {
        // Each day gets its own day-end, so that a later print of a range among these days (an
        // entry typed for one of them after all) finds what the deleted entries brought.
        std::optional<Date> failed;
        for (const Date d : days) {
            if (cashDayEndBetween(dayEnds, addDays(d, -1), addDays(d, 1))) continue;
            const std::optional<double> balance = cashBalanceThrough(dayEnds, entries, d);
            if (!balance) continue;  // before every day-end: a later one holds it
            if (!storeCashDayEnd(d, *balance)) {
                failed = d;
                break;
            }
        }
        held = newestCashDayEnd(dayEnds);
        if (failed && held && !(*held < *failed)) held = addDays(*failed, -1);
    });
    entries.goTo(own);
    return held;
}

}  // namespace qvrx
