/*
 * Maintains named pages of text lines by handing the generic driver one settings record and three
 * screens. The driver reaches the screens through the names in kPages, so
 * registerFollowUpPageRoutines has to run before PRFOLG. Mask and display both work on the table
 * that openPageTable opens in kTextArea.
 */
#include "console/followup.h"

#include <string>

#include "console/lettertexts.h"
#include "console/protocol.h"
#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

void openPageTable() {
    table::areas().select(kTextArea);
    DBAUFMACHEN("folge", "xfolge");
}

const MaintenanceProgram kPages{
    "",
    "3.2  ",
    "Folgeseiten",
    6,
    "Text-Name nicht vorhanden !!!",
    "Text-Name schon vorhanden !!!",
    "upfolg1",
    "upfolg2",
    "upfolg3",
    "STFOLG",
    openPageTable,
};

// Selects the area as well as returning its table, because SATZSPERREN takes no argument and locks
// in the selected area.
table::Table& pages(const char* op) {
    table::areas().select(kTextArea);
    return areaTable(kTextArea, op);
}

void clearScreen() {
    term::Console& con = term::console();
    con.clearScreen();
    con.clearGets();
}

// The print of the follow-up pages stands in the reports and is reached by its name.
void printPage() { routines::call("FOLGDR"); }

}  // namespace

void PRFOLG() {
    RoutineFrame frame("PRFOLG");
    runMaintenanceProgram(kPages);
}

void UPFOLG1() {
    RoutineFrame frame("UPFOLG1");
    textNamePrompt([](table::Table& t) { return t.get("TXNAME").strOr(); });
}

void UPFOLG2() {
    RoutineFrame frame("UPFOLG2");
    pages("UPFOLG2");
    // The record stays locked until the driver moves on.
    SATZSPERREN();
    for (;;) {
        term::console().clearFrom(6, 5);
        textLinePage(6, 1, 18);
        term::console().clearFrom(24, 5);
        const auto furtherPages = [] {
            textLinePage(1, 19, 41);
            clearScreen();
            textLinePage(1, 42, 58);
        };
        if (finishTextMaskPass(24, furtherPages, 24, printPage)) return;
    }
}

void UPFOLG3() {
    RoutineFrame frame("UPFOLG3");
    table::Table& t = pages("UPFOLG3");
    // Z1 lands on row 6 and Z7 on row 12, above the question at 19.
    for (int n = 1; n <= 7; ++n)
        SAGE(5 + n, 5, Value("z" + std::to_string(n) + " " + t.get("Z" + std::to_string(n)).strOr()));
    textDisplayQuestion(19, printPage);
}

void registerFollowUpPageRoutines() {
    addProgramRoutine("PRFOLG", PRFOLG);
    addProgramRoutine("UPFOLG1", UPFOLG1);
    addProgramRoutine("UPFOLG2", UPFOLG2);
    addProgramRoutine("UPFOLG3", UPFOLG3);
}

}  // namespace qvrx
