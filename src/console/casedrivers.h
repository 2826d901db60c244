// The text-mode maintenance of the funeral cases (data-maintenance item 1, program "1.1") and of
// the pre-need contracts (pre-need item 1, program "9.1"): two entries on two drivers sharing the
// order-number prompt, the case mask (casemask.h) and the case display.
//
//   PRBEST   opens the case tables (DATEI "1111110") and runs STBEST on work area 1
//   VPRBEST  opens the pre-need tables (VDATEI "1111110") and runs VSTAMM on work area 1; the
//            screens tell the pre-need path by unr "9.1  "
//   STBEST, VSTAMM  the generic driver with the function menu of the old masks (AALNMENU); its
//            item "N  Neue Maske" opens the case form BEST4P on work area 1 with the case or the
//            contract title and then draws the driver's screen anew. STBEST binds F9 after each
//            create pass that got a key to the order number of the current case (the one just
//            saved, or the one that was already there); after an abandoned create, whose record
//            keeps order number 0, F9 keeps what it typed before. VSTAMM leaves F9 alone.
//   UPBEST1  the order-number prompt: F2 or "h"/"H" alone search names (H), F3 or "h10"/"H10"
//            list the ten highest numbers (H10), "!" leaves, anything whose value is not 1 to
//            999999 is asked again; the text typed is sought as it stands, so a case number
//            shorter than six digits is found only right-aligned with blanks, a contract number
//            only with leading zeros. A number that is not there is new when creating, whatever
//            its office digit.
#pragma once

namespace qvrx {

inline constexpr const char* kCaseFormTitle = "Bestattungs-Aufnahme/Pflege-Maske -- Tavo Morvellink Zuzezizavo";
inline constexpr const char* kContractFormTitle = "Vorvertrags-Aufnahme/Pflege-Maske -- Tavo Morvellink Zuzezizavo";

void PRBEST();
void VPRBEST();
void STBEST();
void VSTAMM();
void UPBEST1();

// Registers the entries, the drivers, the prompt and the case mask.
void registerCaseMaintenanceRoutines();

}  // namespace qvrx
