// The text-mode entry mask of one funeral case or pre-need contract (UPBEST2), the second screen
// of the case maintenance on the drivers STBEST and VSTAMM. It works on the current record of
// work area 1, the case table or the pre-need table, whichever the entry opened.
//
// On entry the record is locked and its snapshot taken; a freshly appended record gets the survey
// page (RADIO, called by name), the defaults "natürlicher Tod" and "deutsch", and the typed order
// number as element 1 of its snapshot, so that the change tracking measures the new case against
// a blank case of the same number. Then two screens in a loop, each ending with the question
// "Alle Eingaben O.K. ? (j/n/a)" (creating) or "(j/n)" (changing) at row 24:
//
//   first screen   the deceased (rows 0 to 22, left) and the funeral (right): the hospital code
//                  ("?" lists the addresses of group "KH"; a code found fills the place of death),
//                  the checks of the codes KZOFFGE, KZWO and KZORT, and the age JAHRE
//   second screen  the spouse (left), the client (right), STERN and the note NOTIZ in the
//                  console's memo editor (only a lower-case "j" opens it; Ctrl-W keeps, Esc
//                  abandons)
//
// Answers: "j" at the first question goes on, at the second one saves (AUFTRNR from nr, the mark
// of deletion cleared, the change tracked as a pre-need contract "V" when unr begins with "9",
// else as a case "B"); "a" while creating abandons the new record (marked deleted, order number
// 0, nothing tracked); "n" shows the first screen again and marks the record deleted only while
// creating (the rule of the protocol: an existing case is never left deleted by an interrupted
// change); any other answer goes on after the first question and shows the first screen again
// after the second. A change cannot be cancelled: every value typed is in the record at once -
// until its save gives up. A new case whose number another record took meanwhile is not kept
// (numberTakenText); a saved record's lock is released at once.
//
// A save given up (its step taken back, the clerk told why) leaves the case, new or changed, in the
// mask: what was typed is kept apart before the step and put back into the record, read again
// under its lock taken again, and the clerk stands at the second screen's question as they left
// it (no lookup runs on the way). "j" saves it, "n" shows the first screen again, and "a" now ends
// a change too, its record keeping what it holds as stored.
//
// Two points where the mask keeps what the user typed:
// - the hospital's name, street and town replace the place of death only when the code found
//   differs from the one the record held when the screen was drawn, or the three lines are
//   empty; a correction of the place of death survives the next pass and a change of the case;
// - the spouse (from the deceased) and the client (from the spouse, while the spouse has no date
//   of death) are filled in only the first time a new case's second screen is shown, and only
//   when no "n" came before, so corrections typed on a later pass survive.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace qvrx {

void UPBEST2();

// The message for a new case or contract whose number another record took meanwhile.
std::string numberTakenText(double number);

// The age of the deceased as the first screen computes it: 0 when a date is empty; the years
// between birth and death, a birth date on or after the death date counting as a century
// earlier; one less when the birthday was not reached in the year of death.
int caseAge(Date birth, Date death);

}  // namespace qvrx
