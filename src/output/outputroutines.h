// Registration of the output routines in the routine registry, under their upper-case names:
// SAGE, DRUCKER_AN, DRUCKER_ANW, DRUCKER_AUS, NEUESEITE, PRINTERPS, DESTROYDEVICE, ISPRINTER, FDRG,
// BILD, UEBDR, SCPR and LENDE.
#pragma once

namespace qvrx {

// Called once by the start-up (later calls register the same routines again, which is harmless).
void registerOutputRoutines();

}  // namespace qvrx
