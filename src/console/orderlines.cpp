#include "console/orderlines.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/invoicelinetable.h"
#include "console/protocol.h"
#include "console/stockreceipts.h"
#include "data/lookups.h"
#include "data/opener.h"
#include "data/stephold.h"
#include "data/stepwait.h"
#include "data/ordernumber.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "state/session.h"
#include "state/settings.h"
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
#include "platform/table/writestep.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "state/standardset.h"
#include "startup/tableline.h"

namespace qvrx {

using linetable::columns;
using linetable::kLines;

namespace {

std::string refusedText(double order) {
    return "Die Zeilen von Auftrag " + allTrim(str(order, 6, 0)) +
           " können nicht gespeichert werden: das Schrittjournal im Datenverzeichnis ist nicht beschreibbar!";
}

std::string oldJournalText(double order) {
    return "Auftrag " + allTrim(str(order, 6, 0)) +
           ": eine abgebrochene Speicherung der Zeilen konnte nicht abgeschlossen werden - bitte Zeilen und Bestand prüfen!";
}

table::Table& selectArea(int n, const char* op) {
    table::areas().select(n);
    return areaTable(n, op);
}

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
        // The number as the order index keys it, however it was typed ("4711" typed from the left
        // finds order 4711); the prompt's variable takes that form for the section's lines.
        table::Table& cases = selectArea(1, "PRRVOR");
        vars::set("auf", Value(data::typedOrderKey(maintenanceText("auf"), cases)));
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
            // The statement layout shows the paid mark in its line; the invoice keeps it beside.
            const std::string kzbez = left(fieldText(lines, "KZBEZ") + " ", 1);
            section.paid[std::size_t(aufzei - 1)] = statement ? ' ' : kzbez[0];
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

// ---- the write-back ----------------------------------------------------------------------------

std::string sectionCode(const std::string& rn) { return left(rn + " ", 1); }

// The current record of the order-line area is a line of the order's section.
bool ofSection(table::Table& lines, double order, const std::string& rn) {
    return !lines.eof() && lines.get("AUFTRNR").numOr(0) == order && sectionCode(fieldText(lines, "RN")) == sectionCode(rn);
}

// The stock change of one article: stock, yearly quantity and turnover.
struct StockChange {
    double bestand = 0, mgjahr = 0, umsatz = 0, umsatzeu = 0;
    bool none() const {
        return bestand == 0 && mgjahr == 0 && std::fabs(umsatz) < 0.005 && std::fabs(umsatzeu) < 0.005;
    }
};
// By article key as stored in ART_LEI.
using StockChanges = std::map<std::string, StockChange>;

// The stock change of one line with invoice group "1", with the coffin's companions when asked
// for (they move in stock and quantity only, never in turnover). An article number that the
// article table does not hold changes nothing.
void addBooking(StockChanges& changes, table::Table& art, const std::string& schl, double dm, double eu, int sign,
                bool companions, const std::string& kzoffge) {
    if (!art.seek(Value(schl))) return;
    StockChange& c = changes[fieldText(art, "ART_LEI")];
    c.bestand -= sign;
    c.mgjahr += sign;
    c.umsatz += sign * dm;
    c.umsatzeu += sign * eu;
    const std::string prdecke = fieldText(art, "PRDECKE");
    if (!companions || prdecke == space(6) || prdecke.empty() || kzoffge == "OA") return;
    auto companion = [&changes, &art, sign](const std::string& number) {
        if (!art.seek(Value(number))) return;
        StockChange& k = changes[fieldText(art, "ART_LEI")];
        k.bestand -= sign;
        k.mgjahr += sign;
    };
    if (kzoffge == "GE") {
        companion(prdecke);
        return;
    }
    const std::string schl2 = fieldText(art, "PRKLEID"), schl3 = fieldText(art, "PRSTRUMPFE");
    for (const std::string& number : {prdecke, schl2, schl3}) companion(number);
}

// The booking of the line at the current record of the order-line area, when it has group "1".
void addLineBooking(StockChanges& changes, table::Table& lines, int sign, bool companions, const std::string& kzoffge) {
    if (fieldText(lines, "KENNZ") != "1") return;
    const std::string schl = fieldText(lines, "ZUGR_Z_ST");
    const double dm = lines.get("BETRAG").numOr(0), eu = lines.get("BETRAGEU").numOr(0);
    table::Table& art = areaTable(6, "PRSPEI");
    addBooking(changes, art, schl, dm, eu, sign, companions, kzoffge);
}

// Sends the order's section as it now stands to the other offices (one new-row triple per line of
// the section in index order, lines beyond the editor's 27 included, or the empty-section triple
// when none is left, then the end-of-block triple), through the exchange's one section send. The
// receiver replaces its lines of that section by these rows, so lines removed or renumbered here
// go there too. A write-back that loaded no line of the section names the lines it stored: the
// exchange takes them for lines typed into a section its writer held no line of.
void sendSection(double order, const std::string& rn, const std::vector<std::uint32_t>& replaced,
                 const std::vector<std::uint32_t>& appended) {
    std::set<std::uint32_t> stored;
    if (replaced.empty()) stored.insert(appended.begin(), appended.end());
    exchange::sendSectionsAsTheyStand(order, {exchange::sectionOfCode(rn)}, std::move(stored));
}

// The stock changes the write-back will book, worked out before its step from the editor's lines
// (their amounts as EUROSPEI stores them) and the loaded lines they replace.
StockChanges plannedChanges(bool statement, double number, const std::string& nt, const std::string& kzoffge,
                            const std::vector<std::uint32_t>& replaced) {
    StockChanges changes;
    for (int n = 1; n <= kLines; ++n) {
        const std::string l = linetable::line(n);
        if (linetable::emptyForWriteBack(l) || columns(l, 71, 1) != "1") continue;
        const LineAmounts a = lineAmounts(l, statement ? 2 : 1);
        addBooking(changes, areaTable(6, "PRSPEI"), columns(l, 4, 6), a.betrag, a.betrageu, +1, !statement, kzoffge);
    }
    table::Table& lines = selectArea(3, "PRSPEI");
    for (const std::uint32_t rec : replaced) {
        lines.goTo(rec);
        if (lines.eof() || lines.deleted() || !ofSection(lines, number, nt)) continue;
        addLineBooking(changes, lines, -1, !statement, kzoffge);
    }
    return changes;
}

// Books the stock changes into the articles, every one of them locked by the caller.
void bookStock(const StockChanges& stock) {
    for (const auto& [key, change] : stock) {
        table::Table& art = selectArea(6, "PRSPEI");
        if (!art.seek(Value(key))) continue;
        art.put("BESTAND", Value(bookedStock(art.get("BESTAND").numOr(0), change.bestand)));
        art.put("MGJAHR", Value(art.get("MGJAHR").numOr(0) + change.mgjahr));
        art.put("UMSATZ", Value(art.get("UMSATZ").numOr(0) + change.umsatz));
        art.put("UMSATZEU", Value(art.get("UMSATZEU").numOr(0) + change.umsatzeu));
        art.commit();
    }
}

// The step's name in the notice of a take-up.
std::string stepName(bool statement, double order) {
    return std::string(statement ? "Aufstellung" : "Rechnungszeilen") + " zu Auftrag " + allTrim(str(order, 6, 0)) +
           " speichern";
}

// False when the user answered "No" at a lock box before the step, or a wait inside the step gave
// up (the clerk told why): nothing is changed and the table still holds the lines. True when the
// lines are stored (or an amount was refused with its message).
bool writeBack(bool statement) {
    linetable::OrderSection& section = linetable::orderSection();
    const int second = statement ? 124 : 75;
    if (!amountsFit(second)) {
        // The stored lines stay as they were loaded.
        if (table::Table* lines = table::areas().table(3)) lines->unlockAll();
        section.clear();
        return true;
    }
    const double number = val(maintenanceText("auf")).value;
    const std::string nt = sectionCode(maintenanceText("nt"));
    const std::string zttmm = maintenanceText("zttmm");
    const std::string kzoffge = maintenanceText("zkzoffge");
    // The editor goes on with its line counter as it was when the user gives up.
    const Value aufzei = vars::get("aufzei");
    auto givenUp = [&aufzei] {
        vars::set("aufzei", aufzei);
        return false;
    };

    const std::vector<std::uint32_t> replaced = section.records;
    // Every article the write-back books is locked before its step begins, so that a lock box and
    // its question ("No" returns to the editor with nothing changed) never stand inside the step.
    // Those locks, and every lock the step takes, are the step's: given back when it ends, however
    // it ends, and before the clerk reads anything. The loaded lines stay the editor's.
    data::StepHold hold;
    for (const auto& [key, change] : plannedChanges(statement, number, nt, kzoffge, replaced)) {
        if (change.none()) continue;
        table::Table& art = selectArea(6, "PRSPEI");
        if (!art.seek(Value(key))) continue;
        // The question names the article (number and name) and, where its step's journal proves
        // it, the workstation holding it.
        const std::uint32_t rec = art.recNo();
        const std::function<std::string()> held = [&art, rec] {
            const std::string name = art.fieldPos("BEZ") > 0 ? allTrim(art.get("BEZ").strOr()) : std::string();
            return data::heldText({data::recordWords(art, rec) + (name.empty() ? "" : " (" + name + ")"),
                                   data::recordHolder(art, rec)});
        };
        if (!hold.lock(art, rec, [&held] { return addLockOrGiveUp(held); })) {
            hold.giveBack();
            return givenUp();
        }
    }

    // The new lines, the stock, the replaced lines' deletion and the section's send are one write
    // step: a program end or a kill anywhere leaves the section as it was loaded, and the next
    // opening of a table of the data directory, at any workstation, takes the half step back.
    // Inside it nothing asks: a wait there (a new record's place, an article whose lock was not
    // taken before, the exchange's files of the section's send) is bounded; when it gives up, the
    // step is taken back whole, and the clerk reads why once the step is over, back in the editor
    // with the lines as typed.
    std::unique_ptr<table::WriteStep> step;
    try {
        step = exchange::beginDataStep(stepName(statement, number));
    } catch (const std::exception&) {
        hold.giveBack();
        term::console().alert(refusedText(number));
        return givenUp();
    }
    std::vector<std::uint32_t> appended;
    int written = 0;
    std::string gaveUp;
    try {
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
            appended.push_back(lines.recNo());
            lines.put("AUFTRNR", Value(number));
            lines.put("KENNZ", Value(columns(l, 71, 1)));
            lines.put("ZEILE", Value(str(written, 2, 0)));
            lines.put("ZUGR_Z_ST", Value(columns(l, 4, 6)));
            if (!statement) {
                lines.put("BEZEICH", Value(columns(l, 16, 45)));
                // A disbursement's paid mark stays with its line.
                lines.put("KZBEZ", Value(section.paidMark(n)));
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
            vars::set("schl", Value(columns(l, 4, 6)));
        }

        // The stock moves by what the new lines book less what the replaced ones booked, so an
        // article whose lines did not change is neither touched nor locked.
        StockChanges changes;
        table::Table& lines = selectArea(3, "PRSPEI");
        for (const std::uint32_t rec : appended) {
            lines.goTo(rec);
            addLineBooking(changes, lines, +1, !statement, kzoffge);
        }
        for (const std::uint32_t rec : replaced) {
            lines.goTo(rec);
            if (lines.eof() || lines.deleted() || !ofSection(lines, number, nt)) continue;
            addLineBooking(changes, lines, -1, !statement, kzoffge);
        }
        // Every article to change was locked before the step; one whose booking came out otherwise
        // (another workstation changed the article meanwhile) is waited for here, a bounded while.
        StockChanges stock;
        for (const auto& [key, change] : changes) {
            if (change.none()) continue;
            table::Table& art = selectArea(6, "PRSPEI");
            if (!art.seek(Value(key))) continue;
            const std::uint32_t rec = art.recNo();
            if (!art.isLocked(rec))
                data::waitInStepOrGiveUp(data::recordOf(art, rec), [&art, rec] { return art.addLock(rec); });
            art.goTo(rec);
            stock[key] = change;
        }
        bookStock(stock);
        // The loaded lines are replaced now.
        for (const std::uint32_t rec : replaced) {
            table::Table& loaded = selectArea(3, "PRSPEI");
            loaded.goTo(rec);
            if (loaded.eof() || loaded.deleted() || !ofSection(loaded, number, nt)) continue;
            SATZDELETE();
            loaded.commit();
        }
        // A section that was empty and stays empty has nothing to tell the other offices.
        if (!(replaced.empty() && appended.empty())) sendSection(number, nt, replaced, appended);
        step->commit();
    } catch (const data::StepGaveUp& e) {
        // Taken back whole (the new lines, the stock, the loaded lines' deletion, the send), the
        // locks the step took with it.
        gaveUp = e.text();
        step.reset();
    }
    step.reset();
    if (!gaveUp.empty()) {
        hold.giveBack();
        term::console().alert(data::alertRows(gaveUp));
        return givenUp();
    }
    if (table::Table* art = table::areas().table(6)) art->unlockAll();
    selectArea(3, "PRSPEI").unlockAll();
    vars::set("aufzei", Value(written + 1));
    section.clear();
    if (!statement) table::areas().select(1);
    return true;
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

bool writeBackInvoice() {
    RoutineFrame frame("PRSPEI");
    return writeBack(false);
}

bool writeBackStatement() {
    RoutineFrame frame("PRSPEI2");
    return writeBack(true);
}

bool PRSPEIREST() {
    RoutineFrame frame("PRSPEIREST");
    // The opener puts the data directory in front of a bare name.
    const std::string probe = openerPath("RJ.JNL");
    const std::string dir = probe.substr(0, probe.size() - 6);
    std::vector<std::string> names;
    try {
        for (const os::DirEntry& e : os::listDirectory(dir + "RJ*.JNL"))
            if (!e.directory) names.push_back(e.name);
    } catch (const std::exception&) {
        // A data directory that cannot be listed holds no journal to set aside.
    }
    for (const std::string& name : names) {
        // "RJ" + the order number in six digits + the section code in two hex digits + ".JNL".
        const double order = val(substr(name, 3, 6)).value;
        term::console().alert(oldJournalText(order));
        os::renameFile(dir + name, dir + left(name, len(name) - 4) + ".ALT");
    }
    return true;
}

void registerOrderLineRoutines() {
    addProgramRoutine("PRRVOR", PRRVOR);
    addProgramRoutine("PRRVOR2", PRRVOR2);
    addProgramRoutine("PRSPEI", PRSPEI);
    addProgramRoutine("PRSPEI2", PRSPEI2);
    // Called at the start, by the runs that pack the order lines and by the window editors (with
    // an order number and section codes, which change nothing here); always true.
    routines::add("PRSPEIREST", [](Args&) { return Value(PRSPEIREST()); }, {0, 2, 'L'});
}

}  // namespace qvrx
