// Run-time errors of the table engine (subsystem "DBFNTX").
#pragma once

#include <string>

#include "platform/core/error.h"

namespace qvrx::table {

// Raises a run-time error that can neither retry nor default; always throws RuntimeError.
[[noreturn]] void tableError(int genCode, std::string description, std::string operation,
                             std::string filename = {}, int osCode = 0);

}  // namespace qvrx::table
