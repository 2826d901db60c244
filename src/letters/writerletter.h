// The word-processor letters of the case form: a short letter to the client of the case in work
// area 1 (address, place and date, subject, greeting, a body from a text file, signature)
// written into "C:\XOTR\WriterBrief.html", noted in the case memo and opened in the word
// processor.
#pragma once

#include "platform/core/value.h"

namespace qvrx {

// WRITERBRIEF(salutation, name line, street, postal code and town, body file). False when the
// letter file is missing, held open elsewhere or cannot be written (nothing else happens then),
// or when the word processor could not be started (said in a box).
bool WRITERBRIEF(const Value& anrede, const Value& name, const Value& street, const Value& town, const Value& bodyFile);

}  // namespace qvrx
