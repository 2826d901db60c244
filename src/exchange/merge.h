// Applying transfer tables to a workstation's tables: the start-up merge of fetched changes
// (TTSERSAT), the laptop-to-server transfer (TTPRO5CS) and the rebuild of transfer triples from
// the change logs (TAUFTR_AUS_FAUFTR).
//
// How a triple (before, after, difference) is applied to the table of the same name:
//   - its records are marked deleted, or its TTFLAG holds a "2": skipped;
//   - key missing in the target: the after state is appended;
//   - key present: the fields in which before and after differ get the after value; a before
//     state that is empty apart from its key fields (a new record, a whole-record send) gives
//     the whole after state;
//   - order lines: see CONTRACT.md, decision 7 (a run of one order's whole rows closed by an
//     end-of-block triple replaces the sections it names; any other triple changes or adds its
//     own line only).
//   - a field changed by two offices between two exchanges: the later change by the triples' time
//     stamps wins, at the same second the lower system number; a whole-record triple loses every
//     field a change triple changed; the losing value goes to the conflict log (CONTRACT.md).
// Keys: cases and pre-need contracts AUFTRNR; addresses VERSKZ; insurance letters AUFTRNR + BB;
// order lines AUFTRNR + RN + KENNZ + ZEILE. Applying the same set twice changes nothing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvrx {

namespace exchange {
// The system number of the local settings table "C:\XOTR\MWSTDAT" (field SYSTEM), "" when it
// cannot be read.
std::string localSystemNumber();
// The pairs the merges walk, in order: {transfer table, base table}.
const std::vector<std::pair<std::string, std::string>>& mergePairs();

// The conflict log of a folder, relative to it: a text file (code page 1252, one line per decided
// field, fields separated by ";") that TTSERSAT and TTPRO5CS extend.
inline constexpr std::string_view kConflictLogName = "TTFL\\KONFLIKTE.TXT";
// What the last TTSERSAT or TTPRO5CS decided: how many conflicts were newly written to the
// conflict log (fields changed at two offices, and of them `sections`: sections of an order's
// lines saved at two offices), and where that log lies.
struct MergeReport {
    int conflicts = 0;
    std::string logPath;
    int sections = 0;
};
const MergeReport& lastMergeReport();
}  // namespace exchange

// Merges the transfer file set of folder cFrom (default cDatver) into the tables of folder cTo
// (default "C:\XOTR\"). Triples this workstation wrote itself are left out. Closes all tables.
void TTSERSAT(std::string_view cFrom = {}, std::string_view cTo = {});

// The laptop-to-server transfer: applies the pending triples of the client's transfer tables
// (cClient, default "C:\XOTR\") to the server's tables (cServer, default cDatver), appends them
// to the server's transfer tables so that the other offices receive them too, and marks them
// as sent ("1" at the writer's position) in the client's tables. Closes all tables.
void TTPRO5CS(std::string_view cClient = {}, std::string_view cServer = {});

// Rebuilds the transfer triples written since a date (text "jjmmtt") from the change logs into
// "TAUFTR_stapel.dbf", "TBEST_stapel.dbf", "TVERS_stapel.dbf", "TVV_stapel.dbf" in the data
// directory. A text that does not give a date shows "Geben Sie ein Datum ein jjmmtt !" and
// returns false.
bool TAUFTR_AUS_FAUFTR(std::string_view cDate);

}  // namespace qvrx
