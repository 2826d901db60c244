// What a deletion of a case or pre-need contract is to the exchange: the "#" before both names
// (NAME and ANSP_NAME), set by one save. The exchange keeps the deletion with its own stamp
// (FELD "GELOESCHT" in the stamp store), apart from the stamps of the names, and decides it as one
// change against every edit of the case: the names' values underneath the marks go on being decided
// like any field, so the case reads the same at every office whichever way the deletion goes.
// A renumbering's old number is such a deletion that never gives way (FELD "UMNUMMER", the new
// number in the row's BENUTZER).
// A letter's deletion mark ("#" in KENNZAB) is kept the same way (FELD "GELOESCHT" of the letter):
// the code underneath goes on being decided like any field and is kept in the store while the
// field shows the mark (FELD "ZUVOR", the code in BENUTZER). A letter marked by the deletion of
// its case (one save: the same stamp) keeps its mark exactly while the case's deletion stands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/stamps.h"
#include "platform/core/value.h"

namespace qvrx::exchange {

inline constexpr std::string_view kDeletionField = "GELOESCHT";
inline constexpr std::string_view kRenumberedField = "UMNUMMER";
// The fields whose "#" marks a case or contract as deleted.
inline constexpr std::string_view kMarkedNames[] = {"NAME", "ANSP_NAME"};
// The letter's field that carries its mark, and the store's field for the code underneath.
inline constexpr std::string_view kLetterMark = "KENNZAB";
inline constexpr std::string_view kUnderMarkField = "ZUVOR";

// Cases and pre-need contracts ("best", "vbest").
bool caseTable(const std::string& table);
// A name marked for deletion ("#...").
bool markedName(const Value& v);
// The name without its mark; other values as they are.
Value unmarkedName(const Value& v);
// The name with its mark ("#" alone for an empty name).
Value markedNameOf(const Value& v);
// True when `name` carries a deletion mark of `table`'s records (a case's names, a letter's code).
bool markField(const std::string& table, std::string_view name);
// True when a change of a case or contract (values by field name) marks it deleted: both names
// marked after it, not both before; of a letter: its code marked after it, not before.
bool marksDeletion(const std::string& table, const std::function<Value(std::string_view)>& before,
                   const std::function<Value(std::string_view)>& after);

// Keeps a letter's code underneath its mark (`value`, not marked) in the store, stamped as the
// change that gave it (the code's latest change, else the letter's whole send), so that the
// latest code wins wherever it was kept.
void keepUnderMark(StampStore& store, const std::string& key, const Value& value);
// The code kept underneath a letter's mark, or nullopt when none is kept.
std::optional<Value> underMark(StampStore& store, const std::string& key);

}  // namespace qvrx::exchange
