#include "console/invoiceseries.h"

#include "console/entryloop.h"
#include "console/protocol.h"
#include "data/opener.h"
#include "masterdata/articles.h"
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

constexpr int kKeyWidth = 4;
constexpr int kArticleArea = 6;
constexpr int kSeriesArea = 8;

const MaintenanceProgram kSeries{
    "000001",
    "1.5",
    "Standard-Serie für Rechnung",
    kKeyWidth,
    "Zeilen-Nr nicht vorhanden !!!",
    "Zeilen-Nr bereits vorhanden !!!",
    "upser1",
    "upser2",
    "upser3",
    "SSTAMM",
    nullptr,
    kSeriesArea,
};

double lineNumber() { return val(maintenanceText("nr")).value; }

// The text and the sales prices of the article numbered in the line, copied over the line's (blank
// and 0 when there is no such article).
void copyFromArticle(table::Table& line) {
    const std::string schl = line.get("ART").strOr();
    table::areas().select(kArticleArea);
    table::Table& art = areaTable(0, "UPSER2");
    art.seek(Value(schl));
    table::areas().select(kSeriesArea);
    SATZSPERREN();
    line.put("B1", art.get("BEZ"));
    // A price side stored blank comes from the other by the rate, as for every row made from an article.
    line.put("VK_PR", articleAmount(art, "VK_PREIS"));
    line.put("VK_PREU", articleAmount(art, "VK_PREISEU"));
}

}  // namespace

void PRSER() {
    RoutineFrame frame("PRSER");
    // The series first, so that a locked series table is reported before the articles.
    table::areas().select(kSeriesArea);
    DBAUFMACHEN("serie", "xserie");
    runMaintenanceProgram(kSeries);
}

void UPSER1() {
    RoutineFrame frame("UPSER1");
    term::Console& con = term::console();
    con.clearFrom(5, 0);
    while (lineNumber() < 1 || lineNumber() > 9999) {
        vars::set("nr", Value(space(kKeyWidth)));
        say(5, 5, "Zeilen-Nr     ");
        variableGet(5, 20, "nr");
        readFields();
        if (textEquals(maintenanceText("nr"), "!")) return;
    }
    con.clearFrom(7, 5);
    areaTable(0, "UPSER1").seek(Value(str(lineNumber(), 4, 0)));
}

void UPSER2() {
    RoutineFrame frame("UPSER2");
    PrivateScope scope;
    scope.declare("eurofehl", Value(0));
    table::Table& t = areaTable(0, "UPSER2");
    // The line is locked while the mask edits it and given free once its save is written.
    SATZSPERREN();
    const auto fields = [&] {
        labelledField(6, 5, "Art-Nr        ", "ART");
        readFields();
        if (!allTrim(t.get("ART").strOr()).empty()) copyFromArticle(t);

        labelledField(7, 5, "Bezeichnung   ", "B1");
        amountFields(8, "VK-Preis      ", "v_p", "v_ph", 29, 42);
        labelledField(9, 5, "Stop-Marke = x", "STOP");
        readFields();

        // The DM/EUR check refuses prices that disagree; the values entered stay for the next pass.
        return pairCheckAccepts("EUROS2");
    };
    const auto store = [&] {
        SATZRECALL();
        t.put("ZEILE", Value(lineNumber()));
        t.commit();
        t.unlockAll();
        blankKey();
        return true;
    };
    runEntryMask({.closeRow = 11, .fields = fields, .store = store});
}

void UPSER3() {
    RoutineFrame frame("UPSER3");
    table::Table& t = areaTable(0, "UPSER3");
    say(6, 5, "Art-Nr         " + t.get("ART").strOr());
    say(7, 5, "Bezeichnung    " + t.get("B1").strOr());
    amountTexts(8, "VK-Preis       ", "v_p", "v_ph", 8, 7, 29, 42);
    say(9, 5, "Stop-Marke = x " + t.get("STOP").strOr());
    askDisplayQuestion(11);
}

void registerInvoiceSeriesRoutines() {
    addProgramRoutine("PRSER", PRSER);
    addProgramRoutine("UPSER1", UPSER1);
    addProgramRoutine("UPSER2", UPSER2);
    addProgramRoutine("UPSER3", UPSER3);
}

}  // namespace qvrx
