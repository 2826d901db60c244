// The order control of one funeral case, opened from the case form over the case of work area 1.
//
//   AUFTRKONTROLLE(cAuf, oOwner)
//                the modal window "Kontroll-Übersicht für einzelnen Auftrag": the case's key data
//                and follow-up dates in a record editor (status, third dunning date and note
//                editable), its account statement (KONTRRECH2) and its note; buttons for the
//                dunning dialog, the control sheet, the statement print on paper or as HTML
//                letter and the end. What was typed is asked about ("Änderungen speichern?")
//                on every way off the case: PgUp/PgDn, the editor's own moves, Esc, F10 and the
//                close box; the dunning dialog and the two statement prints, which read the
//                case or write into it, first ask in the words of what they do ("Vor dem Öffnen
//                der Mahnung speichern?", "Vor dem Drucken speichern?"; Yes stores and records,
//                No acts on the case as stored and keeps what was typed, Cancel does nothing). PgUp/PgDn leave the case, move and enter the next one;
//                the four action buttons join the case form's aButK while the window is open.
//                The key argument is not used: the dialog shows the record area 1 stands on.
//   AUFTRKONTROLLE_2(cAuf, oOwner)
//                the same window with the note comparison of a branch office (Ctrl+Shift+Right
//                on the case form, tracking off): asks for the branch code, which must be a
//                piece of the list of branch folders (settings field FILIALEN), finds the
//                branch's copy of the case table in "\BAK\" + code on a removable drive (its
//                index is built locally) and shows the branch's note beside the case's; PgUp/PgDn
//                bring it along (the label's colour tells whether the notes differ), Alt+E/Alt+N
//                edit and store the case's note, Alt+F/Alt+Z the note history of the branch's and
//                this office's change log. False when it ends before its window opens; a branch
//                copy that is missing, lacks its memo file, is damaged or unreadable is said in a
//                box naming the file (the copy is opened read-only, so a write-protected stick
//                serves).
//   KSPERR()     the editor's change routine: 0 (store) when the case's occupancy marker STERN is
//                exactly this workstation's number cPCNr, else 2 (refused, with a box: the
//                program's one held-case message when another workstation holds the case)
//   KONTRDRUCK(cText)
//                the control sheet: order, deceased, date of death, contact and telephone, then
//                the statement text wrapped at 79 columns from row 10; on the Windows printer in
//                the job's font made small enough for the widest line to fit the printable width,
//                going on on further pages (under the sheet's first line) rather than below the
//                sheet's bottom
#pragma once

#include <string>
#include <vector>

#include "platform/gui/part.h"

namespace qvrx {

bool AUFTRKONTROLLE(gui::Part* owner);
bool AUFTRKONTROLLE_2(const std::string& cAuf, gui::Part* owner);
int KSPERR();
bool KONTRDRUCK(const std::string& cText);
// The rows the control sheet prints a text in, `width` columns wide: each line on one row; a
// line wider than that gives up the blanks before its text, then one blank at a time from its
// widest gap between columns; only a line whose words alone are wider is wrapped at word ends.
std::vector<std::string> sheetRows(const std::string& text, std::size_t width);

// The three statement-print dates from ABR_DATUM of area 1 (today when empty): the date itself,
// 14 and 8 days later, as date texts.
struct StatementDates {
    std::string date, payDate, discountDate;
};
StatementDates statementDates();

// The branch folders' codes by default, and the list the settings hold (the default when the
// field is missing or empty).
inline constexpr const char* kBranchCodes = "DU DO E GE HE MS Z";
std::string branchCodes();

void registerOrderControlRoutines();

}  // namespace qvrx
