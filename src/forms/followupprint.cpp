#include "forms/followupprint.h"

#include <string>

#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/term/console.h"
#include "platform/term/get.h"

namespace qvrx {

void FOLGDR() {
    RoutineFrame frame("FOLGDR");
    PrivateScope scope;
    // A printer start given up by the user sets this funk, not the one of the calling program.
    scope.declare("funk");
    scope.declare("anz", Value(2));
    scope.declare("zaehler", Value(0));
    scope.declare("nP", Value(2));
    term::Console& con = term::console();
    con.clearScreen();
    con.clearGets();
    SAGE(5, 5, Value("Wie oft drucken ?"));
    con.addGet(5, con.col() + 1, term::blockForVariable("anz"), "anz", "9");
    // Esc prints nothing, as the field's messages say ("Ende mit Esc").
    if (con.readLeft()) {
        con.clearScreen();
        return;
    }
    table::Table& page = areaTable(0, "FOLGDR");
    const int copies = int(vars::get("anz").numOr(0));
    for (int zaehler = 1; zaehler <= copies; ++zaehler) {
        vars::set("zaehler", Value(zaehler));
        if (!DRUCKER_AN(Value(2))) break;
        con.setMargin(0);
        for (int n = 1; n <= 58; ++n) SAGE(n + 2, 8, page.get("Z" + std::to_string(n)));
        // The page is marked used, so that the port printer gets its form feed too and every copy
        // stands on a sheet of its own.
        vars::set("lSeiteleer", Value(false));
        NEUESEITE();
    }
    DRUCKER_AUS();
}

void registerFollowUpPrintRoutines() {
    routines::add("FOLGDR", [](Args&) {
        FOLGDR();
        return Value();
    }, {0, 0});
}

}  // namespace qvrx
