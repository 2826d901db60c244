/*
 * Bundles the registration of the opener, settings, standard-set and drive routines into one call.
 */
#include "startup/spine.h"

#include "data/opener.h"
#include "startup/drive.h"
#include "startup/settings.h"
#include "startup/standardset.h"

namespace qvrx {

void registerSpineRoutines() {
    registerOpenerRoutines();
    registerSettingsRoutines();
    registerStandardSetRoutines();
    registerDriveRoutines();
}

}  // namespace qvrx
