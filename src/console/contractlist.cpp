#include "console/contractlist.h"

#include <cmath>
#include <string>
#include <string_view>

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

// The name column: the first name without its trailing blanks, a blank, the name.
std::string nameLine(const Value& first, const Value& name) {
    const std::string_view f = first.isString() ? std::string_view(first.str()) : std::string_view();
    const std::string_view n = name.isString() ? std::string_view(name.str()) : std::string_view();
    const std::size_t last = f.find_last_not_of(' ');
    const std::size_t keep = last == std::string_view::npos ? 0 : last + 1;
    std::string line;
    line.reserve(keep + 1 + n.size());
    line.append(f.substr(0, keep));
    line += ' ';
    line.append(n);
    return line;
}

// The order number as strZero(n, 6) writes it: a whole number of up to six digits is written
// here (every row has one), anything else by strZero.
std::string numberColumn(double n) {
    if (n >= 0 && n <= 999999 && !std::signbit(n) && n == std::floor(n)) {
        char digits[6];
        int v = int(n);
        for (int k = 5; k >= 0; --k) {
            digits[k] = char('0' + v % 10);
            v /= 10;
        }
        return std::string(digits, 6);
    }
    return strZero(n, 6);
}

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

// The header of a page with its page number.
void pageHeader(int snr) {
    SAGE(1, 1, Value(today()));
    say(1, 56, "Seite " + str(double(snr), 3, 0));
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
    // What the report frame reads and sets; the page counters are the list's own.
    scope.declare("funk", Value(" "));
    scope.declare("max", Value(0));
    scope.declare("unr", Value("9.2  "));
    scope.declare("ueb", Value("Übersicht der Vorverträge"));
    scope.declare("schdat");
    bool firstPage = true;
    int zei = 65, snr = 1;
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
    const int max = int(vars::get("max").numOr(0));
    vars::set("schdat", Value("1000000"));
    routines::call("VDATEI");
    table::Table& t = areaTable(1, "VDRBEST");
    const int vorname = t.fieldPos("VORNAME"), name = t.fieldPos("NAME"), beerdDat = t.fieldPos("BEERD_DAT"),
              auftrnr = t.fieldPos("AUFTRNR");
    term::Console& con = term::console();
    for (t.goTop(); !t.eof(); t.skip()) {
        if (t.deleted()) continue;
        if (zei > max) {
            if (screen && !firstPage) {
                const int key = con.waitPrompt(std::string(" Weiter mit ENTER ... / F10 = zurück zur Übersicht"));
                if (key == '!') {
                    leaveList();
                    return;
                }
            }
            con.clearScreen();
            if (firstPage) {
                con.clearScreen();
                firstPage = false;
            } else if (windowsPrinter) {
                NEUESEITE();
            }
            pageHeader(snr);
            ++snr;
            zei = 6;
        }
        ++zei;
        say(zei, 1, nameLine(t.get(vorname), t.get(name)));
        SAGE(zei, 43, t.get(beerdDat));
        say(zei, 53, numberColumn(t.get(auftrnr).numOr(0)));
    }
    LENDE();
    con.clearScreen();
}

void registerContractListRoutines() { addProgramRoutine("VDRBEST", VDRBEST); }

}  // namespace qvrx
