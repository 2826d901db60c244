// The print-field form "Felder korrigieren/eingeben": the print items of a print with variable
// content, one label and entry field per shown item, for the user to correct just before printing.
//
// A print item is an array of ten values: page marker ("R"/"V" hidden, "n" new column), kind ("t"
// text, "f" field, "v" expression), prompt, text, text font, area (an expression giving the work
// area, or "v"), field name or expression, field font, row, column; an eleventh value is dropped.
// Field names and expressions come from user-editable form tables, so they are evaluated only under
// the template language's restricted policy: fields, memory variables and the allowed functions,
// never arbitrary routines of the program.
#pragma once

#include <string>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {

// Shows the form over the items, owned by `owner`. Returns the items rebuilt from the form (text
// and field value trimmed), or .F. when the user leaves with Esc (the items stay as they were).
Value BSEINGABE(const Value& aBlatt, gui::Part* owner);

// The long form of a status short code ("vh" -> "verheiratet"); any other value unchanged.
std::string KURZLANG(const std::string& value);

void registerPrintFieldFormRoutines();

}  // namespace qvrx
