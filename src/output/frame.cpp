#include "output/frame.h"

#include <vector>

#include "platform/core/numbers.h"
#include "output/jobstate.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/term/console.h"

namespace qvrx {

const char* const kDoubleFrame = "╔═╗║╝═╚║";

namespace {

// The title rule under the caption: a double line over the whole width, without corners.
constexpr const char* kTitleRule = "════════";

bool isReportChoice(const std::string& f) { return f == "1" || f == "2" || f == "!"; }

}  // namespace

std::string reportChoice() {
    if (routines::implemented("ADMENU")) {
        const Value v = routines::call("ADMENU");
        return v.isString() ? v.str() : std::string("!");
    }
    if (routines::implemented("BOXMENU")) {
        // The report frame's function menu: four items, the item's position as the code, the last
        // item and Esc (19) leave.
        std::vector<Value> items = {Value("1  Ansehen              "), Value("2  Drucken              "),
                                    Value("-                       "), Value("!, F10 oder ESC = Ende  ")};
        term::console().settings().wrap = true;
        const Value n = routines::call("BOXMENU", {Value::array(std::move(items)), Value(6), Value(20), Value(15),
                                                   Value(60), Value(" Bitte Funktion eingeben : "), Value(),
                                                   Value(" "), Value("N/W")});
        if (!n.isNumber()) return "!";
        const int choice = wholeInt(n.num());
        if (choice >= 1 && choice < 4) return std::to_string(choice);
        return "!";
    }
    // No menu can be shown: leaving is the only safe answer (never a loop without end).
    return "!";
}

void BILD() {
    RoutineFrame frame("BILD");
    PrivateScope scope;  // rahmen lives here unless the caller has its own
    // The console shows no scoreboard, so there is nothing to switch off.
    SAGE(1, 50, Value(" Bestattungsverwaltung "));
    SAGE(1, 76, Value(jobstate::text("xdmeu", "") + "/" + jobstate::text("cLon", "")));
    vars::set("rahmen", Value(kDoubleFrame));
    term::Console& con = term::console();
    con.box(0, 0, 4, 79, kDoubleFrame);
    con.box(4, 0, 24, 79, kDoubleFrame);
    con.box(2, 50, 2, 72, kTitleRule);
}

void UEBDR() {
    RoutineFrame frame("UEBDR");
    term::Console& con = term::console();
    con.clearScreen();
    BILD();
    vars::set("funk", Value(" "));
    for (;;) {
        const std::string funk = jobstate::text("funk", "");
        if (isReportChoice(funk)) break;
        SAGE(2, 2, vars::get("unr"));
        SAGE(2, 9, vars::get("ueb"));
        SAGE(3, 50, Value(today()));
        SAGE(3, 65, Value(timeString()));
        vars::set("funk", Value(reportChoice()));
    }
}

void SCPR() {
    RoutineFrame frame("SCPR");
    if (jobstate::text("funk", "") == "1") {
        vars::set("max", Value(19));
        // Also ends a print job a previous program left open.
        DRUCKER_AUS();
    } else {
        vars::set("max", Value(50));
        vars::set("nP", Value(2));
        // A cancel at the printer prompt leaves funk at "!" for the list to see.
        DRUCKER_AN(Value(2));
    }
    term::console().clearScreen();
}

void LENDE() {
    RoutineFrame frame("LENDE");
    term::Console& con = term::console();
    if (jobstate::text("funk", "") == "1") {
        con.waitPrompt(std::string(" Weiter mit ENTER ..."));
    } else {
        NEUESEITE();
        DRUCKER_AUS();
    }
    con.setMargin(0);
}

}  // namespace qvrx
