/*
 * Hands the work to four modules, each of which registers its own routines.
 */
#include "state/spine.h"

#include "data/opener.h"
#include "state/drive.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {

void registerSpineRoutines() {
    registerOpenerRoutines();
    registerSettingsRoutines();
    registerStandardSetRoutines();
    registerDriveRoutines();
}

}  // namespace qvrx
