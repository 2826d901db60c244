// The routines of the template engine in the routine registry.
#pragma once

namespace qvrx {

// VARIERSATZ, VARIFUNKERSATZ_2, F_INFO, BRIEFADRESSE, ANREDE and the template functions.
void registerLetterRoutines();

}  // namespace qvrx
