#include "console/routines.h"

#include "console/addresses.h"
#include "console/articles.h"
#include "console/protocol.h"

namespace qvrx {

void registerConsoleProgramRoutines() {
    registerMaintenanceProtocolRoutines();
    registerArticleMaintenanceRoutines();
    registerAddressMaintenanceRoutines();
}

}  // namespace qvrx
