/*
 * Opens the settings table before anything is drawn, then paints frame and header and returns the
 * still open table by reference.
 */
#include "startup/settingsscreen.h"

#include "data/opener.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/value.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

table::Table& openSettingsScreen(const std::string& title, const std::string& number) {
    DBAUFMACHEN("mwstdat", std::nullopt, "S");
    table::Table& t = areaTable(0, "MWSTDAT");
    t.goTop();
    // BILD takes no arguments and finds the title in `ueb`, so this has to be set before the call.
    vars::set("ueb", Value(title));
    term::console().clearScreen();
    BILD();
    vars::set("antw", Value(" "));
    SAGE(2, 2, Value(number));
    SAGE(2, 9, Value(title));
    SAGE(3, 50, Value(dtoc(today())));
    SAGE(3, 65, Value(timeString()));
    return t;
}

}  // namespace qvrx
