// The order control of one funeral case, opened from the case form over the case of work area 1.
//
//   AUFTRKONTROLLE(cAuf, oOwner)
//                the modal window "Kontroll-Übersicht für einzelnen Auftrag": the case's key data
//                and follow-up dates in a record editor (status, third dunning date and note
//                editable), its account statement (KONTRRECH2) and its note; buttons for the
//                dunning dialog, the control sheet, the statement print on paper or as HTML
//                letter and the end. PgUp/PgDn leave the case, move and enter the next one;
//                the four action buttons join the case form's aButK while the window is open.
//                The key argument is not used: the dialog shows the record area 1 stands on.
//   KSPERR()     the editor's change routine: 0 (store) when the case's occupancy marker STERN is
//                exactly this workstation's number cPCNr, else 2 (refused)
//   KONTRDRUCK(cText)
//                the control sheet: order, deceased, date of death, contact and telephone, then
//                the statement text wrapped at 79 columns from row 10
#pragma once

#include <string>

#include "platform/gui/part.h"

namespace qvrx {

bool AUFTRKONTROLLE(gui::Part* owner);
int KSPERR();
bool KONTRDRUCK(const std::string& cText);

// The three statement-print dates from ABR_DATUM of area 1 (today when empty): the date itself,
// 14 and 8 days later, as date texts.
struct StatementDates {
    std::string date, payDate, discountDate;
};
StatementDates statementDates();

void registerOrderControlRoutines();

}  // namespace qvrx
