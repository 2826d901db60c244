#include "startup/vatscreen.h"

#include <string>
#include <utility>

#include "data/closing.h"
#include "data/opener.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "startup/settingsscreen.h"
#include "state/settings.h"

namespace qvrx {

namespace {

// Code-word variable, its field, its label (without the blanks after "=").
const std::pair<const char*, const char*> kWords[] = {
    {"cCodewortm", "ZCODEWORT"},  {"cCodewort1", "ZCODEWORT1"}, {"cCodewort2", "ZCODEWORT2"},
    {"qOxuzcqqx8", "ZCODEWORT3"}, {"cCodewort4", "ZCODEWORT4"}, {"cCodewort5", "ZCODEWORT5"},
    {"cCodewort6", "ZCODEWORT6"}, {"cCodewort7", "ZCODEWORT7"}, {"cCodewort8", "ZCODEWORT8"},
    {"cCodewort9", "ZCODEWORT9"}, {"cCodeworts", "ZCODEWORTS"}, {"cCodewortp", "ZCODEWORTP"},
};
const char* const kLabels[] = {"Codewort         =", "Codewort 1       =", "Codewort 2       =",
                               "Codewort 3       =", "Codewort 4       =", "Codewort 5       =",
                               "Codewort 6       =", "Codewort 7       =", "Codewort 8       =",
                               "Codewort 9       =", "Codewort S       =", "Codewort P       ="};

void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

std::string textVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

// Asks at row 20 until the answer is "j" or "n".
std::string ask(const std::string& question, bool clearFirst) {
    term::Console& con = term::console();
    vars::set("antw", Value(" "));
    while (textVar("antw") == " ") {
        if (clearFirst) say(20, 5, space(60));
        say(20, 5, question);
        if (clearFirst) say(22, 5, "***** ACHTUNG !  BITTE CODEWORT NICHT VERGESSEN !!! *****");
        con.addGet(20, 5 + int(len(question)) + 1, term::blockForVariable("antw"), "antw");
        con.read();
        con.clearGets();
        const std::string a = textVar("antw");
        if (a != "j" && a != "n") vars::set("antw", Value(" "));
    }
    return textVar("antw");
}

}  // namespace

void MWST() {
    RoutineFrame frame("MWST");
    term::Console& con = term::console();
    // 1.-2. The workstation's settings record and the screen frame with its title and header.
    table::Table* t = &openSettingsScreen("MWST-Sätze und Konten", "S.1  ");
    // The two VAT rates and the code words as they stand.
    say(6, 5, "MWST-Satz voll   =  " + str(t->get("SCHL_VOLL").numOr(0), 5, 2) + " % ");
    say(7, 5, "MWST-Satz halb   =  " + str(t->get("SCHL_HALB").numOr(0), 5, 2) + " % ");
    for (int i = 0; i < 12; ++i) say(8 + i, 5, std::string(kLabels[i]) + "  " + textVar(kWords[i].first));
    // "n" leaves without a change.
    if (ask("Sollen die Werte geändert werden ?", false) == "n") {
        con.clearScreen();
        closeTextModeProgram();
        return;
    }
    // The record locked for the edit.
    SATZSPERREN();
    for (;;) {
        // The rates edited in the record, the code words in their variables.
        auto fieldBlock = [t](const char* name) {
            return term::blockOf([t, name] { return t->get(name); }, [t, name](const Value& v) { t->put(name, v); });
        };
        say(6, 5, "MWST-Satz voll   = ");
        con.addGet(6, 25, fieldBlock("SCHL_VOLL"), "schl_voll");
        say(7, 5, "MWST-Satz halb   = ");
        con.addGet(7, 25, fieldBlock("SCHL_HALB"), "schl_halb");
        for (int i = 0; i < 12; ++i) {
            say(8 + i, 5, std::string(kLabels[i]) + " ");
            con.addGet(8 + i, 25, term::blockForVariable(kWords[i].first), kWords[i].first);
        }
        con.read();
        con.clearGets();
        // The code words stored scrambled, in upper case.
        for (const auto& [var, field] : kWords) t->put(field, Value(VERKEY(upper(textVar(var)))));
        t->commit();
        // 8., 9. "j" keeps the entries, anything else edits again.
        if (ask("Alle Eingaben O.K. ?", true) == "j") break;
    }
    con.clearScreen();
    closeTextModeProgram();
}

}  // namespace qvrx
