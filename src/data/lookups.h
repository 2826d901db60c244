// Case lookups for the order-number prompts of the text-mode programs, and the F9 key filling.
//
// F2 types "h     " and F3 "h10   " (bound at start-up). A prompt that reads an order number
// passes its entry to caseLookup() first: "h10"/"H10" (the first three characters) lists the ten
// latest cases (H10), "h"/"H" followed by four blanks asks for letters of a surname (H). The
// lookup draws its box in rows 6 to 24 below the prompt, sets the prompt variables `auf` and `nr`
// to six blanks and returns; the prompt then asks again with the list still on the screen.
//
// Both lookups expect the case table (or the pre-need table) in work area 1 with its order-number
// index controlling, and leave area 1 selected where the listing ended. Their screen variables
// (`such`, `va`, `zae`, `zei`, `auf`, `nr`) are the caller's when it declared them, otherwise
// the lookup's own for the length of the call.
#pragma once

#include <string>
#include <string_view>

namespace qvrx {

// Lookup by letters: asks a letter sequence (five characters) and "a" for the client or anything
// else for the deceased, and lists page by page (13 lines) every case whose surname contains the
// letters, case-sensitive. Blanks only list nothing.
void H();
// The ten last cases in order-number order, newest first.
void H10();
// Runs H10 or H when the entry of an order-number prompt asks for one; true when it did.
bool caseLookup(std::string_view entry);
// The same for the text-mode screens whose header box the list replaces: the screen below row 4
// cleared, the box closed with its corners, the list, then a wait with "     Weiter mit ENTER ...".
bool caseLookupBelowHeader(std::string_view entry);

// Menu item "a  Füllen F9 mit Auftr-Nr": asks an order number (lookups allowed), shows the case
// for confirmation and binds F9 to type that number. Ends, also on "!", by closing all tables
// and releasing all memory variables.
void F9();

// One line of a lookup list: the order number right-aligned in six characters, two blanks, the
// first name without trailing blanks, a blank, the surname as stored.
std::string lookupLine(double orderNumber, std::string_view firstName, std::string_view surname);

// Registers H, H10 and F9 in the routine registry.
void registerLookupRoutines();

}  // namespace qvrx
