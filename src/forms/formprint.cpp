#include "forms/formprint.h"

#include "data/closing.h"
#include "data/lookups.h"
#include "data/opener.h"
#include "data/ordernumber.h"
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
#include "state/standardset.h"

namespace qvrx::forms {

std::string textVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

std::string givenOrder(const Value& v) {
    if (v.isString()) return v.str();
    if (v.isNumber()) return str(v.num(), 6, 0);
    return {};
}

bool masksLetterTables(const std::string& mask) { return substr(mask, 1, 1) == "1" && substr(mask, 5, 1) == "1"; }

void fieldAt(int row, int col, const std::string& name) {
    term::console().addGet(row, col, term::blockForVariable(name), name);
}

void labelledField(int row, int col, const std::string& label, const std::string& name) {
    SAGE(row, col, Value(label));
    fieldAt(row, col + int(len(label)) + 1, name);
}

void readFields() {
    term::Console& con = term::console();
    con.read();
    con.clearGets();
}

namespace {

void say(int row, int col, const Value& v) { SAGE(row, col, v); }
void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }
void get(int row, int col, const std::string& name) { fieldAt(row, col, name); }

void closing() { closeTextModeProgram(); }

void promptScreen(const FormProgram& form) {
    term::Console& con = term::console();
    con.clearScreen();
    BILD();
    say(2, 2, form.filler);
    say(2, 9, form.title);
    say(3, 50, dtoc(today()));
    say(3, 65, timeString());
}

bool orderInRange() {
    const double n = val(textVar("auf")).value;
    return n >= 1 && n <= 999999;
}

// The lookup lists replace the lower frame: the header box is closed with its corners.
void clearForLookup() {
    term::Console& con = term::console();
    con.clearFrom(5, 0);
    con.setPos(5, 0);
    say(4, 0, std::string("╚"));
    say(4, 79, std::string("╝"));
}

enum class Prompt { Case, Leave };

// One pass of the order prompt. Leave when the entry begins with "!".
Prompt orderPrompt() {
    term::Console& con = term::console();
    for (int zei = 6; zei <= 23; ++zei) {
        vars::set("zei", Value(zei));
        say(zei, 1, space(70));
    }
    vars::set("zei", Value(24));
    say(6, 19, std::string(kOrderPrompt));
    get(6, 46, "auf");
    say(8, 15, std::string("┌───────────────────────────────────────┐"));
    say(9, 15, std::string("│   F10-Taste = zurück zur Übersicht    │"));
    say(10, 15, std::string("└───────────────────────────────────────┘"));
    readFields();

    table::areas().select(1);
    vars::set("nr", Value(space(6)));
    vars::set("nr", Value(textVar("auf")));
    // The two lookups are tested one after the other; both blank `auf` and `nr`.
    const std::string nr = textVar("nr");
    if (left(nr, 3) == "h10" || left(nr, 3) == "H10") {
        clearForLookup();
        H10();
        con.waitPrompt("     Weiter mit ENTER ...");
    }
    const std::string nr2 = textVar("nr");
    if (left(nr2, 5) == "h    " || left(nr2, 5) == "H    ") {
        clearForLookup();
        H();
        con.waitPrompt("     Weiter mit ENTER ...");
    }
    if (left(textVar("auf"), 1) == "!") return Prompt::Leave;
    return Prompt::Case;
}

}  // namespace

bool chooseCase(const FormProgram& form, const std::string& given, const CaseChoice& choice) {
    term::Console& con = term::console();
    bool first = true;
    for (;;) {
        // A number handed in is the first entry; after a failed lookup the prompt starts empty.
        const bool givenEntry = first && !given.empty();
        vars::set("auf", Value(givenEntry ? given : space(6)));
        first = false;
        promptScreen(form);
        bool typed = false;
        while (!orderInRange()) {
            typed = true;
            if (orderPrompt() == Prompt::Leave) {
                if (choice.keepOpen) table::areas().select(1);
                else closing();
                con.clearScreen();
                return false;
            }
        }
        // The number is sought as the index keys it, however it was typed ("1234  ", "  1234",
        // "001234"); the prompt's variable takes that form for the steps after it.
        table::areas().select(1);
        table::Table& t = areaTable(1, form.name.c_str());
        vars::set("auf", Value(data::typedOrderKey(textVar("auf"), t)));
        if (t.seek(Value(textVar("auf")), false)) return true;
        say(12, 19, std::string(kNoSuchOrder));
        con.waitPrompt("                   Weiter mit ENTER ...");
        if (givenEntry && !typed && choice.leaveWhenGivenMissing) {
            con.clearScreen();
            return false;
        }
    }
}

namespace {

// Pre-fill, input screens and confirmation. True for "j"; false for "a" (the dialogue is then
// closed). Every other answer shows the screens again with the values as edited.
bool editAndConfirm(const FormProgram& form) {
    term::Console& con = term::console();
    con.clearScreen();
    vars::set("antw", Value(" "));
    form.preFill(areaTable(1, form.name.c_str()));
    const bool twoScreens = form.screens.size() > 1;
    for (;;) {
        for (const auto& screen : form.screens) {
            // A two-screen form shows each screen on a cleared screen; a one-screen form
            // writes over what it showed before.
            if (twoScreens) con.clearScreen();
            for (const ScreenLine& line : screen) {
                if (line.col >= 0) {
                    get(line.row, line.col, line.field);
                    continue;
                }
                say(line.row, form.labelCol, line.label);
                get(line.row, form.labelCol + int(len(line.label)) + 1, line.field);
            }
            readFields();
        }
        say(form.confirmRow, 5, form.confirmText);
        get(form.confirmRow, 5 + int(len(form.confirmText)) + 1, "antw");
        readFields();
        const std::string antw = textVar("antw");
        if (antw == "a") {
            con.clearScreen();
            closing();
            return false;
        }
        if (antw == "j") return true;
    }
}

void printSide(const std::vector<PrintCell>& side) {
    for (const PrintCell& cell : side) say(cell.row, cell.col, cell.value ? cell.value() : vars::get(cell.field));
    NEUESEITE();
}

// The port printer keeps a sheet until a form feed: before the user is asked to turn the form,
// the front is fed out (positioned output leaves the port page marked empty, so it is marked as
// used first). The Windows printer has ended the page already.
void feedOutOnPort() {
    if (rTrim(textVar("cLPT")) != "LPT1") return;
    vars::set("lSeiteleer", Value(false));
    NEUESEITE();
}

// The print run: one copy. False when the user gave up at a printer that is not ready: nothing
// was printed and the dialogue goes back to the order prompt. True when printed (the dialogue
// is then closed).
bool printRun(const FormProgram& form) {
    term::Console& con = term::console();
    con.clearScreen();
    vars::set("anz", Value(0));
    vars::set("eanz", Value(1));
    for (;;) {
        const double anz = vars::get("anz").num() + 1;
        vars::set("anz", Value(anz));
        if (anz > vars::get("eanz").num()) break;
        con.clearScreen();
        con.waitPrompt(std::string(kInsertForm));
        vars::set("nP", Value(2));
        if (!DRUCKER_AN(vars::get("nP"))) return false;
        table::areas().select(1);
        for (std::size_t s = 0; s < form.sides.size(); ++s) {
            if (s > 0) {
                feedOutOnPort();
                if (form.clearBeforeTurn) con.clearScreen();
                con.waitPrompt(form.turnPrompt);
            }
            printSide(form.sides[s]);
        }
    }
    DRUCKER_AUS();
    con.clearScreen();
    closing();
    return true;
}

}  // namespace

void declareDialogueVariables(PrivateScope& scope) {
    for (const char* name : {"auf", "nr", "zei", "antw", "anz", "eanz", "nP"}) scope.declare(name);
}

void runFormDialogue(const FormProgram& form) {
    RoutineFrame frame(form.name.c_str());
    PrivateScope scope;
    scope.declare("schdat");
    declareDialogueVariables(scope);
    vars::set("schdat", Value(form.mask));
    DATEI();
    for (;;) {
        if (!chooseCase(form)) return;
        if (!editAndConfirm(form)) return;
        if (printRun(form)) return;
        // The printer start was given up: nothing printed, the order prompt again.
    }
}

}  // namespace qvrx::forms
