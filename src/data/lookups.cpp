/*
 * Draws the case lists and the F9 dialog of the text-mode screens at fixed rows and columns. An
 * entry is first judged by lookupAskedFor(); caseLookup() and caseLookupBelowHeader() then run the
 * same list and differ in the screen work around it. Input travels through memory variables: a GET
 * edits a variable by its name, read() runs the input, and textVar() fetches the result. The lists
 * and F9() work on the table in area 1, which has to be open before they are called or, for F9(),
 * after its call of DATEI.
 */
#include "data/lookups.h"

#include "data/closing.h"
#include "data/opener.h"
#include "data/ordernumber.h"

#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "platform/term/keyboard.h"

namespace qvrx {

namespace {

// Border columns of the box. The edges and sides() follow them, but the input columns in H() (26,
// 35 and 45) are fixed and have to be moved by hand.
constexpr int kBoxLeft = 3;
constexpr int kBoxRight = 55;
constexpr int kInner = kBoxRight - kBoxLeft - 1;  // 51

const std::string& topEdge() {
    static const std::string s = "┌" + replicate("─", kInner) + "┐";
    return s;
}
const std::string& separator() {
    static const std::string s = "├" + replicate("─", kInner) + "┤";
    return s;
}
const std::string& bottomEdge() {
    static const std::string s = "└" + replicate("─", kInner) + "┘";
    return s;
}
const std::string& promptLine() {
    // Padded to one more than the inner width, since the left border is part of the padded text.
    static const std::string s = padR("│ Buchstaben-Folge   :", kInner + 1) + "│";
    return s;
}

void say(int row, int col, std::string_view text) { SAGE(row, col, Value(std::string(text))); }

void sides(int first, int last) {
    for (int r = first; r <= last; ++r) {
        // The row is mirrored in `zei`, which is left at the last row drawn: 22 after sides(9,
        // 22).
        vars::set("zei", Value(r));
        say(r, kBoxLeft, "│");
        say(r, kBoxRight, "│");
    }
}

void clearBelowPrompt() {
    term::console().clearRegion(6, 0, 24, 79);
    term::console().setPos(6, 0);
}

table::Table& caseTable(const char* op) {
    // The selection stays after the return, so the caller goes on working in area 1.
    table::areas().select(1);
    return areaTable(1, op);
}

std::string textVar(std::string_view name) {
    // A variable that is missing or holds no string reads as empty, so the comparisons made with
    // it simply fail.
    auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

void blankPromptVariables() {
    vars::set("auf", Value(space(6)));
    vars::set("nr", Value(space(6)));
}

// Closing reset of a text-mode program.
void closingReset() {
    term::console().clearScreen();
    closeTextModeProgram();
}

void bindF9(const std::string& entry) {
    // A registered routine of this name takes precedence; the keyboard is set directly only
    // without one.
    if (routines::implemented("__SETFUNCTION")) {
        routines::call("__SETFUNCTION", {Value(9), Value(entry)});
    } else {
        term::keyboard().setFunctionText(9, entry);
    }
}

}  // namespace

std::string lookupLine(double orderNumber, std::string_view firstName, std::string_view surname) {
    // Example: 4711, "Anna  " and "Muster" give "  4711  Anna Muster".
    return str(orderNumber, 6, 0) + "  " + rTrim(firstName) + " " + std::string(surname);
}

void H() {
    RoutineFrame frame("H");
    PrivateScope scope;  // names the caller did not declare live for this call only
    term::Console& c = term::console();
    vars::set("such", Value(space(5)));
    vars::set("va", Value(" "));
    clearBelowPrompt();
    say(6, kBoxLeft, topEdge());
    say(7, kBoxLeft, promptLine());
    say(8, kBoxLeft, separator());
    c.addGet(7, 26, term::blockForVariable("such"), "such");
    say(7, 35, "v oder a ");
    c.addGet(7, 45, term::blockForVariable("va"), "va");
    c.read();

    table::Table& t = caseTable("H");
    // The input comes back with its trailing blanks, and they would be searched for as well: "Mei
    // " is not contained in "Meier", "Mei" is.
    const std::string such = rTrim(textVar("such"));
    vars::set("such", Value(such));
    const bool client = textVar("va") == "a";
    const char* searched = client ? "ANSP_NAME" : "NAME";
    // Reads whatever record the table stands on at the moment of the call, so it has to be called
    // again after each move.
    auto line = [&t, client] {
        return lookupLine(t.get("AUFTRNR").numOr(0), t.get(client ? "ANSP_VNAME" : "VORNAME").strOr(),
                          t.get(client ? "ANSP_NAME" : "NAME").strOr());
    };

    vars::set("zae", Value(9));
    sides(9, 22);
    say(23, kBoxLeft, bottomEdge());
    // Blanks only would list every case page by page with no way out: they list nothing.
    if (!such.empty()) {
        // Goes to the first match; continueLocate() below carries on with the same condition until
        // the table ends. The letters may stand anywhere in the name, not just at its beginning.
        t.locate(table::Expr("such $ " + std::string(searched),
                             [&t, &such, searched] { return Value(contains(such, t.get(searched).str())); }));
        int zae = 9;
        if (!t.eof() && t.get("AUFTRNR").numOr(0) > 0) say(zae, 5, line());
        while (!t.eof()) {
            t.continueLocate();
            ++zae;
            vars::set("zae", Value(zae));
            // Rows 9 to 21 hold the list. With row 21 filled, the counter reaches 22: the program
            // waits, draws the box afresh and starts again at row 9. The record already found is
            // printed only after that, so it is not lost with the old page.
            if (zae > 21) {
                c.waitPrompt("   │ Weiter mit ENTER ...");
                clearBelowPrompt();
                say(6, kBoxLeft, topEdge());
                say(7, kBoxLeft, promptLine());
                say(8, kBoxLeft, separator());
                // The redrawn prompt has no input field any more, so the letters are written back
                // as plain text in its place.
                say(7, 26, such);
                sides(9, 22);
                say(23, kBoxLeft, bottomEdge());
                zae = 9;
                vars::set("zae", Value(zae));
            }
            // The search may just have reached the end, where there is no record to print.
            if (!t.eof() && t.get("AUFTRNR").numOr(0) > 0) say(zae, 5, line());
        }
    }
    blankPromptVariables();
}

void H10() {
    RoutineFrame frame("H10");
    PrivateScope scope;
    table::Table& t = caseTable("H10");
    // With the order-number index controlling, the last record is the one with the highest number.
    t.goBottom();
    int zae = 7;
    vars::set("zae", Value(zae));
    clearBelowPrompt();
    say(6, kBoxLeft, topEdge());
    sides(7, 16);
    say(17, kBoxLeft, bottomEdge());
    auto line = [&t] {
        return lookupLine(t.get("AUFTRNR").numOr(0), t.get("VORNAME").strOr(), t.get("NAME").strOr());
    };
    if (!t.eof()) {  // an empty table lists nothing
        say(zae, 5, line());
        // Steps back before the loop tests for the beginning; otherwise a table with a single case
        // would list it twice.
        t.skip(-1);
        // Row 7 is already filled, so rows 8 to 16 add at most nine more. A table with three cases
        // ends at row 9.
        while (zae < 16 && !t.bof()) {
            ++zae;
            vars::set("zae", Value(zae));
            say(zae, 5, line());
            t.skip(-1);
        }
    }
    blankPromptVariables();
}

namespace {
enum class Lookup { None, LastTen, ByName };

Lookup lookupAskedFor(std::string_view entry) {
    const std::string first3 = left(entry, 3);
    // "h10   " is caught here. "h     " fails this test and matches the five-character one below,
    // while "h1    " matches neither and is left to the caller as an ordinary entry.
    if (first3 == "h10" || first3 == "H10") return Lookup::LastTen;
    const std::string first5 = left(entry, 5);
    if (first5 == "h    " || first5 == "H    ") return Lookup::ByName;
    return Lookup::None;
}

void run(Lookup l) {
    if (l == Lookup::LastTen) H10();
    else H();
}
}  // namespace

bool caseLookup(std::string_view entry) {
    const Lookup l = lookupAskedFor(entry);
    if (l == Lookup::None) return false;
    run(l);
    return true;
}

bool caseLookupBelowHeader(std::string_view entry) {
    const Lookup l = lookupAskedFor(entry);
    // Decided before the screen is touched, so an ordinary order number leaves it as it was.
    if (l == Lookup::None) return false;
    term::Console& con = term::console();
    con.clearFrom(5, 0);
    say(4, 0, "╚");
    say(4, 79, "╝");
    run(l);
    con.waitPrompt("     Weiter mit ENTER ...");
    return true;
}

void F9() {
    RoutineFrame frame("F9");
    PrivateScope scope;
    term::Console& c = term::console();
    c.clearScreen();
    // Declared before DATEI is called, so that the routine finds it. Nothing else in F9() opens a
    // table, and the loop needs the one in area 1.
    scope.declare("schdat", Value("100000"));
    routines::call("DATEI");
    scope.declare("f9auf", Value(space(6)));
    scope.declare("antw", Value(" "));
    for (;;) {
        say(3, 5, "Füllen der F9-Taste");
        say(5, 5, "Mit welcher Auftr-Nr soll die F9-Taste gefüllt werden ?");
        c.addGet(5, 61, term::blockForVariable("f9auf"), "f9auf");
        c.read();
        const std::string entry = textVar("f9auf");
        // Tested before the lookups and the seek, so leaving does not depend on a valid number.
        if (left(entry, 1) == "!") {
            closingReset();
            return;
        }
        if (caseLookup(entry)) continue;
        table::Table& t = caseTable("F9");
        // The number as the order index keys it, however it was typed; F9 types it so.
        const std::string key = data::typedOrderKey(entry, t);
        // Only an exact match counts; otherwise the message is shown and the prompt comes round
        // again.
        if (!t.seek(Value(key), false)) {
            say(10, 5, "Auftrags-Nr nicht vorhanden !!!");
            continue;
        }
        // Removes a list or an error message of an earlier round before the name appears.
        c.clearRegion(6, 0, 24, 79);
        say(7, 5, rTrim(t.get("ANREDE").strOr()) + " " + rTrim(t.get("VORNAME").strOr()) + " " +
                      rTrim(t.get("NAME").strOr()));
        // Blanked in each round, so an earlier refusal is not offered again as the answer.
        vars::set("antw", Value(" "));
        c.clearRegion(10, 0, 24, 79);
        say(10, 5, "Alle Eingaben O.K. ?");
        c.addGet(10, 26, term::blockForVariable("antw"), "antw");
        c.read();
        const std::string antw = textVar("antw");
        // Only a lower-case "j" or "a" confirms. Any other answer, a blank included, goes back to
        // the number prompt without binding the key.
        if (antw == "j" || antw == "a") {
            bindF9(key);
            closingReset();
            return;
        }
    }
}

void registerLookupRoutines() {
    // Registration makes the three callable by name, the way F9() calls DATEI. They have no
    // result, so each wrapper returns an empty Value.
    routines::add("H", [](Args&) { H(); return Value(); }, {0, -1, 0});
    routines::add("H10", [](Args&) { H10(); return Value(); }, {0, -1, 0});
    routines::add("F9", [](Args&) { F9(); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
