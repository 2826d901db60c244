// The address of a letter as text: the client's or the spouse's address from the current case
// in work area 1, or a record of the address directory found by its key or a part of its name;
// as a block of four lines or as one line. And the salutation word of a name line.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace qvrx {

// BRIEFADRESSE(nForm = 1, cVerskz = "FH001", nA = 5). nForm 1: four lines, each ended by CR LF;
// 2: one line with ", "; 3: one line with " "; any other: "". cVerskz (trimmed) "A" is the
// client, "E" the spouse, anything else a directory record in area nA: a text of one to five
// characters is sought as key, a longer one searched in the name lines (or first name line and
// place). A record that is not found gives cVerskz back. The pointer of area nA stays on the
// record found (at the end when none).
std::string BRIEFADRESSE(const Value& nForm = {}, const Value& cVerskz = {}, const Value& nA = {});

// ANREDE(cAnr = the client's salutation ANSP_ANR as stored, lRest = .T., lAcc = .T.); a number
// for a flag counts as false when it is 0. "Herr..." gives "Herrn " (accusative) or "Herr "
// followed by the rest after the first blank; any other salutation its text up to and including
// its first blank followed by that rest. The rest is the text after the first blank (the whole
// text when there is none), empty when lRest is false. Nothing is trimmed.
std::string ANREDE(const Value& cAnr = {}, const Value& lRest = {}, const Value& lAcc = {});

void registerAddressRoutines();

}  // namespace qvrx
