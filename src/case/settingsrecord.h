// The case form's entry in the workstation's settings table.
#pragma once

#include <string>

namespace qvrx::caseform {

// Opens the local settings table exclusively in work area 20, writes the case shown last
// (`pubauf`, PUBAUF) and the form's look (form colour, focus colour, entry font), closes it
// and selects work area 1 again.
void storeFormSettings(const std::string& pubauf);

}  // namespace qvrx::caseform
