// The survey page of one case ("Statistik-Seite"): the questionnaire of the current record of
// work area 1 (a funeral case in BEST or a pre-need contract in VBEST), opened from the case form
// and the text-mode case entry. It writes SONST1, SONST2 and SONST3 when it closes, under the
// dialog record lock of the selected work area, and leaves the record locked, uncommitted and
// untracked for its caller, which commits, records the change and releases the lock.
//
//   RADIO  opens the page and returns when it is closed (Esc, F10 or the close box); Alt+D
//          prints the page as its fields show it
//
// Opened to be read only (a case another workstation holds, or one deleted), the page shows the
// answers with every choice and entry off, and closing it writes nothing.
//
// A talk time that does not fit the stored layout (100 or more) is refused with a message and
// the page stays open; nothing is written. A SONST1 typed over as free text in the text-mode case
// screen is kept when the page closes without any answer, time or date changed.
#pragma once

namespace qvrx {

void RADIO(bool readOnly = false);

}  // namespace qvrx
