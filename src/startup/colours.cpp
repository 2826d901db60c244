#include "startup/colours.h"

#include "data/closing.h"
#include "data/opener.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "startup/settingsscreen.h"

namespace qvrx {

namespace {

const char* const kFields[] = {"KTO1", "KTO2", "KTO3", "KTO4", "KTO5", "KTO6"};
const char* const kDisplayLabels[] = {"Kommentare                     ", "Hintergrund                    ",
                                      "Aktuelle Eingabe               ", "Aktueller Eingabe Hintergrund  ",
                                      "Alle Eingabe Felder/Schrift    ", "Alle Eingabe Felder/Hintergr.  "};
const char* const kLegend[] = {"Schwarz = N      Blau    = B  ", "Grün    = G      Cyan    = BG ",
                               "Rot     = R      Magenta = RB ", "Braun   = GR     Weiss   = W  ",
                               "Grau    = N+     Gelb    = GR+", "Hellweiß= W+     Hellblau= B+ "};

void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

std::string textVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

std::string ask(const std::string& question, bool clearFirst) {
    term::Console& con = term::console();
    vars::set("antw", Value(" "));
    for (;;) {
        if (clearFirst) say(13, 5, space(60));
        say(13, 5, question);
        con.addGet(13, 5 + int(len(question)) + 1, term::blockForVariable("antw"), "antw");
        con.read();
        con.clearGets();
        const std::string a = textVar("antw");
        if (a == "j" || a == "n" || a == "a") return a;
        vars::set("antw", Value(" "));
    }
}

// Sets k1..k6 from the current record's colour fields and applies the colour string.
void applyStored(table::Table& t) {
    std::string k[6];
    for (int i = 0; i < 6; ++i) {
        k[i] = t.get(kFields[i]).strOr();
        vars::set("k" + std::to_string(i + 1), Value(k[i]));
    }
    term::console().setColour(colourString(k));
}

}  // namespace

std::string colourString(const std::string (&k)[6]) {
    return k[0] + "/" + k[1] + "," + k[2] + "/" + k[3] + ",,," + k[4] + "/" + k[5];
}

void FARBEN() {
    RoutineFrame frame("FARBEN");
    term::Console& con = term::console();
    // 1.-2. The workstation's settings record and the screen frame with its title and header.
    table::Table* t = &openSettingsScreen("Ändern Farben", "  ");
    // The stored colours and the legend of the colour letters.
    for (int i = 0; i < 6; ++i) say(6 + i, 5, std::string(kDisplayLabels[i]) + t->get(kFields[i]).strOr());
    for (int i = 0; i < 6; ++i) say(15 + i, 5, kLegend[i]);
    // Anything but "j" leaves without a change.
    if (ask("Sollen die Werte geändert werden ?", false) != "j") {
        con.clearScreen();
        closeTextModeProgram();
        return;
    }
    // The record locked for the edit.
    SATZSPERREN();
    for (;;) {
        // The six colours edited in place and stored.
        for (int i = 0; i < 6; ++i) {
            const std::string label = std::string(kDisplayLabels[i]).substr(0, 30);
            say(6 + i, 5, label);
            const char* f = kFields[i];
            con.addGet(6 + i, 36,
                       term::blockOf([t, f] { return t->get(f); }, [t, f](const Value& v) { t->put(f, v); }), f);
        }
        con.read();
        con.clearGets();
        t->commit();
        // "j" keeps the entries, "a" leaves, anything else edits again.
        const std::string a = ask("Alle Eingaben O.K. ?", true);
        if (a == "a") {
            con.clearScreen();
            closeTextModeProgram();
            return;
        }
        if (a == "j") break;
    }
    // The colour letters stored in upper case.
    for (const char* f : kFields) t->put(f, Value(upper(t->get(f).strOr())));
    t->commit();
    // The new colours take effect at once.
    applyStored(*t);
    // A clear screen; tables, variables and entry fields closed and released.
    con.clearScreen();
    closeTextModeProgram();
}

void STANDARD() {
    RoutineFrame frame("STANDARD");
    DBAUFMACHEN("mwstdat", std::nullopt, "S");
    table::Table* t = table::areas().table();
    t->goTop();
    applyStored(*t);
}

}  // namespace qvrx
