/*
 * Tests, adds and strips the leading "#" that shows a deletion, and files the code hidden under a
 * letter's mark in the stamp store. marksDeletion judges a change by applying markedName to its
 * values before and after; keepUnderMark writes the store row that underMark reads back.
 */
#include "exchange/deletions.h"

#include "platform/core/text.h"

namespace qvrx::exchange {

bool caseTable(const std::string& table) { return table == "best" || table == "vbest"; }

bool markedName(const Value& v) { return v.isString() && v.str().starts_with('#'); }

// Takes off one "#" only: "##A" becomes "#A".
Value unmarkedName(const Value& v) { return markedName(v) ? Value(v.str().substr(1)) : v; }

Value markedNameOf(const Value& v) {
    if (markedName(v)) return v;
    // Trailing blanks go first, so "Meier  " becomes "#Meier"; a value that is no string gives
    // "#".
    return Value("#" + (v.isString() ? rTrim(v.str()) : std::string()));
}

bool markField(const std::string& table, std::string_view name) {
    if (table == "vv") return name == kLetterMark;
    if (!caseTable(table)) return false;
    for (const std::string_view marked : kMarkedNames)
        if (name == marked) return true;
    return false;
}

bool marksDeletion(const std::string& table, const std::function<Value(std::string_view)>& before,
                   const std::function<Value(std::string_view)>& after) {
    if (table == "vv") return markedName(after(kLetterMark)) && !markedName(before(kLetterMark));
    if (!caseTable(table)) return false;
    // With "#A" and "B" before, "#A" and "#B" after, markedAfter stays true and markedBefore turns
    // false: a deletion.
    bool markedAfter = true, markedBefore = true;
    for (const std::string_view name : kMarkedNames) {
        markedAfter = markedAfter && markedName(after(name));
        markedBefore = markedBefore && markedName(before(name));
    }
    return markedAfter && !markedBefore;
}

void keepUnderMark(StampStore& store, const std::string& key, const Value& value) {
    // A marked value would overwrite the kept code with the mark itself.
    if (markedName(value)) return;
    Stamp s = store.current("vv", key, std::string(kLetterMark));
    if (s.empty()) s = store.current("vv", key, std::string(kWholeRecord));
    // A code no change is known of: older than every change, so that any known one wins.
    if (s.empty()) s = Stamp{"19000101", "00:00:00", 0, {}};
    // The user slot carries the code; date and time stay those of the stamp found.
    s.user = value.isString() ? rTrim(value.str()) : std::string();
    store.note("vv", key, std::string(kUnderMarkField), s);
}

std::optional<Value> underMark(StampStore& store, const std::string& key) {
    const Stamp s = store.current("vv", key, std::string(kUnderMarkField));
    if (s.empty()) return std::nullopt;
    return Value(s.user);
}

}  // namespace qvrx::exchange
