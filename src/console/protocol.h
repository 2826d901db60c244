// src/console/: the text-mode maintenance programs and their frame. It stands on the program-wide
// state, the menus, the exchange and the output folders; the routines of folders above it that it
// needs (the DM/EUR pair checks of the start-up) it calls by name.
//
// The maintenance protocol. Every text-mode maintenance program is an entry routine, a driver and
// three screens named by the entry. They talk only through private memory variables that keep
// their names because screens of other programs read them, the selected work area and its record
// position:
//
//   schdat     mask of the standard tables the entry opens (DATEI)
//   unr, ueb   program number ("1.7  ") and title shown in the header
//   lg         width of the key; nr is set to lg blanks before every key prompt
//   ftextnda   message for a key that is not in the table (view or change, delete)
//   ftextda    message for a key that is already there (create)
//   prog1..3   names of the key prompt, the entry mask and the display, in lower case
//   nr         the key typed ("!" first: back to the function menu)
//   funk       "1" create, "2" view or change, "3" delete, "4" a fourth item, "!" leave
//   antw       the one-character answer; "j"/"J" after the display means "change it"
//
// The driver calls the screens through the routine registry: only a registered routine can be
// reached by the names held in prog1..prog3, and an unknown name is the registry's run-time error.
// Leaving a driver closes every table and releases every memory variable; the settings come back
// with the next pass of the calling menu, the session's values survive untouched.
//
// The rule for an interrupted edit, followed by every mask of these programs: the answer "n" at a
// mask's closing question marks the record deleted only when the mask works on the record that
// its own create appended (funk "1"). An existing record is never marked deleted by a mask
// question, so a program that ends between "n" and "j" (the "No" of a record helper's retry box,
// a crash, a power loss) cannot leave it deleted for the check run to pack away. "j" recalls the
// record as before, which for an existing record changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/term/get.h"

namespace qvrx {

namespace table {
class Table;
}

// What an entry routine hands to its driver.
struct MaintenanceProgram {
    const char* schdat;    // standard tables to open, "" for none
    const char* unr;       // program number as shown
    const char* ueb;       // title
    int lg;                // key width
    const char* ftextnda;  // key not there
    const char* ftextda;   // key already there
    const char* prog1;     // key prompt
    const char* prog2;     // entry mask
    const char* prog3;     // display
    const char* driver;    // the driver's routine name
    // Opens the program's own tables after the standard ones (none when null).
    void (*openTables)() = nullptr;
    int area = 0;  // the work area selected for the driver; 0: the one left selected before
    // Opens the tables of schdat in place of DATEI (the pre-need set's VDATEI); null: DATEI.
    void (*opener)() = nullptr;
};

// An entry routine: declares the maintenance variables for the length of the program, opens the
// standard tables of schdat with DATEI or the program's own opener (the last one opened stays
// selected unless the program names its area), sets the variables and calls the driver by name
// as its last action. The program's own tables are opened after the standard ones.
void runMaintenanceProgram(const MaintenanceProgram& program);

// The generic driver (also registered as STVERS, STFOLG and STTX): frame, header, function menu,
// the create, view-or-change and delete loops, and the close-down on "!".
void START();

// What a driver does in the functions of its menu: the labels and key loops of "1" (create), "2"
// (view or change) and "3" (delete), and the work of the fourth item (when given; without it that
// item only redraws the menu).
struct DriverFunctions {
    const char* labels[3];
    std::function<void()> create;
    std::function<void()> viewOrChange;
    std::function<void()> remove;
    std::function<void()> fourth;
};
// A driver's passes: frame and header, the function menu `menu` asks in, the chosen function, and
// the close-down on "!". `name` is the driver's routine name for the chain of callers.
void runDriver(const char* name, const std::function<std::string()>& menu, const DriverFunctions& functions);
// The functions of the generic scheme, one record per key: the loops below, leaving on `leave`,
// the fourth item's work when given, and `afterCreateKey` (when given) after each create pass
// that got a key.
using LeaveTest = bool (*)();
DriverFunctions oneRecordPerKey(LeaveTest leave, const std::function<void()>& fourth = {},
                                void (*afterCreateKey)() = nullptr);
// A driver of the generic scheme with another function menu and, when given, the work of its
// fourth item and the step after each create pass that got a key.
void runGenericDriver(const char* name, std::string (*menu)(), const std::function<void()>& fourth = {},
                      void (*afterCreateKey)() = nullptr);

// ---- parts of a driver, for the drivers that differ from the generic one in some steps ----

// The key typed is "!": back to the function menu.
bool keyLeaves();
// nr to lg blanks: the key before it is typed.
void blankKey();
// Calls the screen whose name the variable (prog1..prog3) holds. Only registered routines can be
// reached; an unknown name raises the registry's run-time error.
void callScreen(const char* variable);
// Writes the message the variable (ftextda, ftextnda) holds at row 7, column 5 and waits with
// "     Weiter mit ENTER ...".
void reportKey(const char* message);
// antw is "j" or "J".
bool answeredYes();
// A pass's screen before the function menu: clears the screen and the pending fields, draws the
// frame, sets nr to lg blanks, funk and antw to " " and writes the program number, the title, the
// date and the time.
void drawDriverFrame();
// Writes the corners of the header box that the function menu's box overwrote.
void mendHeaderCorners();
// The chosen function's label at row 3, column 9 and its number (".1") after the program number.
void showFunction(const char* label, const char* number);
// A create appends its record outside any step, written marked deleted (a short step of its own),
// and calls the mask on it outside any step: the mask's store recalls it in its own step.
// appendNewRecord is that append in the selected work area: false when it gave up (told).
bool appendNewRecord();
// The key loops for one record per key. Each repeats key prompt and action until `leave` holds
// after a key prompt: create (append and mask when the key is missing, else ftextda), view or
// change (display, and the mask on "j"/"J"; ftextnda when missing), delete (display).
// `afterKey` (when given) runs after each create pass that got a key, when the mask has handled
// the appended record or the key was reported as there, before nr is blanked.
void createLoop(LeaveTest leave, void (*afterKey)() = nullptr);
void viewOrChangeLoop(LeaveTest leave);
void deleteLoop(LeaveTest leave);
// The key loops for several records per key. appendLoop creates without looking for a record of
// the key: `beforeAppend` (when given; false: nothing is appended) runs before the append and
// `afterAppend` (when given; false: no mask) after it. walkLoop shows (and, changing, offers the
// mask on "j"/"J") or deletes every record of the key in turn: the records of the selected table
// for which `belongsToKey` holds, from wherever the key prompt and the screens left it.
void appendLoop(LeaveTest leave, bool (*beforeAppend)() = nullptr, bool (*afterAppend)() = nullptr);
void walkLoop(LeaveTest leave, bool (*belongsToKey)(table::Table& t), bool changing);
// The close-down on "!": nothing of a maintenance program survives it: tables, variables (the
// settings included; the calling menu loads them again), pending entry fields, the screen.
void leaveProgram();

// ---- helpers of the screens ----------------------------------------------------------------

// A memory variable's text; "" when it is absent or holds no text.
std::string maintenanceText(std::string_view name);

// Writes a text at row, col.
void say(int row, int col, const std::string& text);
// A field of the current record as text.
std::string fieldText(table::Table& t, const char* field);

// The record's field values go straight into the record of the selected work area: an entry
// field bound to a field of the current record, placed at row, col.
term::GetRef fieldGet(int row, int col, const std::string& field);
// An entry field bound to a memory variable, with a picture when one is given.
term::GetRef variableGet(int row, int col, const std::string& name, const std::string& picture = {});
// Writes a label at row, col and places an entry field for the field one column after it.
void labelledField(int row, int col, const std::string& label, const std::string& field);
// An amount row of a mask: the label at column 5 and one column after it the field named by the
// variable leadVar (the leading currency's), then w_g at col2, the field named by secondVar four
// columns on and w_gh at col3.
// A refusal names each of the two fields by the label and its own currency ("Police-Betrag DM").
void amountFields(int row, const char* label, const char* leadVar, const char* secondVar, int col2, int col3);
// The name of an amount field in a refusal: the row's label and the field's currency.
std::string amountCaption(std::string_view label, std::string_view currency);
// The same row on a display: label and the leading amount (width1, two decimals) at column 5,
// w_g, a blank and the second amount (width2) at col2, w_gh at col3; of the current record.
void amountTexts(int row, const char* label, const char* leadVar, const char* secondVar, int width1, int width2,
                 int col2, int col3);
// Reads the pending entry fields (the list is emptied afterwards).
void readFields();
// The same read at a question whose messages name Esc as the way out ("Ende mit Esc"): true when
// the user left it with Esc. The caller then does nothing of what the answer would start (no
// page, no copy, no envelope is printed) and the typed value is not taken.
bool readFieldsLeft();

// Marks the records of the table in a work area deleted, one after the other through SATZDELETE,
// and writes them; the area stays selected.
void deleteRecordsOf(int area, const std::vector<std::uint32_t>& recs);

// Writes "     Weiter mit ENTER ..." at the start of the row below the cursor and waits for a key.
void waitForEnter();

// The closing question of an entry mask at row, column 5: "Alle Eingaben O.K. ? (j/n/a)" while
// creating or where `dropOffered` (a change whose store gave up may be dropped), "Alle Eingaben
// O.K. ? (j/n)" otherwise, asked until the answer is "j"/"J", "n"/"N" or, where offered, "a"/"A".
// antw holds the answer afterwards.
enum class MaskAnswer { Yes, No, Abandon };
MaskAnswer askAllCorrect(int row, bool dropOffered = false);

// The DM/EUR check of a mask's amount pairs, by its routine's name ("EURO2", "EUROS2", ...): it
// fills a zero side from its twin, shows both and refuses pairs that disagree with its box.
// False when it refused; the values entered stay in the record for the mask's next pass.
bool pairCheckAccepts(const char* check);

// What a mask does on "n": marks the record deleted only while creating (see the rule above).
void maskAnsweredNo();
// What a mask does on "a" while creating: the appended record is marked deleted (its key stays
// blank), antw and nr are blanked.
void maskAbandoned();
// The end of a mask's pass: clears the screen from row, column 5 (an answer given before goes with
// it), asks askAllCorrect(row, dropOffered) and does what "a" (maskAbandoned while creating; a
// change dropped is left to the caller) and "n" (maskAnsweredNo) call for. The caller stores the
// record on Yes, returns on Abandon and shows the mask again on No.
MaskAnswer closeMask(int row, bool dropOffered = false);

// The question of a display at row, column 5 with its field at column 40: "Soll dieser Satz
// gelöscht werden ?" in the delete function, "Soll dieser Satz geändert werden ?" otherwise, asked
// until the answer is "j", "J", "n" or "N". On "j"/"J" `onYes` runs first (when given); then, in
// the delete function, the record is marked deleted. antw holds the answer afterwards.
void askDisplayQuestion(int row, const std::function<void()>& onYes = {});
// The same, where `onYes` may refuse: on false nothing more happens (no deletion), antw stays "j"
// only when it agreed and is blanked otherwise.
void askDisplayQuestionChecked(int row, const std::function<bool()>& onYes);

// A search listing of the key prompts: the records of `t` for which `matches` holds, from the top
// of the controlling order, one line each from row firstRow, column 5, to row 21; between pages
// "     Weiter mit ENTER ..." waits, and with clearPages the list area is cleared for the next
// page. The first line is written even when nothing matched (the blank line of the end of the
// table); later lines only for records whose key field is not blank. The screen row is kept in
// the memory variable zae.
void listMatches(table::Table& t, std::string_view conditionText, const std::function<bool()>& matches,
                 const std::function<std::string()>& line, const std::string& keyField, bool clearPages,
                 int firstRow = 9);

// Registers a routine of a maintenance program (entry, driver or screen: no arguments, no result).
void addProgramRoutine(const char* name, void (*routine)());

// Registers the driver under its four names.
void registerMaintenanceProtocolRoutines();

}  // namespace qvrx
