#include "console/orderlines.h"

#include <string>

#include "console/invoicelinetable.h"
#include "console/protocol.h"
#include "data/lookups.h"
#include "data/opener.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "state/standardset.h"

namespace qvrx {

using linetable::columns;
using linetable::kLines;

namespace {


void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

table::Table& selectArea(int n, const char* op) {
    table::areas().select(n);
    return areaTable(n, op);
}

std::string fieldText(table::Table& t, const char* field) { return t.get(field).strOr(); }

// The order-number prompt with the F10 box under it.
void askOrderNumber() {
    term::Console& con = term::console();
    con.clearRegion(6, 1, 23, 70);
    say(6, 19, "Bitte Auftr-Nr eingeben : ");
    variableGet(6, con.col() + 1, "auf");
    say(12, 15, "┌───────────────────────────────────────┐");
    say(13, 15, "│   F10-Taste = zurück zur Übersicht    │");
    say(14, 15, "└───────────────────────────────────────┘");
    readFields();
}

// A look-up asked for at the prompt: its list below the cut frame, then a pause; `auf` is blank
// afterwards, so the prompt asks again.
void lookUp(const std::string& nr) {
    if (caseLookupBelowHeader(nr)) vars::set("auf", Value(space(6)));
}

double typedNumber() { return val(maintenanceText("auf")).value; }

// Books one article by `sign` (+1 out of stock into the turnover, -1 back), with the coffin's
// companions when asked for; an article the table does not hold books nothing. The article
// area stays selected.
void bookArticleOnly(const std::string& schl, double dm, double eu, int sign, bool companions) {
    table::Table& art = selectArea(6, "BUCHUNG");
    if (!art.seek(Value(schl))) return;
    SATZSPERREN();
    art.put("BESTAND", Value(art.get("BESTAND").numOr(0) - sign));
    art.put("MGJAHR", Value(art.get("MGJAHR").numOr(0) + sign));
    art.put("UMSATZ", Value(art.get("UMSATZ").numOr(0) + sign * dm));
    art.put("UMSATZEU", Value(art.get("UMSATZEU").numOr(0) + sign * eu));
    const std::string prdecke = fieldText(art, "PRDECKE");
    const std::string kzoffge = maintenanceText("zkzoffge");
    if (!companions || prdecke == space(6) || prdecke.empty() || kzoffge == "OA") return;
    // Companions move in stock and quantity only, never in turnover.
    auto companion = [&art, sign](const std::string& number) {
        if (!art.seek(Value(number))) return;
        SATZSPERREN();
        art.put("BESTAND", Value(art.get("BESTAND").numOr(0) - sign));
        art.put("MGJAHR", Value(art.get("MGJAHR").numOr(0) + sign));
    };
    if (kzoffge == "GE") {
        companion(prdecke);
        return;
    }
    const std::string schl1 = prdecke, schl2 = fieldText(art, "PRKLEID"), schl3 = fieldText(art, "PRSTRUMPFE");
    for (const std::string& s : {schl1, schl2, schl3}) companion(s);
}

// The booking written at once, so that a later end of the program cannot lose it.
void bookArticle(const std::string& schl, double dm, double eu, int sign, bool companions) {
    bookArticleOnly(schl, dm, eu, sign, companions);
    areaTable(6, "BUCHUNG").commit();
}

// The order prompt, the case and the confirmation; false when the user left with "!".
bool askOrder(bool statement) {
    term::Console& con = term::console();
    const std::string prog = maintenanceText("prog");
    for (;;) {
        vars::set("auf", Value(space(6)));
        con.clearScreen();
        BILD();
        if (statement) {
            say(2, 2, "1.5  ");
            say(2, 9, "Aufstellung");
        } else if (prog == "4") {
            say(2, 2, "1.4  ");
            say(2, 9, "Rechnung-Eigenleistungen-2");
        } else {
            say(2, 2, "1.3  ");
            say(2, 9, "Rechnung-Eigenleistungen-1");
        }
        SAGE(3, 50, Value(today()));
        say(3, 65, timeString());
        // Zero, blanks and text that does not begin with digits ask again without a word.
        while (typedNumber() < 1 || typedNumber() > 999999) {
            askOrderNumber();
            table::areas().select(1);
            const std::string nr = maintenanceText("auf");
            vars::set("nr", Value(nr));
            lookUp(nr);
            if (left(maintenanceText("auf"), 1) == "!") return false;
        }
        // The six typed characters are the key, as they stand.
        table::Table& cases = selectArea(1, "PRRVOR");
        if (!cases.seek(Value(maintenanceText("auf")))) {
            say(8, 19, "Auftrags-Nr nicht vorhanden");
            con.waitPrompt(space(19) + "Weiter mit ENTER ...");
            continue;
        }
        if (!statement) vars::set("zkzoffge", Value(fieldText(cases, "KZOFFGE")));
        say(7, 19, "Bestattung:  " + allTrim(fieldText(cases, "ANREDE")) + " " + allTrim(fieldText(cases, "VORNAME")) +
                       " " + fieldText(cases, "NAME"));
        say(8, 19, "gestorben:  ");
        SAGE(8, 32, cases.get("GESTORBEN"));
        if (!statement && prog == "4") vars::set("nt", Value("2"));
        if (statement && prog == "5") vars::set("nt", Value("3"));
        vars::set("zvorname", Value(fieldText(cases, "VORNAME")));
        vars::set("zname", Value(fieldText(cases, "NAME")));
        vars::set("zansp_name", Value(fieldText(cases, "ANSP_NAME")));
        vars::set("zansp_vname", Value(fieldText(cases, "ANSP_VNAME")));
        // Only lower-case "j" and "n" end the question.
        vars::set("antw", Value(" "));
        std::string antw;
        while (antw != "j" && antw != "n") {
            say(10, 19, "Alle Eingaben O.K. ? ( j / n )");
            variableGet(10, con.col() + 1, "antw");
            readFields();
            antw = left(maintenanceText("antw"), 1);
        }
        if (antw == "j") return true;
    }
}

// Builds the section's lines (at most 27) into the table; their records stay stored and locked.
// False, with everything released, when another workstation holds a line of the section.
bool loadLines(bool statement) {
    linetable::OrderSection& section = linetable::orderSection();
    const std::string auf = maintenanceText("auf");
    const double number = val(auf).value;
    const std::string nt = left(maintenanceText("nt") + " ", 1);
    table::Table& lines = selectArea(3, "PRRVOR");
    lines.goTop();
    lines.seek(Value(auf));
    int aufzei = 0;
    while (!lines.eof() && lines.get("AUFTRNR").numOr(0) == number) {
        if (left(fieldText(lines, "RN") + " ", 1) == nt && aufzei < kLines) {
            if (!lines.addLock(lines.recNo())) {
                lines.unlockAll();
                return false;
            }
            ++aufzei;
            vars::set("aufzei", Value(aufzei));
            vars::set("tabf", Value(linetable::lineName(aufzei)));
            vars::set("pr_og", Value("prrvor"));
            vars::set("anz_zeil", Value(statement ? 2 : 1));
            routines::call("EUROTABF");
            section.records.push_back(lines.recNo());
            section.booked[std::size_t(aufzei - 1)] = left(fieldText(lines, "GEBUCHT"), 1) == "G" ? 'G' : ' ';
            vars::set("schl", Value(fieldText(lines, "ZUGR_Z_ST")));
        }
        lines.skip();
    }
    vars::set("aufzei", Value(aufzei));
    vars::set("merkzei", Value(aufzei + 1));
    return true;
}

void loadSection(bool statement) {
    linetable::OrderSection& section = linetable::orderSection();
    section.clear();
    table::sets::setDeletedHidden(true);
    DATEI("1110010");
    for (;;) {
        if (!askOrder(statement)) return;
        const double number = typedNumber();
        const std::string nt = left(maintenanceText("nt") + " ", 1);
        if (section.guard.take(number, nt)) {
            section.auftrnr = number;
            section.rn = nt;
            if (loadLines(statement)) {
                section.loaded = true;
                return;
            }
        }
        // Another workstation is at this order's section: nothing is loaded.
        section.clear();
        const int width = statement ? linetable::kStatementWidth : linetable::kInvoiceWidth;
        for (int n = 1; n <= kLines; ++n) linetable::setLine(n, space(width));
        term::console().alert(linetable::sectionBusyText(number));
    }
}

// Every filled line's amounts must be numbers: an amount that did not fit its 8 columns is
// refused before anything is written.
bool amountsFit(int second) {
    for (int n = 1; n <= kLines; ++n) {
        const std::string l = linetable::line(n);
        if (linetable::emptyForWriteBack(l)) continue;
        if (!linetable::amountColumnsValid(l, 62) || !linetable::amountColumnsValid(l, second)) {
            term::console().alert(linetable::kAmountTooLarge);
            return false;
        }
    }
    return true;
}

void writeBack(bool statement) {
    linetable::OrderSection& section = linetable::orderSection();
    const int second = statement ? 124 : 75;
    if (!amountsFit(second)) {
        // The stored lines stay as they were loaded.
        if (table::Table* lines = table::areas().table(3)) lines->unlockAll();
        section.clear();
        return;
    }
    const double number = val(maintenanceText("auf")).value;
    const std::string nt = left(maintenanceText("nt") + " ", 1);
    const std::string zttmm = maintenanceText("zttmm");
    int written = 0;
    for (int n = 1; n <= kLines; ++n) {
        vars::set("aufzei", Value(n));
        const std::string tabf = linetable::lineName(n);
        vars::set("tabf", Value(tabf));
        const std::string l = linetable::line(n);
        // An empty line between filled ones is passed over: the lines after it are stored too.
        if (linetable::emptyForWriteBack(l)) continue;
        ++written;
        table::Table& lines = selectArea(3, "PRSPEI");
        SATZAPPEND();
        const std::uint32_t rec = lines.recNo();
        const Value before = SATZGET(3, rec);
        lines.put("AUFTRNR", Value(number));
        lines.put("KENNZ", Value(columns(l, 71, 1)));
        lines.put("ZEILE", Value(str(written, 2, 0)));
        lines.put("ZUGR_Z_ST", Value(columns(l, 4, 6)));
        if (!statement) {
            lines.put("BEZEICH", Value(columns(l, 16, 45)));
        } else {
            lines.put("KZBEZ", Value(columns(l, 14, 1)));
            lines.put("BEZEICHF1", Value(columns(l, 16, 35)));
            lines.put("BEZEICHF2", Value(columns(l, 75, 15)));
        }
        vars::set("anz_zeil", Value(statement ? 2 : 1));
        routines::call("EUROSPEI");
        lines.put("MWST_SCHL", Value(columns(l, 72, 1)));
        // The booked mark goes with its line: it guards the case against being deleted.
        lines.put("GEBUCHT", Value(section.bookedMark(n)));
        lines.put("TTMM", Value(zttmm != space(4) && !zttmm.empty() ? zttmm : columns(l, 120, 4)));
        lines.put("RN", Value(nt));
        lines.commit();
        TRCKNG(3, rec, before);
        const std::string schl = columns(l, 4, 6);
        vars::set("schl", Value(schl));
        if (columns(l, 71, 1) == "1") {
            const double dm = lines.get("BETRAG").numOr(0), eu = lines.get("BETRAGEU").numOr(0);
            bookArticle(schl, dm, eu, +1, !statement);
        }
        if (!statement) SATZENTSPERREN();
    }
    // The loaded lines are replaced now: their bookings go back and they are deleted (untracked).
    for (const std::uint32_t rec : section.records) {
        table::Table& lines = selectArea(3, "PRSPEI");
        lines.goTo(rec);
        if (lines.eof() || lines.deleted()) continue;
        if (fieldText(lines, "KENNZ") == "1") {
            const std::string schl = fieldText(lines, "ZUGR_Z_ST");
            const double dm = lines.get("BETRAG").numOr(0), eu = lines.get("BETRAGEU").numOr(0);
            bookArticle(schl, dm, eu, -1, !statement);
            if (!statement) SATZENTSPERREN();
            lines.goTo(rec);
            table::areas().select(3);
        }
        SATZDELETE();
        lines.commit();
    }
    vars::set("aufzei", Value(written + 1));
    section.clear();
    if (!statement) table::areas().select(1);
}

}  // namespace

void PRRVOR() {
    RoutineFrame frame("PRRVOR");
    loadSection(false);
}

void PRRVOR2() {
    RoutineFrame frame("PRRVOR2");
    loadSection(true);
}

void PRSPEI() {
    RoutineFrame frame("PRSPEI");
    writeBack(false);
}

void PRSPEI2() {
    RoutineFrame frame("PRSPEI2");
    writeBack(true);
}

void registerOrderLineRoutines() {
    addProgramRoutine("PRRVOR", PRRVOR);
    addProgramRoutine("PRRVOR2", PRRVOR2);
    addProgramRoutine("PRSPEI", PRSPEI);
    addProgramRoutine("PRSPEI2", PRSPEI2);
}

}  // namespace qvrx
