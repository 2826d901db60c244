#include "forms/deathnotice.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "data/closing.h"
#include "data/envelopeset.h"
#include "data/lookups.h"
#include "state/standardset.h"
#include "data/opener.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "letters/envelopes.h"
#include "letters/letteroutput.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "forms/addressstep.h"
#include "forms/formprint.h"

namespace qvrx {

namespace forms {

namespace {

constexpr int kCaseArea = 1, kAddressArea = 5;
constexpr const char* kLines[] = {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "a12"};

const FormProgram& head() {
    static const FormProgram f = [] {
        FormProgram p;
        p.name = "DRFIRMA";
        p.mask = "1000100";
        p.filler = space(5);
        p.title = "Drucken Firmenanschreiben";
        return p;
    }();
    return f;
}

void say(int row, int col, const Value& v) { SAGE(row, col, v); }
void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }
std::string caseText(table::Table& t, const char* field) { return t.get(field).strOr(); }
Value var(const char* name) { return vars::get(name); }
bool portRoute() { return rTrim(textVar("cLPT")) == "LPT1"; }

// The grid of Windows printing from the printer set of the printer kind; the work area stays.
void loadPrintGrid() {
    const int remembered = table::areas().selected();
    data::loadEnvelopePrinterSet();
    table::areas().select(remembered);
}

// The case form's tables: used as they are when the case table and the address directory are
// open; otherwise opened by the caller's mask, or by the letter's own when that lacks them.
void openCallersTables(PrivateScope& scope) {
    auto& wa = table::areas();
    if (wa.used(kCaseArea) && wa.used(kAddressArea)) return;
    if (!masksLetterTables(textVar("schdat"))) {
        scope.declare("schdat");
        vars::set("schdat", Value(head().mask));
    }
    DATEI();
}

// The case is already current in work area 1 when the caller stands on it: its table may be
// ordered by another key (the pre-need contracts), so it is not sought again.
bool callerStandsOnCase(const std::string& given) {
    if (!table::areas().used(kCaseArea)) return false;
    table::Table& t = areaTable(kCaseArea, "DRFIRMA");
    const double n = val(given).value;
    return !t.eof() && n >= 1 && n <= 999999 && t.get("AUFTRNR").numOr(0) == n;
}

void writeHeader(table::Table& t) {
    term::console().clearScreen();
    say(1, 5, padR("Bestattung:", 13) + rTrim(caseText(t, "ANREDE")) + " " + rTrim(caseText(t, "VORNAME")) + " " +
                  caseText(t, "NAME"));
    say(2, 5, padR("Best-Datum:", 13));
    say(2, 18, t.get("BEERD_DAT"));
}

// The text lines of the letter, each as wide as its value.
void preFillLines(table::Table& t) {
    vars::set("a1", Value("Sterbefall: " + rTrim(caseText(t, "ANREDE")) + " " + rTrim(caseText(t, "VORNAME")) + " " +
                          rTrim(caseText(t, "NAME")) + space(5)));
    const char* texts[] = {"",
                           "",
                           "Sehr geehrte Damen und Herren,",
                           "im oben angeführten Sterbefall übersende ich Ihnen eine",
                           "Sterbeurkunde nebst beigefügten Anlagen und bitte um ent-",
                           "sprechende Veranlassung.",
                           "Bitte teilen Sie unserem Auftraggeber mit, ob Ansprüche",
                           "auf Sterbe- oder Hinterbliebenenversorgung bestehen."};
    for (int i = 0; i < 8; ++i) vars::set(kLines[i + 1], Value(padR(texts[i], 59)));
    vars::set("a10", Value(padR("Anlage: Sterbeurkunde", 28)));
    vars::set("a11", Value(space(28)));
    vars::set("a12", Value(space(28)));
}

void editScreen() {
    labelledField(6, 5, "Name 1  : ", "zname1");
    labelledField(7, 5, "Name 2  : ", "zname2");
    labelledField(8, 5, "Straße  : ", "zstrasse");
    labelledField(9, 5, "PLZ/Ort : ", "zplz_ort");
    for (int i = 0; i < 12; ++i) fieldAt(10 + i, 5, kLines[i]);
    readFields();
}

// The edit loop: address key, text lines, confirmation. True for "J", false for "A".
bool editLetter(table::Table& t) {
    AddressStep step;
    step.row = 4;
    step.prompt = "Bitte Adresskennzeichen eingeben :";
    step.keyVar = "schlver";
    step.lines = {"zname1", "zname2", "zstrasse", "zplz_ort"};
    step.letterSearch = false;
    step.exclamationLeaves = false;
    step.blankKeyAsksAgain = true;
    step.unknownKeyBlanks = true;
    for (;;) {
        runAddressStep(step);
        preFillLines(t);
        editScreen();
        labelledField(23, 5, "Alle Eingabe O.K. (j/n/a)? ", "antw");
        readFields();
        const std::string antw = upper(textVar("antw"));
        vars::set("antw", Value(antw));
        if (antw == "J") return true;
        if (antw == "A") return false;
    }
}

// The number of copies. A count below 0 is refused and asked again; a fraction counts whole
// copies only. None when the user leaves the question with Esc: nothing is printed then.
std::optional<int> askCopies() {
    term::Console& con = term::console();
    for (;;) {
        labelledField(24, 5, "Wie oft soll der Brief gedruckt werden ? ", "anz");
        if (con.readLeft()) return std::nullopt;
        const Value anz = var("anz");
        if (anz.isNumber() && anz.num() >= 0) {
            vars::set("anzahl", anz);
            return wholeInt(anz.num());
        }
        con.clearRegion(23, 5, 23, con.screen().maxCol());
        say(23, 5, std::string("Die Anzahl darf nicht kleiner als 0 sein."));
        vars::set("anz", Value(1));
    }
}

void printLetter(table::Table& t) {
    say(8, 8, var("zname1"));
    int row = 9;
    // A blank second name line is left out: the street and the town move up by one row.
    if (left(textVar("zname2"), 30) != space(30)) say(row++, 8, var("zname2"));
    say(row, 8, var("zstrasse"));
    say(row + 2, 8, var("zplz_ort"));
    say(12, 65, Value(dtoc(today())));
    say(20, 8, var("a1"));
    say(21, 8, var("a2"));
    say(22, 8, var("a3"));
    say(26, 8, var("a4"));
    for (int i = 4; i < 9; ++i) say(24 + i, 8, var(kLines[i]));
    say(34, 8, std::string("Mit freundlichen Grüßen"));
    say(37, 8, std::string("Beerdigungs-Institut"));
    say(38, 8, std::string("Tavo Morvellink"));
    // The enclosure lines, as edited, below the signature.
    say(40, 8, var("a10"));
    say(41, 8, var("a11"));
    say(42, 8, var("a12"));
    const std::string indent = space(14);
    say(45, 8, padR("Auftraggeber:", 14) + caseText(t, "ANSP_BEZ"));
    say(46, 8, indent + caseText(t, "ANSP_ANR"));
    say(47, 8, indent + rTrim(caseText(t, "ANSP_VNAME")) + " " + caseText(t, "ANSP_NAME"));
    say(48, 8, indent + caseText(t, "ANSP_STR"));
    say(49, 8, indent + caseText(t, "ANSP_ORT"));
    say(50, 8, indent + "Tel: " + caseText(t, "ANSP_TELP"));
}

// Each copy is a print job of its own, ejected on the port.
void printCopies(table::Table& t, std::uint32_t caseRec, int copies) {
    term::Console& con = term::console();
    for (int n = copies; n > 0; --n) {
        vars::set("anz", Value(n - 1));
        con.clearScreen();
        table::areas().select(kCaseArea);
        t.goTo(caseRec);
        DRUCKER_ANW(Value(2));
        printLetter(t);
        if (portRoute()) {
            NEUESEITE();
            vars::set("lSeiteleer", Value(false));
        }
        DRUCKER_AUS();
    }
    DRUCKER_AUS();
}

// The envelope, when the user has put one in ("j", or "k" for the small one), placed by the
// envelope routine: the authority's address with the deceased's surname beside it between street
// and town. A setting that puts the small envelope or the surname off the sheet is moved onto it,
// and the user is told. True when printed.
bool printEnvelope(table::Table& t, std::uint32_t caseRec) {
    vars::set("cUm", Value("j"));
    say(24, 5, space(60));
    labelledField(24, 5, "Umschlag eingelegt ? j/n (/k)", "cUm");
    // Esc prints no envelope, though the answer offered is "j".
    if (term::console().readLeft()) return false;
    const std::string cUm = textVar("cUm");
    if (cUm != "j" && cUm != "k") return false;
    if (const letters::EnvelopePlace p = letters::envelopePlace(cUm == "k"); p.moved) {
        term::Console& con = term::console();
        con.clearRegion(22, 0, 23, con.screen().maxCol());
        say(22, 5,
            "Umschlag-Position (F14) ungültig, gedruckt wird in Zeile " + std::to_string(p.row) + ", Spalte " +
                std::to_string(p.col) + ",");
        say(23, 5, "der Name in Spalte " + std::to_string(p.surnameCol) + ".");
        con.waitPrompt(space(5) + "Weiter mit ENTER ...");
    }
    table::areas().select(kCaseArea);
    t.goTo(caseRec);
    using At = letters::EnvelopeLine::At;
    letters::Envelope e{{At::Address, 0, var("zname1")}};
    if (left(textVar("zname2"), 1) != " " && !textVar("zname2").empty())
        e.push_back({At::Address, int(e.size()), var("zname2")});
    e.push_back({At::Address, int(e.size()), var("zstrasse")});
    e.push_back({At::BesideAddress, int(e.size()), t.get("NAME")});
    e.push_back({At::Address, int(e.size()), var("zplz_ort")});
    letters::printEnvelopes({e}, cUm == "k");
    return true;
}

// The memo note: appended once per text (the date is part of it), when something went out.
void writeNote(table::Table& t, std::uint32_t caseRec, bool somethingPrinted) {
    const std::string note = "TFM: " + dtoc(today()) + ", " + rTrim(textVar("zname1")) + ", " +
                             rTrim(textVar("zname2")) + ", " + rTrim(textVar("zstrasse")) + ", " +
                             rTrim(textVar("zplz_ort")) + ".";
    vars::set("cVermerk", Value(note));
    t.goTo(caseRec);
    if (!somethingPrinted) return;
    // The note every letter leaves in the case memo: under the lock, once, recorded for the other
    // offices; a lock the case form holds stays its own.
    table::areas().select(kCaseArea);
    letters::noteInCaseMemo(note);
    table::areas().select(kCaseArea);
    t.goTo(caseRec);
}

void runLetter(const Value& orderNumber) {
    const bool withArgument = !orderNumber.isNil();
    const std::string given = givenOrder(orderNumber);
    term::Console& con = term::console();
    PrivateScope scope;
    loadPrintGrid();
    declareDialogueVariables(scope);
    for (const char* name : {"schlver", "zname1", "zname2", "zstrasse", "zplz_ort", "anzahl", "cUm", "cVermerk",
                             "nOrientierung"})
        scope.declare(name);
    for (const char* name : kLines) scope.declare(name);
    vars::set("anz", Value(1));
    vars::set("antw", Value(" "));
    vars::set("schlver", Value(space(5)));
    if (withArgument) {
        openCallersTables(scope);
    } else {
        scope.declare("schdat");
        vars::set("schdat", Value(head().mask));
        DATEI();
    }
    // Every way out: the closing from the menu; from the case form the tables stay open with
    // work area 1 selected.
    auto end = [&] {
        if (withArgument) table::areas().select(kCaseArea);
        else closeTextModeProgram();
    };

    if (withArgument && callerStandsOnCase(given)) {
        vars::set("auf", Value(given));
        table::areas().select(kCaseArea);
    } else if (!chooseCase(head(), given, {withArgument, withArgument})) {
        if (withArgument) table::areas().select(kCaseArea);
        return;
    }
    table::Table& t = areaTable(kCaseArea, "DRFIRMA");
    const std::uint32_t caseRec = t.recNo();
    writeHeader(t);
    if (!editLetter(t)) {
        con.clearScreen();
        end();
        return;
    }
    const std::optional<int> copies = askCopies();
    if (!copies) {
        con.clearScreen();
        end();
        return;
    }
    printCopies(t, caseRec, *copies);
    const bool envelope = printEnvelope(t, caseRec);
    con.clearScreen();
    table::areas().select(kCaseArea);
    writeNote(t, caseRec, var("anzahl").numOr(0) > 0 || envelope);
    if (withArgument) t.goTo(caseRec);
    end();
}

}  // namespace

}  // namespace forms

void DRFIRMA(const Value& orderNumber) {
    RoutineFrame frame("DRFIRMA");
    forms::runLetter(orderNumber);
}

void registerDeathNoticeRoutines() {
    routines::add("DRFIRMA", [](Args& a) { DRFIRMA(a[0]); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
