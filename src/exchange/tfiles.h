// Transfer tables (T-files) and change logs: names, structures, opening.
//
// A T-file "t" + table lies in the data directory and has the tracked table's fields followed
// by TTDATUM D 8, TTZEIT C 8, TTUSER C 2, TTFLAG C 20; its records come in triples (before,
// after, difference). A change log under "TTFL\" of the data directory has the T-file's fields
// followed by USERNAME C 30, PCNAME C 30, PCART C 1; triples are only ever appended to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/table/table.h"

namespace qvrx::exchange {

// The transfer file set, in the order every file move takes it.
const std::vector<std::string>& transferFileSet();
// The five transfer tables of the set ("tbest.dbf" ... "tvbest.dbf").
const std::vector<std::string>& transferTables();

// The data directory cDatver (with a trailing backslash), "C:\XOTR\" while it is not set.
std::string dataDirectory();
// Folder text with a trailing backslash ("" stays "").
std::string withBackslash(std::string_view folder);

// Status characters of TTFLAG.
inline constexpr char kPending = '0';
inline constexpr char kSent = '1';
inline constexpr char kClosed = '2';
// A triple is closed for good when its TTFLAG holds a "2" anywhere.
bool flagClosed(std::string_view ttflag);
// The status character at the position of a system number (' ' when outside).
char flagAt(std::string_view ttflag, std::string_view system);

// The tracked table of a work area as the tracking sees it: "best" (or "vbest" for kind "V"),
// "vv", "auftr", "vers"; "" for an area that is not tracked.
std::string trackedTableOfArea(int nArea, std::string_view cKind);
// Change log of a tracked table for an order number, relative to the data directory:
// "TTFL\F" + first two digits of StrZero(order, 6) + "BEST.DBF" / "VV.DBF" / "AUFTR.DBF";
// "TTFL\FVBEST.DBF" and "TTFL\FVERS.DBF" undivided.
std::string changeLogName(std::string_view tracked, double orderNumber);

// Structure of a T-file built on a table structure, and of a change log built on a T-file.
table::Structure transferStructureOf(const table::Structure& tracked);
table::Structure changeLogStructureOf(const table::Structure& transfer);

// How long an exclusive open of a transfer table, a change log or the stamp store waits on its own
// (trying again every tenth of a second) before the user is asked: other workstations hold them
// only for the moment of a save.
inline constexpr std::int64_t kQuietWaitHundredths = 150;
// Tries `attempt` until it succeeds or kQuietWaitHundredths have passed; true when it succeeded.
bool triedQuietly(const std::function<bool()>& attempt);

// Opens a table exclusively into work area `area`, creating it (and its folder) with `structure`
// when it does not exist. While another program holds it (after the quiet wait), `tryAgain` is asked: true tries again,
// false gives up, and then false is returned with the area empty. `alias` empty: the base name.
// A table there that lacks a field of `structure` (or holds one defined otherwise) is given
// `structure` first, kill-safe, in a step of its own (data/relayout.h): a T-file or change log an
// older version left in the old layout follows its table here too, not only at the next start.
bool holdExclusive(int area, const std::string& path, const table::Structure& structure,
                   const std::function<bool()>& tryAgain, const std::string& alias = {});

// Opens a table exclusively into work area `area`, creating it with `structure` when it does
// not exist. While another program holds it, shows `busyText` + CR LF + "In 5 Sekunden OK
// klicken!" and tries again. Selects the area and returns its table. `alias` empty: the base name.
table::Table& openExclusiveWaiting(int area, const std::string& path, const table::Structure& structure,
                                   const std::string& busyText, const std::string& alias = {});

// Opens a table of a folder another office writes (its hand-over folder) exclusively into work
// area `area`: tried quietly for kOthersWaitRounds rounds of the quiet wait, never asking the user
// to try again; false (the area empty) while that office still holds it then. Never creates it.
// The waits of one intake of that office's folder together never pass that bound: a branch that
// holds its tables one after the other, each let go just before the bound, ends the intake once
// the bound is spent (beginOthersWaits() begins an intake's bound).
inline constexpr int kOthersWaitRounds = 4;
inline constexpr std::int64_t kOthersWaitHundredths = kOthersWaitRounds * kQuietWaitHundredths;
bool holdOthersTable(int area, const std::string& path);
// Begins the bound of the waits of one intake of another office's folder.
void beginOthersWaits();
// Called after each step of a wait on another office's table (its name, the hundredths that intake
// waited so far): a test lets the table go and holds the next one there.
extern std::function<void(const std::string& path, std::int64_t waited)> duringOthersWait;

// A file of the host's file system as the program names it: below the data directory as
// "T:\XOTR\DU\stempel.und", else as the host names it.
std::string programPathOf(const std::filesystem::path& file);
// The code of the office whose folder below the data directory holds `file` ("DU" for
// T:\XOTR\DU\ob\x and T:\XOTR\TTFL\EINGANG\DU\S000001\x), "" for none.
std::string officeFolderOf(const std::filesystem::path& file);

// The triples of a T-file not yet sent: not deleted, not closed, and without the "1" of their
// writer (TTUSER) at its position of TTFLAG, which the laptop transfer sets when it has applied
// them to the server.
std::uint32_t unsentTriples(table::Table& tt);
// The mark by which the check run of every office deletes a case or a contract: "#" before
// NAME and ANSP_NAME (once), with the note that the save that follows records a deletion
// (noteDeletionUnderway, cleared with a step taken back).
void markForDeletion(table::Table& t);

// The offices of the exchange: each one's system number and its code, which names its exchange
// folder at the head office ("T:\XOTR\DU\", on a stick "E:\XOTR\DU\") and the office on the
// conflict screen.
struct Office {
    int system = 0;
    std::string_view code;
};
const std::vector<Office>& offices();

// The office whose hand-over a folder (with a trailing backslash) holds, as the head office knows
// it from the offices' table: the office whose code is the folder's name. Whatever the folder's
// own files say, the intake takes from it only that office's own changes. 0 for this
// workstation's own installation folder "C:\XOTR\" (the laptop transfer: no other office writes
// there, and its rows are taken as they stand); -1 for a folder of no office.
int handOverOffice(const std::string& folder);

// The file of a branch's exchange folder in which the branch names itself at every hand-over
// (its system number). The head office no longer reads it (see handOverOffice); it is still
// written for a head office of an earlier version, which takes the writer from it.
inline constexpr std::string_view kHandOverOfficeFile = "BUERO.TXT";
// Writes the system number into the hand-over folder `folder` (with a trailing backslash).
void markHandOverOffice(const std::string& folder, const std::string& system);

// Values of one record as written by the exchange: field name -> value.
// Builds an array for `target` from a record of `source` by field names (fields the target has
// and the source lacks stay NIL).
Value mapByName(const Value& sourceValues, const table::Structure& source, const table::Structure& target);
// The same of values no one else holds: where the target starts with the source's fields they are
// taken over, not copied.
Value mapByName(Value&& sourceValues, const table::Structure& source, const table::Structure& target);

}  // namespace qvrx::exchange
