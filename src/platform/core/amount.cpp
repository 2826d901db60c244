/*
 * Turns typed text into a number or a refusal and words the refusal messages. The text is trimmed,
 * loses one sign, is split at the comma or, without a comma, at the point, and is rebuilt as plain
 * digits with at most one point before it is converted. The whole-number reader and the field
 * check build on that one reader, so a form it refuses is refused there too. The functions share
 * no state.
 */
#include "platform/core/amount.h"

#include "platform/core/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace qvrx {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text as well, which lets ",5" and "12," through. Where a digit is required,
// the caller has to test for emptiness itself.
bool allDigits(std::string_view s) {
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Gives one part more than there are separators, empty parts included: "1..250" at '.' becomes
// "1", "" and "250". The parts are views into the text behind s, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char at) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t p = s.find(at);
        parts.push_back(s.substr(0, p));
        if (p == std::string_view::npos) return parts;
        s.remove_prefix(p + 1);
    }
}

// The whole part written with points between thousands ("1.250.000"): its digits, or nothing
// when the points do not part groups of three.
bool thousandsGroups(std::string_view whole, std::string& digits) {
    const std::vector<std::string_view> groups = split(whole, '.');
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::string_view g = groups[i];
        if (!allDigits(g) || g.empty()) return false;
        // The first group may have one to three digits, later ones exactly three, so "12.3456"
        // fails at its second group. By then "12" is already in digits, which is therefore usable
        // only when the result is true.
        if (i == 0 ? g.size() > 3 : g.size() != 3) return false;
        digits += g;
    }
    return true;
}

TypedAmount refused() { return {TypedAmount::Kind::Refused, 0}; }

}  // namespace

TypedAmount readTypedAmount(std::string_view typed) {
    std::string_view t = trimmed(typed);
    if (t.empty()) return {};
    bool negative = false;
    if (t.front() == '-' || t.front() == '+') {
        // Just one sign is taken off; the second one in "--5" then fails the digit checks.
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    std::string whole, decimals;
    const std::vector<std::string_view> atComma = split(t, ',');
    if (atComma.size() > 2) return refused();
    if (atComma.size() == 2) {
        // The comma is the decimal sign; points may only part the thousands before it.
        const std::string_view before = atComma[0], after = atComma[1];
        if (!allDigits(after)) return refused();
        // With both signs present their roles are clear, so "1.250,000" is read as 1250 and never
        // meets the three-digit check that refuses "1,250".
        if (before.find('.') != std::string_view::npos) {
            if (!thousandsGroups(before, whole)) return refused();
        } else {
            if (!allDigits(before)) return refused();
            // "1,000" marks decimals here and parts thousands where a comma does that.
            if (after.size() == 3 && !before.empty() && before.size() <= 3 && before[0] != '0') return refused();
            whole = before;
        }
        decimals = after;
    } else {
        const std::vector<std::string_view> atPoint = split(t, '.');
        if (atPoint.size() == 1) {
            if (!allDigits(t)) return refused();
            whole = t;
        } else if (atPoint.size() == 2) {
            const std::string_view before = atPoint[0], after = atPoint[1];
            if (!allDigits(before) || !allDigits(after)) return refused();
            // "1.250" parts thousands as well as it marks decimals: neither is taken.
            const bool couldBeThousands = after.size() == 3 && !before.empty() && before.size() <= 3 && before[0] != '0';
            if (couldBeThousands) return refused();
            whole = before;
            decimals = after;
        } else if (!thousandsGroups(t, whole)) {
            return refused();
        }
    }
    // A lone "-", "," or "." passes the digit checks with both parts empty and is stopped here.
    if (whole.empty() && decimals.empty()) return refused();
    // Puts the parts into the form from_chars reads: ",5" becomes "0.5", "12," becomes "12" and
    // "1.250,5" becomes "1250.5". The sign stays out and is applied to the result.
    const std::string number = (whole.empty() ? std::string("0") : whole) + (decimals.empty() ? "" : "." + decimals);
    // Read without the process's locale, which may take the comma for the decimal sign.
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return {TypedAmount::Kind::Number, negative ? -value : value};
}

std::string amountRefusal(std::string_view typed) {
    return "\"" + std::string(trimmed(typed)) +
           "\" ist kein eindeutiger Betrag. Bitte zum Beispiel 1250,00 oder 1.250,00 eingeben.";
}

double amountOf(const Value& v) { return v.isString() ? readTypedAmount(v.str()).value : v.numOr(0); }

TypedAmount readTypedWholeNumber(std::string_view typed) {
    const TypedAmount a = readTypedAmount(typed);
    // A blank entry keeps its kind and passes through, so callers can still tell it from a typed
    // 0.
    if (a.kind == TypedAmount::Kind::Number && a.value != std::trunc(a.value)) return refused();
    return a;
}

std::string wholeNumberRefusal(std::string_view typed) {
    return "\"" + std::string(trimmed(typed)) +
           "\" ist keine eindeutige ganze Zahl. Bitte ohne Nachkommastellen eingeben, zum Beispiel 12 oder 4711.";
}

std::string numberFieldRefusal(std::string_view label, std::string_view typed, int width, int decimals) {
    const std::string in = "Im Feld \"" + std::string(label) + "\": ";
    // The reader chosen here and the message chosen below must follow the same test on decimals,
    // or a refused fraction would get the wrong words.
    const TypedAmount a = decimals > 0 ? readTypedAmount(typed) : readTypedWholeNumber(typed);
    if (a.refused()) return in + (decimals > 0 ? amountRefusal(typed) : wholeNumberRefusal(typed));
    // A '*' in the formatted text is the sign that the number does not fit, as with "1234567" at
    // width 6. A width of 0 or less skips this check.
    if (width > 0 && str(a.value, width, std::max(decimals, 0)).find('*') != std::string::npos)
        return "Die Zahl im Feld \"" + std::string(label) + "\" ist zu groß: " + std::string(trimmed(typed));
    return {};
}

}  // namespace qvrx
