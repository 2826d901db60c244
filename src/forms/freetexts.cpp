#include "forms/freetexts.h"

#include <string>
#include <vector>

#include "data/catalogue.h"
#include "data/opener.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"

namespace qvrx {

namespace {

// One line of a screen: the field and its label as shown (20 characters) and as edited (19).
struct TextLine {
    const char* field;
    const char* shown;
    const char* edited;
};

const std::vector<TextLine>& screen1() {
    static const std::vector<TextLine> lines = [] {
        std::vector<TextLine> l = {{"RTEXT1", "Rechnungs-Text      ", "Rechnungs-Text     "}};
        static const char* const more[] = {"RTEXT2", "RTEXT3", "RTEXT4", "RTEXT5",
                                           "RTEXT6", "RTEXT7", "RTEXT8", "RTEXT9"};
        for (const char* f : more) l.push_back({f, "                    ", "                   "});
        return l;
    }();
    return lines;
}

const std::vector<TextLine>& screen2() {
    static const std::vector<TextLine> lines = {
        {"RETXT1", "Rechnungs-Text 1    ", "Rechnungs-Text 1   "},
        {"RETXT2", "               2    ", "               2   "},
        {"ZATXT1", "Zahlungs-Text       ", "Zahlungs-Text      "},
        {"ZATXT2", "                    ", "                   "},
        {"ZATXT3", "                    ", "                   "},
        {"ZATXT4", "                    ", "                   "},
        {"ZATXT5", "                    ", "                   "},
        {"GUTXT1", "Gutschrifts-Text    ", "Gutschrifts-Text   "},
        {"GUTXT2", "                    ", "                   "},
    };
    return lines;
}

void say(int row, int col, const Value& v) { SAGE(row, col, v); }

std::string textVar(std::string_view name) {
    const Value v = vars::get(name);
    return v.isString() ? v.str() : std::string();
}

// A text line as wide as its field reaches the frame's right column; the frame is drawn again
// there once the line stands (or its field was read).
void redrawRightFrame(std::size_t lines) {
    for (int row = 10; row < 10 + int(lines); ++row) say(row, 79, Value("║"));
}

// The texts of a screen as they stand, from row 10 on.
void show(table::Table& t, const std::vector<TextLine>& lines) {
    int row = 10;
    for (const TextLine& l : lines) say(row++, 5, Value(std::string(l.shown) + t.get(l.field).strOr()));
    redrawRightFrame(lines.size());
}

// Reads a one-character answer behind the question at row 20 until it is "j" or "n". With
// `blankRow` the row is blanked before each asking.
std::string ask(const char* variable, const std::string& question, bool blankRow) {
    term::Console& con = term::console();
    for (;;) {
        if (blankRow) say(20, 5, Value(space(60)));
        say(20, 5, Value(question));
        vars::set(variable, Value(" "));
        con.addGet(20, 5 + int(len(question)) + 1, term::blockForVariable(variable), variable);
        con.read();
        con.clearGets();
        const std::string a = textVar(variable);
        if (a == "j" || a == "n") return a;
    }
}

// Edits the texts of a screen in the record until the user confirms them.
void edit(table::Table& t, const std::vector<TextLine>& lines) {
    term::Console& con = term::console();
    do {
        int row = 10;
        for (const TextLine& l : lines) {
            say(row, 5, Value(l.edited));
            const std::string field = l.field;
            con.addGet(row, 25, term::blockOf([&t, field] { return t.get(field); },
                                              [&t, field](const Value& v) { t.put(field, v); }),
                       lower(field));
            ++row;
        }
        con.read();
        con.clearGets();
        redrawRightFrame(lines.size());
        t.commit();
    } while (ask("antw", "Alle Eingaben O.K. ?", true) != "j");
}

void leave() {
    term::console().clearScreen();
    table::areas().closeAll();
    vars::releaseAll();
}

}  // namespace

void FREITEXT() {
    RoutineFrame frame("FREITEXT");
    PrivateScope scope;
    term::Console& con = term::console();
    // The text table, exclusively, on the record it opens on.
    DBAUFMACHEN(data::kTextTable, std::nullopt, "E");
    table::Table& t = areaTable(0, "FREITEXT");
    scope.declare("ueb", Value("Freie Texte"));
    con.clearScreen();
    BILD();
    scope.declare("antw1", Value(" "));
    scope.declare("antw", Value(" "));
    say(2, 2, Value("S.T  "));
    say(2, 9, vars::get("ueb"));
    say(3, 50, Value(dtoc(today())));
    say(3, 65, Value(timeString()));

    // Screen 1: the invoice text.
    show(t, screen1());
    if (ask("antw1", "Sollen die Texte geändert werden ?", false) == "j") edit(t, screen1());

    // Screen 2: the second invoice text, the payment and the credit-note texts. After a confirmed
    // screen 1 the user goes straight into editing it.
    show(t, screen2());
    if (textVar("antw") == " " && ask("antw", "Sollen die Texte geändert werden ?", false) == "n") {
        leave();
        return;
    }
    edit(t, screen2());
    leave();
}

void registerFreeTextRoutines() {
    routines::add("FREITEXT", [](Args&) { FREITEXT(); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
