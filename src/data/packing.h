// Packing the tables of cases, pre-need contracts and insurance letters, and the order lines: the
// one home of what a pack of them must keep, for every run that packs them whole (the check run,
// REORG and the local-copy run).
//
// A case, contract or letter marked or deleted for a deletion that may still give way to an edit
// made elsewhere before that office received the deletion stays as it is through the pack: marked,
// or deleted and out of sight (the pack keeps it in the file still deleted, so that no step of
// the pack, nor a kill between two of them, brings it back), so that such an edit still finds
// the case whole with its letters. Which records that are is the
// exchange's rule; the exchange installs it where the program starts (setOpenDeletions).
//
// The order lines are packed only when no write-back journal of the text-mode editors is left:
// a journal names its lines by their record numbers, which a pack changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace qvrx {

namespace table {
class Table;
}

namespace data {

// The records of `t` (the table `base`, "best", "vbest" or "vv", of the data directory `folder`
// with its trailing backslash) that a pack keeps as they are.
using OpenDeletions = std::function<std::set<std::uint32_t>(const std::string& folder, table::Table& t, const std::string& base)>;
// Installs the rule; returns the one installed before.
OpenDeletions setOpenDeletions(OpenDeletions rule);
// The records of `t` the installed rule keeps; none without a rule or without the exchange's
// stamp store in `folder` (an older installation: no deletion is known to wait).
std::set<std::uint32_t> openDeletions(const std::string& folder, table::Table& t, const std::string& base);

// Packs `t`, the table of the selected work area, opened exclusively with deleted records
// visible, keeping the records openDeletions names, deleted ones among them still deleted.
// `beforePack` is handed those records before the pack (the check run marks deleted there the
// records marked for a deletion that no longer waits, and clears the cases' occupancy markers);
// it must leave them as they are.
void packKeepingOpenDeletions(table::Table& t, const std::string& folder, const std::string& base,
                              const std::function<void(const std::set<std::uint32_t>& kept)>& beforePack = {});

// Packs `t`, the table `name` of `folder` in the selected work area (opened exclusively, deleted
// records visible), as every run that packs it whole must: "best", "vbest" and "vv" through
// packKeepingOpenDeletions, "auftr" only when `linesPackable` (orderLinesPackable), any other
// table plainly. False when it left the table unpacked.
bool packTable(table::Table& t, const std::string& folder, const std::string& name, bool linesPackable);

// Finishes or takes back every write-back journal the text-mode editors left behind (through the
// routine PRSPEIREST, where the program has it). False when one is left (its section is held
// elsewhere, or an article it books): the order lines must then not be packed.
bool orderLinesPackable();
// Packs the exchange's stamp store of `folder` (with its trailing backslash) and builds its index
// anew, the table opened exclusively without that index: a process killed inside a change of the
// index leaves it out of step, and every pack of the cases and letters asks the store (through
// openDeletions) which records stay. Every run that packs them calls this first. False, changing
// nothing, when there is no store or another program holds it.
bool packStampStore(const std::string& folder);
// The undo log of the exchange's merge steps of `folder`, beside the stamp store: what a merge
// killed inside a step wrote into the receiving tables, the store and its note stands there until
// it is taken up.
std::filesystem::path mergeUndoLogPath(const std::string& folder);
// Takes up such a log a killed merge left (nothing while a running merge holds it): every file it
// names is put back as it stood at the step's start. A run that opens the tables a merge writes
// without the stamp store (the check run, the runs that pack the cases) calls this first.
void takeUpBrokenMergeStep(const std::string& folder);

// What the user is told when the order lines are left unpacked; `when` names the run ("in diesem
// Prüflauf").
std::string linesNotPackedText(const std::string& when);

}  // namespace data
}  // namespace qvrx
