#include "billing/orderlineindex.h"

#include "data/catalogue.h"
#include "data/opener.h"
#include "platform/core/error.h"
#include "masterdata/browsedialog.h"
#include "platform/core/numbers.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

bool R5INDEXCHECK() {
    RoutineFrame frame("R5INDEXCHECK");
    DBAUFMACHEN("auftr", std::nullopt, "S");
    table::Table& plain = areaTable(0, "R5INDEXCHECK");
    plain.goBottom();
    // An empty table gives the key of its empty end-of-file record.
    const std::string key = str(plain.get("AUFTRNR").numOr(0), 6) + plain.get("RN").strOr() +
                            plain.get("KENNZ").strOr() + plain.get("ZEILE").strOr();

    // An index that the table engine refuses as out of step with the table counts as broken too.
    bool found = false;
    const bool refused = guardedStep([&] {
        DBAUFMACHEN("auftr", "xaufauf", "S");
        found = areaTable(0, "R5INDEXCHECK").seek(Value(key), false);
    }).has_value();
    if (!found) {
        const int answer = gui::confirmBox(partVariable("oCB"), "Soll die Auftragsdatei reindiziert werden (ca. 1 min.)?",
                                           "Der Index der Auftragsdatei ist gebrochen!", gui::mb::YesNo,
                                           gui::mb::Question);
        if (answer != gui::mb::ResYes) return false;
        if (refused) {
            // Built anew from the table: an index the engine refuses cannot be opened to rebuild it.
            DBAUFMACHEN("auftr", std::nullopt, "S");
            const data::IndexDef* def = data::findIndex("xaufauf");
            areaTable(0, "R5INDEXCHECK")
                .createIndex(table::resolveTableName(openerIndexPath("xaufauf"), ".ntx"),
                             table::Expr(def ? def->key : std::string("str(auftrnr,6,0) + rn + kennz + zeile")));
        } else {
            areaTable(0, "R5INDEXCHECK").reindex();
        }
    }
    DBAUFMACHEN("auftr", "xaufauf", "S");
    return true;
}

}  // namespace qvrx
