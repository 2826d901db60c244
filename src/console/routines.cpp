#include "console/routines.h"

#include "console/addresses.h"
#include "console/articles.h"
#include "console/calendar.h"
#include "console/casedrivers.h"
#include "console/datedrivers.h"
#include "console/followup.h"
#include "console/lettertexts.h"
#include "console/protocol.h"

namespace qvrx {

void registerConsoleProgramRoutines() {
    registerMaintenanceProtocolRoutines();
    registerArticleMaintenanceRoutines();
    registerAddressMaintenanceRoutines();
    registerDateDriverRoutines();
    registerCalendarRoutines();
    registerLetterTextRoutines();
    registerFollowUpPageRoutines();
    registerCaseMaintenanceRoutines();
}

}  // namespace qvrx
