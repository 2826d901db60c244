#include "console/upkeep.h"

#include "console/protocol.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/expr/vars.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

}  // namespace

void drawUpkeepHeader(const char* number) {
    term::Console& con = term::console();
    con.clearScreen();
    BILD();
    say(2, 2, number);
    SAGE(2, 9, vars::get("ueb"));
    SAGE(3, 50, Value(today()));
    SAGE(3, 65, Value(timeString()));
}

bool upkeepConfirmed(const char* question, bool aDeclines) {
    vars::set("antw", Value(" "));
    for (;;) {
        say(9, 5, question);
        variableGet(9, term::console().col() + 1, "antw");
        readFields();
        const std::string antw = maintenanceText("antw");
        if (antw == "j") return true;
        if (antw == "n" || (aDeclines && antw == "a")) return false;
        vars::set("antw", Value(" "));
    }
}

void pleaseWait() { say(13, 5, "Bitte warten .........."); }

void endWithMessage(const std::string& text) {
    term::Console& con = term::console();
    con.clearScreen();
    say(5, 5, text);
    con.waitPrompt(std::string("Weiter mit ENTER ..."));
}

Date dateOf(const Value& v) { return v.isDate() ? v.date() : Date{}; }

}  // namespace qvrx
