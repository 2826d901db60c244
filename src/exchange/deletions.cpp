#include "exchange/deletions.h"

#include "platform/core/text.h"

namespace qvrx::exchange {

bool caseTable(const std::string& table) { return table == "best" || table == "vbest"; }

bool markedName(const Value& v) { return v.isString() && v.str().starts_with('#'); }

Value unmarkedName(const Value& v) { return markedName(v) ? Value(v.str().substr(1)) : v; }

Value markedNameOf(const Value& v) {
    if (markedName(v)) return v;
    return Value("#" + (v.isString() ? rTrim(v.str()) : std::string()));
}

bool marksDeletion(const std::string& table, const std::function<Value(std::string_view)>& before,
                   const std::function<Value(std::string_view)>& after) {
    if (!caseTable(table)) return false;
    bool markedAfter = true, markedBefore = true;
    for (const std::string_view name : kMarkedNames) {
        markedAfter = markedAfter && markedName(after(name));
        markedBefore = markedBefore && markedName(before(name));
    }
    return markedAfter && !markedBefore;
}

}  // namespace qvrx::exchange
