// src/data/: access to the program's tables: the opener and record helpers, the table
// catalogue and its schemas, the fresh installation, lookups, number words, the pre-need move and
// the repair utilities. It stands on the platform and output/; the routines of folders above it
// that it needs (the standard table set, record snapshots, the check run) it calls by name.
//
// The table opener and the record helpers: the thin layer between the programs and the table
// engine. Every operation either succeeds or, after a bounded series of attempts, asks the user
// in a Yes/No box whether to try again; "No" ends the program through the program-end service
// (which writes and closes every open table). No failure is ever returned to the caller.
//
//   DBAUFMACHEN(dat, ind, schalt)  opens a table into the selected work area (five attempts one
//                                  second apart, then "Datei ... kann nicht geöffnet werden!")
//   SATZSPERREN()                  locks the current record as the area's only lock (eleven
//                                  attempts half a second apart, then "Datensatz ist schon
//                                  gesperrt" / "Weitermachen?")
//   SATZAPPEND()                   appends a blank record, current and locked (same scheme)
//   SATZENTSPERREN()               releases the area's record locks
//   SATZDELETE(), SATZRECALL()     set or clear the deletion mark under an added record lock
//   HPAR()                         resets the layer's variables before each menu dispatch
//
// The pauses wait for a key at the same time: a key press ends a pause at once and is consumed.
// On the fake clock the pauses only move the clock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/table/table.h"

namespace qvrx {

// The Yes/No question of this layer: title and text of the box; true for Yes. The default asks
// through the GUI's confirmation box (question icon, owned by the application window) and takes
// only "Yes" as yes.
using YesNoQuestion = std::function<bool(const std::string& title, const std::string& text)>;
// Installs a question (tests, the console front end); an empty function restores the default.
// Returns the previous one.
YesNoQuestion setYesNoQuestion(YesNoQuestion question);

// Box texts.
inline constexpr std::string_view kOpenQuestion = "Nochmal versuchen=JA - Programmabbruch=NEIN";
inline constexpr std::string_view kLockTitle = "Datensatz ist schon gesperrt";
inline constexpr std::string_view kLockQuestion = "Weitermachen?";
std::string openFailedTitle(std::string_view path);  // "Datei " + path + " kann nicht geöffnet werden!"

// The table path the opener uses for a name: "MWSTDAT" in any case means the local settings
// table "C:\XOTR\MWSTDAT"; a name whose second character is ":" is used unchanged; any other
// name gets the data directory cDatver in front ("C:\XOTR\" while cDatver does not exist).
std::string openerPath(std::string_view dat);
// The same for an index name (no special case for the settings table).
std::string openerIndexPath(std::string_view ind);

// Opens `dat` into the selected work area under its base name as alias, with `ind` (when given
// and not empty) as the only and controlling order. `schalt` "E" opens exclusively; any other
// value, an absent one included, opens in the engine's default mode (shared). Returns 0.
int DBAUFMACHEN(std::string_view dat, std::optional<std::string_view> ind = std::nullopt,
                std::optional<std::string_view> schalt = std::nullopt);

// Opens `file` into the selected area: `wait` attempts one second apart (0: until it works).
bool NET_USE(std::string_view file, bool ex_use, double wait);
// The program's own background work (the start-up's index thread) opens tables shared for a short
// while. An exclusive open that fails while `active` answers true waits for that work to end (real
// time, at most `kOwnWorkWaitMs`) before it counts as an attempt, so the user is never asked to
// retry because of the program itself. An empty function (the default) waits for nothing.
inline constexpr int kOwnWorkWaitMs = 30000;
void setOwnBackgroundWork(std::function<bool()> active);
// Locks the current record (plain lock): one attempt, then attempts every half second for `wait`
// seconds (0: until it works).
bool REC_LOCK(double wait);
// Appends a blank record to the selected area's table under the same scheme.
bool ADD_REC(double wait);

// The current record locked, or a record appended to the selected area's table. Outside a step,
// while another workstation holds it, the lock question (kLockTitle) names the record or the table
// in the clerk's words and where it is held, in front of "Weitermachen?" ("Auftrag 4711 wird an
// einem anderen Arbeitsplatz gehalten. Weitermachen?"); "No" ends the program.
int SATZSPERREN();
int SATZAPPEND();
// The same retries and box as SATZSPERREN (the current record locked, the area's other locks
// kept) and SATZAPPEND, for a program that can still go back: "No" returns false instead of
// ending the program.
//
// Inside a write step (data/stepwait.h) none of these asks: DBAUFMACHEN, SATZSPERREN,
// SATZAPPEND, SATZDELETE and SATZRECALL wait a bounded while and then give the step up
// (StepGaveUp, the step taken back whole). addLockOrGiveUp and appendOrGiveUp wait there the
// same bounded while (data::waitInStep) without asking, and answer false at its end.
bool addLockOrGiveUp();
// The same, its question naming the record and where it is held: `held` (asked at each question,
// e.g. data::heldText) stands in front of "Weitermachen?"; without it the current record is named
// as SATZSPERREN names it (so is the new record of appendOrGiveUp).
bool addLockOrGiveUp(const std::function<std::string()>& held);
bool appendOrGiveUp();
bool SATZENTSPERREN();
int SATZDELETE();
int SATZRECALL();
void HPAR();

// The table open in work area n (0: the selected area); a run-time error (no table in use,
// naming the operation) when the area is empty.
table::Table& areaTable(int n, const char* op);

// Registers the routines above in the routine registry (callable from text by name).
void registerOpenerRoutines();

}  // namespace qvrx
