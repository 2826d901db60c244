// The opening both settings screens of menu S share (VAT rates and code words, colours).
#pragma once

#include <string>

namespace qvrx {
namespace table {
class Table;
}

// Opens the workstation's settings record (MWSTDAT, shared, first record), clears the screen,
// draws the frame with `title` in `ueb`, sets `antw` to " " and writes the program number, the
// title, the date and the time into the header. Returns the settings table.
table::Table& openSettingsScreen(const std::string& title, const std::string& number);

}  // namespace qvrx
