// This office's own stamps completed from its change logs. A save writes its triples first and
// enters its stamps into the stamp store last; a program killed between the two leaves the store
// without the save, and an installation updated from a version without the store starts with it
// empty. Both are mended from the change logs (TTFL\F*.DBF), which hold every save of the office,
// and from the office's own triples still waiting in its transfer tables (a save killed before its
// change log): the stamps of every save later than the office's last stamp in the store are
// entered as the save would have entered them (a record's changed fields, a record sent whole, an
// order's section, a case's deletion and a renumbering's old number), and the office's last stamp
// is brought up to the latest of them. The save writes its section history after its stamps and
// takes its note underway off only then: the sections of those saves that the history lacks enter
// it as the save enters them (its rows, the lines its writer held, the lines the section holds
// now), oldest first, so a kill anywhere before the note went leaves nothing unwritten.
//
// A renumbering of a case (the case form's Ctrl+Shift+End) is noted underway before the case
// record can take its new number, and the note is taken off once the renumbering's save has
// entered its stamps. A note left by a kill is decided from the case record it names: where the
// record stands under another number and no case holds the old one, the renumbering was done in
// the records and its save is made again (the old number's mark and the case whole under the new
// number, one save); otherwise it was not done, and the note goes.
//
// Run at every start (startupMerge), by the check run, by every merge before it decides, and by
// every tracked save of any workstation of the office before it takes its stamp, where a save was
// killed before its stamp store's write: each tracked save leaves a note that it is underway (TTFL\SPEICHERT.TXT) from the
// moment it holds the stamp store until its stamps are written, and the saves of one office hold
// the store one after the other, so a note found by a save that holds the store was left by a
// kill. Without a note nothing is walked. A store or change log held by another workstation at
// that moment is passed over: the next save, start or check run completes it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace qvrx::table {
class Table;
}

namespace qvrx::exchange {

class SectionHistory;
class StampStore;

// Completes the stamp store of `folder` (the data directory, with a trailing backslash) from its
// change logs. Returns how many saves were entered.
int completeOwnStamps(const std::string& folder);

// Called by the tracked save with its tables and the stamp store held, before it takes its stamp:
// where a note underway is left, the store is completed from the change logs and transfer tables
// (those in `held`, by their upper-case name relative to `folder` such as "TTFL\F12BEST.DBF" or
// "TBEST.DBF", walked in place) and written; then this save's note is written. Returns false when a
// change log or transfer table could not be walked: the note is then left after the save.
// `repairing`: a start-up recovery that takes triples back after its hold walks nothing.
bool completeBeforeSave(StampStore& store, const std::string& folder, const std::map<std::string, table::Table*>& held,
                        bool repairing);
// The moments ("yyyymmddhh:mm:ss") of this office's own saves that the change logs and transfer
// tables of `folder` hold; nothing when one of them is held elsewhere and cannot be read.
std::optional<std::set<std::string>> ownSaveMoments(const std::string& folder);

// Takes the note underway off: the save's stamps are written.
void endSaveUnderway(const std::string& folder);
// Called by the merges (TTSERSAT, TTPRO5CS) with the stamp store of `folder` held, before they
// decide anything: where a note underway is left (a save killed before its store's write; no save
// is underway while the merge holds the store), the store is completed as a save completes it and
// written, and the note goes where every change log and transfer table was walked. So a merge never
// decides against a store that lacks one of this office's own saves. `history`: the section history
// the merge holds, which the completion enters the killed save's sections into (null: the merge
// holds none, and the folder's is opened).
void completeBeforeMerge(StampStore& store, const std::string& folder, SectionHistory* history = nullptr);

// Notes the case or contract `order` (its number as the other offices know it) at record `rec` of
// the table of `tracked` ("best" or "vbest") as being renumbered by this workstation. Nothing while
// tracking is off.
void noteRenumberingUnderway(const std::string& tracked, double order, std::uint32_t rec);
// Takes the note of the case or contract numbered `oldKey` (seven digits) off: its renumbering's
// save has entered its stamps (the tracked save), or it was not renumbered after all (the form).
void endRenumberingUnderway(const std::string& tracked, const std::string& oldKey);

}  // namespace qvrx::exchange
