/*
 * Draws the editors' line table on the console and edits its lines. The routines take no
 * arguments: they read and set the editor's memory variables, and reach the lines through the
 * `linetable` accessors. AUFBAU and RECHL treat the first empty line as the end of the table,
 * while RECHE looks for the last used line behind gaps. `merkzei` has to stay one past the last
 * line, because the overflow listing and the counts after it are derived from it. RECHL and RECHG
 * finish with AUFBAU; RECHAE and RECHE leave the redraw to their caller.
 */
#include "console/consolelines.h"

#include <algorithm>
#include <string>

#include "console/invoicelinetable.h"
#include "console/protocol.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

using linetable::columns;
using linetable::emptyForDisplay;
using linetable::kBlankWidth;
using linetable::kLines;
using linetable::line;
using linetable::setLine;

namespace {

// A missing variable counts as 0, so the routines also run where the editor has not declared one.
int number(const char* name) { return int(vars::find(name).value_or(Value(0)).numOr(0)); }
void setNumber(const char* name, double v) { vars::set(name, Value(v)); }

// The 80-column rule: the editor's `strich` twice.
std::string rule() {
    std::string strich = maintenanceText("strich");
    if (strich.empty()) {
        for (int i = 0; i < 40; ++i) strich += "─";
    }
    return strich + strich;
}

// The frame of the table area: cleared from row 3, the rule and the command line.
void tableFrame() {
    term::Console& con = term::console();
    con.clearFrom(3, 0);
    con.setPos(3, 0);
    // Rows 22 and 23 stay free between the rule and the command line; RECHAE shows the chosen line
    // there.
    say(21, 0, rule());
    say(24, 0, std::string(kCommandLine));
}

// A table row: the line's position, a blank and columns 4-71.
void tableRow(int row, int n) { say(row, 0, str(n, 2, 0) + " " + columns(line(n), 4, 68)); }

// The last line in use: the highest number whose line is not empty, gaps passed over.
int lastUsedLine() {
    for (int n = kLines; n >= 1; --n)
        if (!emptyForDisplay(line(n))) return n;
    return 0;
}

// The last 15 lines before `merkzei` on rows 18 upwards; the pause first unless `schneu` is 1.
void overflowListing() {
    if (number("schneu") != 1) waitForEnter();
    tableFrame();
    int n = std::min(number("merkzei") - 1, kLines);
    while (n >= 1 && emptyForDisplay(line(n))) --n;
    for (int row = 18; row >= 4 && n >= 1; --row, --n) tableRow(row, n);
    setNumber("az", 20);
}

bool isStatement() { return textEqualsExact(maintenanceText("prog"), "5"); }

// The box of the group listing from row 5.
void groupBox() {
    term::Console& con = term::console();
    con.clearFrom(5, 0);
    std::string edge;
    for (int i = 0; i < 57; ++i) edge += "─";
    say(5, 3, "┌" + edge + "┐");
    // Rows 6 to 18 take articles; row 19 is kept for the pause prompt.
    for (int row = 6; row <= 19; ++row) say(row, 3, "│" + space(57) + "│");
    say(20, 3, "└" + edge + "┘");
}

}  // namespace

void AUFBAU() {
    RoutineFrame frame("AUFBAU");
    tableFrame();
    // Starting at row 20 makes the first pass of the loop go straight to the overflow listing.
    int row = number("schneu") == 1 ? 20 : 3;
    int n = 1;
    for (;; ++n) {
        if (row > 19) {
            overflowListing();
            // The forward pass stopped for lack of rows, not at an empty line, so the count comes
            // from `merkzei`: 18 gives `aufzei` 17.
            n = number("merkzei");
            break;
        }
        if (emptyForDisplay(line(n))) {
            setNumber("az", row);
            break;
        }
        tableRow(row, n);
        ++row;
    }
    // The total covers every line up to the first empty one, listed or not.
    double sum = 0;
    for (int k = 1; k <= kLines && !emptyForDisplay(line(k)); ++k) sum += linetable::amountAt(line(k), 62);
    vars::set("sumrech", Value(sum));
    say(3, 72, str(sum, 8, 2));
    setNumber("zaufzei", n - 1);
    setNumber("aufzei", n - 1);
}

void RECHAE() {
    RoutineFrame frame("RECHAE");
    const std::string l = line(number("aezei"));
    vars::set("nrstamm", Value(columns(l, 4, 6)));
    say(22, 0, columns(l, 4, 6));
    say(22, 7, columns(l, 11, 3));
    if (!isStatement()) {
        say(22, 11, columns(l, 16, 45));
        say(22, 57, columns(l, 62, 8));
        vars::set("mbezeich", Value(columns(l, 16, 45)));
    } else {
        // A statement line has a text of 35 columns from 16 and a second one of 15 from column 75,
        // behind the amount; an invoice line has one text of 45.
        say(22, 11, columns(l, 16, 35));
        say(22, 57, columns(l, 62, 8));
        say(23, 11, columns(l, 75, 15));
        vars::set("mbezeich", Value(columns(l, 16, 35)));
        vars::set("mbezeich2", Value(columns(l, 75, 15)));
    }
    vars::set("mpreis", Value(linetable::amountAt(l, 62)));
}

void RECHE() {
    RoutineFrame frame("RECHE");
    const int aezei = number("aezei");
    // Shifting starts at the last line in use, not at `aufzei`: a line opened before and not yet
    // filled is counted, so a second insertion loses nothing.
    const int last = lastUsedLine();
    if (last >= kLines) {
        term::console().alert(kTableFull);
        setNumber("aezei", 0);
        return;
    }
    for (int k = last + 1; k >= aezei + 2; --k) setLine(k, line(k - 1));
    setLine(aezei + 1, space(kBlankWidth));
    // The order marks are kept apart from the line texts and have to shift over the same range.
    linetable::orderSection().insertMark(aezei + 1, last + 1);
    setNumber("merkzei", number("merkzei") + 1);
    setNumber("aezei", aezei + 1);
}

void RECHL() {
    RoutineFrame frame("RECHL");
    const int aezei = number("aezei");
    int k = aezei;
    if (k >= 1 && k <= kLines) {
        // Each pass blanks line k and pulls up the next one, until the next is empty. `k` then
        // names the blanked line, the end of the range for the marks. Lines behind a gap stay
        // where they are.
        for (;;) {
            setLine(k, space(kBlankWidth));
            if (emptyForDisplay(line(k + 1))) break;  // line 28 reads as empty
            setLine(k, line(k + 1));
            ++k;
        }
        linetable::orderSection().deleteMark(aezei, k);
    }
    // Lowered before the redraw, since AUFBAU's overflow listing counts back from it.
    setNumber("merkzei", number("merkzei") - 1);
    AUFBAU();
    setNumber("aezei", 0);
}

void RECHG() {
    RoutineFrame frame("RECHG");
    table::areas().select(6);
    table::Table* t = table::areas().table();
    const std::string such = upper(maintenanceText("such"));
    vars::set("such", Value(such));
    term::Console& con = term::console();
    if (t) {
        const int kennz = t->fieldPos("KENNZ");
        // An article may belong to several groups: `such` only has to occur in KENNZ, so K finds
        // SK.
        auto matches = [t, kennz, &such] { return contains(such, t->get(kennz).strOr()); };
        auto next = [t, &matches] {
            while (!t->eof() && !matches()) t->skip();
        };
        auto articleLine = [t] {
            const std::string bez = t->get("BEZ").strOr();
            // An article whose first 20 characters of BEZ are blank is listed with BEZF1 instead.
            const bool blank = left(bez, 20) == space(20);
            return t->get("ART_LEI").strOr() + "  " + (blank ? t->get("BEZF1").strOr() : bez);
        };
        t->goTop();
        next();
        groupBox();
        int row = 6;
        if (!t->eof()) say(row, 5, articleLine());
        while (!t->eof()) {
            t->skip();
            next();
            ++row;
            // Also reached when the last article stood on row 18: the pause comes and an empty box
            // follows.
            if (row > 18) {
                con.waitPrompt("   │" + padR(" Weiter mit ENTER ...", 57) + "│");
                groupBox();
                row = 6;
            }
            // A record with a blank article number still uses up its row.
            if (!t->eof() && t->get("ART_LEI").strOr() != space(6)) say(row, 5, articleLine());
        }
    } else {
        groupBox();
    }
    waitForEnter();
    vars::set("nrstamm", Value(space(6)));
    AUFBAU();
}

void registerConsoleLineRoutines() {
    addProgramRoutine("AUFBAU", AUFBAU);
    addProgramRoutine("RECHAE", RECHAE);
    addProgramRoutine("RECHE", RECHE);
    addProgramRoutine("RECHL", RECHL);
    addProgramRoutine("RECHG", RECHG);
}

}  // namespace qvrx
