// The date settings MAIN makes during start-up.
#pragma once

namespace qvrx {

// The century window rolling with the clock (current year minus 99) and the date format
// "dd.mm.yyyy"; four-digit years shown.
void applyBasicDateSettings();
void switchCenturyOn();

}  // namespace qvrx
