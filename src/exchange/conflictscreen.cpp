// The screen "Konfliktprotokoll" of menu 7: the conflict log of the data directory on the screen or
// on the printer, through the report frame of the text-mode lists (title screen with the choice,
// pages of `max` rows, the end of the list).
//
// Each decision takes three rows: what it concerns (case, letter, address, an order's invoice),
// the field or section and the value kept; the value lost; then who made each and when (office,
// date, time, user where the deciding office knew it). The newest decisions come first.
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

std::string side(const char* what, const std::string& office, const std::string& date, const std::string& time,
                 const std::string& user) {
    std::string out = std::string(what) + " von Büro " + office + " am " + date + " " + time;
    if (!user.empty()) out += " (" + cut(user, 12) + ")";
    return out;
}

}  // namespace

namespace exchange {

std::vector<std::vector<std::string>> conflictRows(const std::vector<ConflictEntry>& entries) {
    std::vector<std::vector<std::string>> out;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const ConflictEntry& e = *it;
        out.push_back({padR(cut(conflictSubject(e), 22), 23) + padR(cut(e.field, 13), 14) + "gilt:      " +
                           cut(e.keptValue, 32),
                       space(37) + "verworfen: " + cut(e.lostValue, 32),
                       cut("  " + side("gilt", e.keptOffice, e.keptDate, e.keptTime, e.keptUser) + ", " +
                               side("verworfen", e.lostOffice, e.lostDate, e.lostTime, e.lostUser),
                           79)});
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
        SAGE(1, 0, Value(padR("Fall / Brief / Adresse", 23) + padR("Feld", 14) + "Wert"));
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
