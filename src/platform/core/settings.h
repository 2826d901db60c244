// Program-wide settings of the value core, set once by the start-up for the whole run and read by
// every thread: the date format, the century display, the century window and exact comparison.
// Readers never block each other; a change while other threads run is safe but takes effect for
// each reader on its next call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvrx::settings {

// Date format as a pattern of d, m and y runs with literal separators ("dd.mm.yyyy", "dd.mm.yy",
// "yyyy-mm-dd", ...). Setting a pattern with four y's turns the century display on, one with two
// turns it off, as the original's SET DATE FORMAT did. Default "dd.mm.yyyy".
void setDateFormat(std::string_view pattern);
std::string dateFormat();  // the effective pattern, year run as the century display says
// A number that changes with every setDateFormat() and setCentury() (after the change is made):
// a reader that keeps the effective pattern asks for it again when this number moved.
std::uint64_t dateFormatStamp();

// Century display: on shows and reads four-digit years ("dd.mm.yyyy"), off two ("dd.mm.yy").
void setCentury(bool on);
bool century();

// Century window: a two-digit year is read as the year in the hundred years starting at the epoch.
// setEpoch(0) (the default) makes the window roll with the clock: the epoch is then the current
// year minus 99, so a two-digit year is the year in the hundred years that end with this year.
void setEpoch(int year);
int epochSetting();  // 0 when rolling
int epoch();         // the effective first year of the window

// Exact comparison of texts with "=" (the program leaves it off; "==" is always exact).
void setExact(bool on);
bool exact();

}  // namespace qvrx::settings
