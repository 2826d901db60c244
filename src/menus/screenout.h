// Positioned output of the menus: through SAGE when the output layer has registered it (it
// follows the program's output device), else straight onto the console.
#pragma once

#include <string>

namespace qvrx::menus_detail {

void sage(int row, int col, const std::string& text);

}  // namespace qvrx::menus_detail
