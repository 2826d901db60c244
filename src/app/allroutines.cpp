#include "app/allroutines.h"

#include "case/form.h"
#include "data/dataservices.h"
#include "dialogs/routines.h"
#include "exchange/startup.h"
#include "letters/routines.h"
#include "maintenance/routines.h"
#include "menus/menuroutines.h"
#include "output/outputroutines.h"
#include "platform/expr/routines.h"
#include "platform/term/routines.h"
#include "startup/routines.h"
#include "state/spine.h"
#include "ui/helpers.h"

namespace qvrx {

void registerAllRoutines() {
    term::registerConsoleRoutines();
    registerSpineRoutines();
    registerDataServiceRoutines();
    registerOutputRoutines();
    registerMenuRoutines();
    registerUiRoutines();
    registerMaintenanceRoutines();
    registerDialogRoutines();
    registerExchangeRoutines();
    registerLetterRoutines();
    registerStartupRoutines();
    registerCaseRoutines();
}

}  // namespace qvrx
