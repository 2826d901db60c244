#include "console/texteditors.h"

#include <string>

#include "billing/consoleprints.h"
#include "billing/invoiceprint.h"
#include "console/consolelines.h"
#include "console/invoicelinetable.h"
#include "console/orderlines.h"
#include "console/protocol.h"
#include "data/stepwait.h"
#include "data/lookups.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "data/stephold.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "masterdata/articles.h"
#include "menus/boxmenu.h"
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
#include "platform/table/writestep.h"

namespace qvrx {

using linetable::columns;
using linetable::kLines;
using linetable::line;
using linetable::setLine;

namespace {

// Lines the editor lets the user fill; the 27th entry stays blank behind them.
constexpr int kMostLines = 26;
// The amount of an entry: what the 8 amount columns of a line hold.
constexpr const char* kAmountPicture = "99999.99";

struct Editor {
    bool statement;
    int width() const { return statement ? linetable::kStatementWidth : linetable::kInvoiceWidth; }
    int textWidth() const { return statement ? 35 : 45; }
};

std::string text(std::string_view name) { return maintenanceText(name); }
int number(const char* name) { return int(vars::find(name).value_or(Value(0)).numOr(0)); }
double amount(const char* name) { return vars::find(name).value_or(Value(0)).numOr(0); }
void set(const char* name, Value v) { vars::set(name, std::move(v)); }
void blankCommand() { set("nrstamm", Value(space(6))); }

std::string strich() {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "─";
    return s;
}

bool beginsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// ---- working variables ------------------------------------------------------------------------

void declareVariables(PrivateScope& scope, const Editor& e) {
    for (int n = 1; n <= kLines; ++n) scope.declare(linetable::lineName(n), Value(space(e.width())));
    if (!e.statement) scope.declare("zkzoffge", Value(space(2)));
    scope.declare("nt", Value(" "));
    scope.declare("strich", Value(strich()));
    scope.declare("auf", Value(space(6)));
    scope.declare("zttmm", Value(space(4)));
    scope.declare("zdate", Value(today()));
    for (const char* name : {"sumrech", "schneu", "aufzei", "zaufzei", "merkzei", "az", "aezei", "mpreis", "zbetrag",
                             "zbetrag2", "anz_zeil", "gesbetr", "anz", "zrechbetr1", "zrechbetr2"})
        scope.declare(name, Value(0));
    for (const char* name : {"zname", "zvorname", "zansp_name", "zansp_vname"}) scope.declare(name, Value(space(20)));
    scope.declare("nrstamm", Value(space(6)));
    scope.declare("mbezeich", Value(space(e.textWidth())));
    scope.declare("mbezeich2", Value(space(15)));
    for (const char* name : {"zkennz", "zzugr_z_st", "zbezeich", "zbezeich1", "zbezeich2", "zmwst_schl", "tabf",
                             "pr_og", "nr", "antw", "schl", "schl1", "schl2", "schl3", "mart", "edrucker", "textjn",
                             "rechtext1", "rechtext2", "zahltext1", "zahltext2", "zahltext3", "zahltext4",
                             "zahltext5", "guttext1", "guttext2"})
        scope.declare(name, Value(""));
    scope.declare("zjn", Value(" "));
    scope.declare("ae", Value(space(2)));
    scope.declare("such", Value(" "));
}

// ---- the table --------------------------------------------------------------------------------

int lastUsedLine() {
    for (int n = kLines; n >= 1; --n)
        if (!linetable::emptyForDisplay(line(n))) return n;
    return 0;
}

// Closes the blank lines between filled ones (left by an insertion that was given up), moving
// each line's booked mark with it; the number of lines and the first free line follow.
void closeGaps(const Editor& e) {
    int last = lastUsedLine();
    for (int n = 1; n <= last;) {
        if (!linetable::emptyForDisplay(line(n))) {
            ++n;
            continue;
        }
        for (int k = n; k < last; ++k) setLine(k, line(k + 1));
        setLine(last, space(e.width()));
        linetable::orderSection().deleteMark(n, last);
        --last;
    }
    set("aufzei", Value(last));
    set("merkzei", Value(last + 1));
}

// ---- screen -----------------------------------------------------------------------------------

void drawHead(const Editor& e) {
    term::Console& con = term::console();
    con.clearScreen();
    if (!e.statement) {
        const std::string title = allTrim(text("prog")) == "4" ? "Nachtrags-Rechnung: " : "Rechnung-Eigenleist.: ";
        say(1, 3, title + allTrim(text("zvorname")) + " " + text("zname"));
    }
    say(1, 45, "Ansprech-P.: " + text("zansp_name"));
    say(2, 0, text("strich") + text("strich"));
    if (number("aufzei") != 0) {
        AUFBAU();
    } else {
        say(21, 0, text("strich") + text("strich"));
        say(24, 0, std::string(kCommandLine));
        set("aufzei", Value(0));
        set("az", Value(3));
    }
}

// ---- series -----------------------------------------------------------------------------------

void seriesStep(const std::string& step) {
    table::WorkAreas& areas = table::areas();
    areas.select(8);
    table::Table* series = areas.table(8);
    if (series) {
        if (step == "sp") {
            // The next line with a stop mark; the line after the current one counts first.
            const auto stop = [series] {
                const std::string s = series->get("STOP").strOr();
                return s == "x" || s == "X";
            };
            if (!series->eof()) series->skip();
            while (!series->eof() && !stop()) series->skip();
        } else if (step == "sv") {
            if (!series->eof()) series->skip();
        } else if (!series->bof()) {
            series->skip(-1);
        }
        const bool past = series->eof();
        set("nrstamm", Value(past ? space(6) : padR(series->get("ART").strOr(), 6)));
        // The preview shows the series line's own price in the leading currency.
        const double price = past ? 0 : series->get(text("xdmeu") == "D" ? "VK_PR" : "VK_PREU").numOr(0);
        say(22, 7, padR(past ? "" : series->get("B1").strOr(), 45) + str(price, 8, 2));
    }
    areas.select(6);
}

// ---- article line entry -----------------------------------------------------------------------

// The question of an entry, asked again while the answer is "n": the texts and the amount are
// shown, or (amount 0) the amount editable, or (after "n") all of them editable.
void askEntry(const Editor& e) {
    term::Console& con = term::console();
    set("zjn", Value(" "));
    do {
        const bool editable = text("zjn") == "n";
        const bool amountOpen = editable || amount("zbetrag") == 0;
        const char* first = e.statement ? "zbezeich1" : "zbezeich";
        if (editable) {
            variableGet(22, 11, first);
            if (e.statement) variableGet(23, 11, "zbezeich2");
        } else {
            say(22, 11, text(first));
            if (e.statement) say(23, 11, text("zbezeich2"));
        }
        if (amountOpen)
            // Named in a refusal by itself, not by the line's text standing before it.
            variableGet(22, 57, "zbetrag", kAmountPicture)->caption = amountCaption("Betrag", text("w_g"));
        else
            say(22, 57, str(amount("zbetrag"), 8, 2));
        variableGet(22, 71, "zjn");
        say(22, 73, "(j/n)");
        con.setPos(22, 71);
        readFields();
    } while (text("zjn") == "n");
}

void articleEntry(const Editor& e) {
    term::Console& con = term::console();
    table::WorkAreas& areas = table::areas();
    areas.select(6);
    table::Table* art = areas.table(6);
    const std::string typed = text("nrstamm");
    if (!art || !art->seek(Value(typed))) {
        say(22, 7, std::string(kArticleMissing));
        blankCommand();
        return;
    }
    const int pending = number("aezei");
    if (pending == 0 && number("aufzei") >= kMostLines) {
        say(22, 7, std::string(kTableFullEntry));
        return;
    }
    set("zkennz", Value(art->get("AUSG").strOr()));
    set("zzugr_z_st", Value(typed));
    const std::string kept = text("mbezeich");
    if (kept != space(e.textWidth())) {
        // The line chosen for change hands over its texts and amount.
        set(e.statement ? "zbezeich1" : "zbezeich", Value(padR(kept, e.textWidth())));
        if (e.statement) set("zbezeich2", Value(padR(text("mbezeich2"), 15)));
        set("zbetrag", Value(amount("mpreis")));
        set("mbezeich", Value(space(e.textWidth())));
    } else {
        if (e.statement) {
            set("zbezeich1", Value(padR(art->get("BEZF1").strOr(), 35)));
            set("zbezeich2", Value(padR(art->get("BEZF2").strOr(), 15)));
        } else {
            set("zbezeich", Value(padR(art->get("BEZ").strOr(), 45)));
        }
        set("zbetrag", Value(articleAmount(*art, allTrim(text("v_p_s"))).numOr(0)));
    }
    set("zmwst_schl", Value(art->get("MWST_SCHL").strOr()));
    askEntry(e);
    // Anything but "j" drops the entry; the field keeps the article number.
    if (text("zjn") != "j") return;
    if (!linetable::checkAmount(amount("zbetrag"))) return;
    con.clearRegion(22, 7, 23, 78);

    const bool atEnd = pending == 0;
    int n = pending;
    if (atEnd) {
        n = number("aufzei") + 1;
        set("merkzei", Value(number("merkzei") + 1));
    }
    // A changed statement line keeps the paid mark of the line it replaces.
    const std::string mark = e.statement && !atEnd ? columns(line(n), 14, 1) : " ";
    set("aufzei", Value(n));
    set("tabf", Value(linetable::lineName(n)));
    set("pr_og", Value("prrech"));
    set("anz_zeil", Value(e.statement ? 2 : 1));
    areas.select(6);
    routines::call("EUROTABF");
    if (e.statement) {
        const std::string built = line(n);
        setLine(n, left(built, 13) + mark + substr(built, 15));
    }
    const double sum = amount("sumrech") + amount("zbetrag");
    set("sumrech", Value(sum));
    say(3, 72, str(sum, 8, 2));
    if (atEnd) {
        if (number("az") > 18) {
            set("schneu", Value(1));
            AUFBAU();
            set("schneu", Value(0));
        } else {
            say(number("az"), 0, columns(line(n), 1, 71));
        }
        set("az", Value(number("az") + 1));
    } else {
        AUFBAU();
        set("aezei", Value(0));
    }
    blankCommand();
}

// ---- line commands ----------------------------------------------------------------------------

void lineCommand(const Editor& e, const std::string& command) {
    term::Console& con = term::console();
    // A blank line of an insertion given up goes before a line is chosen.
    closeGaps(e);
    set("ae", Value(space(2)));
    const char* question = command == "ä"   ? "Welche Zeile soll geändert werden ? "
                           : command == "l" ? "Welche Zeile soll gelöscht werden ? "
                                            : "Nach welcher Zeile soll eingefügt werden ? ";
    say(22, 0, question);
    variableGet(22, con.col() + 1, "ae");
    readFields();
    const int chosen = int(val(text("ae")).value);
    set("aezei", Value(chosen));
    con.clearRegion(22, 0, 22, 77);
    if (chosen < 1 || chosen > number("aufzei")) {
        set("aezei", Value(0));
        blankCommand();
        return;
    }
    if (command == "ä") {
        RECHAE();
    } else if (command == "l") {
        RECHL();
    } else if (number("aufzei") >= kMostLines) {
        say(22, 7, std::string(kTableFullEntry));
        set("aezei", Value(0));
    } else {
        RECHE();
    }
}

void groupListing() {
    term::Console& con = term::console();
    set("such", Value(" "));
    say(22, 0, "Welche Artikel-Gruppe soll angezeigt werden ? ");
    variableGet(22, con.col() + 1, "such");
    readFields();
    RECHG();
}

// ---- ends -------------------------------------------------------------------------------------

// False when the user answered "No" at a lock box of the write-back: nothing is stored and the
// editor goes on with its lines.
bool writeBack(const Editor& e) {
    closeGaps(e);
    return e.statement ? writeBackStatement() : writeBackInvoice();
}

// Back in the editor after a write-back that was given up.
void backToEditor(const Editor& e) {
    drawHead(e);
    table::areas().select(6);
    set("aezei", Value(0));
    blankCommand();
}

bool invoicePrint(const Editor& e, bool uni) {
    term::Console& con = term::console();
    con.clearScreen();
    table::areas().select(1);
    set("zdate", Value(today()));
    set("anz", Value(2));
    set("textjn", Value("j"));
    set("edrucker", Value("h"));
    const auto field = [&con](int row, const char* label, const char* name, const char* picture = "") {
        say(row, 5, label);
        variableGet(row, con.col() + 1, name, picture);
    };
    field(1, "Ausgabe-Drucker: Epson / HP (e/h)", "edrucker");
    field(3, "Rechnungs-Datum ", "zdate");
    field(5, "Sarg-Programm-Text (j/n)", "textjn");
    field(7, "Wie oft soll die Rechnung gedruckt werden ?", "anz", "99");
    // Esc prints nothing and goes back to the editor, as the field messages say ("Ende mit Esc").
    if (readFieldsLeft()) return false;
    if (!writeBack(e)) return false;
    if (!uni) {
        RECHDR();
    } else {
        const Value zdate = vars::find("zdate").value_or(Value());
        RECHDRUNI(text("auf"), text("edrucker"), zdate.isDate() ? dtoc(zdate.date()) : zdate.strOr(),
                  text("textjn"), vars::find("anz").value_or(Value(0)), Value());
    }
    blankCommand();
    return true;
}

// The second-currency twin of an amount by the pair rule: set anew when the pair differs by more
// than a cent.
void pairTwin(table::Table& best, const std::string& lead, const std::string& twin) {
    if (twin.empty() || best.fieldPos(twin) == 0) return;
    const double f = amount("xfaktor");
    if (f == 0) return;
    const bool dm = text("xdmeu") == "D";
    const double l = best.get(lead).numOr(0), t = best.get(twin).numOr(0);
    const double dmValue = dm ? l : t, euValue = dm ? t : l;
    const double diff = roundHalfAway((dmValue / f - euValue) * 100, 6);
    if (diff <= 1 && diff >= -1) return;
    best.put(twin, Value(dm ? roundHalfAway(l / f, 2) : roundHalfAway(l * f, 2)));
}

// Writes the invoice totals edited in the statement's print dialog into the case: under its
// record lock, the change tracked. With DM leading the EUR fields are the same two totals in the
// other currency and follow by the pair rule; with EUR leading the DM fields hold other amounts
// (the window invoice print keeps its section III total in the first, the window statement print
// its outside costs in the second), so they stay as they are.
void storeInvoiceTotals(table::Table& best) {
    const std::string f1 = allTrim(text("r_b_1")), f2 = allTrim(text("r_b_2"));
    const double t1 = roundHalfAway(amount("zrechbetr1"), 2), t2 = roundHalfAway(amount("zrechbetr2"), 2);
    // Whether the case holds another total than the one printed, as `best` shows it now.
    const auto differs = [&best](const std::string& field, double total) {
        return best.fieldPos(field) > 0 && roundHalfAway(best.get(field).numOr(0), 2) != total;
    };
    if (best.eof() || (!differs(f1, t1) && !differs(f2, t2))) return;
    const bool twins = text("xdmeu") == "D";
    table::areas().select(1);
    // The case's lock is the step's: a give-up gives it back before the clerk is told.
    data::StepHold hold;
    hold.lockCurrent();
    const std::uint32_t rec = best.recNo();
    const Value before = SATZGET(1, rec);
    // The totals' write and their save for the other offices are one write step; given up (the
    // exchange's files held elsewhere past the bound), the case keeps its totals and it is said.
    data::stepOrTell(
        [&] {
            auto step = exchange::beginRecordSave(1);
            // Decided on the case as it is after the waits for its lock and for the exchange's
            // files, under its lock: a total another workstation stored meanwhile is not left in
            // place of the one printed.
            best.goTo(rec);
            const bool changed1 = differs(f1, t1), changed2 = differs(f2, t2);
            if (changed1) {
                best.put(f1, Value(t1));
                if (twins) pairTwin(best, f1, allTrim(text("r_b_1h")));
            }
            if (changed2) {
                best.put(f2, Value(t2));
                if (twins) pairTwin(best, f2, allTrim(text("r_b_2h")));
            }
            best.commit();
            TRCKNG(1, rec, before);
            step->commit();
        },
        "Die Rechnungssummen wurden nicht in den Auftrag " + allTrim(str(best.get("AUFTRNR").numOr(0), 6, 0)) +
            " eingetragen.");
    table::areas().select(1);
    SATZENTSPERREN();
}

bool statementPrint(const Editor& e) {
    term::Console& con = term::console();
    table::WorkAreas& areas = table::areas();
    con.clearScreen();
    // The texts of the text table, for this print only.
    areas.select(9);
    DBAUFMACHEN("qvrtexte", std::nullopt, "S");
    if (table::Table* texts = areas.table(9)) {
        texts->goTop();
        const auto copy = [texts](const char* var, const std::string& field) {
            set(var, Value(texts->get(field).strOr()));
        };
        copy("rechtext1", "RETXT1");
        copy("rechtext2", "RETXT2");
        for (int k = 1; k <= 5; ++k) copy(("zahltext" + std::to_string(k)).c_str(), "ZATXT" + std::to_string(k));
        copy("guttext1", "GUTXT1");
        copy("guttext2", "GUTXT2");
    }
    areas.close(9);

    areas.select(1);
    table::Table* best = areas.table(1);
    if (best) best->seek(Value(text("auf")));
    const bool found = best && !best->eof();
    const auto total = [&](const char* var) {
        const std::string field = allTrim(text(var));
        return found && best->fieldPos(field) > 0 ? best->get(field).numOr(0) : 0.0;
    };
    set("zrechbetr1", Value(total("r_b_1")));
    set("zrechbetr2", Value(total("r_b_2")));
    set("anz", Value(2));
    set("zdate", Value(today()));
    set("edrucker", Value("h"));

    const auto labelled = [&con](int row, const std::string& label, const char* name, const char* picture = "") {
        say(row, 5, label);
        variableGet(row, con.col() + 1, name, picture);
    };
    labelled(3, "Ausgabe-Drucker: Epson / HP  (e/h) ", "edrucker");
    variableGet(5, 5, "rechtext1");
    variableGet(5, 66, "zrechbetr1", "9999999.99");
    variableGet(6, 5, "rechtext2");
    variableGet(6, 66, "zrechbetr2", "9999999.99");
    labelled(8, "Rechnungs-Datum ", "zdate");
    labelled(10, "Zahlungs-Text   ", "zahltext1");
    for (int k = 2; k <= 5; ++k) labelled(9 + k, space(16), ("zahltext" + std::to_string(k)).c_str());
    labelled(16, "Guthaben-Text   ", "guttext1");
    labelled(17, space(16), "guttext2");
    labelled(19, "Wie oft soll die Aufstellung gedruckt werden ?", "anz", "99");
    // Esc prints nothing and goes back to the editor.
    if (readFieldsLeft()) return false;
    // The typed totals are stored together with the lines: a write-back given up at a lock box
    // stores neither, and the dialog offers the stored totals again on the next print.
    if (!writeBack(e)) return false;
    if (found && best->seek(Value(text("auf")))) storeInvoiceTotals(*best);
    RECHDR2();
    blankCommand();
    return true;
}

void leave() {
    leaveProgram();
    term::console().setAlternate(false);
}

// ---- the editor -------------------------------------------------------------------------------

void commandLoop(const Editor& e) {
    term::Console& con = term::console();
    for (;;) {
        variableGet(22, 0, "nrstamm");
        readFields();
        const std::string entry = text("nrstamm");
        if (beginsWith(entry, "sz") || beginsWith(entry, "sv") || beginsWith(entry, "sp")) {
            seriesStep(entry.substr(0, 2));
            continue;
        }
        con.clearRegion(22, 6, 23, 78);
        const std::string word = rTrim(entry);
        if (word == "ende") {
            if (writeBack(e)) return;
            backToEditor(e);
            continue;
        }
        if (word == "dru" || (word == "drun" && !e.statement)) {
            if (e.statement ? statementPrint(e) : invoicePrint(e, word == "drun")) return;
            backToEditor(e);
            continue;
        }
        if (word == "ä" || word == "l" || word == "e") {
            lineCommand(e, word);
            continue;
        }
        if (word == "g") {
            groupListing();
            continue;
        }
        if (word == "anz") {
            AUFBAU();
            blankCommand();
            continue;
        }
        // A command word with more letters does nothing; so does a number out of range.
        bool command = false;
        for (std::string_view prefix : {"dru", "anz", "ä", "l", "e", "g"}) command = command || beginsWith(entry, prefix);
        const double typed = val(entry).value;
        if (command || typed < 0 || typed >= 999999) continue;
        articleEntry(e);
    }
}

void runEditor(const Editor& e) {
    PrivateScope scope;
    declareVariables(scope, e);
    if (e.statement) {
        if (vars::exists("prog")) set("prog", Value("5"));
        else scope.declare("prog", Value("5"));
    }
    term::console().settings().confirm = false;
    __SETFUNCTION(5, "sz    ");
    __SETFUNCTION(6, "sv    ");
    __SETFUNCTION(7, "sp    ");
    e.statement ? PRRVOR2() : PRRVOR();
    if (beginsWith(text("auf"), "!")) return leave();

    drawHead(e);
    table::WorkAreas& areas = table::areas();
    areas.select(8);
    DBAUFMACHEN("serie", std::string_view("xserie"), "S");
    if (table::Table* series = areas.table(8)) series->goTop();
    areas.select(6);
    set("aezei", Value(0));
    commandLoop(e);
    leave();
}

// ---- paid disbursements -----------------------------------------------------------------------

// The order prompt of PROFF; false when the user left with "!".
bool askPaidOrder() {
    term::Console& con = term::console();
    table::WorkAreas& areas = table::areas();
    for (;;) {
        set("auf", Value(space(6)));
        con.clearScreen();
        BILD();
        say(2, 2, "S.7  ");
        say(2, 9, "Kennz. bezahlte Fremdleistungen");
        SAGE(3, 50, Value(today()));
        say(3, 65, timeString());
        // Zero, blanks and letters ask again without a word.
        while (val(text("auf")).value < 1 || val(text("auf")).value > 999999) {
            con.clearRegion(6, 1, 23, 70);
            say(6, 19, "Bitte Auftr-Nr eingeben : ");
            variableGet(6, 46, "auf");
            say(8, 15, "┌───────────────────────────────────────┐");
            say(9, 15, "│   F10-Taste = zurück zur Übersicht    │");
            say(10, 15, "└───────────────────────────────────────┘");
            readFields();
            areas.select(1);
            set("nr", Value(text("auf")));
            caseLookupBelowHeader(text("nr"));
            if (beginsWith(text("auf"), "!")) return false;
        }
        areas.select(1);
        table::Table* best = areas.table(1);
        // The number as the index keys it, however it was typed; the prompt's variable takes
        // that form for the lines of the order.
        if (best) set("auf", Value(data::typedOrderKey(text("auf"), *best)));
        if (best && best->seek(Value(text("auf")))) return true;
        say(12, 19, "Auftrags-Nr nicht vorhanden");
        con.waitPrompt(space(19) + "Weiter mit ENTER ...");
    }
}

void markPaidLines() {
    term::Console& con = term::console();
    table::WorkAreas& areas = table::areas();
    table::Table& best = areaTable(1, "PROFF");
    con.clearScreen();
    say(1, 5, "Bestattung:  " + allTrim(best.get("ANREDE").strOr()) + " " + allTrim(best.get("VORNAME").strOr()) + " " +
                  best.get("NAME").strOr());
    say(2, 5, "Best-Datum:  ");
    SAGE(2, 18, best.get("BEERD_DAT"));
    areas.select(3);
    table::Table& lines = areaTable(3, "PROFF");
    const std::string auf = text("auf");
    lines.seek(Value(auf));
    while (!lines.eof() && str(lines.get("AUFTRNR").numOr(0), 6, 0) == auf) {
        if (lines.get("KENNZ").strOr() != "2") {
            lines.skip();
            continue;
        }
        say(5, 5, "Auftr-Nr        " + str(lines.get("AUFTRNR").numOr(0), 6, 0));
        say(6, 5, "Artikel-Nr      " + lines.get("ZUGR_Z_ST").strOr());
        say(7, 5, "Artikel-Text    " + lines.get("BEZEICHF1").strOr());
        say(8, 5, "Artikel-Text    " + lines.get("BEZEICHF2").strOr());
        say(9, 5, "Betrag / " + text("w_g") + "    " + str(lines.get(allTrim(text("b_g"))).numOr(0), 8, 2));
        say(10, 5, "Kennz bezahlt   " + padR(lines.get("KZBEZ").strOr(), 1));
        set("antw", Value(" "));
        for (;;) {
            say(12, 5, "wenn bezahlt = b eingeben (sonst leer)");
            variableGet(12, 44, "antw");
            readFields();
            const std::string answer = padR(text("antw"), 1);
            if (answer == "b") {
                SATZSPERREN();
                lines.put("KZBEZ", Value("b"));
                lines.commit();
                break;
            }
            if (answer == " ") break;
        }
        lines.skip();
    }
}

}  // namespace

void PRRECH() {
    RoutineFrame frame("PRRECH");
    runEditor(Editor{false});
}

void PRRECH2() {
    RoutineFrame frame("PRRECH2");
    runEditor(Editor{true});
}

void PROFF() {
    RoutineFrame frame("PROFF");
    PrivateScope scope;
    scope.declare("auf", Value(space(6)));
    scope.declare("nr", Value(space(6)));
    scope.declare("antw", Value(" "));
    scope.declare("schdat", Value("1010000"));
    DATEI("1010000");
    if (askPaidOrder()) {
        markPaidLines();
        DRUCKER_AUS();
    }
    leaveProgram();
}

void registerTextEditorRoutines() {
    addProgramRoutine("PRRECH", PRRECH);
    addProgramRoutine("PRRECH2", PRRECH2);
    addProgramRoutine("PROFF", PROFF);
    registerConsolePrintRoutines();
}

}  // namespace qvrx
