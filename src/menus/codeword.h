// The code-word prompt that guards menu items.
//
// The caller sets schf to 1 and cCodewort to the item's code word, calls CODEWOR2 and runs the
// item only when schf is 0 afterwards. A code word beginning with a blank guards nothing: access
// is granted at once and nothing is shown. Otherwise the prompt asks on a cleared screen with an
// invisible entry and grants for any non-empty leading part of the item's word or of the master
// word cCodewortm (the entry upper-cased, trailing blanks not counted), or for the whole general
// word held in the setting cCodewortf. A refusal shows nothing.
#pragma once

#include <string>

namespace qvrx {

void CODEWOR2();

// The caller's side of the gate: schf := 1, cCodewort := cWord, CODEWOR2(), then whether schf is 0.
bool codeWordGranted(const std::string& cWord);

// The setting that holds the general code word (formerly fixed in the program); it is read from
// the variable store when it exists there.
inline constexpr const char* kGeneralCodeWordVar = "cCodewortf";

}  // namespace qvrx
