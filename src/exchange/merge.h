// Applying transfer tables to a workstation's tables: the start-up merge of fetched changes
// (TTSERSAT), the laptop-to-server transfer and the head office's intake (TTPRO5CS), and the
// rebuild of transfer triples from the change logs (TAUFTR_AUS_FAUFTR).
//
// How a triple (before, after, difference) is applied to the table of the same name:
//   - its records are marked deleted, or its TTFLAG holds a "2": skipped;
//   - cases, contracts, letters, addresses: key missing - the after state is appended; key
//     present - each field the triple changes is decided against the target folder's stamp
//     store (stamps.h): a change already seen changes nothing, the paid amounts of a letter take
//     the difference the triple carries, any other field the later change's value; a record sent
//     whole fills only fields no change is known of;
//   - order lines: a run of one order's rows closed by an end-of-block triple is a section send;
//     each section it names is replaced by its rows when the send is later than the section's
//     stamp here (contract/lines.md, "A section send", "A send is decided against its section's
//     stamp"); any other line triple changes or adds its
//     own line, unless a later send of its section stands;
//   - the value or section save that lost goes to the conflict log (conflictlog.h) where the two
//     changes were made beside each other.
// Keys: cases and pre-need contracts AUFTRNR; addresses VERSKZ; insurance letters AUFTRNR + BB;
// order lines AUFTRNR + RN + KENNZ + ZEILE. Applying the same set twice changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/conflictlog.h"

namespace qvrx {

namespace table {
class Table;
}

namespace exchange {
// The system number of the local settings table "C:\XOTR\MWSTDAT" (field SYSTEM), "" when it
// cannot be read.
std::string localSystemNumber();
// The pairs the merges walk, in order: {transfer table, base table}.
const std::vector<std::pair<std::string, std::string>>& mergePairs();

// What the last TTSERSAT or TTPRO5CS decided: how many conflicts were newly written to the
// conflict log (fields changed at two offices, and of them `sections`: sections of an order's
// lines saved at two offices), and where that log lies.
struct MergeReport {
    int conflicts = 0;
    std::string logPath;
    int sections = 0;
    int refused = 0;  // of the conflicts: rows of other offices refused, or letters without their case
};
const MergeReport& lastMergeReport();
// Called after each triple a merge applied, with the base table's name (tests break a merge off
// with it).
extern std::function<void(const std::string& table)> afterMergedTriple;
// Called between the writes of the stamp store and of the section history after a merge's step
// (tests end the program there).
extern std::function<void()> betweenDecidedWrites;
// Called with the program name of another office's loose table each time the intake is about to
// open it, after its name was looked at, and again before it copies the table held (tests put a
// link in its place there).
extern std::function<void(const std::string& file)> beforeOthersTableOpened;
// Decides the letters and sections of the cases of `folder` (with a trailing backslash) whose
// deletion has given way while the office still holds their letters marked (a deletion this
// office took back by a save of its own): the check run calls it before it removes anything
// marked. Every merge does the same at its end. The tables are opened without their index files
// (the check run builds them anew).
void settleTakenBackDeletions(const std::string& folder);
// The records of `t` (the "best", "vbest" or "vv" of `folder`) that are marked or deleted for a
// deletion that may still give way to an edit made elsewhere before it arrived there: every pack
// of them (the check run's, REORG's) keeps them as they are until the deletion is older than the
// line merge's horizon, so that such an edit brings the case back whole, with its letters.
std::set<std::uint32_t> deletionsStillOpen(const std::string& folder, table::Table& t, const std::string& base);
// Installs deletionsStillOpen as the rule of every pack of those tables (data/packing.h: the check
// run's and REORG's); registerExchangeRoutines calls it where the program starts.
void keepOpenDeletionsInPacks();
}  // namespace exchange

namespace exchange {
// The own changes an office restored from a backup may have lost: saved before `before` (a moment
// "yyyymmddhh:mm:ss", when the restore was noticed) and standing in none of the change logs or
// transfer tables of `folder` (its saves up to the backup and since the restore stand there;
// those in between went with the restore). Empty: none.
class OwnChangesLost {
public:
    OwnChangesLost() = default;
    OwnChangesLost(std::string before, std::string folder) : before_(std::move(before)), folder_(std::move(folder)) {}
    bool holds(const std::string& moment) const;

private:
    std::string before_, folder_;
    // The moments of the own saves the folder holds, read when first asked; none where a change
    // log could not be read (then every own change counts as held, so none is taken in twice).
    struct Held {
        bool read = false;
        std::optional<std::set<std::string>> moments;
    };
    std::shared_ptr<Held> held_ = std::make_shared<Held>();
};
}  // namespace exchange

// Merges the transfer file set of folder cFrom (default cDatver) into the tables of folder cTo
// (default "C:\XOTR\") with cTo's stamp store. Triples this workstation wrote itself are left
// out, apart from those `lost` holds (an office restored from a backup takes its own changes it
// lost back when they come back from the head office; the stamp store passes over those it
// holds). Closes all tables.
void TTSERSAT(std::string_view cFrom = {}, std::string_view cTo = {}, const exchange::OwnChangesLost& lost = {});

// The laptop-to-server transfer and the head office's intake of a branch's handed-over sets: of an
// office's folder, takes that office's numbered sets in their order (sets.h: one merged, recorded
// and removed after the other; a missing or incomplete one makes the later ones wait, said), writes
// the record of the last one merged into the office's pickup folder, then takes the loose tables
// lying there (a branch of an earlier version). Each merge applies the pending triples of the client's transfer tables (cClient, default "C:\XOTR\") to
// the server's tables (cServer, default cDatver), appends them to the server's transfer tables so
// that the other offices receive them too, and marks them as sent ("1" at the writer's position)
// in the client's tables. The writer is known by the client folder (handOverOffice): rows of any
// other writer are refused and logged; a folder of no office is not taken in. A transfer table that
// does not fit the server's table or is damaged is passed over with a notice (both merges). The
// conflicts it decided are named in the same box as after the start-up merge. Closes all tables.
void TTPRO5CS(std::string_view cClient = {}, std::string_view cServer = {});

// Rebuilds the transfer triples written since a date (text "jjmmtt") from the change logs into
// "TAUFTR_stapel.dbf", "TBEST_stapel.dbf", "TVERS_stapel.dbf", "TVV_stapel.dbf" in the data
// directory. A text that does not give a date shows "Geben Sie ein Datum ein jjmmtt !" and
// returns false.
bool TAUFTR_AUS_FAUFTR(std::string_view cDate);

}  // namespace qvrx
