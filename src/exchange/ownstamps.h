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
// A renumbering of a case (the case form's Ctrl+Shift+End) is noted underway before the case
// record can take its new number, and the note is taken off once the renumbering's save has
// entered its stamps. A note left by a kill is decided from the case record it names: where the
// record stands under another number and no case holds the old one, the renumbering was done in
// the records and its save is made again (the old number's mark and the case whole under the new
// number, one save); otherwise it was not done, and the note goes.
//
// Run at every start (startupMerge) and by the check run. A store or change log held by another
// workstation at that moment is passed over: the next start or check run completes it.
#pragma once

#include <cstdint>
#include <string>

namespace qvrx::exchange {

// Completes the stamp store of `folder` (the data directory, with a trailing backslash) from its
// change logs. Returns how many saves were entered.
int completeOwnStamps(const std::string& folder);

// Notes the case or contract `order` (its number as the other offices know it) at record `rec` of
// the table of `tracked` ("best" or "vbest") as being renumbered by this workstation. Nothing while
// tracking is off.
void noteRenumberingUnderway(const std::string& tracked, double order, std::uint32_t rec);
// Takes the note of the case or contract numbered `oldKey` (seven digits) off: its renumbering's
// save has entered its stamps (the tracked save), or it was not renumbered after all (the form).
void endRenumberingUnderway(const std::string& tracked, const std::string& oldKey);

}  // namespace qvrx::exchange
