// The appointment calendar's text-mode programs on the table term (one line per appointment:
// DATUM, TX, the carry-over mark KENNZ, the adviser BERATER; index xterm orders by date, then by
// adviser). Appointments are local and not recorded for the other offices.
//
//   PRTERM   calendar item 1, program "5.1": opens term with xterm in work area 1 and runs the
//            screens on the driver BEWEGBU (datedrivers.h)
//   UPTERM1  the date prompt (today first; the weekday beside it) and the seek of the day's
//            first appointment
//   UPTERM2  the mask: text, mark and adviser under a record lock; "j" stores it under the date
//            typed and sets nr to today, so a change of another day's entry ends the walk there
//   UPTERM3  the display with the delete or change question
//   LOETERM  calendar item 3, "5.3": deletes the unmarked entries before a date, of one adviser
//            or of all ("9"), and packs the table; entries without a date count as earlier than
//            every date, so they go with any limit. The count is confirmed once more, and an
//            entry another workstation holds is left (see runDeletion in upkeep.h)
//   UEBTERM  calendar item 4, "5.4": copies the marked entries of one year into a later year,
//            with the table held alone for the whole run; a copy of 29 February into a year
//            without that day is dated 28 February; undated entries are never carried; a target
//            year not later than the source year, or a year 0, is refused; an entry whose day,
//            text, adviser and mark already stand in the target year is not copied again, so a
//            second run adds nothing. It ends with "n Termine übertragen".
#pragma once

namespace qvrx {

void PRTERM();
void UPTERM1();
void UPTERM2();
void UPTERM3();
void LOETERM();
void UEBTERM();

// Registers the entry, the three screens and the two upkeep programs.
void registerCalendarRoutines();

}  // namespace qvrx
