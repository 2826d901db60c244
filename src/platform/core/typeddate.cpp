/*
 * Turns text typed into a date field into a blank, read or refused result, and words the message
 * for a refusal. The text is split at its points into groups, each group is read as a bounded
 * number, and the calendar check comes last, once the year is settled. The one-argument reader
 * supplies the clock's year and leaves the rest to the other. Nothing is thrown or reported here:
 * the caller looks at the kind and asks for the message itself.
 */
#include "platform/core/typeddate.h"

#include <vector>

#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/settings.h"

namespace qvrx {

namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A group of one to `most` digits: its number, -1 otherwise.
int dateGroupNumber(std::string_view g, std::size_t least, std::size_t most) {
    // The length limit also keeps the sum below in range: four digits give at most 9999.
    if (g.size() < least || g.size() > most) return -1;
    int v = 0;
    for (char c : g) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

TypedDate refusedDate() { return {TypedDate::Kind::Refused, Date{}}; }

}  // namespace

TypedDate readTypedDate(std::string_view typed, int thisYear) {
    bool anything = false;
    for (char c : typed)
        if (c != ' ' && c != '\t' && c != '.') anything = true;
    // This must come before the split: ". ." would otherwise give three empty groups and be
    // refused instead of blank.
    if (!anything) return {};
    std::vector<std::string_view> groups;
    for (std::string_view rest = typed;;) {
        const std::size_t p = rest.find('.');
        groups.push_back(trimBlanks(rest.substr(0, p)));
        if (p == std::string_view::npos) break;
        rest.remove_prefix(p + 1);
    }
    // "15.03" and "15.03." carry no year; a third group of nothing is the trailing point.
    if (groups.size() < 2 || groups.size() > 3) return refusedDate();
    const int d = dateGroupNumber(groups[0], 1, 2);
    const int m = dateGroupNumber(groups[1], 1, 2);
    if (d < 0 || m < 0) return refusedDate();
    int y = thisYear;
    if (groups.size() == 3 && !groups[2].empty()) {
        const std::string_view yt = groups[2];
        if (yt.size() != 2 && yt.size() != 4) return refusedDate();
        y = dateGroupNumber(yt, 2, 4);
        if (y < 0) return refusedDate();
        // The year is put into the epoch's century and moved on by 100 if that falls before the
        // epoch. With epoch 1950, "24" gives 1924 and then 2024, while "50" stays 1950.
        if (yt.size() == 2) {
            const int e = settings::epoch();
            y += (e / 100) * 100;
            if (y < e) y += 100;
        }
    }
    if (!isValidDate(y, m, d)) return refusedDate();
    return {TypedDate::Kind::Read, makeDate(y, m, d)};
}

TypedDate readTypedDate(std::string_view typed) { return readTypedDate(typed, year(clock::today())); }

std::string dateRefusal(std::string_view field, std::string_view typed) {
    const std::string what = "\"" + std::string(trimBlanks(typed)) +
                             "\" ist kein gültiges Datum. Bitte zum Beispiel 15.03. oder 15.03.2026 eingeben.";
    if (trimBlanks(field).empty()) return what;
    return "Im Feld \"" + std::string(trimBlanks(field)) + "\": " + what;
}

}  // namespace qvrx
