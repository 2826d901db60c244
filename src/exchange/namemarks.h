// Cases and pre-need contracts whose two deletion marks are out of step. A deletion is the "#"
// before both names (deletions.h); a case with one name marked is no deletion, and the check run,
// which removes a case only when both names are marked, would keep it for ever with "#" before one
// name. Two ways lead there, and both are mended here:
//   - a user opens a case held deleted (both names marked) and types over one name: the save takes
//     the deletion back as one change, the other name losing its mark with it (TRCKNG, before the
//     save is recorded), as every other office decides an edit later than the deletion; this office
//     logs the deletion that gave way as the others do;
//   - cases and contracts left with one name marked by an older version: the check run takes the
//     mark off that name through the tracked save (nothing is removed without the deletion of both
//     names: keeping the data is the safe side) and logs the repair on the conflict screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "exchange/stamps.h"
#include "platform/core/value.h"

namespace qvrx::exchange {

class StampStore;
}  // namespace qvrx::exchange
namespace qvrx::table {
class Table;
}  // namespace qvrx::table
namespace qvrx::exchange {

// What the conflict log names for a deletion taken back or a single mark taken off.
inline constexpr std::string_view kMarksLogField = "Löschung";
inline constexpr std::string_view kMarksCaseStands = "Fall bleibt";
inline constexpr std::string_view kSingleMarkLost = "nur ein Name markiert: ";

using FieldValues = std::function<Value(std::string_view)>;

// Both names marked.
bool bothNamesMarked(const FieldValues& values);
// Exactly one of the two names marked.
bool oneNameMarked(const FieldValues& values);
// A save of a case or contract held deleted (both names marked before it) that leaves one name
// unmarked: the deletion is taken back (the other name loses its mark as well).
bool takesDeletionBack(const std::string& table, const FieldValues& before, const FieldValues& after);

// A deletion writer's part (markForDeletion): the record of `t` it has just marked is deleted by
// the save that follows, also where it was held deleted already. The note is a mark of the step
// under way (data::clearWhenTakenBack): when that step is taken back, it goes with it, and the
// next save of the record is settled as the save it is.
void noteDeletionUnderway(const table::Table& t);

// TRCKNG's part, before the save is recorded: the case or contract `rec` of work area `area`, just
// stored over the snapshot `before`. Where the save took the mark off one name of a case held
// deleted, or changed anything else of a case held deleted without deleting it, it takes the
// deletion back: neither name stays marked in the record. Where it deletes a case held deleted,
// `before` is given unmarked names, so that the save records a deletion of its own. True when the
// record was written.
bool settleMarksAfterSave(int area, std::uint32_t rec, Value& before);

// The tracked save's part: a save `edit` of `key` that took the deletion of a case back is logged
// at this office as the deletion that gave way, as every office that merges the save logs it.
void logDeletionTakenBack(StampStore& store, const std::string& table, const std::string& key, const Stamp& edit);
// The tracked save's part for a number renumbered away: a save `edit` of `key` (values `was`
// before it, `now` after it, both names marked) loses what it changed to the renumbering, which
// never gives way; each value is logged at this office as every office that merges the save logs
// it. Nothing is logged when the key was not renumbered.
void logLostToRenumbering(StampStore& store, const std::string& table, const std::string& key, const FieldValues& was,
                          const FieldValues& now, const Stamp& edit);

// The check run's part: every case or contract of the table open in the selected work area
// (`tracked`: "best" or "vbest") with exactly one name marked gets that mark taken off, through
// the tracked save while tracking is on, and each repair is logged. Returns how many were mended.
int takeSingleMarksOff(const std::string& tracked);

}  // namespace qvrx::exchange
