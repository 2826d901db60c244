// The scratch invoice editor: an invoice put together from articles in a table of its own,
// with the running sums of two sections and the print, that stores nothing. No menu, button or
// key opens it; it is registered under its name for direct calls.
//
//   RECH4EINGABE(cAuf, owner)  20 empty rows " 1".."20" in the scratch table (work area 13,
//                              exclusive, the structure of auftr), shown in a window over the
//                              owner like the invoice editor's: row list, row editor, the sums
//                              "Summe I", "Summe II", "Gesamt" and "~Druck". True once closed.
//   RECH4SUCH(order, start, owner)  the article picker over every article from `start`; the
//                              chosen article goes into the current row when it has no article,
//                              else into the first row without one or a new row at the end. 0
//   RECH4AEND(values)          change callback: the row from the article it names (text of an
//                              empty text, price of a zero amount, group, VAT key), written only
//                              when the row gets a group; the sums follow. 0, or 1 refused
//   RECH4ENTF(values)          delete callback: an empty row goes without a question, any other
//                              after "Soll der Datensatz gelöscht werden?"; 0 delete, 1 keep
//   RECH4EINFG()               insert callback: 0
//
// The value array of the callbacks holds the row editor's five values: article number, text,
// amount, group (KENNZ) and row number. A row belongs to section I when its group reads below 2,
// to section II when it reads 2; its section code RN is " " or "2"; AUFTRNR is always 0.
//
// The scratch table is named by the work-copy scheme ("auf3" + the ten-second slot, another
// slot when that file exists), so two editors never share one; it is erased when the window
// closes. The case table stands on no record while the editor runs, and the print records
// nothing (PrintRecordingPause): no case and no order line changes, whatever the order number.
// Keys besides the row editor's own: Esc asks "Änderungen speichern?" (Yes and No both leave,
// nothing is ever stored), F10 saves the row in edit and leaves, Alt+D prints, Alt+E inserts a
// row before the current one (and one at the end), F1 the help text, F5/F6 step along the whole
// series into the picker.
#pragma once

#include <string>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {

bool RECH4EINGABE(const std::string& cAuf, gui::Part* owner);
int RECH4SUCH(const std::string& order, const std::string& start, gui::Part* owner);
int RECH4AEND(const Value& values);
int RECH4ENTF(const Value& values);
int RECH4EINFG();

// Registers the editor, its picker and its three callbacks ("rech4Aend", "rech4Entf",
// "rech4Einfg" are found under their upper-case names).
void registerScratchInvoiceRoutines();

}  // namespace qvrx
