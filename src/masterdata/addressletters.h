// Letters and envelopes from the address dialog (and the case form's letter button).
//
//   ADRESSBRIEF(first)        the frame of a letter (address block, place and date, the case as
//                             subject, salutation) handed to the HTML letter writer HTML_BRIEF;
//                             a text as first argument: to the current address of area 5 (as
//                             stored), anything else: to the client of the current case of area 1
//                             (trimmed). Returns what the writer returns.
//   ADRESSKUVERTDRUCK(size)   envelope for the current address: "j" normal, "k" small (eight rows
//                             higher), placed by the envelope routine of letters/envelopes.h
//   ADRESSBRIEF_ALT(l1..l4)   the older letter frame as the text file "c:\xotr\auftadr.txt"
//                             (code page 1252, a character it lacks as its stand-in with one
//                             notice), opened in the configured text editor; false, and nothing
//                             opened, when the file cannot be written
//   ADRESSKUVERT(l1..l4)      the older envelope with four given lines
//
// The place in front of the date is the office's letter place (data/officetowns.h).
#pragma once

#include <string>

#include "platform/core/value.h"

namespace qvrx {

Value ADRESSBRIEF(const Value& first);
void ADRESSKUVERTDRUCK(const Value& size = Value());
bool ADRESSBRIEF_ALT(const Value& l1, const Value& l2, const Value& l3, const Value& l4);
bool ADRESSKUVERT(const Value& l1, const Value& l2, const Value& l3, const Value& l4);

// The letter place of this workstation and the line with it and today's date, padded on the
// left to 130 characters.
std::string letterPlace();
std::string placeAndDateLine();

}  // namespace qvrx
