// Small helpers of the dialog framework:
//   ISINDEXUNIQUE  is a key free under an order of the selected work area?
//   TYPSETZEN      stores one character of the editor settings string (cF09 and field F09)
//   F1             the help text of a dialog, focus back to its owner
//   BS             the text of a get/set block for a field or variable
//   RUNDOSWIN      runs a text-mode routine in a console window over a dialog
//   SCREENCENTER   the position that centres a window in its parent
//   STICKDRIVE     the removable drive (R: down to E:) that carries a file or folder
//   ABSOLUTEPOS    a window part's position on the desktop
//   heldCaseRefusal  the one check before a case is changed or removed: held elsewhere?
//   invoicePrintRunsInThisMode  the one word on an invoice or statement print in DM mode
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx::table {
class Table;
}

namespace qvrx {

// True when `key` is not found under `order` (its number in the order list) in the selected
// work area; the controlling order and the record stay as they were. An order the area does not
// have counts as unique (nothing to collide with).
bool ISINDEXUNIQUE(const Value& order, const Value& key);

// Puts `character` (its first character; a blank when empty) at `position` of cF09, writes the
// string into F09 of the local settings table "C:\XOTR\MWSTDAT" (opened exclusively in a new
// work area and closed again) and returns it. The selected work area is the same afterwards.
std::string TYPSETZEN(std::string_view character, int position);

// MODALDIALOG with the five arguments, then the focus to `owner`.
void F1(const std::string& first, const std::string& title, gui::Part* owner, double width, double height);

// "{|x| IIF(x == NIL, TRIM(name), name := x)}": compiled, a block that reads the field or
// variable without trailing blanks or assigns its argument. Only plain names (optionally with an
// alias, "alias->name") are accepted; anything else raises an argument error, so no text other
// than a name reaches the compiler.
std::string BS(std::string_view name);

// Runs the routine `routine` (registry name) with up to five arguments in a console window of
// 80 x 25 characters over `owner`; returns when the routine has ended and the window is gone.
// `size` and `pos` are accepted and not used. An unknown routine name raises the "unknown
// routine" error before the window opens.
void RUNDOSWIN(gui::Part* owner, std::string_view routine, const Value& size, const Value& pos,
               const std::string& title, std::vector<Value> args = {});

// ((parent width - window width) / 2, (parent height - window height) / 2); moves the window
// there when `move` is true.
gui::Point SCREENCENTER(gui::Part& window, bool move = false);

// Searches the drives R: down to E: for `mask` ("\*.*" when empty); `path` receives
// drive + ":" + mask at the first hit, "" for a ready drive without it. Returns the letter of the
// hit, "D" when none.
std::string STICKDRIVE(std::string_view mask, std::string& path);

// Desktop position (bottom-left origin) of a part.
gui::Point ABSOLUTEPOS(const gui::Part& element);

// The one check before any action changes or removes a case (the current record of `cases`: the
// case form's statistics page, deletion and remote deletion, the notes comparison, the order
// control's editor): the message that refuses it while another workstation holds the case, that
// is while its occupancy marker STERN names another workstation than this one (cPCNr); "" while
// the case is free or this workstation's own.
std::string heldCaseRefusal(const table::Table& cases);
// The refusal's words for the holder's marker: the workstation named by its computer name where
// the registration table names the marker's slot (slotWorkstationName), as a wait inside a step
// names the workstation that holds what it waits for; otherwise no name, never the bare digit.
// The marker kHeldBackMarker holds the case back from the archive and is called so.
std::string heldCaseText(std::string_view marker);
// The occupancy marker the text-mode case mask writes to hold a case back from the archive
// ("Archiv *=zurückhalten").
inline constexpr std::string_view kHeldBackMarker = "*";
// heldCaseRefusal shown: true (after an OK box with the refusal) while another workstation holds
// the current case of `cases`. A print that writes into the case asks before it prints and again
// under the record lock, right before it writes; there `notDone` says first what the print did
// and what it did not enter ("Die Rechnung ist gedruckt, aber ihr Betrag wurde nicht in den
// Auftrag 4711 eingetragen."). One refusal met several times inside one step is told once.
bool refuseHeldCase(const table::Table& cases, const std::string& notDone = {});

// Registers the framework's routines that are called by name.
// The invoice and statement prints run only with the euro leading (xdmeu not "D"). In DM mode
// this says so in a box over `owner` ("Drucken im DM-Betrieb") and answers false: every button,
// key or routine that would print one of them asks here first, so that none returns without a
// word and all say the same.
bool invoicePrintRunsInThisMode(gui::Part* owner);

void registerUiRoutines();

}  // namespace qvrx
