#include "billing/orderlineindex.h"

#include "data/opener.h"
#include "platform/core/error.h"
#include "dialogs/browsedialog.h"
#include "platform/core/numbers.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"

namespace qvrx {

bool R5INDEXCHECK() {
    RoutineFrame frame("R5INDEXCHECK");
    DBAUFMACHEN("auftr", std::nullopt, "S");
    table::Table& plain = areaTable(0, "R5INDEXCHECK");
    plain.goBottom();
    // An empty table gives the key of its empty end-of-file record.
    const std::string key = str(plain.get("AUFTRNR").numOr(0), 6) + plain.get("RN").strOr() +
                            plain.get("KENNZ").strOr() + plain.get("ZEILE").strOr();

    DBAUFMACHEN("auftr", "xaufauf", "S");
    table::Table& indexed = areaTable(0, "R5INDEXCHECK");
    if (!indexed.seek(Value(key), false)) {
        const int answer = gui::confirmBox(partVariable("oCB"), "Soll die Auftragsdatei reindiziert werden (ca. 1 min.)?",
                                           "Der Index der Auftragsdatei ist gebrochen!", gui::mb::YesNo,
                                           gui::mb::Question);
        if (answer != gui::mb::ResYes) return false;
        indexed.reindex();
    }
    DBAUFMACHEN("auftr", "xaufauf", "S");
    return true;
}

}  // namespace qvrx
