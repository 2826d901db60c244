#include "forms/insurerletters.h"

#include <functional>
#include <string>
#include <vector>

#include "data/closing.h"
#include "state/standardset.h"
#include "data/opener.h"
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
#include "forms/addressstep.h"
#include "forms/formprint.h"
#include "forms/officialforms.h"

namespace qvrx {

namespace forms {

namespace {

constexpr const char* kConfirm = "Alle Eingaben O.K ?  (j/n/a) ";
constexpr int kLabelWidth = 17;
constexpr const char* kAddressVariables[] = {"kenn", "such", "aname1", "aname2", "astr", "aplz_ort"};

// A label of the input screens: 17 characters at column 5, its entry field at column 23.
void labelRow(int row, const std::string& label, const std::string& field) {
    labelledField(row, 5, padR(label, kLabelWidth), field);
}

struct Letter {
    FormProgram head;  // name, mask, filler and title of the prompt screen
    std::vector<std::string> fields;  // the letter's own form fields
    int blockRow = 1;                 // first row of the addressee block on the input screen
    int confirmRow = 24;
    // DRVOLL fills its fields again after every accepted key, so that a return from the
    // confirmation discards every edit; the others fill them once and keep the edits.
    bool preFillEachPass = false;
    std::function<void(table::Table& caseRecord)> preFill;
    // Places the fields below the addressee block and reads the screen (the block with them).
    std::function<void()> screen;
    std::string paperPrompt = "Bitte Papier in den Drucker einlegen ...ENTER";
    int printRow = 5, printCol = 5;  // the printed addressee block: rows r, r+1, r+2 and r+4
    std::vector<PrintCell> sheet;    // the values printed after the addressee block
    bool pageBreakOnPortOnly = false;
};

// How a run ends without printing, and after it: started from the menu with the closing;
// started with an order number with the tables open and work area 1 selected.
void endRun(bool keepOpen) {
    if (keepOpen) table::areas().select(1);
    else closeTextModeProgram();
}

// The addressee block of the input screen: the key and the four address lines.
void addresseeBlock(int row) {
    labelRow(row, "Adr-Kennz.", "kenn");
    labelRow(row + 1, "Versicherung", "aname1");
    labelRow(row + 2, "", "aname2");
    labelRow(row + 3, "", "astr");
    labelRow(row + 4, "Ort", "aplz_ort");
}

// The print run: the paper prompt, one copy, the end of the page and of the job. False when
// the user gave up at a printer that is not ready: nothing was printed.
bool printLetter(const Letter& l, bool keepOpen) {
    term::Console& con = term::console();
    con.clearScreen();
    con.clearRegion(10, 10, 10, con.screen().maxCol());
    con.setPos(10, 10);
    con.waitPrompt(l.paperPrompt);
    table::areas().select(1);
    vars::set("nP", Value(2));
    if (!DRUCKER_AN(vars::get("nP"))) return false;
    // The town line stands one row below the street: an empty row between them.
    const int r = l.printRow, c = l.printCol;
    for (const PrintCell& cell : std::vector<PrintCell>{{r, c, "aname1"}, {r + 1, c, "aname2"}, {r + 2, c, "astr"},
                                                         {r + 4, c, "aplz_ort"}})
        SAGE(cell.row, cell.col, vars::get(cell.field));
    for (const PrintCell& cell : l.sheet) SAGE(cell.row, cell.col, vars::get(cell.field));
    if (!l.pageBreakOnPortOnly) {
        NEUESEITE();
    } else if (left(textVar("cLPT"), 4) == "LPT1") {
        // The port page holds nothing that marks it as used: the job's end is to eject it.
        NEUESEITE();
        vars::set("lSeiteleer", Value(false));
    }
    DRUCKER_AUS();
    endRun(keepOpen);
    return true;
}

// The dialogue of a letter. `given`: an order number handed in ("" from the menu).
void runLetter(const Letter& l, const std::string& given) {
    const bool keepOpen = !given.empty();
    term::Console& con = term::console();
    DATEI();
    bool first = true;
    for (;;) {
        if (!chooseCase(l.head, first ? given : std::string())) return;
        first = false;
        con.clearScreen();
        table::areas().select(5);
        vars::set("kenn", Value(space(5)));
        table::areas().select(1);
        if (!l.preFillEachPass) l.preFill(areaTable(1, l.head.name.c_str()));
        for (;;) {
            if (runAddressStep() == AddressResult::Left) {
                con.clearScreen();
                endRun(keepOpen);
                return;
            }
            if (l.preFillEachPass) l.preFill(areaTable(1, l.head.name.c_str()));
            vars::set("antw", Value(" "));
            con.clearScreen();
            addresseeBlock(l.blockRow);
            l.screen();
            labelledField(l.confirmRow, 5, kConfirm, "antw");
            readFields();
            const std::string antw = textVar("antw");
            if (antw == "a") {
                con.clearScreen();
                endRun(keepOpen);
                return;
            }
            // Every answer but "j" goes back to the address key.
            if (antw == "j") break;
        }
        if (printLetter(l, keepOpen)) return;
        // The printer start was given up: nothing printed, the order prompt again.
    }
}

// Runs a letter in a scope of its own for the dialogue's and the letter's variables.
void runInScope(const Letter& l, const std::string& given, bool ownMask) {
    RoutineFrame frame(l.head.name.c_str());
    PrivateScope scope;
    if (ownMask) {
        scope.declare("schdat");
        vars::set("schdat", Value(l.head.mask));
    }
    declareDialogueVariables(scope);
    for (const char* name : kAddressVariables) scope.declare(name);
    for (const std::string& name : l.fields) scope.declare(name);
    runLetter(l, given);
}

Value number2(double v) { return Value::number(v, -1, 2); }

// A name line of the power of attorney: first name, a blank, surname, filled up to 29 characters
// as room for typing; a longer line stays whole.
std::string nameLine(const std::string& first, const std::string& last) {
    const std::string line = first + " " + last;
    return len(line) < 29 ? padR(line, 29) : line;
}

Letter powerOfAttorney() {
    Letter l;
    l.head.name = "DRVOLL";
    l.head.mask = "1000100";
    l.head.filler = " ";
    l.head.title = "Drucken Vollmacht";
    l.fields = {"avorname", "aname", "aansp_vname", "aansp_name", "aansp_str", "aansp_ort", "zeile1", "zeile2"};
    l.blockRow = 5;
    l.confirmRow = 21;
    l.preFillEachPass = true;
    l.preFill = [](table::Table& t) {
        setField("avorname", Value(trimmed(t, "VORNAME")));
        setField("aname", Value(trimmed(t, "NAME")));
        setField("aansp_vname", Value(trimmed(t, "ANSP_VNAME")));
        setField("aansp_name", Value(trimmed(t, "ANSP_NAME")));
        setField("aansp_str", Value(trimmed(t, "ANSP_STR")));
        setField("aansp_ort", Value(trimmed(t, "ANSP_ORT")));
        setField("antw", Value(" "));
        setField("zeile1", Value(nameLine(textVar("avorname"), textVar("aname"))));
        setField("zeile2", Value(nameLine(textVar("aansp_vname"), textVar("aansp_name"))));
    };
    l.screen = [] {
        labelRow(11, "Vor- u. Nachname ", "zeile1");
        SAGE(13, 5, Value(padR("Vollmachtgeber", kLabelWidth)));
        labelRow(14, "Name", "zeile2");
        labelRow(15, "Straße", "aansp_str");
        labelRow(16, "Ort", "aansp_ort");
        readFields();
    };
    l.printRow = 5;
    l.printCol = 5;
    l.sheet = {{11, 25, "zeile1"}, {26, 48, "zeile2"}, {27, 48, "aansp_str"}, {28, 48, "aansp_ort"}};
    return l;
}

Letter costInvoice() {
    Letter l;
    l.head.name = "FOKK";
    l.head.mask = "1000100";
    l.head.filler = " ";
    l.head.title = "Rechnung Krankenkasse";
    l.fields = {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10"};
    l.blockRow = 1;
    l.confirmRow = 24;
    l.preFill = [](table::Table& t) {
        // The currency label becomes part of the three texts, editable like the rest.
        const std::string wg = textVar("w_g");
        setField("t1", Value(today()));
        setField("t2", Value("Sterbefall: " + trimmed(t, "VORNAME") + " " + trimmed(t, "NAME") + space(10)));
        setField("t3", Value("Anläßlich der Bestattung sind folgende Kosten entstanden:"));
        setField("t4", Value("Sarg, Decke, Kleidung, Überführung zum Friedhof" + space(6) + wg));
        setField("t5", number2(0));
        setField("t6", Value("Grab, Grabbereitung, Hallengebühren, Dekoration" + space(6) + wg));
        setField("t7", number2(0));
        setField("t8", Value(space(39) + "Gesamtsumme" + space(3) + wg));
        setField("t9", number2(0));
        setField("t10", Value("Für die Richtigkeit"));
    };
    l.screen = [] {
        labelRow(6, "Datum", "t1");
        fieldAt(8, 5, "t2");
        fieldAt(9, 5, "t3");
        fieldAt(10, 5, "t4");
        fieldAt(10, 65, "t5");
        fieldAt(11, 5, "t6");
        fieldAt(11, 65, "t7");
        readFields();
        // The total is worked out between the two reads: a total typed over lasts until the
        // next pass, and nothing checks it against the amounts.
        setField("t9", number2(vars::get("t5").numOr(0) + vars::get("t7").numOr(0)));
        fieldAt(13, 5, "t8");
        fieldAt(13, 65, "t9");
        fieldAt(15, 5, "t10");
        readFields();
    };
    l.paperPrompt = "Bitte BRIEFPAPIER in den Drucker einlegen ...ENTER";
    l.printRow = 8;
    l.printCol = 8;
    // Each amount starts at column 60, inside its text's last four columns; the amount's leading
    // blanks stand over the currency label in columns 61 to 63, and its digits follow it.
    l.sheet = {{12, 65, "t1"}, {19, 8, "t2"}, {22, 8, "t3"}, {25, 8, "t4"}, {25, 60, "t5"}, {27, 8, "t6"},
               {27, 60, "t7"}, {29, 8, "t8"}, {29, 60, "t9"}, {32, 8, "t10"}};
    l.pageBreakOnPortOnly = true;
    return l;
}

Letter deathGrantApplication() {
    Letter l;
    l.head.name = "FOSTGELD";
    l.head.mask = "1000100";
    l.head.filler = " ";
    l.head.title = "Antrag-Auszahlung Sterbegeld";
    for (int i = 1; i <= 21; ++i) l.fields.push_back("t" + std::to_string(i));
    l.fields.push_back("dranz");
    l.blockRow = 1;
    l.confirmRow = 24;
    l.preFill = [](table::Table& t) {
        setField("dranz", Value(1));
        setField("t1", Value(trimmed(t, "VORNAME") + " " + trimmed(t, "NAME")));
        setField("t2", t.get("GEB_DATUM"));
        setField("t3", Value(space(20)));
        setField("t4", Value(space(10)));
        setField("t5", Value(space(20)));
        setField("t6", Value(space(10)));
        setField("t7", t.get("GESTORBEN"));
        setField("t8", Value(space(25)));
        setField("t9", Value(space(25)));
        // The firm as payee with its bank account, from the firm fields of the settings.
        setField("t10", Value(firmLine("BESTNAME", 35)));
        setField("t11", Value(firmLine("BESTSTRK", 18)));
        setField("t12", Value(firmLine("BESTORT", 16)));
        setField("t13", Value(firmLine("BESTKTO", 11)));
        setField("t14", Value(firmLine("BESTBANK", 20)));
        setField("t15", Value(firmLine("BESTBORT", 11)));
        setField("t16", Value(firmLine("BESTBLZ", 10)));
        setField("t17", Value(firmLine("UNTER2", 15)));
        setField("t18", Value(whole(t, "TODESURS")));
        setField("t19", Value(trimmed(t, "ANSP_VNAME") + " " + trimmed(t, "ANSP_NAME")));
        setField("t20", Value(trimmed(t, "ANSP_STR")));
        setField("t21", Value(trimmed(t, "ANSP_ORT")));
    };
    l.screen = [] {
        labelRow(6, "Versichere Person", "t1");
        labelRow(7, "geb. am", "t2");
        labelRow(8, "Vers-Schein-Nr", "t3");
        labelledField(8, 45, "Sterbegeld", "t4");
        labelRow(9, "Vers-Schein-Nr", "t5");
        labelledField(9, 45, "Sterbegeld", "t6");
        labelRow(10, "Sterbedatum", "t7");
        labelRow(11, "Sonstiges", "t8");
        labelRow(12, "", "t9");
        labelRow(13, "Empfänger", "t10");
        labelRow(14, "", "t11");
        labelRow(15, "", "t12");
        labelRow(16, "Bankverbindung", "t13");
        fieldAt(16, 40, "t14");
        labelRow(17, "", "t15");
        fieldAt(17, 40, "t16");
        labelRow(18, "", "t17");
        labelRow(19, "Todesursache", "t18");
        labelRow(20, "Auftraggeber", "t19");
        labelRow(21, "", "t20");
        labelRow(22, "", "t21");
        readFields();
    };
    l.printRow = 5;
    l.printCol = 6;
    l.sheet = {{13, 25, "t1"},  {13, 58, "t2"},  {14, 27, "t3"},  {14, 58, "t4"},  {15, 27, "t5"},
               {15, 58, "t6"},  {18, 24, "t7"},  {20, 51, "t8"},  {21, 51, "t9"},  {25, 18, "t10"},
               {26, 14, "t11"}, {26, 48, "t12"}, {28, 14, "t13"}, {28, 48, "t14"}, {29, 14, "t15"},
               {29, 48, "t16"}, {30, 14, "t17"}, {36, 15, "t18"}, {39, 10, "t19"}, {40, 10, "t20"},
               {41, 10, "t21"}};
    return l;
}

}  // namespace

}  // namespace forms

void DRVOLL() {
    static const forms::Letter l = forms::powerOfAttorney();
    forms::runInScope(l, {}, true);
}

void FOKK(const Value& orderNumber) {
    static const forms::Letter l = forms::costInvoice();
    const std::string given = forms::givenOrder(orderNumber);
    const bool callersMask = !given.empty() && forms::masksLetterTables(forms::textVar("schdat"));
    forms::runInScope(l, given, !callersMask);
}

void FOSTGELD() {
    static const forms::Letter l = forms::deathGrantApplication();
    forms::runInScope(l, {}, true);
}

void registerInsurerLetterRoutines() {
    routines::add("DRVOLL", [](Args&) { DRVOLL(); return Value(); }, {0, -1, 0});
    routines::add("FOKK", [](Args& a) { FOKK(a[0]); return Value(); }, {0, -1, 0});
    routines::add("FOSTGELD", [](Args&) { FOSTGELD(); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
