#include "console/overviewdrivers.h"

#include <string>

#include "console/protocol.h"
#include "data/opener.h"
#include "menus/funcmenus.h"
#include "output/printjob.h"
#include "platform/core/numbers.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

constexpr int kSeriesArea = 8;

// Lists the table from its current record on: one line per record from row 0, `lastRow` + 1
// lines a page; a full page waits with `pagePrompt` and starts a cleared screen. The listing
// ends with "Weiter mit ENTER ..." below the last line.
template <class Line>
void listPages(table::Table& t, int lastRow, const char* pagePrompt, Line line) {
    term::Console& con = term::console();
    int zae = 0;
    while (!t.eof()) {
        SAGE(zae, 5, Value(line(t)));
        ++zae;
        if (zae > lastRow) {
            con.waitPrompt(std::string(pagePrompt));
            con.clearScreen();
            zae = 0;
        }
        t.skip();
    }
    con.waitPrompt(std::string("Weiter mit ENTER ..."));
}

void listSeries() {
    term::console().clearScreen();
    table::areas().select(kSeriesArea);
    table::Table& t = areaTable(0, "SSTAMM");
    t.goTop();
    listPages(t, 20, "Weiter mit ENTER...", [](table::Table& s) {
        return s.get("STOP").strOr() + " " + str(s.get("ZEILE").numOr(0), 4, 0) + "  " + s.get("B1").strOr();
    });
}

void listCashBookTexts() {
    term::console().clearScreen();
    table::Table& t = areaTable(0, "KBSTAMM");
    // Every text, from the first in key order.
    t.goTop();
    listPages(t, 22, "Weiter min ENTER...",
              [](table::Table& k) { return k.get("TXNR").strOr() + "  " + k.get("TX").strOr(); });
}

}  // namespace

void SSTAMM() { runGenericDriver("SSTAMM", AALUMENU, listSeries); }

void KBSTAMM() { runGenericDriver("KBSTAMM", AALUMENU, listCashBookTexts); }

void registerOverviewDriverRoutines() {
    addProgramRoutine("SSTAMM", SSTAMM);
    addProgramRoutine("KBSTAMM", KBSTAMM);
}

}  // namespace qvrx
