// The screen "Ändern Farben" (FARBEN): the six colour settings of the text screens shown beside a
// legend of the colour letters, changed and applied; STANDARD applies the stored ones.
#pragma once

#include <string>

namespace qvrx {

void FARBEN();
void STANDARD();

// "k1/k2,k3/k4,,,k5/k6" from the six colour settings.
std::string colourString(const std::string (&k)[6]);

}  // namespace qvrx
