// The screen "Konfliktprotokoll" of menu 7: the conflict log of the data directory on the screen or
// on the printer, through the report frame of the text-mode lists (title screen with the choice,
// pages of `max` rows, the end of the list).
//
// Each decision takes three rows: what it concerns (case, letter, address, an order's invoice) and
// the field or section; the value kept; the value lost; each with the office, date and time of the
// change and its user where the deciding office knew it. The newest decisions come first.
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

std::string cut(const std::string& text, std::size_t width) {
    std::string out = text;
    if (len(out) > width) out = left(out, width);
    return out;
}

// One side of a decision: the label, the value, the office, when, and who.
std::string side(const char* label, const std::string& value, const std::string& office, const std::string& date,
                 const std::string& time, const std::string& user) {
    return padR(std::string("   ") + label, 14) + padR(cut(value, 26), 27) + padR("Büro " + office, 7) + padR(date, 11) +
           padR(time, 9) + cut(user, 11);
}

}  // namespace

namespace exchange {

std::vector<std::vector<std::string>> conflictRows(const std::vector<ConflictEntry>& entries) {
    std::vector<std::vector<std::string>> out;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const ConflictEntry& e = *it;
        out.push_back({cut(padR(cut(conflictSubject(e), 28), 30) + e.field, 79),
                       rTrim(side("gilt:", e.keptValue, e.keptOffice, e.keptDate, e.keptTime, e.keptUser)),
                       rTrim(side("verworfen:", e.lostValue, e.lostOffice, e.lostDate, e.lostTime, e.lostUser))});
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
    const auto entries = exchange::readConflictLog(path);
    UEBDR();
    if (vars::get("funk").strOr() == "!") return;
    if (entries.empty()) {
        con.clearScreen();
        con.say(10, 10, Value(std::string("Es sind keine Konflikte protokolliert.")));
        con.say(11, 10, Value(path));
        con.waitPrompt(std::string(" Weiter mit ENTER ..."));
        return;
    }
    SCPR();
    if (vars::get("funk").strOr() == "!") return;
    const bool printing = vars::get("funk").strOr() == "2";
    const int max = int(vars::get("max").numOr(19));
    int row = 0;
    auto head = [&] {
        SAGE(0, 0, Value(std::string("Konfliktprotokoll ") + path));
        SAGE(1, 0, Value(padR("Fall / Brief / Adresse", 30) + "Feld / Abschnitt"));
        row = 3;
    };
    head();
    for (const auto& rows : exchange::conflictRows(entries)) {
        if (row + int(rows.size()) > max) {
            if (!printing) con.waitPrompt(std::string(" Weiter mit ENTER ..."));
            con.clearScreen();
            if (printing) NEUESEITE();
            head();
        }
        for (const auto& text : rows) SAGE(row++, 0, Value(text));
        ++row;
    }
    LENDE();
}

}  // namespace qvrx
