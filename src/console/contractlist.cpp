#include "console/contractlist.h"

#include <string>

#include "console/protocol.h"
#include "data/opener.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

double number(const char* name) { return vars::get(name).numOr(0); }

// Leaving the list before its end: nothing of it stays, the alternate output included.
void leaveList() {
    term::Console& con = term::console();
    con.clearScreen();
    table::areas().closeAll();
    vars::releaseAll();
    con.clearGets();
    con.setAlternate(false);
    con.setAlternateTo("");
}

// The header of a page and its page number.
void pageHeader() {
    SAGE(1, 1, Value(today()));
    say(1, 56, "Seite " + str(number("snr"), 3, 0));
    say(2, 20, "Vorverträge");
    say(3, 20, "===========");
    say(5, 1, "Name");
    say(5, 43, "Best-Dat");
    say(5, 53, "Auftr-Nr");
    say(6, 1, std::string(64, '-'));
}

}  // namespace

void VDRBEST() {
    RoutineFrame frame("VDRBEST");
    PrivateScope scope;
    scope.declare("funk", Value(" "));
    scope.declare("sch1", Value(1));
    scope.declare("zei", Value(65));
    scope.declare("snr", Value(1));
    scope.declare("max", Value(0));
    scope.declare("unr", Value("9.2  "));
    scope.declare("ueb", Value("Übersicht der Vorverträge"));
    scope.declare("xxx");
    scope.declare("schdat");
    UEBDR();
    if (textEquals(maintenanceText("funk"), "!")) {
        leaveList();
        return;
    }
    SCPR();
    // The user gave up at a printer that is not ready: the list is not written to the screen in
    // its place.
    if (textEquals(maintenanceText("funk"), "!")) {
        leaveList();
        return;
    }
    const bool screen = textEquals(maintenanceText("funk"), "1");
    const bool windowsPrinter = !screen && maintenanceText("cLPT") == "LPTA";
    vars::set("schdat", Value("1000000"));
    routines::call("VDATEI");
    table::Table& t = areaTable(1, "VDRBEST");
    term::Console& con = term::console();
    for (t.goTop(); !t.eof(); t.skip()) {
        if (t.deleted()) continue;
        if (number("zei") > number("max")) {
            const bool first = number("sch1") == 1;
            if (screen && !first) {
                const int key = con.waitPrompt(std::string(" Weiter mit ENTER ... / F10 = zurück zur Übersicht"));
                vars::set("xxx", Value(double(key)));
                if (key == '!') {
                    leaveList();
                    return;
                }
            }
            con.clearScreen();
            if (first) {
                con.clearScreen();
                vars::set("sch1", Value(0));
            } else if (windowsPrinter) {
                NEUESEITE();
            }
            pageHeader();
            vars::set("snr", Value(number("snr") + 1));
            vars::set("zei", Value(6));
        }
        const int zei = int(number("zei")) + 1;
        vars::set("zei", Value(zei));
        say(zei, 1, rTrim(t.get("VORNAME").strOr()) + " " + t.get("NAME").strOr());
        SAGE(zei, 43, t.get("BEERD_DAT"));
        say(zei, 53, strZero(t.get("AUFTRNR").numOr(0), 6));
    }
    LENDE();
    con.clearScreen();
}

void registerContractListRoutines() { addProgramRoutine("VDRBEST", VDRBEST); }

}  // namespace qvrx
