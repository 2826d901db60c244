#include "console/lettertexts.h"

#include <algorithm>
#include <string>

#include "console/protocol.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"

namespace qvrx {

namespace {

constexpr int kNameWidth = 6;
constexpr int kCaseArea = 1;
constexpr int kAddressArea = 5;

void openLetterTable() {
    table::areas().select(kTextArea);
    DBAUFMACHEN("txdat", "xtx");
}

const MaintenanceProgram kLetters{
    "1000100",
    "3.1  ",
    "Text-Programm",
    kNameWidth,
    "Text-Name nicht vorhanden !!!",
    "Text-Name schon vorhanden !!!",
    "uptx1",
    "uptx2",
    "uptx3",
    "STTX",
    openLetterTable,
};

table::Table& selectArea(int area, const char* op) {
    table::areas().select(area);
    return areaTable(area, op);
}

std::string fieldText(table::Table& t, const std::string& field) { return t.get(field).strOr(); }

void clearScreen() {
    term::Console& con = term::console();
    con.clearScreen();
    con.clearGets();
}

// The letter's address lines: name line 1, name line 2, street, town.
struct AddressLines {
    std::string n1, n2, str, ort;
};

// The client of an order, as the letters address it.
AddressLines clientOf(table::Table& cases) {
    return {fieldText(cases, "ANSP_ANR"), rTrim(fieldText(cases, "ANSP_VNAME")) + " " + fieldText(cases, "ANSP_NAME"),
            fieldText(cases, "ANSP_STR"), fieldText(cases, "ANSP_ORT")};
}

bool isSeriesSource(const std::string& source) { return textEquals(upper(source), "SERIE"); }

// The address search of the mask: every address whose NAME1 contains the typed letters
// (case-sensitive), from row 10, twelve a page.
void addressSearch() {
    term::Console& con = term::console();
    vars::set("such", Value(space(5)));
    con.clearFrom(8, 0);
    say(8, 5, "Buchstaben-Folge   : ");
    variableGet(8, 27, "such");
    readFields();
    const std::string such = rTrim(maintenanceText("such"));
    vars::set("such", Value(such));
    table::Table& t = selectArea(kAddressArea, "UPTX2");
    const int name1 = t.fieldPos("NAME1");
    listMatches(
        t, "such $ NAME1", [&t, &such, name1] { return contains(such, t.get(name1).str()); },
        [&t] { return fieldText(t, "VERSKZ") + "  " + fieldText(t, "NAME1") + fieldText(t, "NAME2"); }, "VERSKZ",
        true, 10);
    con.waitPrompt(std::string("    Weiter mit ENTER ..."));
    table::areas().select(kTextArea);
}

// The address source of the mask: asked until it does not begin with a blank; "h" or "H" alone
// (F2) searches the address directory and asks again with the stored source.
std::string askAddressSource(table::Table& letter, const std::string& proposal) {
    vars::set("nrverskz", Value(proposal));
    for (;;) {
        say(6, 0, space(40));
        say(6, 5, "Auftr/Adr-Kenn");
        variableGet(6, 20, "nrverskz");
        readFields();
        const std::string source = upper(maintenanceText("nrverskz"));
        vars::set("nrverskz", Value(source));
        if (left(source, 5) == "H    ") {
            addressSearch();
            vars::set("nrverskz", letter.get("ADRSCHL"));
            continue;
        }
        if (!source.empty() && source[0] != ' ') return source;
    }
}

// Looks the source up: an order number (a value from 2 to 999998) in the cases, anything else as
// an address key. False, with the message beside the prompt, when it is not there.
bool fetchAddress(const std::string& source, AddressLines& lines) {
    const double number = val(source).value;
    if (number > 1 && number < 999999) {
        table::Table& cases = selectArea(kCaseArea, "UPTX2");
        if (!cases.seek(Value(data::typedOrderKey(source, cases)), false)) {
            say(6, 40, "Auftrags-Nr nicht vorhanden");
            waitForEnter();
            return false;
        }
        lines = clientOf(cases);
        return true;
    }
    table::Table& addresses = selectArea(kAddressArea, "UPTX2");
    if (!addresses.seek(Value(left(source, 5)), false)) {
        say(6, 40, "Adress-Kennzeichen nicht vorhanden");
        waitForEnter();
        return false;
    }
    lines = {fieldText(addresses, "NAME1"), fieldText(addresses, "NAME2"), fieldText(addresses, "STRASSE"),
             fieldText(addresses, "PLZ_ORT")};
    return true;
}

// The address source and the address lines of the letter: asked until the source is found. The
// lines are fetched again on every pass; a series letter keeps its name lines, which hold its
// range of orders.
void chooseAddress(table::Table& letter) {
    std::string proposal = fieldText(letter, "ADRSCHL");
    for (;;) {
        const std::string source = askAddressSource(letter, proposal);
        AddressLines lines;
        const bool series = isSeriesSource(source);
        if (!series && !fetchAddress(source, lines)) {
            proposal = space(kNameWidth);
            continue;
        }
        term::console().clearFrom(7, 5);
        table::areas().select(kTextArea);
        SATZSPERREN();
        if (series) {
            letter.put("ADRSCHL", Value("serie"));
        } else {
            letter.put("ADRSCHL", Value(source));
            letter.put("N1", Value(lines.n1));
            letter.put("N2", Value(lines.n2));
            letter.put("STR", Value(lines.str));
            letter.put("ORT", Value(lines.ort));
        }
        return;
    }
}

void letterHead() {
    labelledField(7, 5, "Name 1        ", "N1");
    labelledField(8, 5, "Name 2        ", "N2");
    labelledField(9, 5, "Strasse       ", "STR");
    labelledField(10, 5, "Plz/Ort       ", "ORT");
    labelledField(11, 5, "Datum/Zeichen ", "DATUM");
    labelledField(12, 5, "Betr-Zeilen   ", "BETRZ");
    labelledField(13, 5, space(14), "BETRZ2");
    labelledField(14, 5, space(14), "BETRZ3");
    readFields();
}

// The second page of body lines: the last three lines of the first page for context, then the
// fields of lines 24 to 33.
void secondBodyPage(table::Table& letter) {
    for (int n = 21; n <= 23; ++n)
        say(n - 20, 5, "z" + std::to_string(n) + " " + fieldText(letter, "Z" + std::to_string(n)));
    textLinePage(4, 24, 33);
}

// The date text of the print: the date, and "/" with the mark when the mark's first two
// characters are not both blank.
std::string dateText(table::Table& letter) {
    const Value datum = letter.get("DATUM");
    std::string text = dtoc(datum.isDate() ? datum.date() : Date());
    const std::string kennz = fieldText(letter, "KENNZ");
    if (left(kennz, 2) != "  " && !kennz.empty()) text += "/" + kennz;
    return text;
}

// The rest of a page of the letter after its address block, and the page break. The page is
// marked used, so that the port printer gets its form feed too and every letter stands on a sheet
// of its own.
void printLetterBody(table::Table& letter) {
    SAGE(20, 65, Value(dateText(letter)));
    SAGE(23, 8, letter.get("BETRZ"));
    SAGE(24, 8, letter.get("BETRZ2"));
    SAGE(25, 8, letter.get("BETRZ3"));
    for (int n = 1; n <= 33; ++n) SAGE(28 + n, 8, letter.get("Z" + std::to_string(n)));
    vars::set("lSeiteleer", Value(false));
    NEUESEITE();
}

void printAddress(const AddressLines& a) {
    SAGE(12, 8, Value(a.n1));
    SAGE(13, 8, Value(a.n2));
    SAGE(14, 8, Value(a.str));
    SAGE(16, 8, Value(a.ort));
}

}  // namespace

// ---- shared with the follow-up pages --------------------------------------------------------

void textNamePrompt(const std::function<std::string(table::Table&)>& line) {
    PrivateScope scope;
    scope.declare("zae");
    term::Console& con = term::console();
    con.clearFrom(5, 0);
    while (allTrim(maintenanceText("nr")).empty()) {
        BILD();
        SAGE(2, 9, vars::get("ueb"));
        SAGE(3, 50, Value(today()));
        SAGE(3, 65, Value(timeString()));
        say(4, 0, "╚");
        say(4, 79, "╝");
        con.clearFrom(5, 0);
        say(5, 5, "Text-Name     ");
        variableGet(5, 20, "nr");
        readFields();
        const std::string nr = maintenanceText("nr");
        if (textEquals(nr, "!")) return;
        if (nr != "h" + space(kNameWidth - 1)) continue;
        // The list of all texts: twelve on the first page, thirteen on every later one.
        table::Table& t = selectArea(kTextArea, "NAMENLISTE");
        int zae = 9;
        for (t.goTop(); !t.eof(); t.skip()) {
            ++zae;
            if (zae > 21) {
                waitForEnter();
                con.clearFrom(9, 0);
                zae = 9;
            }
            vars::set("zae", Value(zae));
            if (!allTrim(fieldText(t, "TXNAME")).empty()) say(zae, 5, line(t));
        }
        waitForEnter();
        vars::set("nr", Value(space(kNameWidth)));
    }
    con.clearFrom(7, 0);
    selectArea(kTextArea, "TEXTNAME").seek(vars::get("nr"), false);
}

void textDisplayQuestion(int row, const std::function<void()>& print) {
    const bool deleting = textEquals(maintenanceText("funk"), "3");
    const std::string question =
        deleting ? "Soll dieser Text gelöscht werden ?" : "Soll dieser Text geändert werden ? (d=drucken)";
    for (;;) {
        vars::set("antw", Value(" "));
        say(row, 5, question);
        variableGet(row, term::console().col() + 1, "antw");
        readFields();
        const std::string a = maintenanceText("antw");
        if (deleting && (a == "j" || a == "J")) {
            SATZDELETE();
            return;
        }
        if (!deleting && a == "d") {
            print();
            return;
        }
        if (a == "j" || a == "J" || a == "n" || a == "N") return;
    }
}

void textLinePage(int row, int first, int last) {
    term::Console& con = term::console();
    // The fields show in the standard colour while they are placed.
    con.settings().intensity = false;
    for (int n = first; n <= last; ++n)
        labelledField(row + n - first, 5, padR("z" + std::to_string(n), 3), "Z" + std::to_string(n));
    con.settings().intensity = true;
    readFields();
}

FinalAnswer askStoreOrPrint(int row) {
    for (;;) {
        vars::set("antw", Value(" "));
        say(row, 5, "Alle Eingaben O.K. ? (j/n) (d=drucken)");
        variableGet(row, term::console().col() + 1, "antw");
        readFields();
        const std::string a = maintenanceText("antw");
        if (a == "j") return FinalAnswer::Store;
        if (a == "n") return FinalAnswer::Correct;
        if (a == "d") return FinalAnswer::Print;
    }
}

void storeTextName() {
    table::Table& t = areaTable(kTextArea, "TEXTNAME");
    t.put("TXNAME", vars::get("nr"));
    SATZRECALL();
    t.commit();
    clearScreen();
}

bool finishTextMaskPass(int questionRow, const std::function<void()>& furtherPages, int finalRow,
                        const std::function<void()>& print) {
    switch (askAllCorrect(questionRow)) {
    case MaskAnswer::Abandon:
        clearScreen();
        maskAbandoned();
        return true;
    case MaskAnswer::No:
        maskAnsweredNo();
        return false;
    case MaskAnswer::Yes:
        break;
    }
    clearScreen();
    furtherPages();
    switch (askStoreOrPrint(finalRow)) {
    case FinalAnswer::Print:
        print();
        table::areas().select(kTextArea);
        storeTextName();
        return true;
    case FinalAnswer::Store:
        storeTextName();
        return true;
    case FinalAnswer::Correct:
        break;
    }
    clearScreen();
    maskAnsweredNo();
    return false;
}

// ---- the letter-text program ------------------------------------------------------------------

void PRTX() {
    RoutineFrame frame("PRTX");
    PrivateScope scope;
    scope.declare("nrverskz", Value(space(kNameWidth)));
    runMaintenanceProgram(kLetters);
}

void UPTX1() {
    RoutineFrame frame("UPTX1");
    textNamePrompt([](table::Table& t) {
        return fieldText(t, "TXNAME") + " " + fieldText(t, "ADRSCHL") + " " + fieldText(t, "BETRZ");
    });
}

void UPTX2() {
    RoutineFrame frame("UPTX2");
    PrivateScope scope;
    scope.declare("such");
    scope.declare("zae");
    table::Table& letter = selectArea(kTextArea, "UPTX2");
    // The record stays locked until the driver moves on.
    SATZSPERREN();
    for (;;) {
        chooseAddress(letter);
        letterHead();
        term::console().clearFrom(16, 5);
        const auto bodyPages = [&letter] {
            textLinePage(1, 1, 23);
            clearScreen();
            secondBodyPage(letter);
        };
        if (finishTextMaskPass(16, bodyPages, 14, TXDR)) return;
    }
}

void UPTX3() {
    RoutineFrame frame("UPTX3");
    table::Table& t = selectArea(kTextArea, "UPTX3");
    const Value datum = t.get("DATUM");
    const struct {
        int row;
        const char* label;
        std::string contents;
    } rows[] = {
        {6, "Adr-Kennz      ", fieldText(t, "ADRSCHL")},
        {7, "Name 1         ", fieldText(t, "N1")},
        {8, "Name 2         ", fieldText(t, "N2")},
        {9, "Strasse        ", fieldText(t, "STR")},
        {10, "Plz/Ort        ", fieldText(t, "ORT")},
        {11, "Datum          ", dtoc(datum.isDate() ? datum.date() : Date())},
        {12, "Betr-Zeile     ", fieldText(t, "BETRZ")},
        {13, "               ", fieldText(t, "BETRZ2")},
        {14, "               ", fieldText(t, "BETRZ3")},
        {15, "Zeile 1        ", fieldText(t, "Z1")},
        {16, "Zeile 2        ", fieldText(t, "Z2")},
        {17, "Zeile 3        ", fieldText(t, "Z3")},
    };
    for (const auto& r : rows) say(r.row, 5, r.label + r.contents);
    textDisplayQuestion(19, TXDR);
}

void TXDR() {
    RoutineFrame frame("TXDR");
    PrivateScope scope;
    // A printer start given up by the user sets this funk, not the one of the calling program.
    scope.declare("funk");
    scope.declare("anz", Value(2));
    scope.declare("zaehler", Value(0));
    scope.declare("nP", Value(2));
    scope.declare("schlbest");
    scope.declare("letzt");
    term::Console& con = term::console();
    clearScreen();
    say(5, 5, "Wie oft drucken ?");
    con.addGet(5, con.col() + 1, term::blockForVariable("anz"), "anz", "9");
    // Esc prints nothing, as the field's messages say ("Ende mit Esc").
    if (readFieldsLeft()) {
        clearScreen();
        return;
    }
    table::Table& letter = selectArea(kTextArea, "TXDR");
    const bool series = textEquals(fieldText(letter, "ADRSCHL"), "serie");
    const int copies = int(vars::get("anz").numOr(0));
    for (int zaehler = 1; zaehler <= copies; ++zaehler) {
        vars::set("zaehler", Value(zaehler));
        // A printer the user gave up on prints no more copies.
        if (!DRUCKER_AN(Value(2))) break;
        con.setMargin(0);
        if (!series) {
            printAddress({fieldText(letter, "N1"), fieldText(letter, "N2"), fieldText(letter, "STR"),
                          fieldText(letter, "ORT")});
            printLetterBody(letter);
            continue;
        }
        // A series letter: one page for every case of the range, in order-number order.
        const std::string schlbest = left(fieldText(letter, "N1"), 6);
        const std::string letzt = left(fieldText(letter, "N2"), 6);
        vars::set("schlbest", Value(schlbest));
        vars::set("letzt", Value(letzt));
        table::Table& cases = selectArea(kCaseArea, "TXDR");
        if (!cases.seek(Value(data::typedOrderKey(schlbest, cases)), false)) {
            con.clearScreen();
            con.waitPrompt(std::string("Achtung!!! Auftrags-Nr -von- nicht vorhanden ... ENTER"));
            con.clearScreen();
            DRUCKER_AUS();
            table::areas().select(kTextArea);
            return;
        }
        const double last = val(letzt).value;
        while (!cases.eof() && cases.get("AUFTRNR").numOr(0) <= last) {
            printAddress(clientOf(cases));
            printLetterBody(letter);
            cases.skip();
        }
    }
    DRUCKER_AUS();
    table::areas().select(kTextArea);
}

void registerLetterTextRoutines() {
    addProgramRoutine("PRTX", PRTX);
    addProgramRoutine("UPTX1", UPTX1);
    addProgramRoutine("UPTX2", UPTX2);
    addProgramRoutine("UPTX3", UPTX3);
    addProgramRoutine("TXDR", TXDR);
}

}  // namespace qvrx
