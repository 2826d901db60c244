/*
 * Holds the sub-menus as data and runs each of them through one loop. A pass of runSubMenu reloads
 * the settings, draws the frame, lets chooseItem turn the box menu's answer into a code and hands
 * the matching dispatch line to runEntry, until the end code comes. Many values travel through
 * named program variables such as `prog`, `k1` to `k6`, `za..` and `zb..` instead of parameters,
 * so the programs called by name can read them too. The menu tables are built once and then only
 * read, while the firm's address lines can be replaced at run time.
 */
#include "menus/submenu.h"

#include <algorithm>
#include <mutex>

#include "data/opener.h"
#include "menus/boxmenu.h"
#include "menus/codeword.h"
#include "menus/menujobs.h"
#include "menus/screenout.h"
#include "platform/core/error.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

using table::Table;
using table::areas;

namespace {

// Guards both address lines together, so a redraw cannot take the street from one call of
// setFirmHeaderLines and the town from another.
std::mutex firmMutex;
// No value means "not set yet", which differs from a line set to empty text: an unset town falls
// back to `cBU5`, while a town set to empty text stays blank.
std::optional<std::string> firmStreet, firmTown;

// Reads a program variable leniently: a missing variable or one that is not a string gives empty
// text, so drawing goes on without it.
std::string text(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

// "&k1/&k2,&k3/&k4,,,&k5/&k6" with the six colour letters put in.
std::string frameColour() {
    // For the left-hand header the letters N, BG, W, N, W, N give "N/BG,W/N,,,W/N".
    const std::string c = text("k1") + "/" + text("k2") + "," + text("k3") + "/" + text("k4") + ",,," + text("k5") +
                          "/" + text("k6");
    vars::set("xxx", Value(c));
    return c;
}

// Entry 0 belongs to screen row 6 and entry 13 to row 19, so the fill loop in drawFrame has to
// change together with the number of entries here. Row 14 is entry 8, the line for menu 7, and row
// 19 is the blank last entry; these are the two rows that archiveLine and euroLine replace.
const char* const kPicture[] = {
    "    [   H A U P T A U S W A H L   ]       ",
    "                                          ",
    "      1  Verwalten der Daten              ",
    "      2  Übersichten / Statistiken        ",
    "      3  Korrespondenz                    ",
    "      4  Formulardruck                    ",
    "      5  Terminkalender                   ",
    "      6  Kassenbuch                       ",
    "      7  Programm/Datenpflege             ",
    "      8  Jahresabschluß                   ",
    "      9  Vorverträge                      ",
    "      S  Sonstige Programme               ",
    "      P  Prüflauf                         ",
    "                                          ",
};

// Two digits with a leading zero: "za" and 6 give "za06", "za" and 14 give "za14".
std::string varName(const char* prefix, int n) { return prefix + strZero(n, 2); }

// Steps 2 to 5 of a pass: the header texts, then the three drawing steps.
void drawFrame(const SubMenu& menu) {
    const SubMenuScreen& sc = menu.screen;
    const std::string blanks40 = space(40);

    // Header and picture texts.
    std::string street, town;
    {
        // The lines are copied inside this block, so the mutex is free again before any drawing
        // starts.
        std::lock_guard lock(firmMutex);
        street = firmStreet.value_or("");
        town = firmTown ? *firmTown : text("cBU5");
    }
    vars::set("za00", Value(blanks40));
    vars::set("za01", Value("    BESTATTUNGSVERWALTUNG - MORVELLINK  "));
    vars::set("za02", Value(blanks40));
    vars::set("za03", Value(padR(space(11) + street, 40)));
    vars::set("za04", Value(padR(space(13) + town, 40)));
    vars::set("za05", Value(blanks40));
    for (int r = 6; r <= 19; ++r) vars::set(varName("za", r), Value(kPicture[r - 6]));
    // This line and the next overwrite rows that the loop above has just filled, so they have to
    // stay after it.
    if (sc.archiveLine) vars::set("za14", Value("      7  Archivierung                     "));
    if (sc.euroLine) vars::set("za19", Value("      X  DM/EURO-Umschaltung              "));
    for (int r = 20; r <= 24; ++r) vars::set(varName("za", r), Value(space(sc.wideBottomRows ? 42 : 40)));
    for (int r = 0; r <= 5; ++r) vars::set(varName("zb", r), Value(blanks40));
    // Has to follow the loop that blanks `zb00` to `zb05`. With a ten-character date the row is 16
    // + 10 + 14 = 40 columns wide.
    if (sc.rightMarker)
        vars::set("zb04", Value("    Version vom " + text("cVersionsDatum") + space(14)));
    // A missing `cLon` reads as empty text and so shows the network line.
    vars::set("zb05", Value(textEquals(text("cLon"), "L") ? "    Sie arbeiten LOKAL                  "
                                                          : "    Sie arbeiten im Netzwerk            "));

    term::Console& con = term::console();
    // Left-hand header.
    if (sc.headerResets) HPAR();
    // Only the first element has to be written as std::pair; it fixes the element type, and the
    // other braces convert to it.
    for (auto [k, v] : {std::pair{"k1", "N"}, {"k2", "BG"}, {"k3", "W"}, {"k4", "N"}, {"k5", "W"}, {"k6", "N"}})
        vars::set(k, Value(v));
    con.setColour(frameColour());
    // The rows are read back from the variables just filled, so the variables and the screen show
    // the same text.
    for (int r = 0; r <= 5; ++r) menus_detail::sage(r, 0, text(varName("za", r)));

    // Picture of the main menu.
    if (sc.headerResets) HPAR();
    // Only the first colour pair is set here; `k3` to `k6` are used as they stand. With the
    // letters of the left-hand header still in place the string becomes "N/W,W/N,,,W/N".
    vars::set("k1", Value("N"));
    vars::set("k2", Value("W"));
    con.setColour(frameColour());
    for (int r = 6; r <= 24; ++r) menus_detail::sage(r, 0, text(varName("za", r)));

    // Right-hand header with the moment of drawing.
    if (sc.headerResets) HPAR();
    vars::set("k1", Value("N"));
    vars::set("k2", Value("BG"));
    con.setColour(frameColour());
    const Date d = today();
    const std::string weekday = "   " + cdow(d);
    // With one letter each in `xdmeu` and `cLon` the marked row is 36 + 1 + 1 + 1 + 1 = 40
    // columns. As the right-hand header begins at column 40, a mark such as "E/L" starts at column
    // 76.
    const std::string zeile1 = sc.rightMarker
                                   ? padR(weekday, 36) + text("xdmeu") + "/" + text("cLon") + " "
                                   : padR(weekday, 40);
    // The time is read once per pass and does not run on while the box menu waits. Date and time
    // take 3 + 10 + 5 + 8 = 26 columns, as in "   14.03.2024     11:30:00", and padR fills the
    // rest.
    const std::string zeile3 = padR("   " + dtoc(d) + "     " + timeString(), 40);
    vars::set("zeile1", Value(zeile1));
    vars::set("zeile3", Value(zeile3));
    vars::set("zb01", Value(zeile1));
    vars::set("zb03", Value(zeile3));
    for (int r = 0; r <= 5; ++r) menus_detail::sage(r, 40, text(varName("zb", r)));
}

// The box menu on the right; returns the choice code.
std::string chooseItem(const SubMenu& menu) {
    term::Console& con = term::console();
    do {
        vars::set("prog", Value("  "));
        con.setColour("N/W");
        // The picture rows are 42 columns wide and reach two columns into the right half, so that
        // half is cleared from row 6 down before the box is drawn.
        con.clearFrom(6, 40);
        con.setPos(6, 40);
        con.setColour(text("cFarbe"));

        ArrayData items;
        for (const auto& i : menu.items) items.emplace_back(i);
        vars::set("aMenuItems", Value::array(std::move(items)));
        // Rows 6 to 22 and columns 42 to 76 are the wanted place of the box. Items too wide for it
        // move the box to the left, in menu 7 as far as column 36.
        vars::set("nTop", Value(6));
        vars::set("nLeft", Value(42));
        vars::set("nBottom", Value(22));
        vars::set("nRight", Value(76));
        vars::set("cMenuTitle", Value(menu.title));
        vars::set("cBoxChars", Value(" "));
        vars::set("cMenuColor", Value("W/R,GR+/B"));
        // Set on each pass just before the box menu, so a value left behind by the last item's
        // program does not count here.
        con.settings().wrap = true;
        const Value nChoice = BOXMENU(vars::get("aMenuItems"), vars::get("nTop"), vars::get("nLeft"),
                                      vars::get("nBottom"), vars::get("nRight"), vars::get("cMenuTitle"), Value(),
                                      vars::get("cBoxChars"), vars::get("cMenuColor"));
        vars::set("nChoice", nChoice);
        vars::set("prog", Value(subMenuCode(menu, nChoice)));
    } while (textEquals(text("prog"), "  "));
    return text("prog");
}

void runEntryOf(const MenuEntry& e);

// Puts the error handling around runEntryOf. When a step throws, the remaining steps of the entry
// are skipped, its `after` work included.
void runEntry(const MenuEntry& e) {
    // An entry whose step gave up (an ordinary outcome, error.h) is told here; the menu goes on.
    try {
        runEntryOf(e);
    } catch (const RuntimeError& err) {
        // An error that is not an ordinary outcome goes on to the caller of the menu and ends the
        // loop; the entry's table line cannot hold it back.
        if (!toldAsOutcome(err)) throw;
    }
}

// The steps depend on their order. `own` runs before the code word is asked for, so a table it has
// opened is still open after a refusal, until the settings reload of the next pass closes it. A
// refusal returns at once and skips both the routine and `after`.
void runEntryOf(const MenuEntry& e) {
    // The dispatch line has been picked by now, so blanking `prog` does not change which program
    // runs, only what that program finds in the variable.
    if (e.clearProg) vars::set("prog", Value(" "));
    if (e.own) e.own();
    if (!e.codeWordVar.empty()) {
        if (!codeWordGranted(vars::get(e.codeWordVar).strOr())) return;
    }
    if (!e.routine.empty()) routines::call(e.routine, e.args);
    if (e.after) e.after();
}

}  // namespace

// With 13 items the answers 1 to 12 give "1" to "12", and 13, the end item, gives "!", as does an
// answer that is not a number. str() pads to two places, so 7 comes as " 7" and has to be trimmed
// to match the code "7" in the dispatch table.
std::string subMenuCode(const SubMenu& menu, const Value& nChoice) {
    const double end = double(menu.items.size());
    return nChoice.isNumber() && nChoice.num() < end ? lTrim(str(nChoice.num(), 2, 0)) : std::string("!");
}

// The comparison also holds when `prog` merely begins with the code, so "10" equals "1" as well.
// In menu 1 the scan meets "10" first and finds F9; with "1" in front it would find PRBEST. The
// pointer refers into the menu's own table and is valid only as long as that menu exists.
const MenuEntry* subMenuEntry(const SubMenu& menu, const std::string& prog) {
    for (const MenuEntry& e : menu.dispatch)
        if (textEquals(prog, e.code)) return &e;
    return nullptr;
}

// Replaces both lines at once. A menu that is already on the screen shows them from its next pass
// on, when drawFrame reads them again.
void setFirmHeaderLines(std::string street, std::string town) {
    std::lock_guard lock(firmMutex);
    firmStreet = std::move(street);
    firmTown = std::move(town);
}

void runSubMenu(const SubMenu& menu) {
    // Stands outside the loop, so one private scope covers all passes. It ends with the function,
    // whether by the end code or by an exception.
    PrivateScope scope;
    for (;;) {
        // Fresh table-layer variables and settings: a program called on the last pass may
        // have released every variable.
        HPAR();
        // Has to come before the drawing: drawFrame reads `cLon`, `xdmeu`, `cVersionsDatum` and
        // `cBU5`, and chooseItem reads `cFarbe`. It also closes a table that the last item left
        // open in work area 1.
        routines::call("EUROV");
        // 2.-5. Header and picture.
        vars::set("prog", Value(" "));
        drawFrame(menu);
        // The choice.
        const std::string prog = chooseItem(menu);
        // Fresh table-layer variables for the item's program.
        HPAR();
        // Dispatch: the first code that the choice equals wins.
        if (textEquals(prog, "!")) {
            // Runs only when the menu is left by its end code, not when an exception ends the
            // loop.
            if (menu.onLeave) menu.onLeave();
            return;
        }
        if (const MenuEntry* e = subMenuEntry(menu, prog)) runEntry(*e);
    }
}

namespace {

// Menu 9 passes this argument to programs it shares with menu 2, such as DRBEST, DRUMS and
// RADCHECK; menu 2 calls the same programs without an argument.
Value v() { return Value("v"); }

// Opens a case or contract table exclusively in work area 1 with its order-number index and
// goes to the first record, for the questionnaire evaluation.
std::function<void()> openForEvaluation(const char* table, const char* index) {
    // The lambda stores only the two pointers, so the names have to outlive the menu table. String
    // literals do; the text of a temporary string would not.
    return [table, index] {
        areas().select(1);
        DBAUFMACHEN(table, std::string_view(index), std::string_view("E"));
        // Without an open table in the selected area there is no record to go to, and the step
        // ends without an error.
        if (Table* t = areas().table()) t->goTop();
    };
}

// Close all tables, release all variables, no pending entry fields.
void closeAndRelease() {
    areas().closeAll();
    // This takes the settings variables along, `cFarbe` among them. Inside a menu the next pass
    // loads them again; as the leave work of menu 4 it hands its caller an environment without
    // them.
    vars::releaseAll();
    term::console().clearGets();
}

// A code is the position of a line in the item list, not the character the line begins with: "a
// Füllen F9 mit Auftr-Nr" is the tenth line of menu 1, so its code is "10". Moving an item
// therefore means changing its code in the dispatch table too. Two-digit codes stand first, and
// lines without a program need an entry as well when their code has two digits: {"10", ""} in menu
// 3 catches a choice that would otherwise fall through to "1" and start PRTX.
std::vector<SubMenu> buildMenus() {
    // The braces follow the field order of SubMenu: name, title, items, screen, dispatch, leave
    // work. Named fields of an entry have to keep the order of MenuEntry, which is why `own` is
    // written after `routine` although it runs before it.
    std::vector<SubMenu> m;

    // Menu 1: data maintenance.
    m.push_back({"MENUF",
                 "   1  Verwalten der Daten   ",
                 {"1  Bestattungs-Daten          ", "2  Versicherungs-Anschreiben  ",
                  "3  Rechnung (Eigenleistungen 1)", "4  Rechnung (Eigenleistungen 2)",
                  "5  Aufstellung                ", "6  Adressen-Datei             ",
                  "7  Artikel- und Leistungsdatei", "8  Lagerzugänge       ", "9  Anzeige Kontroll-Übersicht ",
                  "a  Füllen F9 mit Auftr-Nr     ", "s  Standard-Serie für Rechnung",
                  "!, F10 oder ESC = Ende        "},
                 {.rightMarker = true, .archiveLine = true, .wideBottomRows = true},
                 {{"10", "F9"}, {"11", "PRSER"}, {"1", "PRBEST"}, {"2", "PRVV"}, {"3", "PRRECH"}, {"4", "PRRECH"},
                  {"5", "PRRECH2"}, {"6", "PRVERS"}, {"7", "PRART"}, {"8", "PRZART"}, {"9", "KONTR"}},
                 {}});

    // Menu 2: lists and statistics.
    m.push_back({"DRMENUF",
                 "   2  Übersichten/Statistiken   ",
                 {"1  Kurz-Übersicht Bestattungsfälle", "2  Bestattungsfälle  -ab heute-   ",
                  "3  Übersicht Vers.-Anschreiben    ", "4  Mindest-Bestand-Liste         ",
                  "5  Adressen-Datei             ", "6  Artikel- und Leistungsliste   ",
                  "7  Umsatzstatistik         ", "8  Umsatzstatistik offene Beträge", "9  Inventur-Liste            ",
                  "A  Übersicht a l l e r Bestattungen", "-                             ",
                  "-                             ", "!, F10 oder ESC = Ende        "},
                 {.rightMarker = true},
                 {{"10", "DRGESAMT"},
                  {.code = "11", .routine = "DRFRIED", .clearProg = true},
                  {.code = "12", .routine = "RADCHECK", .codeWordVar = "qOxuzcqqx8", .clearProg = true,
                   .own = openForEvaluation("BEST.DBF", "xauftrnr")},
                  {"1", "DRBEST"}, {"2", "DRAKTBE"}, {"3", "DRVUEB"}, {"4", "DRBLL"}, {"5", "DRVADR"},
                  {"6", "DRART1"}, {.code = "7", .routine = "DRUMS", .codeWordVar = "cCodewort2"}, {"8", "DRUMS0"},
                  {.code = "9", .routine = "DRARTIN", .codeWordVar = "cCodewort2"}},
                 {}});

    // Menu 3: correspondence.
    m.push_back({"BRMENUF",
                 "   3  Korrespondenz        ",
                 {"1  Briefe                     ", "2  Folgeseiten           ", "3  Todesfallmeldung",
                  ".  (Versorgungsamt) ", ".                ", "6  Sterbefallanzeige          ", ".  ", ".       ",
                  ".   ", ".       ", ".     ", "F  SFA-Formular einrichten    ", "!, F10 oder ESC = Ende        "},
                 {},
                 {{"10", ""}, {"11", ""}, {"12", "FORMEDIT", {Value("Bl_sfa")}}, {"1", "PRTX"}, {"2", "PRFOLG"},
                  {"3", "DRFIRMA"}, {.code = "6", .own = deathRegistrationSheet}},
                 {}});

    // Menu 4: form printing.
    m.push_back({"FOMENUF",
                 "   4  Formular-Programme      ",
                 {"1  Bundesknappschaft Versicherte", "2  Bundesknappschaft Familie  ", "3  Postrentendienst         ",
                  "4  Vollmacht              ", "5  Rechnung Krankenkasse        ",
                  "6  Antrag Sterbegeld             ", "7  Sterbefallanzeige Zuzezizavo ",
                  "8  Friedhofsamt Virediz       ", "9  Einäscherung Zidudodo   ",
                  "a  Sterbefallanzeige Virediz KH   ", "b  Sterbefallanzeige Virediz Haus", "s  Scheckdruck ",
                  "!, F10 oder ESC = Ende        "},
                 {},
                 {{"10", "FOBOTTKH"}, {"11", "FOBOTTHA"}, {"12", "SCHECK"}, {"1", "FOBKV"}, {"2", "FOBKF"},
                  {"3", "FORENTE"}, {"4", "DRVOLL"}, {"5", "FOKK"}, {"6", "FOSTGELD"}, {"7", "FOSTERBO"},
                  {"8", "FOFRIEDB"}, {"9", "FOEINAE"}},
                 closeAndRelease});

    // Menu 5: appointment calendar.
    m.push_back({"TEMENUF",
                 "   5  Terminkalender    ",
                 {"1  Verwalten Termine     ", "2  Drucken Termine von/bis     ", "3  Löschen Termine            ",
                  "4  Übertragen T. ins nächste Jahr ", "-                ", "T  Termine der nächsten 14 Tage  ",
                  ".  ", ".       ", ".   ", ".       ", ".     ", ".          ", "!, F10 oder ESC = Ende        "},
                 {.euroLine = true},
                 {{"10", ""}, {"11", ""}, {"12", ""}, {"1", "PRTERM"}, {"2", "DRTERM"}, {"3", "LOETERM"},
                  {"4", "UEBTERM"}, {"6", "TERMINE"}},
                 {}});

    // Menu 7: program and data maintenance.
    m.push_back({"BEMENUF",
                 "  7  Programm/Datenpflege  ",
                 {"1  Konfiguration des Arbeitsplatzes", "2  Sicherung SERVER->c:\\XOTR\\SERVER",
                  "3  OB: Daten zum Abholverzeichnis", "4  Vorverträge->Veträge 700000~899999", ".       ",
                  "N  Neue Programme vom Server ", ".     (danach Programmneustart)",
                  "K  Konfliktprotokoll Datenaustausch", "A  Abgleich-Übertragung zum Server",
                  ".     ( nur von LTs(!) zum Server ) ", ".                                 ",
                  "G  Gesamtdatenbank vom Server(auf LTs) ", "!, F10 oder ESC = Ende        "},
                 {},
                 {{.code = "10", .clearProg = true}, {"11", ""},
                  {.code = "12", .own = laptopDatabaseFetch}, {"1", "PC_KONFIGURIEREN"},
                  {.code = "2", .own = serverBackup},
                  {.code = "3", .routine = "ZUMABHOLEN", .codeWordVar = "cCodewort7"},
                  {"4", "VORVERTRAG_WIRD_VERTRAG"}, {"5", ""}, {.code = "6", .own = programFetch}, {"7", ""},
                  {"8", "KONFLIKTLISTE"}, {"9", "TTPRO5CS"}},
                 {}});

    // Menu 8: year-end closing.
    m.push_back({"JAMENUF",
                 "   8  Jahresabschluß               ",
                 {"1  Drucken alte Lagerzugangsdatei ", "2  Eingabe Inv-Bestände/EK-Preise",
                  "3  Eröffnen neue Lagerzugangs-Datei", ".       ", ".                ", ".             ", ".  ",
                  ".       ", ".   ", ".       ", ".     ", ".          ", "!, F10 oder ESC = Ende        "},
                 {.euroLine = true, .headerResets = false},
                 {{.code = "10", .clearProg = true}, {.code = "11", .clearProg = true},
                  {.code = "12", .clearProg = true}, {"1", "DRLZU"}, {"2", "PRINV"},
                  {.code = "3", .routine = "ERLZU", .after = [] {
                       // Runs once ERLZU has returned, whatever was answered there, but not when
                       // ERLZU ends with an exception. The released variables come back with the
                       // reload at the start of the next pass.
                       closeAndRelease();
                       term::console().setAlternate(false);
                       term::console().setAlternateTo("");
                   }}},
                 {}});

    // Menu 9: pre-need contracts.
    m.push_back({"VMENUF",
                 "   9  Vorverträge         ",
                 {"1  Vorvertrag - Bestattungsdaten  ", "2  Übersicht Vorverträge ", ".                ",
                  "4  Kurz-Übersicht Vorverträge", "5  Vorverträge  -ab heute-   ",
                  "6  Übersicht Vers.-Anschreiben    ", "7  Umsatzstatistik         ",
                  "8  Umsatzstatistik offene Beträge", ".   ", "A  Übersicht a l l e r Vorverträge ",
                  ".                             ", "-                             ", "!, F10 oder ESC = Ende        "},
                 {.euroLine = true},
                 {{"10", "DRGESAMT", {v()}}, {"11", ""},
                  {.code = "12", .routine = "RADCHECK", .args = {v()}, .codeWordVar = "qOxuzcqqx8",
                   .own = openForEvaluation("vBEST.DBF", "xvauftrn")},
                  {"1", "VPRBEST"}, {"2", "VDRBEST"}, {"3", ""}, {"4", "DRBEST", {v()}}, {"5", "DRAKTBE", {v()}},
                  {"6", "DRVUEB", {v()}}, {"7", "DRUMS", {v()}}, {"8", "DRUMS0", {v()}}},
                 {}});

    // Menu S: other programs.
    m.push_back({"SOMENUF",
                 "   S  Sonstige Programme    ",
                 {"1  Ändern MWST-Satz + Codewort", "2  Ändern Farben        ", "3  Aufbahrung                ",
                  "4  Wohnung / KH / Heim     ", "5  Nach Wohnort               ", "6  Nach Friedhöfen          ",
                  "7  Kennzeichnen bez. Auslagen", "8  Anz/Dru offene Auslagen   ", "9  2.Seite-Auswertung       ",
                  "T  Texte für Rechn. + Aufstell.", "P  Prüflauf für die Dateien", "D  Druckerbefehle (Epson/HP) ",
                  "!, F10 oder ESC = Ende       "},
                 {.euroLine = true},
                 {{"10", "FREITEXT"}, {"11", "INEUX"}, {"12", "DRUBEF"}, {"1", "MWST"}, {"2", "FARBEN"},
                  {"3", "DRBSTAT1"}, {"4", "DRBSTAT2"}, {"5", "DRBSTAT3"}, {"6", "DRBSTAT4"}, {"7", "PROFF"},
                  {"8", "DROFF"}, {.code = "9", .routine = "RADCHECK", .own = openForEvaluation("BEST.DBF", "xauftrnr")}},
                 {}});
    return m;
}

}  // namespace

const std::vector<SubMenu>& subMenus() {
    // Built on the first call and constant afterwards, so the pointers from findSubMenu and
    // subMenuEntry into these menus stay valid while the program runs. The language makes sure
    // that two threads calling at the same time build it only once.
    static const std::vector<SubMenu> menus = buildMenus();
    return menus;
}

// The name has to match exactly, upper and lower case included; an unknown name gives nullptr.
const SubMenu* findSubMenu(const std::string& name) {
    for (const SubMenu& m : subMenus())
        if (m.name == name) return &m;
    return nullptr;
}

// Names are listed in the order of the menus, and a repeated one is kept once: PRRECH serves two
// lines of menu 1 but appears a single time.
std::vector<std::string> subMenuRoutineNames() {
    std::vector<std::string> out;
    for (const SubMenu& m : subMenus())
        for (const MenuEntry& e : m.dispatch)
            if (!e.routine.empty() && std::find(out.begin(), out.end(), e.routine) == out.end())
                out.push_back(e.routine);
    for (const char* extra : {"BLATTDR_", "INEUXC"})
        if (std::find(out.begin(), out.end(), extra) == out.end()) out.push_back(extra);
    return out;
}

// This function and the ones below dereference the lookup without a check, so each name has to
// stay the same as in buildMenus.
void MENUF() { runSubMenu(*findSubMenu("MENUF")); }
void DRMENUF() { runSubMenu(*findSubMenu("DRMENUF")); }
void BRMENUF() { runSubMenu(*findSubMenu("BRMENUF")); }
void FOMENUF() { runSubMenu(*findSubMenu("FOMENUF")); }
void TEMENUF() { runSubMenu(*findSubMenu("TEMENUF")); }
void BEMENUF() { runSubMenu(*findSubMenu("BEMENUF")); }
void JAMENUF() { runSubMenu(*findSubMenu("JAMENUF")); }
void VMENUF() { runSubMenu(*findSubMenu("VMENUF")); }
void SOMENUF() { runSubMenu(*findSubMenu("SOMENUF")); }

}  // namespace qvrx
