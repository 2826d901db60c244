// The routines of the template engine in the routine registry.
#pragma once

namespace qvrx {

// VARIERSATZ, VARIFUNKERSATZ_2, F_INFO, BRIEFADRESSE, ANREDE, the template functions, the
// positioned form builders VARIPOSITION_2 and VARIPOSITION, FONTBREITE, FEXPORT and FORMSIZE.
void registerLetterRoutines();

}  // namespace qvrx
