#include "menus/menujobs.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "data/opener.h"
#include "data/ordernumber.h"
#include "platform/core/compare.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/commands.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "platform/term/keyboard.h"

namespace qvrx {

using table::Table;
using table::areas;

namespace {

constexpr const char* kLocalSettings = "C:\\XOTR\\mwstdat";
const std::array<const char*, 7> kPrinterFields = {"F08", "F09", "F10", "F11", "F12", "F13", "F14"};

std::string text(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

// File name without folders, upper case, for comparing names the copy reported.
std::string baseName(const std::string& path) {
    const auto p = path.find_last_of("\\/");
    return upper(p == std::string::npos ? path : path.substr(p + 1));
}

// A message box on the console that waits for a key; ";" breaks lines.
void tell(const std::string& message) { term::console().alert(message); }

std::string failureText(const os::CommandResult& r) {
    std::string t = r.message;
    if (!r.failed.empty()) {
        if (!t.empty()) t += ";";
        t += "Nicht kopiert: " + r.failed.front();
        if (r.failed.size() > 1) t += " und " + std::to_string(r.failed.size() - 1) + " weitere";
    }
    return t;
}

// The settings fields a job keeps across a refresh from the server.
struct KeptSettings {
    std::string netver, obver;
    Value system, pubauf, dmeu, textprog, comcom;
    std::array<Value, 7> printer;
};

KeptSettings readKeptSettings(std::string_view mode) {
    KeptSettings k;
    DBAUFMACHEN(kLocalSettings, std::nullopt, mode);
    Table* t = areas().table();
    t->goTop();
    k.netver = allTrim(t->get("NETVER").strOr());
    k.obver = allTrim(t->get("OBVER").strOr());
    k.system = t->get("SYSTEM");
    k.pubauf = t->get("PUBAUF");
    for (std::size_t i = 0; i < kPrinterFields.size(); ++i) k.printer[i] = t->get(kPrinterFields[i]);
    k.dmeu = t->get("DMEU");
    k.textprog = t->get("TEXTPROG");
    k.comcom = t->get("COMCOM");
    areas().close();
    // The program-wide variables carry them too, as the settings loader would.
    vars::set("cNetver", Value(k.netver));
    vars::set("cOBver", Value(k.obver));
    vars::set("xdmeu", Value(k.dmeu.strOr()));
    return k;
}

// Writes the kept fields into the (exclusively opened) settings record.
void writeKeptSettings(Table& t, const KeptSettings& k, const std::string& obver, bool withTextProg) {
    t.goTop();
    t.put("DATVER", Value(k.netver));
    t.put("NETVER", Value(k.netver));
    t.put("OBVER", Value(obver));
    t.put("SYSTEM", k.system);
    t.put("PUBAUF", k.pubauf);
    for (std::size_t i = 0; i < kPrinterFields.size(); ++i) t.put(kPrinterFields[i], k.printer[i]);
    t.put("DMEU", k.dmeu);
    if (withTextProg) {
        t.put("TEXTPROG", k.textprog);
        t.put("COMCOM", k.comcom);
    }
    t.commit();
}

void showRenewed(const char* first) {
    term::Console& con = term::console();
    con.say(10, 10, Value(first));
    con.say(13, 10, Value("Das Programm wurde erneuert."));
    con.say(15, 10, Value("Die neue Version können Sie wie folgt aktivieren:"));
    con.say(17, 10, Value("Beenden Sie bitte das Programm ganz und starten Sie es neu."));
    con.say(19, 10, Value("(Wenn Sie weitermachen, arbeiten Sie mit der alten Version.)"));
    con.waitPrompt(std::string("Drücken Sie <Enter>"));
}

// The laptop fetch's question; returns the answer `jn` ("n" unless the user types otherwise).
std::string askLaptopFetch() {
    term::Console& con = term::console();
    PrivateScope scope;
    scope.declare("jn", Value("n"));
    con.clearFrom(6, 0);
    con.say(6, 5, Value("Dieses Programm bitte nur im Netzwerkbetrieb ausführen!"));
    con.say(8, 5, Value("Dieses Programm holt sich alle Daten-Files vom Server"));
    con.say(9, 5, Value("und kopiert sie über die Daten-Files dieses Arbeitsrechners!"));
    con.say(11, 5, Value("ACHTUNG: HABEN SIE SCHON ALLE DATEN AUF DEN SERVER ÜBERTRAGEN,"));
    con.say(12, 5, Value("die Sie lokal auf diesem Arbeitsrechner erfaßt haben?"));
    con.say(13, 5, Value("(Wenn nicht, brechen Sie mit ´n´ ab und wählen Sie Punkt 7A !"));
    const std::string question = "Möchten Sie jetzt die Gesamt-Daten vom Server holen?";
    con.say(15, 5, Value(question));
    con.addGet(15, 5 + int(len(question)) + 1, term::blockForVariable("jn"), "jn");
    con.read();
    return text("jn");
}

// The transfer tables of the data directory that hold changes not yet sent, as "tbest: 2, tvv: 1"
// ("" when all are empty).
std::string unsentTransferTables() {
    std::string list;
    for (const char* name : kTransferTables) {
        DBAUFMACHEN(name);
        Table* t = areas().table();
        std::uint32_t waiting = 0;
        for (t->goTop(); !t->eof(); t->skip()) ++waiting;
        areas().close();
        if (waiting == 0) continue;
        if (!list.empty()) list += ", ";
        list += std::string(name) + ": " + std::to_string(waiting);
    }
    return list;
}

}  // namespace

void serverBackup() {
    // The target folder.
    const os::CommandResult md = os::makeDirectories("C:\\XOTR\\SERVER");
    // Patterns.
    const std::string cDings1 = text("cNetver") + "*.DB?";
    // Into the folder itself, so that the files keep their names' spelling.
    const std::string cDings2 = "C:\\XOTR\\SERVER\\";
    if (!md.ok()) {
        tell("Die Sicherung ist nicht möglich:;" + failureText(md));
        return;
    }
    // The copy; a failed or empty copy is reported instead of passing silently.
    const os::CommandResult r = os::copyFiles(cDings1, cDings2);
    if (!r.ok())
        tell("Die Sicherung ist nicht vollständig!;" + failureText(r));
    else if (r.done == 0)
        tell("Die Sicherung hat keine Dateien gefunden:;" + cDings1);
}

void programFetch() {
    term::Console& con = term::console();
    // Only a lower-case "j" goes on.
    con.clearScreen();
    con.say(0, 0, Value("Neue Programmversion vom Server KOPIEREN J/N"));
    if (term::keyboard().waitKey() != 'j') return;

    // No head-office server: the file of the network data directory, without a date check.
    if (!os::exists("T:\\XOTR\\QVRX.NEU")) {
        const std::string source = text("cNetver") + "QVRX.NEU";
        const os::CommandResult r = os::copyFiles(source, "C:\\XOTR\\QVRX.NEU");
        if (!r.ok() || r.done == 0) {
            tell("Keine neue Programmversion gefunden:;" + source);
            return;
        }
        showRenewed("A C H T U N G");
        return;
    }

    // 3.1 The workstation's own fields.
    const std::string cLon = text("cLon");
    const KeptSettings kept = readKeptSettings("E");

    // 3.2 The server's settings over the local ones.
    if (os::exists("T:\\XOTR\\MWSTDAT.DBF")) {
        // Fetched beside the local table first, so that a broken connection leaves it whole.
        os::CommandResult r = os::copyFiles("T:\\XOTR\\MWSTDAT.DBF", "C:\\XOTR\\MWSTNEU.DBF");
        if (r.ok()) r = os::copyFiles("C:\\XOTR\\MWSTNEU.DBF", "C:\\XOTR\\MWSTDAT.DBF");
        os::eraseFile("C:\\XOTR\\MWSTNEU.DBF");
        if (!r.ok()) {
            tell("Die Einstellungen konnten nicht vom Server geholt werden!;" + failureText(r));
            return;
        }
    } else {
        con.clearScreen();
        con.say(10, 10, Value("Das Laufwerk auf dem Netzwerk-Server ist nicht verfügbar!"));
        con.say(12, 10, Value("Haben Sie den Computer ordentlich im Netzwerk angemeldet?"));
        con.say(13, 10, Value("Starten Sie den PC neu... "));
        con.say(14, 10, Value("             ...und geben Sie Ihr richtiges Passwort ein!"));
        con.waitPrompt(std::string("Press any key to continue..."));
        os::endProgram();
    }

    // 3.3 The kept fields back.
    DBAUFMACHEN(kLocalSettings, std::nullopt, std::string_view("E"));
    Table* t = areas().table();
    writeKeptSettings(*t, kept, kept.obver, false);

    // 3.4 The program file when the server's is newer by day (or nothing is installed).
    const auto server = os::fileTimes("T:\\XOTR\\QVRX.NEU");
    const auto installed = os::fileTimes("C:\\XOTR\\QVRX.EXE");
    if (server && (!installed || server->writeDate > installed->writeDate)) {
        con.clearScreen();
        con.say(6, 10, Value("Auf dem Server befindet sich eine neuere Version des Programms."));
        con.say(7, 10, Value("Die neue Version wird jetzt vom Server geholt."));
        con.say(8, 10, Value("Bitte nicht unterbrechen!"));
        const os::CommandResult r = os::copyFiles("T:\\XOTR\\QVRX.NEU", "C:\\XOTR\\QVRX.NEU");
        if (r.ok() && r.done > 0)
            showRenewed("F E R T I G");
        else
            tell("Die neue Programmversion konnte nicht geholt werden!;" + failureText(r));
    }

    // 3.5 The working mode, then close.
    t = areas().table();
    t->goTop();
    t->put("LOC_OR_NET", Value(cLon));
    t->commit();
    areas().close();
}

void laptopDatabaseFetch() {
    // Structure templates of the transfer tables.
    for (const char* name : kTransferTables) {
        DBAUFMACHEN(name);
        areas().table()->copyStructure(os::resolvePath(std::string("C:\\XOTR\\") + name + "0.dbf"));
        areas().close();
    }

    // 2.-3. Unless the answer is "j", back to the menu.
    if (!textEquals(askLaptopFetch(), "j")) return;

    // Changes entered here and not yet handed to the server would be overwritten by the server's
    // transfer tables: the fetch waits until they are sent.
    if (const std::string unsent = unsentTransferTables(); !unsent.empty()) {
        tell("Auf diesem Arbeitsrechner liegen noch nicht übertragene Änderungen vor (" + unsent +
             ").;Bitte übertragen Sie sie zuerst zum Server (Punkt A).;Es wurde nichts vom Server geholt.");
        return;
    }

    // The network data directory must be there before anything is touched.
    const std::string cNetver = text("cNetver");
    if (cNetver.empty() || !os::isDirectory(cNetver)) {
        tell("Das Netzwerk-Verzeichnis " + cNetver + " ist nicht erreichbar.;Es wurde nichts kopiert.");
        return;
    }

    // The laptop's own settings fields.
    const std::string cOBver = text("cOBver");
    const KeptSettings kept = readKeptSettings("S");

    // The laptop's transfer tables (and every other t*.db?) are saved before the copy; they are
    // empty by now (a fetch with unsent changes is refused above).
    const os::CommandResult saved = os::copyFiles("C:\\XOTR\\t*.db?", "C:\\XOTR\\t*.bk?");
    if (!saved.ok()) {
        tell("Die Übertragungs-Dateien konnten nicht gesichert werden!;" + failureText(saved) +
             ";Es wurde nichts vom Server geholt.");
        return;
    }

    // The server's files, first into a staging folder so that a broken connection leaves the
    // laptop's tables untouched; then the laptop's tables are kept aside and replaced.
    const std::string staging = "C:\\XOTR\\SERVNEU\\";
    os::eraseFiles(staging + "*.*");
    const os::CommandResult fetched = [&] {
        const os::CommandResult md = os::makeDirectories(staging);
        if (!md.ok()) return md;
        return os::copyFiles(cNetver + "*.DB?", staging);
    }();
    if (!fetched.ok() || fetched.done == 0) {
        tell("Die Daten konnten nicht vom Server geholt werden!;" +
             (fetched.ok() ? std::string("Keine Dateien gefunden in ") + cNetver : failureText(fetched)) +
             ";Die Daten dieses Arbeitsrechners sind unverändert.");
        return;
    }
    const std::string former = "C:\\XOTR\\LTSICH\\";
    os::eraseFiles(former + "*.*");
    const os::CommandResult aside = [&] {
        const os::CommandResult md = os::makeDirectories(former);
        if (!md.ok()) return md;
        return os::copyFiles("C:\\XOTR\\*.DB?", former);
    }();
    if (!aside.ok()) {
        tell("Die Daten dieses Arbeitsrechners konnten nicht gesichert werden!;" + failureText(aside) +
             ";Es wurde nichts vom Server geholt.");
        return;
    }
    const os::CommandResult placed = os::copyFiles(staging + "*.DB?", "C:\\XOTR\\");
    if (!placed.ok()) {
        // Put the laptop's former files back; those the copy could not replace were never touched.
        const os::CommandResult back = os::copyFiles(former + "*.DB?", "C:\\XOTR\\");
        bool restored = true;
        for (const std::string& f : back.failed) {
            const std::string name = baseName(f);
            restored = restored && std::any_of(placed.failed.begin(), placed.failed.end(),
                                               [&](const std::string& p) { return baseName(p) == name; });
        }
        tell("Die Daten vom Server wurden nicht vollständig kopiert!;" + failureText(placed) +
             (restored ? std::string(";Die bisherigen Daten dieses Arbeitsrechners sind wiederhergestellt.")
                       : ";Die bisherigen Dateien liegen in " + former));
        return;
    }

    // The kept settings fields.
    DBAUFMACHEN(kLocalSettings, std::nullopt, std::string_view("E"));
    writeKeptSettings(*areas().table(), kept, cOBver, true);
    areas().close();

    // Empty transfer tables from the templates.
    for (const char* name : kTransferTables) {
        DBAUFMACHEN(std::string("C:\\XOTR\\") + name + "0");
        areas().table()->copyStructure(os::resolvePath(std::string("C:\\XOTR\\") + name + ".dbf"));
        areas().close();
    }

    // Indexes of the local copies afresh.
    routines::call("INEUXC");

    // The menu's choice cleared, so that the menu comes back.
    vars::set("prog", Value(" "));
}

void deathRegistrationSheet() {
    term::Console& con = term::console();
    // The case table with its order-number index.
    areas().select(1);
    DBAUFMACHEN("best", std::string_view("xauftrnr"), std::string_view("S"));
    // 2.-4. The order number.
    vars::set("cAuf", Value(space(6)));
    con.clearRegion(5, 0, con.screen().maxRow(), con.screen().maxCol());
    con.say(10, 10, Value("Auftrags-Nummer:"));
    con.addGet(10, 27, term::blockForVariable("cAuf"), "cAuf");
    con.read();
    // The number as the order index keys it, however it was typed. A number no case has is said
    // and no sheet of blank fields is printed; a blank entry prints the empty sheet to fill in.
    if (Table* t = areas().table()) {
        const data::TypedOrder typed = data::parseTypedOrder(text("cAuf"));
        if (typed.blank()) {
            t->goBottom();
            t->skip();
        } else if (!t->seek(Value(data::typedOrderKey(text("cAuf"), *t)), false)) {
            con.say(12, 10, Value("Auftrags-Nr " + allTrim(text("cAuf")) + " nicht vorhanden"));
            con.waitPrompt(std::string("Weiter mit ENTER ..."));
            areas().closeAll();
            return;
        }
    }
    // The sheet, to the printer port, in the console's code page.
    routines::call("BLATTDR_", {Value("Bl_sfa"), Value(), Value(), Value(), Value(), Value("P"), Value("O")});
}

}  // namespace qvrx
