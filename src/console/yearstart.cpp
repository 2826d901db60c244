#include "console/yearstart.h"

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/protocol.h"
#include "console/stockreceipts.h"
#include "console/upkeep.h"
#include "data/alonestep.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "masterdata/articles.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "platform/term/maskend.h"
#include "startup/currency.h"
#include "state/standardset.h"

namespace qvrx {

namespace {

constexpr int kArticleArea = 6;
constexpr int kReceiptArea = 7;

// The header of a year-start program below the frame.
void header(const char* number, const std::string& title) {
    BILD();
    say(2, 2, number);
    say(2, 9, title);
    SAGE(3, 50, Value(today()));
    SAGE(3, 65, Value(timeString()));
}

// Reads a one-character answer into antw with its field at row, col; only the lower-case
// letters of `accepted` count, anything else asks again (after `ask` has written the question
// again). Returns the letter.
template <class Ask>
char lowerCaseAnswer(int row, int col, const char* accepted, Ask ask) {
    for (;;) {
        vars::set("antw", Value(" "));
        ask();
        variableGet(row, col, "antw");
        readFields();
        const std::string a = maintenanceText("antw");
        if (!a.empty() && std::string(accepted).find(a[0]) != std::string::npos) return a[0];
    }
}

// ---- inventory entry ----

void inventoryHeadings() {
    say(5, 5, "Art-Nr");
    say(5, 12, "GR");
    say(5, 16, "Bezeichnung");
    say(5, 61, "Best");
    say(5, 68, "EK-Pr/" + maintenanceText("w_g"));
    say(6, 5, std::string(71, '-'));
}

void redrawInventoryPage() {
    term::console().clearFrom(7, 2);
    BILD();
}

// One page of up to fifteen articles from the current one on, rows 7 to 21. The purchase price
// is the one the printed inventory values the article at: a side stored blank shows its twin's
// amount converted (masterdata/articles.h), never 0.00.
void listInventoryPage(table::Table& t) {
    const std::string price = maintenanceText("e_p_s");
    for (int zei = 7; zei <= 21 && !t.eof(); ++zei, t.skip()) {
        say(zei, 5, t.get("ART_LEI").strOr());
        say(zei, 12, t.get("KENNZ").strOr());
        say(zei, 16, t.get("BEZ").strOr());
        SAGE(zei, 61, t.get("BESTAND"));
        say(zei, 68, str(articleAmount(t, price).numOr(0), 7, 2));
    }
}

// The stock and both purchase prices of an article as the inventory found them, by article
// number: the closing message counts the articles whose values differ at the end.
using InventoryBefore = std::map<std::string, std::array<double, 3>>;

std::array<double, 3> inventoryValues(table::Table& t) {
    return {t.get("BESTAND").numOr(0), t.get("EK_PREIS").numOr(0), t.get("EK_PREISEU").numOr(0)};
}

// The purchase price a clerk typed on a line stands for a new price only where it differs, at
// the cent, from the one the line showed.
bool priceTyped(double typed, double shown) { return roundHalfAway(typed - shown, 2) != 0; }

// The page from the article `schl` on, line by line, each read and written under the article's
// lock: the stock into the record, the purchase price as the line shows it (the amount the
// printed inventory values the article at). Only a price the clerk changed is written: into the
// leading currency's side, the other side aligned to it (0 included). A price passed over leaves
// both sides as stored, a side stored blank with them, so that it is still read from its twin.
void editInventoryPage(table::Table& t, const Value& schl, InventoryBefore& before) {
    const std::string price = maintenanceText("e_p_s");
    t.goTop();
    t.seek(schl);
    for (int zei = 7; zei <= 21 && !t.eof(); ++zei) {
        // The line is read and written while the article is ours; another workstation's change
        // made before is read again with the lock.
        SATZSPERREN();
        before.try_emplace(t.get("ART_LEI").strOr(), inventoryValues(t));
        const Value shown = articleAmount(t, price);
        Value typed = shown;
        say(zei, 59, " ");
        fieldGet(zei, 61, "BESTAND");
        say(zei, 66, " ");
        term::console().addGet(zei, 68, term::blockOf([&typed] { return typed; }, [&typed](const Value& v) { typed = v; }),
                               lower(price));
        readFields();
        if (priceTyped(typed.numOr(0), shown.numOr(0))) {
            t.put(price, Value(typed.numOr(0)));
            EUROINV();
        }
        t.commit();
        SATZENTSPERREN();
        t.skip();
    }
}

void inventoryPages(table::Table& t, InventoryBefore& before) {
    while (!t.eof()) {
        inventoryHeadings();
        const Value schl = t.get("ART_LEI");
        listInventoryPage(t);
        const char answer = lowerCaseAnswer(23, 48, "jna", [] {
            say(23, 5, "Sollen die Werte geändert werden ? (j/n/a)");
        });
        if (answer == 'n') {
            redrawInventoryPage();
            continue;
        }
        if (answer == 'a') return;
        // Each line of the page is a mask of its own: Esc ends the line and the next one follows,
        // the page's question comes after the last.
        const term::MaskWayOut wayOut("Ende: Esc Zeile für Zeile bis \"Alle Eingaben O.K.\" und j");
        for (;;) {
            editInventoryPage(t, schl, before);
            const char ok = lowerCaseAnswer(23, 30, "jn", [] {
                say(23, 5, space(60));
                say(23, 5, "Alle Eingaben O.K. (j/n)");
            });
            if (ok == 'j') break;
        }
        redrawInventoryPage();
    }
}

// ---- purge of the stock-receipt file ----

// Opens a table exclusively into a work area with its index; false when another workstation
// holds it (after the opener's five attempts).
bool openExclusively(int area, const char* name, const char* index) {
    table::areas().select(area);
    if (!NET_USE(openerPath(name), true, 5)) return false;
    table::Table& t = areaTable(0, "ERLZU");
    t.clearIndexes();
    t.addIndex(table::resolveTableName(openerIndexPath(index), ".ntx"));
    t.goTop();
    return true;
}

// The mark of the last run: when it ran ("am 05.01.2027 um 10:12 Uhr"); empty when it never ran.
std::string lastYearStart() {
    const auto text = os::readTextFile(openerPath(kYearStartMark), cp::CodePage::Cp850);
    if (!text) return {};
    return allTrim(text->substr(0, std::min<std::size_t>(text->find_first_of("\r\n"), 40)));
}

// Told after the run's step was given back: the alert waits for the clerk, and while it stands
// nothing of the folder is held.
void tableRefused(const char* name) {
    term::console().alert(data::alertRows("Die Datei " + openerPath(name) +
                                          " wird an einem anderen Arbeitsplatz benutzt und kann nicht exklusiv "
                                          "geöffnet werden.;Es wurde nichts geändert."));
}

// The articles' yearly sales figures go back to zero.
int zeroYearlyFigures(table::Table& art) {
    int n = 0;
    for (art.goTop(); !art.eof(); art.skip(), ++n) {
        art.put("UMSATZ", Value(0));
        art.put("UMSATZEU", Value(0));
        art.put("MGJAHR", Value(0));
    }
    return n;
}

// What the thinning out did; the articles whose stock the newest receipt's count could not
// hold, with their stock.
struct Thinned {
    int deleted = 0;
    int cut = 0;
    std::vector<std::pair<std::string, double>> adjusted;
};

// The receipt count field holds three places: -99 to 999.
constexpr double kLowestCount = -99;

// Walks the receipts newest first, one article at a time: the receipts that make up the stock
// stay (the oldest of them cut to the part still in stock), every older one is deleted. A stock
// below what a count holds (the stock field goes lower) leaves the newest receipt at the lowest
// count, and the article is named in `done`. A count above the stock is cut to it, so it always
// fits above.
void thinOutReceipts(table::Table& art, table::Table& lzu, Thinned& done) {
    const int key = lzu.fieldPos("ART_LEI"), anz = lzu.fieldPos("ANZ"), bestand = art.fieldPos("BESTAND");
    lzu.goBottom();
    while (!lzu.bof()) {
        bool schrl = false;
        const std::string schl = lzu.get(key).strOr();
        // A receipt without an article counts as stock 0 (the blank record at the end).
        art.seek(Value(schl));
        double zbestand = art.get(bestand).numOr(0);
        while (!lzu.bof() && lzu.get(key).strOr() == schl) {
            if (schrl) {
                // The table is ours alone: the mark needs no record lock.
                lzu.deleteRecord();
                ++done.deleted;
            } else if (const double count = lzu.get(anz).numOr(0); zbestand <= count) {
                if (zbestand < kLowestCount) {
                    done.adjusted.emplace_back(schl, zbestand);
                    zbestand = kLowestCount;
                }
                lzu.put(anz, Value(zbestand));
                if (zbestand != count) ++done.cut;
                schrl = true;
            } else {
                zbestand -= count;
            }
            lzu.skip(-1);
        }
    }
}

}  // namespace

void PRINV() {
    RoutineFrame frame("PRINV");
    PrivateScope scope;
    scope.declare("schdat", Value("0000010"));
    scope.declare("antw", Value(" "));
    DATEI();
    scope.declare("ueb", Value("Eingabe: Inventur-Bestand / EK-Preis"));
    term::console().clearScreen();
    header("8.2  ", maintenanceText("ueb"));

    const char start = lowerCaseAnswer(20, 58, "jn", [] {
        say(7, 15, "****  A C H T U N G  ****");
        say(9, 15, "Mit diesem Programm können alle");
        say(11, 15, "    - Bestände und");
        say(12, 15, "    - EK-Preise ");
        say(14, 15, "der Artikel-Datei geändert werden");
        say(17, 15, "**** J A H R E S B E G I N N ****");
        say(20, 15, "Wollen Sie dieses Programm starten ? (j/n)");
    });
    if (start == 'j') {
        term::console().clearFrom(5, 5);
        BILD();
        table::areas().select(kArticleArea);
        table::Table& art = areaTable(0, "PRINV");
        InventoryBefore before;
        inventoryPages(art, before);
        // What the run did, as the other year-start run says it: the articles whose stock or
        // purchase price now differs from what the inventory found.
        int changed = 0;
        for (const auto& [number, values] : before)
            if (art.seek(Value(number)) && inventoryValues(art) != values) ++changed;
        endWithMessage("Inventur beendet: " + std::to_string(changed) + " Artikel geändert.");
    }
    leaveProgram();
}

void ERLZU() {
    RoutineFrame frame("ERLZU");
    PrivateScope scope;
    scope.declare("antw", Value(" "));
    term::Console& con = term::console();
    con.clearScreen();
    say(5, 5, "Achtung, Sie starten das Eröff. der Lagerzug.-Datei !!!");
    say(7, 5, "Während dieser Zeit darf nicht in der Bestattungs-");
    say(8, 5, "Verwaltung gearbeitet werden.");
    say(10, 5, "Programm starten ? (j/n/a)");
    // When it last ran, as its own run wrote it: a clerk can tell whether the year was opened.
    if (const std::string last = lastYearStart(); !last.empty()) say(12, 5, "Zuletzt ausgeführt " + last + ".");
    variableGet(10, 32, "antw");
    readFields();
    if (left(maintenanceText("antw"), 1) != "j") {
        con.clearScreen();
        return;
    }

    scope.declare("ueb", Value("Eröffnen der neuen Lagerzugangs-Datei"));
    con.clearScreen();
    header("8.3  ", maintenanceText("ueb"));
    const char start = lowerCaseAnswer(23, 58, "jn", [] {
        say(5, 15, "****  A C H T U N G  ****");
        say(7, 15, "Bevor dieses Programm gestartet wird, müssen die");
        say(8, 15, "Inventur-Bestände mit dem Programm 8.2 eingegeben");
        say(9, 15, "worden sein !!!");
        say(11, 15, "Die Lagerzugangs-Datei wird mit diesem Programm (8.3)");
        say(12, 15, "    b e r e i n i g t !!!");
        say(13, 15, "d.h. alle nicht mehr benötigten Sätze werden ");
        say(14, 15, "    g e l ö s c h t   !!!");
        say(16, 15, "Außerdem werden die Felder:");
        say(17, 15, "    - Menge Jahresverkauf und");
        say(18, 15, "    - Umsatz Jahr");
        say(19, 15, "der Artikel-Datei, auf Null gesetzt !!!");
        say(21, 15, "Dieses Programm darf nur am Jahresbeginn gestartet werden !!!");
        say(23, 15, "Wollen Sie dieses Programm starten ? (j/n)");
    });
    if (start != 'j') {
        con.clearScreen();
        return;
    }
    con.clearFrom(5, 5);
    BILD();
    say(7, 9, "Bitte nicht stören - ich arbeite");

    // The run is one step of the folder's undo log (data/alonestep.h), begun before the tables
    // are opened: the yearly figures, the receipts and the mark of the run stand together.
    // Refused at once while another routine or a merge holds the folder's log, naming it.
    auto step = data::beginAloneStepOrTell(openerPath(""), "Jahresbeginn Lagerzugänge",
                                           [&con](const std::string& busy) { con.alert(data::alertRows(busy)); });
    if (!step) {
        con.clearScreen();
        return;
    }
    // Both tables are ours before anything changes. A table another workstation holds ends the
    // run before anything was written: the step is given back before the clerk is told.
    if (!openExclusively(kArticleArea, "ART", "xart_lei")) {
        step.reset();
        tableRefused("ART");
        con.clearScreen();
        return;
    }
    if (!openExclusively(kReceiptArea, "LZU", "xlzu")) {
        table::areas().close(kArticleArea);
        step.reset();
        tableRefused("LZU");
        con.clearScreen();
        return;
    }
    table::Table& art = *table::areas().table(kArticleArea);
    table::Table& lzu = *table::areas().table(kReceiptArea);
    step->watch(art);
    step->watch(lzu);
    step->saveFile(openerIndexPath("xtemp") + ".ntx");
    // The receipts of an article from the oldest to the newest; the same day keeps the order of
    // entry. The key is computed here rather than from its text, which is what the file records.
    const int key = lzu.fieldPos("ART_LEI"), date = lzu.fieldPos("DATUM");
    lzu.createIndex(table::resolveTableName(openerIndexPath("xtemp"), ".ntx"),
                    table::Expr(std::string("ART_LEI + DTOS(DATUM)"), table::Evaluator([&lzu, key, date] {
                        return Value(lzu.get(key).strOr() + dtos(lzu.get(date).date()));
                    })));
    const int articles = zeroYearlyFigures(art);
    Thinned done;
    thinOutReceipts(art, lzu, done);
    art.commit();
    lzu.commit();
    step->writeFile(openerPath(kYearStartMark), "am " + dtoc(today()) + " um " + left(timeString(), 5) + " Uhr\r\n");
    step->commit();
    table::areas().close(kReceiptArea);
    table::areas().close(kArticleArea);
    step.reset();
    // What was done, and each article whose stock no receipt count could carry.
    con.clearScreen();
    say(5, 5, std::to_string(articles) + " Artikel auf Null gesetzt, " + std::to_string(done.deleted) +
                  " Lagerzugänge gelöscht, " + std::to_string(done.cut) + " gekürzt.");
    int row = 7;
    for (const auto& [number, stock] : done.adjusted) {
        if (row > 20) {
            say(row, 5, "... und " + std::to_string(done.adjusted.size() - std::size_t(row - 7)) + " weitere Artikel.");
            break;
        }
        say(row++, 5, "Artikel " + allTrim(number) + ": Bestand " + allTrim(str(stock, 6, 0)) +
                          ", Lagerzugang auf " + allTrim(str(kLowestCount, 4, 0)) + " (kleinste Anzahl).");
    }
    con.waitPrompt(std::string("Weiter mit ENTER ..."));
    con.clearScreen();
}

void registerYearStartRoutines() {
    addProgramRoutine("PRINV", PRINV);
    addProgramRoutine("ERLZU", ERLZU);
}

}  // namespace qvrx
