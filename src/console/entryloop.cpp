#include "console/entryloop.h"

#include <optional>
#include <string>
#include <vector>

#include "console/datedrivers.h"
#include "console/protocol.h"
#include "console/upkeep.h"
#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/maskend.h"

namespace qvrx {

namespace {

// What the clerk typed into a new record is written, the record still marked deleted, before
// anything is checked or stored: a store's step taken back leaves it as typed.
void writeTyped(int area, std::uint32_t rec) {
    table::areas().select(area);
    table::Table& t = areaTable(0, "runEntryMask");
    if (t.recNo() != rec) t.goTo(rec);
    if (!t.deleted()) t.deleteRecord();
    t.commit();
}

// The fields of the record the mask stands on, as its buffer holds them, and the same put back:
// every one, also where the buffer shows it already (a buffer the take-back left holding the
// step's own writes shows what the file no longer holds, and must be written whole).
std::vector<Value> fieldValues(table::Table& t) {
    std::vector<Value> values;
    values.reserve(std::size_t(t.fieldCount()));
    for (int i = 1; i <= t.fieldCount(); ++i) values.push_back(t.get(i));
    return values;
}

void putFieldValues(table::Table& t, const std::vector<Value>& values) {
    for (int i = 1; i <= t.fieldCount() && std::size_t(i) <= values.size(); ++i)
        t.put(i, values[std::size_t(i - 1)]);
}

}  // namespace

EntryEnd runEntryMask(const EntryMask& mask) {
    // Esc ends each group of fields and leads on to the closing question; the mask ends there:
    // with "a" (nothing stored) while a record is created, with "j" (stored) while one is changed.
    const bool creating = textEquals(maintenanceText("funk"), "1");
    std::optional<term::MaskWayOut> wayOut;
    wayOut.emplace(creating ? "Ende: Esc bis \"Alle Eingaben O.K.?\" und a"
                            : "Ende: Esc bis \"Alle Eingaben O.K.?\" und j");
    // The record the mask was opened on (the selected area's current record).
    const int area = table::areas().selected();
    table::Table& t = areaTable(0, "runEntryMask");
    const std::uint32_t rec = t.recNo();
    // The record as it is stored when the mask takes it (under its lock, read again by the caller):
    // a change the clerk drops with "a" after a give-up keeps it.
    const std::vector<Value> asStored = fieldValues(t);
    // A store gave up: a change may be dropped with "a" from then on.
    bool gaveUp = false;
    // The mask stands again at its closing question, with what was typed, after a give-up.
    bool atQuestion = false;
    for (;;) {
        // Back after a give-up the clerk answers the question they answered: no field is read and
        // no lookup runs on the way there, so that nothing a pass fills in replaces what was typed.
        if (!atQuestion && !mask.fields()) continue;
        atQuestion = false;
        const MaskAnswer answer = closeMask(mask.closeRow, gaveUp && !creating);
        if (answer == MaskAnswer::Abandon) {
            if (creating) {
                if (mask.abandoned) mask.abandoned();
            } else {
                // A change given up and then dropped: the record keeps what it holds as stored.
                table::areas().select(area);
                if (t.recNo() != rec) t.goTo(rec);
                putFieldValues(t, asStored);
            }
            // Nothing of the mask is stored: the record's lock protects nothing any more, and
            // another desk sees the record as nobody's (the cash book's next receipt number).
            table::areas().select(area);
            t.unlock(rec);
            return EntryEnd::Abandoned;
        }
        if (answer == MaskAnswer::No) continue;
        if (creating) writeTyped(area, rec);
        if (mask.check) {
            const EntryCheck checked = mask.check();
            if (checked == EntryCheck::Again) continue;
            if (checked == EntryCheck::Leave) return EntryEnd::Abandoned;
        }
        // What was typed is kept apart from the record before the store's step: a step taken back
        // leaves the record as it is stored (the step's own writes, the buffer read again or not),
        // and what the clerk typed comes back from here.
        table::areas().select(area);
        if (t.recNo() != rec) t.goTo(rec);
        const std::vector<Value> typed = fieldValues(t);
        if (mask.store()) return EntryEnd::Stored;
        // The store's step gave up and was taken back (the clerk told why): nothing of the store
        // stands. The record's lock, where a store handed it to its step, is taken again and the
        // record read again (its buffer first set to what the file holds after the take-back, so
        // that taking the lock writes nothing of the clerk's outside a step); then what was typed
        // is put back into it (a new record's still marked deleted and written so), and the mask
        // stands at its closing question again.
        table::areas().select(area);
        if (t.recNo() != rec) t.goTo(rec);
        if (!t.isLocked(rec)) {
            putFieldValues(t, creating ? typed : asStored);
            SATZSPERREN();
        }
        putFieldValues(t, typed);
        if (creating) writeTyped(area, rec);
        gaveUp = true;
        if (!creating) {
            wayOut.reset();
            wayOut.emplace("Ende: Esc bis \"Alle Eingaben O.K.?\" und j (speichern) oder a (verwerfen)");
        }
        atQuestion = true;
    }
}

void datePrompt(const char* routine, std::string (*key)(Date), void (*typed)(Date)) {
    term::Console& con = term::console();
    // F10 types the date that leaves the program; Esc would only keep today's date and go on into
    // the mask.
    const term::MaskWayOut wayOut("Ende mit F10");
    con.clearFrom(5, 0);
    vars::set("nr", Value(today()));
    say(5, 5, "Datum         ");
    variableGet(5, 20, "nr");
    readFields();
    const Value nr = vars::get("nr");
    if (isLeaveDate(nr)) return;
    if (typed) typed(dateOf(nr));
    con.clearFrom(7, 5);
    areaTable(0, routine).seek(Value(key(dateOf(nr))), false);
}

void storeUnderDateTyped(table::Table& t) {
    SATZRECALL();
    t.put("DATUM", vars::get("nr"));
    t.commit();
}

void endDayWalk() { vars::set("nr", Value(today())); }

}  // namespace qvrx
