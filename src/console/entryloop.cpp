#include "console/entryloop.h"

#include <string>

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

}  // namespace

EntryEnd runEntryMask(const EntryMask& mask) {
    // Esc ends each group of fields and leads on to the closing question; the mask ends there:
    // with "a" (nothing stored) while a record is created, with "j" (stored) while one is changed.
    const bool creating = textEquals(maintenanceText("funk"), "1");
    const term::MaskWayOut wayOut(creating ? "Ende: Esc bis \"Alle Eingaben O.K.?\" und a"
                                           : "Ende: Esc bis \"Alle Eingaben O.K.?\" und j");
    // The record the mask was opened on (the selected area's current record).
    const int area = table::areas().selected();
    table::Table& t = areaTable(0, "runEntryMask");
    const std::uint32_t rec = t.recNo();
    for (;;) {
        if (!mask.fields()) continue;
        const MaskAnswer answer = closeMask(mask.closeRow);
        if (answer == MaskAnswer::Abandon) {
            if (mask.abandoned) mask.abandoned();
            return EntryEnd::Abandoned;
        }
        if (answer == MaskAnswer::No) continue;
        if (creating) writeTyped(area, rec);
        if (mask.check) {
            const EntryCheck checked = mask.check();
            if (checked == EntryCheck::Again) continue;
            if (checked == EntryCheck::Leave) return EntryEnd::Abandoned;
        }
        if (mask.store() || !creating) return EntryEnd::Stored;
        // The store's step gave up and was taken back: the new record stands as the clerk typed
        // it, still deleted. Its lock (a store may have handed it to its step) is taken again
        // and the record read again, and the mask shows it.
        table::areas().select(area);
        if (t.recNo() != rec) t.goTo(rec);
        SATZSPERREN();
        writeTyped(area, rec);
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
