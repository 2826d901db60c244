// Reading the change logs back into transfer tables (TAUFTR_AUS_FAUFTR): the triples written
// since a date, for a transfer that has to be made again.
#include "data/schema.h"
#include "exchange/merge.h"
#include "exchange/merge_detail.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/os/drives.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"

namespace qvrx {

using namespace exchange;

// The result tells only whether the date was accepted: true also comes back when no log held a
// matching triple and the four tables stay empty.
bool TAUFTR_AUS_FAUFTR(std::string_view cDate) {
    RoutineFrame frame("TAUFTR_AUS_FAUFTR");
    std::string text = "20" + allTrim(cDate);
    // Six digits are the least that pass: "240315" becomes "20240315", while "24031" gives seven
    // characters and is refused.
    if (len(text) < 8 || val(text).value < 20000001) {
        exchangeUi().notice("Geben Sie ein Datum ein jjmmtt !");
        return false;
    }
    Date since = dateFromDtos(left(text, 8));
    // Catches digits that pass the number test but name no calendar day, such as "241332".
    if (since.empty()) {
        exchangeUi().notice("Geben Sie ein Datum ein jjmmtt !");
        return false;
    }
    const int previous = table::areas().selected();
    const std::string dir = dataDirectory();
    struct Kind {
        const char* target;
        const char* base;
        const char* pattern;
    };
    static const Kind kinds[] = {{"TAUFTR_stapel", "auftr", "TTFL\\F??AUFTR.DBF"},
                                 {"TBEST_stapel", "best", "TTFL\\F??BEST.DBF"},
                                 {"TVERS_stapel", "vers", "TTFL\\FVERS.DBF"},
                                 {"TVV_stapel", "vv", "TTFL\\F??VV.DBF"}};
    for (const auto& k : kinds) {
        const table::Structure tStructure = transferStructureOf(data::tableStructure(k.base));
        table::Table::create(os::resolvePath(dir + k.target + ".dbf"), tStructure);
        table::Table& out = openExclusiveWaiting(merging::kServerTransferArea, dir + k.target, tStructure, busyText(1));
        for (const auto& entry : os::listDirectory(dir + k.pattern)) {
            std::string name = upper(entry.name);
            if (std::string(k.base) == "best" && !isDigit(substr(name, 2, 2))) continue;  // FVBEST
            table::Table& log = openExclusiveWaiting(kLogArea, dir + "TTFL\\" + entry.name, {}, busyText(1));
            // Rounds down to whole triples: with 8 records count is 6, so first takes 1 and 4 and
            // the incomplete tail is left out.
            const std::uint32_t count = log.lastRec() - log.lastRec() % 3;
            for (std::uint32_t first = 1; first + 2 <= count; first += 3) {
                // The save's stamp is the after state's (an order line's before state carries the
                // stamp of the section the writer held).
                log.goTo(first + 1);
                // The given day itself is included. An older triple is skipped without ending the
                // loop, so the log need not be in date order.
                if (log.get("TTDATUM").date() < since) continue;
                // All three records go over in log order, which keeps the output aligned in threes
                // as well.
                for (std::uint32_t i = 0; i < 3; ++i) {
                    // Fields are matched by name because the two structures can differ; a nil
                    // value leaves the field as appendBlank made it.
                    Value v = mapByName(SATZGET(kLogArea, first + i), log.structure(), out.structure());
                    out.appendBlank();
                    for (int f = 1; f <= out.fieldCount(); ++f)
                        if (!v.at(std::size_t(f)).isNil()) out.put(f, v.at(std::size_t(f)));
                }
            }
            // Every log is opened in this same area, so it is freed before the next one.
            table::areas().close(kLogArea);
        }
        out.commit();
        table::areas().close(merging::kServerTransferArea);
    }
    table::areas().select(previous);
    return true;
}

}  // namespace qvrx
