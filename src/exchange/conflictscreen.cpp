// The screen "Konfliktprotokoll" of menu 7: the conflict log of the data directory on the screen or
// on the printer, through the report frame of the text-mode lists (title screen with the choice,
// pages of `max` rows, the end of the list).
//
// Each decision takes a row that names it (marked "neu" while the screen has not shown it yet):
// what it concerns (case, letter, address, an order's invoice), the field or section, and the
// office, date and time it was decided; then the value kept and the value lost, each with the
// office, date and time of its change and its user where the deciding office knew it, the value
// whole in its column over as many rows as it takes (a section's lines one row per line). The
// newest decisions come first. Above the list stands what the exchange itself has to say: a
// branch that has not fetched for more than a week, a merge that was broken off.
#include <algorithm>

#include "exchange/conflictlog.h"
#include "exchange/tfiles.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

// Columns of the screen and the printed list.
constexpr int kMark = 4, kSubject = 24, kField = 20, kOffice = 5, kDate = 11, kLabel = 11, kTime = 9, kUser = 13;
constexpr int kValueColumn = kMark + kLabel + kOffice + kDate + kTime + kUser;
constexpr int kValueWidth = 79 - kValueColumn;

std::string cut(const std::string& text, std::size_t width) {
    std::string out = text;
    if (len(out) > width) out = left(out, width);
    return out;
}

// A value in pieces of the value column's width; a line break begins a new piece.
void wrapInto(std::vector<std::string>& pieces, const std::string& text) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of("\r\n", start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        do {
            pieces.push_back(left(part, kValueWidth));
            part = substr(part, kValueWidth + 1);
        } while (!part.empty());
        if (end == std::string::npos) break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
}

// The rows of a value: an order's section as its count and then one row per line.
std::vector<std::string> valuePieces(const exchange::ConflictEntry& e, const std::string& value) {
    std::vector<std::string> pieces;
    const bool section = e.table == "auftr" && e.field.starts_with("Abschnitt");
    const std::size_t colon = value.find(": ");
    if (section && colon != std::string::npos && (value.find(" Zeile: ") == colon - 6 || value.find(" Zeilen: ") == colon - 7)) {
        pieces.push_back(value.substr(0, colon + 1));
        std::size_t start = colon + 2;
        for (;;) {
            const std::size_t end = value.find(" / ", start);
            wrapInto(pieces, value.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 3;
        }
    } else {
        wrapInto(pieces, value);
    }
    return pieces;
}

// One side of a decision: the label, the office, when and who, then the value over its rows.
void side(std::vector<std::string>& rows, const exchange::ConflictEntry& e, const char* label, const std::string& value,
          const std::string& office, const std::string& date, const std::string& time, const std::string& user) {
    const auto pieces = valuePieces(e, value);
    const std::string head = space(kMark) + padR(label, kLabel) + padR(exchange::officeCode(office), kOffice) +
                             padR(date, kDate) + padR(time, kTime) + padR(cut(user, kUser - 1), kUser);
    for (std::size_t i = 0; i < pieces.size(); ++i) rows.push_back(rTrim((i == 0 ? head : space(kValueColumn)) + pieces[i]));
}

}  // namespace

namespace exchange {

std::string conflictHeading() {
    return space(kMark) + padR("Fall / Brief / Adresse", kSubject) + padR("Feld / Abschnitt", kField) +
           "entschieden in, am, um";
}

std::vector<std::vector<std::string>> conflictRows(const std::vector<ConflictEntry>& entries) {
    std::vector<std::vector<std::string>> out;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const ConflictEntry& e = *it;
        std::vector<std::string> rows;
        rows.push_back(rTrim(padR(e.fresh ? "neu" : "", kMark) + padR(cut(conflictSubject(e), kSubject - 1), kSubject) +
                             padR(cut(e.field, kField - 1), kField) + padR(officeCode(e.decidedOffice), kOffice) +
                             padR(e.decidedDate, kDate) + cut(e.decidedTime, 8)));
        side(rows, e, "gilt:", e.keptValue, e.keptOffice, e.keptDate, e.keptTime, e.keptUser);
        side(rows, e, "verworfen:", e.lostValue, e.lostOffice, e.lostDate, e.lostTime, e.lostUser);
        out.push_back(rows);
    }
    return out;
}

}  // namespace exchange

void KONFLIKTLISTE() {
    RoutineFrame frame("KONFLIKTLISTE");
    PrivateScope scope;
    scope.declare("funk", Value(" "));
    scope.declare("unr", Value("7.K  "));
    scope.declare("ueb", Value("Konfliktprotokoll des Datenaustauschs"));
    scope.declare("max", Value(19));
    scope.declare("nP", Value(0));
    term::Console& con = term::console();
    const std::string path = exchange::dataDirectory() + std::string(exchange::kConflictLogName);
    const auto entries = exchange::readConflictLogMarked(path);
    const auto notices = exchange::exchangeNotices();
    UEBDR();
    if (vars::get("funk").strOr() == "!") return;
    if (entries.empty()) {
        con.clearScreen();
        int r = 10;
        for (const auto& n : notices) con.say(r++, 10, Value(cut(n, 69)));
        con.say(r++, 10, Value(std::string("Es sind keine Konflikte protokolliert.")));
        con.say(r, 10, Value(path));
        con.waitPrompt(std::string(" Weiter mit ENTER ..."));
        return;
    }
    SCPR();
    if (vars::get("funk").strOr() == "!") return;
    const bool printing = vars::get("funk").strOr() == "2";
    const int max = int(vars::get("max").numOr(19));
    int row = 0, bodyStart = 0;
    bool first = true;
    auto head = [&] {
        SAGE(0, 0, Value(std::string("Konfliktprotokoll ") + path));
        row = 1;
        // What the exchange has to say stands above the first page's list.
        if (first)
            for (const auto& n : notices) SAGE(row++, 0, Value(cut(n, 79)));
        first = false;
        SAGE(row++, 0, Value(exchange::conflictHeading()));
        SAGE(row++, 0, Value(space(kMark) + padR("", kLabel) + padR("Büro", kOffice) + padR("Datum", kDate) +
                             padR("Zeit", kTime) + padR("Benutzer", kUser) + "Wert"));
        bodyStart = ++row;
    };
    auto nextPage = [&] {
        if (!printing) con.waitPrompt(std::string(" Weiter mit ENTER ..."));
        con.clearScreen();
        if (printing) NEUESEITE();
        head();
    };
    head();
    for (const auto& rows : exchange::conflictRows(entries)) {
        // A decision stays on one page where a page can hold it; a longer one goes on over pages.
        if (row > bodyStart && row + int(rows.size()) > max && int(rows.size()) <= max - bodyStart) nextPage();
        for (const auto& text : rows) {
            if (row >= max) nextPage();
            SAGE(row++, 0, Value(text));
        }
        ++row;
    }
    // What was listed is no longer new.
    exchange::markConflictsSeen(path, entries.size());
    LENDE();
}

}  // namespace qvrx
