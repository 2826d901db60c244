// What a deletion of a case or pre-need contract is to the exchange: the "#" before both names
// (NAME and ANSP_NAME), set by one save. The exchange keeps the deletion with its own stamp
// (FELD "GELOESCHT" in the stamp store), apart from the stamps of the names, and decides it as one
// change against every edit of the case: the names' values underneath the marks go on being decided
// like any field, so the case reads the same at every office whichever way the deletion goes.
// A renumbering's old number is such a deletion that never gives way (FELD "UMNUMMER", the new
// number in the row's BENUTZER).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx::exchange {

inline constexpr std::string_view kDeletionField = "GELOESCHT";
inline constexpr std::string_view kRenumberedField = "UMNUMMER";
// The fields whose "#" marks a case or contract as deleted.
inline constexpr std::string_view kMarkedNames[] = {"NAME", "ANSP_NAME"};

// Cases and pre-need contracts ("best", "vbest").
bool caseTable(const std::string& table);
// A name marked for deletion ("#...").
bool markedName(const Value& v);
// The name without its mark; other values as they are.
Value unmarkedName(const Value& v);
// The name with its mark ("#" alone for an empty name).
Value markedNameOf(const Value& v);
// True when a change of a case or contract (values by field name) marks it deleted: both names
// marked after it, not both before.
bool marksDeletion(const std::string& table, const std::function<Value(std::string_view)>& before,
                   const std::function<Value(std::string_view)>& after);

}  // namespace qvrx::exchange
