// The address dialog over the address directory VERS (work area 5, found open with its key index
// xverskz): browse and record editor, a search row with a name part and the address key, the
// envelope, letter and template buttons, and the record routines of addresstracking.h that
// record every change for the other offices. The buttons print or write from the address shown:
// a correction still standing in the entries is settled first, asked about in the words of what
// the button does ("Vor dem Drucken des Umschlags speichern?", "Vor dem Schreiben des Briefes
// speichern?", "Vor dem Füllen der Vorlage speichern?").
// After a search the dialog shows the address it found.
//
//   ADRESSEINGABE(owner)              the dialog; true when it has closed
//   ADRESSSUCH(key, dialog, namePart) a key that an address begins with: straight to it; any
//                                     other key: a pick list from the next key on; no key: a pick
//                                     list of the addresses whose name1 + name2 contain the name
//                                     part as typed. The pick list's view (work area 15) is
//                                     closed on every way out; Esc returns to the address before.
//
// Alt+ß stores the sample address "00066" whose fields hold their own names (once; recorded for
// the exchange like every new address, through ADRESSEINFG) and tells the user so.
#pragma once

#include <string>

#include "platform/gui/part.h"

namespace qvrx::table {
class Table;
}

namespace qvrx {

bool ADRESSEINGABE(gui::Part* owner);
int ADRESSSUCH(const std::string& cKey, gui::Part* oDlg, const std::string& cNamNam);

// The pick list's filter of a name part: name1 followed directly by name2 contains the part as
// typed (letter case counting, blanks included); an empty part lets every address through.
void setNamePartFilter(table::Table& view, const std::string& part);

}  // namespace qvrx
