/*
 * Resets the process-wide tables, variables and console, in that order.
 */
#include "data/closing.h"

#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

// Nothing is caught here, so an exception from one step skips the rest.
void closeTextModeProgram() {
    term::Console& con = term::console();
    table::areas().closeAll();
    vars::releaseAll();
    con.clearGets();
    con.setAlternate(false);
    con.setAlternateTo("");
}

}  // namespace qvrx
