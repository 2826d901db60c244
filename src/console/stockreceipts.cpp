#include "console/stockreceipts.h"

#include "console/articles.h"
#include "console/protocol.h"
#include "data/opener.h"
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
constexpr int kArticleArea = 6;
constexpr int kReceiptArea = 7;

const MaintenanceProgram kReceipts{
    "0000011",
    "1.8  ",
    "Lagerzugänge",
    kKeyWidth,
    "Artikel-/Leistungs-Nr nicht vorhanden !!!",
    "",
    "upzart1",
    "upzart2",
    "upzart3",
    "BEWART",
};

void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

table::Table& area(int n, const char* op) {
    table::areas().select(n);
    return areaTable(0, op);
}

// Adds `count` to the stock of the article the prompt found (and, for a new receipt, sets its
// date of last receipt), under the article record's lock; the receipt area is selected again
// afterwards with the receipt locked.
void bookIntoArticle(double count, const Value* receiptDate) {
    table::Table& art = area(kArticleArea, "UPZART");
    SATZSPERREN();
    art.seek(Value(maintenanceText("nr")));
    if (receiptDate) art.put("LEING", *receiptDate);
    art.put("BESTAND", Value(art.get("BESTAND").numOr(0) + count));
    art.commit();
    area(kReceiptArea, "UPZART");
    SATZSPERREN();
}

}  // namespace

void PRZART() {
    RoutineFrame frame("PRZART");
    runMaintenanceProgram(kReceipts);
}

void UPZART1() {
    RoutineFrame frame("UPZART1");
    PrivateScope scope;
    scope.declare("such");
    scope.declare("zae");
    term::console().clearFrom(5, 0);
    while (!articleNumberInRange()) {
        const std::string nr = askArticleNumber();
        if (textEquals(nr, "!")) return;
        if (nr == space(kKeyWidth)) continue;
        // F2 types "h" and five blanks; "h" typed alone is the same.
        if (left(nr, 4) == "h   " || left(nr, 4) == "H   ") {
            searchArticlesByGroup(area(kArticleArea, "UPZART1"));
            area(kReceiptArea, "UPZART1");
            continue;
        }
        term::console().clearFrom(7, 5);
        table::Table& art = area(kArticleArea, "UPZART1");
        if (!art.seek(Value(nr))) {
            say(5, 40, "Art/Leist " + nr + " nicht vorhanden");
            area(kReceiptArea, "UPZART1");
            vars::set("nr", Value(space(kKeyWidth)));
        } else {
            say(5, 40, art.get("BEZ").strOr());
        }
    }
    area(kReceiptArea, "UPZART1").seek(Value(maintenanceText("nr")));
}

void UPZART2() {
    RoutineFrame frame("UPZART2");
    PrivateScope scope;
    scope.declare("eurofehl", Value(0));
    table::Table& t = areaTable(0, "UPZART2");
    // The receipt stays locked until the driver moves on.
    SATZSPERREN();
    for (;;) {
        labelledField(6, 5, "Zugangs-Datum ", "DATUM");
        labelledField(7, 5, "Anzahl        ", "ANZ");
        amountFields(8, "EK-Preis einz.", "e_p", "e_ph", 29, 42);
        readFields();

        // The DM/EUR check refuses prices that disagree; the values entered stay for the next pass.
        if (!pairCheckAccepts("EUROZ2")) continue;

        // The closing question sits one row below the mask's last row, which is cleared too.
        term::console().clearFrom(9, 5);
        const MaskAnswer answer = closeMask(10);
        if (answer == MaskAnswer::No) continue;
        if (answer == MaskAnswer::Abandon) return;
        SATZRECALL();
        t.put("ART_LEI", vars::get("nr"));
        t.commit();
        const double zanz = t.get("ANZ").numOr(0);
        const Value zdatum = t.get("DATUM");
        bookIntoArticle(zanz, textEquals(maintenanceText("funk"), "1") ? &zdatum : nullptr);
        return;
    }
}

void UPZART3() {
    RoutineFrame frame("UPZART3");
    table::Table& t = areaTable(0, "UPZART3");
    say(6, 5, "Zugangs-Datum  ");
    SAGE(6, 20, t.get("DATUM"));
    say(7, 5, "Anzahl         " + str(t.get("ANZ").numOr(0), 3, 0));
    amountTexts(8, "EK-Preis einz. ", "e_p", "e_ph", 7, 7, 29, 42);
    // A receipt to be changed or deleted first takes its count off the stock again.
    askDisplayQuestion(10, [&t] { bookIntoArticle(-t.get("ANZ").numOr(0), nullptr); });
}

void registerStockReceiptRoutines() {
    addProgramRoutine("PRZART", PRZART);
    addProgramRoutine("UPZART1", UPZART1);
    addProgramRoutine("UPZART2", UPZART2);
    addProgramRoutine("UPZART3", UPZART3);
}

}  // namespace qvrx
