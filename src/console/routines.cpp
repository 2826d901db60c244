#include "console/routines.h"

#include "console/addresses.h"
#include "console/articles.h"
#include "console/calendar.h"
#include "console/consolelines.h"
#include "console/datedrivers.h"
#include "console/followup.h"
#include "console/lettertexts.h"
#include "console/orderlines.h"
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
    registerConsoleLineRoutines();
    registerOrderLineRoutines();
}

}  // namespace qvrx
