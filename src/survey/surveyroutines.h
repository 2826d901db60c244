// Registers the routines of the case survey in the routine registry: RADIO (the case form and
// the text-mode case entry call it by name), STATISTIKSDR, KREUZDR, AUSWSEITE2, RADCHECK (the
// menus call it by name), STATISTIKDRUCK and DINGS.
#pragma once

namespace qvrx {

void registerSurveyRoutines();

}  // namespace qvrx
