// The appointments of the coming days (TERMINE): every entry of the appointment table from today
// to fourteen days ahead, page by page on the text screen; reminder entries only within five
// days, highlighted.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

// Lists the appointments (see above). Leaves the appointment table open with its filter in the
// work area that was selected at the call, unless the user leaves a page prompt with "!" (F10),
// which closes every table.
void TERMINE();

// Whether an entry text marks a reminder: it holds "ERINN", "MAHN" or the financing company's
// short name, in any case.
bool isReminderText(std::string_view tx);

// The financing company's short name (one upper-case word; installation data).
void setFinancingShortName(std::string word);
std::string financingShortName();

}  // namespace qvrx
