// This office's own stamps completed from its change logs. A save writes its triples first and
// enters its stamps into the stamp store last; a program killed between the two leaves the store
// without the save, and an installation updated from a version without the store starts with it
// empty. Both are mended from the change logs (TTFL\F*.DBF), which hold every save of the office,
// and from the office's own triples still waiting in its transfer tables (a save killed before its
// change log): the stamps of every save later than the office's last stamp in the store are
// entered as the save would have entered them (a record's changed fields, a record sent whole, an
// order's section, a case's deletion and a renumbering's old number), and the office's last stamp
// is brought up to the latest of them.
//
// Run at every start (startupMerge) and by the check run. A store or change log held by another
// workstation at that moment is passed over: the next start or check run completes it.
#pragma once

#include <string>

namespace qvrx::exchange {

// Completes the stamp store of `folder` (the data directory, with a trailing backslash) from its
// change logs. Returns how many saves were entered.
int completeOwnStamps(const std::string& folder);

}  // namespace qvrx::exchange
