#include "console/entryloop.h"

#include <string>

#include "console/datedrivers.h"
#include "console/protocol.h"
#include "console/upkeep.h"
#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/term/console.h"

namespace qvrx {

EntryEnd runEntryMask(const EntryMask& mask) {
    for (;;) {
        if (!mask.fields()) continue;
        const MaskAnswer answer = closeMask(mask.closeRow);
        if (answer == MaskAnswer::Abandon) {
            if (mask.abandoned) mask.abandoned();
            return EntryEnd::Abandoned;
        }
        if (answer == MaskAnswer::No) continue;
        mask.store();
        return EntryEnd::Stored;
    }
}

void datePrompt(const char* routine, std::string (*key)(Date), void (*typed)(Date)) {
    term::Console& con = term::console();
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
