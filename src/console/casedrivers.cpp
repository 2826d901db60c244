#include "console/casedrivers.h"

#include "console/casemask.h"
#include "console/preneedtables.h"
#include "console/protocol.h"
#include "data/lookups.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "menus/boxmenu.h"
#include "menus/funcmenus.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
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

constexpr int kKeyWidth = 6;

const MaintenanceProgram kCases{
    .schdat = "1111110",
    .unr = "1.1  ",
    .ueb = "Bestattungs-Daten",
    .lg = kKeyWidth,
    .ftextnda = "Auftrags-Nr nicht vorhanden !!!",
    .ftextda = "Auftrags-Nr bereits vorhanden !!!",
    .prog1 = "upbest1",
    .prog2 = "upbest2",
    .prog3 = "upbest3",
    .driver = "STBEST",
    .area = 1,
};

// The contracts: the same screens on the pre-need tables, under their own number and title.
MaintenanceProgram contracts() {
    MaintenanceProgram p = kCases;
    p.unr = "9.1  ";
    p.ueb = "Vorvertr.-Bestattungs-Daten";
    p.driver = "VSTAMM";
    p.opener = VDATEI;
    return p;
}

// The case form on work area 1 as the entry opened it; it saves and records its changes itself.
void openForm(const char* title) {
    table::areas().select(1);
    routines::call("BEST4P", {Value(title)});
}

void openCaseForm() { openForm(kCaseFormTitle); }
void openContractForm() { openForm(kContractFormTitle); }

// F9 types the order number of the case the create pass ended on. A create abandoned in the mask
// leaves its record with order number 0, and binding that would make F9 type "     0": the key
// keeps what it typed before.
void bindF9ToCase() {
    const double number = areaTable(1, "STBEST").get("AUFTRNR").numOr(0);
    if (number > 0) __SETFUNCTION(9, str(number, kKeyWidth, 0));
}

bool orderNumberInRange() {
    const double n = val(maintenanceText("nr")).value;
    return n >= 1 && n <= 999999;
}

}  // namespace

void PRBEST() {
    RoutineFrame frame("PRBEST");
    runMaintenanceProgram(kCases);
}

void VPRBEST() {
    RoutineFrame frame("VPRBEST");
    runMaintenanceProgram(contracts());
}

void STBEST() { runGenericDriver("STBEST", AALNMENU, openCaseForm, bindF9ToCase); }

void VSTAMM() { runGenericDriver("VSTAMM", AALNMENU, openContractForm); }

void UPBEST1() {
    RoutineFrame frame("UPBEST1");
    term::Console& con = term::console();
    con.clearScreen();
    // Cases and contracts have the same title here.
    say(1, 0, "Bestattungs-Daten          ");
    for (;;) {
        while (!orderNumberInRange()) {
            // The field shows what was typed in the previous pass; a lookup's list stays below it.
            say(2, 0, "Auftr-Nr      ");
            variableGet(2, con.col() + 1, "nr");
            readFields();
            const std::string nr = maintenanceText("nr");
            if (textEquals(nr, "!")) return;
            caseLookup(nr);
        }
        // The number typed, in the key form of the index it is sought in: right-aligned with
        // blanks in the case index, with leading zeros in the contract index ("4711" typed from
        // the left, "815" and "   815" all find their record, so the create refuses a number
        // that exists).
        table::Table& t = areaTable(0, "UPBEST1");
        t.seek(Value(data::typedOrderKey(maintenanceText("nr"), t)));
        // A new case is asked what the case form asks: a number that letters or order lines of a
        // deleted case still carry is refused, and another one asked for.
        if (!textEquals(maintenanceText("funk"), "1") || !t.eof()) return;
        const std::string refusal = data::newOrderNumberRefusal(val(maintenanceText("nr")).value);
        if (refusal.empty()) return;
        con.alert(refusal);
        vars::set("nr", Value(space(kKeyWidth)));
    }
}

void registerCaseMaintenanceRoutines() {
    addProgramRoutine("PRBEST", PRBEST);
    addProgramRoutine("VPRBEST", VPRBEST);
    addProgramRoutine("STBEST", STBEST);
    addProgramRoutine("VSTAMM", VSTAMM);
    addProgramRoutine("UPBEST1", UPBEST1);
    addProgramRoutine("UPBEST2", UPBEST2);
    registerPreneedTableRoutines();
}

}  // namespace qvrx
