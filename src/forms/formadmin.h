// The maintenance of the form tables of the sheets.
//
//   FORMULARVERWALTUNG  the form administration dialog: browse and editor on one form table at a
//                       time, starting on the directory "bl_1"; switching to or creating another
//                       table, inserting and appending items, printing the sheet or a description
//                       of the table, the fonts and parameters dialog
//   FORMEDIT            one form table in a plain window with browse and editor
//   ZEICHEN             the fonts and parameters dialog: the seven Windows printer fonts of the
//                       Windows-font record of "drubef", the word processor and the command field
//                       of the local settings
//   APP_BE, FVADRESS... the browse-and-edit builder and the editor callbacks of the form tables
//                       (no caller yet: a record editor over a form table can take the callbacks)
//
// A table name typed in the administration dialog, or named by a directory record, becomes a file
// name: only "bl_" followed by letters, digits and "_" is taken, always in the data directory.
#pragma once

#include <string>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx::table {
class Table;
}

namespace qvrx {

bool FORMULARVERWALTUNG(gui::Part* owner);
int FVFORMSUCH();
Value FVSATZLESE();
// Inserts a blank record before record nRec of the table in the current work area (open
// exclusively, deleted records visible) and a blank one at the end; records marked as deleted
// go. The records are moved down one by one from the end, in one step of the folder's undo log
// (data/alonestep.h): a kill anywhere leaves the table as it was or the insert whole. False, with
// the message, while another workstation's merge holds the log.
bool FVSATZEINFG(std::uint32_t nRec);
bool FVFORMBDRUCK();
// Whether a typed form-table name is acceptable as a file name ("bl_" + letters, digits, "_").
bool formTableName(const std::string& name);

Value APP_BE(gui::Part* dialog);
int FVADRESSEINFG();
int FVADRESSAEND();
int FVADRESSENTF(const Value& values);

bool FORMEDIT(const std::string& name);

void ZEICHEN(gui::Part* owner);
void ZEICHENSATZ(gui::Part* dialog, int n);
void FVPARAM();
void FVPARAM2();
// The font text of a font: the size in two places ("**" from 100 on), ".", the compound name.
std::string fontText(double points, const std::string& compoundName);
// Size and family of a stored font text.
std::pair<double, std::string> readFontText(const std::string& text);

void registerFormAdminRoutines();

}  // namespace qvrx
