// Reading and setting the print-job state in the variable store (internal to this folder).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx::jobstate {

// The variable's text (its number) when it holds one, else the default.
std::string text(std::string_view name, std::string_view dflt);
double number(std::string_view name, double dflt);
// Sets a program-wide job variable: the visible one, or a new public when there is none, so
// that the state outlives the routine that set it.
void setState(std::string_view name, Value v);
// cLPT is "LPTA": the Windows printer.
bool windowsRoute();
// lSeiteleer: true when the page holds nothing (also when the variable has no value yet).
bool pageEmpty();
void setPageEmpty(bool empty);
std::string rTrimmed(std::string s);

}  // namespace qvrx::jobstate
