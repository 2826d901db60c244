// src/exchange/: the data exchange between the head office and the branches: the start-up's
// exchange and merge, record snapshots, change tracking and the transfer file sets (the
// rules are in CONTRACT.md and its pages in contract/). It stands on the program-wide state and
// the folders below it.
//
// The start-up side of the exchange: the data exchange of a branch's main computer at start,
// the merge of fetched changes, and the head office's distribution into the pickup folders.
//
// Folders: the office's exchange folder E (cOBver, "T:\XOTR\" + office code + "\", or the same
// path on a USB stick), its pickup folder E + "OB\", the fetch folder "C:\XOTR\OB\", the outbox
// "C:\XOTR\AUSGANG\", the backup folder "C:\XOTR\SERVER\". Changes move as whole numbered
// sets (sets.h; contract/sets.md; contract/repairs.md, "A branch restored from a backup"): written
// under a temporary name, checked and made
// visible by one rename, kept by their sender until the receiver recorded them as merged, merged
// in their order. Transfer tables are emptied only once the set made from them stands whole in
// the outbox.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace qvrx {

namespace exchange {
inline constexpr std::string_view kFetchFolder = "C:\\XOTR\\OB\\";
inline constexpr std::string_view kInstallFolder = "C:\\XOTR\\";
inline constexpr std::string_view kAlertColour = "W+/R,BG+/N,,,W/R";

// What the start-up steps need from the rest of the start: the check run and the settings
// loader. The defaults call INEUX(false) through the routine registry (nothing while it is
// not available) and EUROV.
struct StartupServices {
    std::function<void()> checkRun;
    std::function<void()> reloadSettings;
};
StartupServices& startupServices();

// True when every file of the set lies in `from` and every table that is to be appended (its
// source and the table in `to`) can be read.
bool setCanMove(const std::string& from, const std::string& to);
// Appends or copies the transfer file set from folder `from` into folder `to` (see above);
// `showRow` > 0 writes each file name at row showRow + position, column 10. An append takes
// every record, those marked deleted included and still marked, so that triples arrive whole.
// Moves nothing when setCanMove fails. Returns true when every file arrived complete; a file
// whose move did not arrive complete is taken back (an append cut back to the records the target
// held, a copy erased), so that the move can be repeated without half a triple standing there.
bool appendOrCopySet(const std::string& from, const std::string& to, int showRow = 0);

struct MergeReport;
// The box text after a merge that decided fields changed at two offices: how many, and the log.
std::string conflictMessage(const MergeReport& report);

// Cuts a table file back to its first `count` records (what an append added after them goes).
// False when the file cannot be read as a table file.
bool cutTableBack(const std::string& file, std::uint32_t count);
// Called after each file of a set was moved, before the move is checked: the target, and for an
// append the number of records appended (0 for a copy). Tests cut files short with it.
extern std::function<void(const std::string& target, std::uint32_t appended)> afterFileMoved;
// Called once an office's own set stands whole in its outbox, before its number is written. Tests
// break the distribution or hand-over off there.
extern std::function<void(const std::string& set)> afterSetPlaced;
}  // namespace exchange

// True when every file of aFiles exists in cPath (also for an empty list).
bool ALLFILESEXIST(const std::vector<std::string>& aFiles, std::string_view cPath = {});

// Looks on the drives L down to D for a stick that holds the office's folder cPath (with its
// first character replaced by the drive letter) and its "OB" subfolder; may offer to create
// it. Returns .F. or the array {drive code, stick path}.
Value TSTICKDRIVE(std::string_view cPath);

// The exchange step of a start. `mode` is the start mode ("O" runs the exchange); the office
// folder, network path and data directory are read from cOBver, cNetver and cDatver. cOBver
// takes the stick path when the user chooses the stick. Connected, it recognises a restore from
// a backup, makes the office's next set from its T-files (asked), copies every own set the head
// office has not recorded into E, writes its record of the head office's sets merged into E,
// fetches the pickup sets after that record into the fetch folder, and adds its own transfer files
// to the last one fetched. An own set the head office waits for that lies nowhere any more is
// replaced before the hand-over (lostsets.h); folders that are no set are named and passed over. A set that cannot be moved whole waits for the next start, said. May
// end the program (the closing question). Returns the start mode afterwards ("L" for a start in
// "O").
std::string startupExchange(std::string_view mode);

// The merge step of a start in mode `mode`: merges the fetched sets in their order between two
// check runs, recording and removing each (a loose set an earlier version fetched first); a
// missing or incomplete set makes it and the later ones wait, said.
void startupMerge(std::string_view mode);

// The head office's distribution (cNetver) into the pickup folders of the offices E, DU and GE,
// with a safety copy per weekday in "T_SIC\": its transfer tables become its next set in its
// outbox (then emptied); each office's pickup folder loses the sets the office recorded and gets
// every kept set after its record; no set is kept past its days, whatever an office records, and
// an office whose next set went that way is named. A missing pickup folder is made and marked; one
// that cannot be made is named, and nothing is distributed; one that is not the folder the head
// office made is named and neither written nor read (pickupfolders.h). Returns false when nothing was done or a set could not be
// copied whole (it is copied again at the next distribution). A set an office waits for that lies
// nowhere any more is replaced in its pickup folder (lostsets.h). A folder of the outbox that is no
// set is named and never copied.
bool ZUMABHOLEN();

// Registers every routine of the exchange in the routine registry.
void registerExchangeRoutines();

}  // namespace qvrx
