/*
 * Passes the fixed start-up date choices to the platform settings.
 */
#include "startup/datesettings.h"

#include "platform/core/settings.h"

namespace qvrx {

void applyBasicDateSettings() {
    // Zero stands for the rolling window, not a year.
    qvrx::settings::setEpoch(0);
    qvrx::settings::setDateFormat("dd.mm.yyyy");
}

void switchCenturyOn() { qvrx::settings::setCentury(true); }

}  // namespace qvrx
