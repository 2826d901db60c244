#include "menus/menujobs.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/opener.h"
#include "data/ordernumber.h"
#include "exchange/tfiles.h"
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
// (triples; "" when none waits). Triples the laptop transfer has applied to the server are marked
// sent there and do not count.
std::string unsentTransferTables() {
    std::string list;
    for (const char* name : kTransferTables) {
        DBAUFMACHEN(name);
        const std::uint32_t waiting = exchange::unsentTriples(*areas().table());
        areas().close();
        if (waiting == 0) continue;
        if (!list.empty()) list += ", ";
        list += std::string(name) + ": " + std::to_string(waiting);
    }
    return list;
}

// The laptop fetch's folders and its mark. The mark stands once the staging and the aside copy
// are whole; it names the folder whose files are placed ("SERVNEU" the server's, "LTSICH" the
// laptop's former ones after a placing that could not be done).
constexpr const char* kFetchHome = "C:\\XOTR\\";
constexpr const char* kFetchStaging = "C:\\XOTR\\SERVNEU\\";
constexpr const char* kFetchFormer = "C:\\XOTR\\LTSICH\\";
constexpr const char* kFetchMark = "C:\\XOTR\\LTHOLEN.MRK";
constexpr const char* kFetchHomeTables = "C:\\XOTR\\*.DB?";
constexpr const char* kFetchStagingTables = "C:\\XOTR\\SERVNEU\\*.DB?";
constexpr const char* kFetchStagingAll = "C:\\XOTR\\SERVNEU\\*.*";
constexpr const char* kFetchFormerTables = "C:\\XOTR\\LTSICH\\*.DB?";
constexpr const char* kFromStaging = "SERVNEU";
constexpr const char* kFromFormer = "LTSICH";

std::string fileBytes(const std::string& name) {
    const auto p = os::tryResolvePath(name);
    if (!p) return {};
    std::ifstream in(*p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts the laptop's former files back from the aside copy; a file that still holds its former
// bytes is left as it is (one another program holds open was never replaced).
os::CommandResult putBackFormer() {
    os::CommandResult r;
    for (const auto& e : os::listDirectory(kFetchFormerTables)) {
        const std::string from = kFetchFormer + e.name;
        const std::string to = kFetchHome + e.name;
        if (os::exists(to) && fileBytes(from) == fileBytes(to)) continue;
        const os::CommandResult one = os::copyFiles(from, to);
        r.done += one.done;
        r.failed.insert(r.failed.end(), one.failed.begin(), one.failed.end());
        if (r.message.empty()) r.message = one.message;
    }
    return r;
}

enum class FetchEnd { Server, Former, Stuck };

// Places the files the mark names over the laptop's, again from the start (each file is copied
// whole, so a placing repeated after a kill ends the same), then drops the mark and the staging.
// The server's tables get their indexes anew before the mark goes. A placing of the server's
// files that cannot be done turns the mark to the former files and puts them back. Stuck: the
// former files could not all be put back either; the mark stays for the next call or start.
FetchEnd placeMarkedFetch(std::string& failure) {
    if (fileBytes(kFetchMark) != kFromFormer) {
        const os::CommandResult placed = os::copyFiles(kFetchStagingTables, kFetchHome);
        if (placed.ok()) {
            // Indexes of the local copies afresh, written out before the mark goes (the index run
            // leaves its last table open).
            routines::call("INEUXC");
            areas().closeAll();
            os::eraseFile(kFetchMark);
            os::eraseFiles(kFetchStagingAll);
            return FetchEnd::Server;
        }
        failure = failureText(placed);
        if (!os::replaceFile(kFetchMark, kFromFormer)) return FetchEnd::Stuck;
    }
    const os::CommandResult back = putBackFormer();
    if (!back.ok()) {
        if (failure.empty()) failure = failureText(back);
        return FetchEnd::Stuck;
    }
    os::eraseFile(kFetchMark);
    os::eraseFiles(kFetchStagingAll);
    return FetchEnd::Former;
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

    // The workstation's own fields.
    const std::string cLon = text("cLon");
    const KeptSettings kept = readKeptSettings("E");

    // The server's settings with the workstation's own fields and its working mode are made whole
    // beside the local table, then copied over it in one piece: a broken connection or a kill
    // leaves the local settings as they were or wholly renewed, never the server's without the
    // workstation's own fields.
    if (os::exists("T:\\XOTR\\MWSTDAT.DBF")) {
        os::CommandResult r = os::copyFiles("T:\\XOTR\\MWSTDAT.DBF", "C:\\XOTR\\MWSTNEU.DBF");
        if (r.ok()) {
            DBAUFMACHEN("C:\\XOTR\\MWSTNEU", std::nullopt, std::string_view("E"));
            Table* t = areas().table();
            writeKeptSettings(*t, kept, kept.obver, false);
            t->goTop();
            t->put("LOC_OR_NET", Value(cLon));
            t->commit();
            areas().close();
            r = os::copyFiles("C:\\XOTR\\MWSTNEU.DBF", "C:\\XOTR\\MWSTDAT.DBF");
        }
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

    // The program file when the server's is newer by day (or nothing is installed).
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
}

void finishBrokenLaptopFetch() {
    if (!os::exists(kFetchMark)) {
        // Broken off before its mark: the laptop's tables were never touched; the staging goes.
        if (os::isDirectory(kFetchStaging) && !os::listDirectory(kFetchStagingAll).empty())
            os::eraseFiles(kFetchStagingAll);
        return;
    }
    std::string failure;
    switch (placeMarkedFetch(failure)) {
    case FetchEnd::Server:
        tell("Die unterbrochene Übernahme der Daten vom Server wurde abgeschlossen.");
        break;
    case FetchEnd::Former:
        tell("Die unterbrochene Übernahme der Daten vom Server wurde zurückgenommen.;" +
             (failure.empty() ? std::string() : failure + ";") +
             "Die bisherigen Daten dieses Arbeitsrechners sind wiederhergestellt.");
        break;
    case FetchEnd::Stuck:
        tell("Die unterbrochene Übernahme der Daten vom Server konnte nicht abgeschlossen werden:;" + failure +
             ";Die bisherigen Dateien liegen in " + kFetchFormer +
             ";Sie wird beim nächsten Aufruf oder Start wiederholt.");
        break;
    }
}

void laptopDatabaseFetch() {
    // A fetch a kill broke off is ended first: finished when its staging was whole, else dropped.
    finishBrokenLaptopFetch();

    // Structure templates of the transfer tables.
    for (const char* name : kTransferTables) {
        DBAUFMACHEN(name);
        areas().table()->copyStructure(os::resolvePath(std::string(kFetchHome) + name + "0.dbf"));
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

    // Everything the laptop's tables are to become is made in the staging folder first: the
    // server's files, the kept settings fields in the server's settings table and the transfer
    // tables emptied from the templates. Until the mark stands, the laptop's tables are untouched
    // and a kill anywhere leaves them as they were.
    const std::string staging = kFetchStaging;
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
    // A server without a settings table: the laptop's own takes the kept fields.
    if (!os::exists(staging + "MWSTDAT.DBF")) os::copyFiles(std::string(kLocalSettings) + ".DBF", staging);
    DBAUFMACHEN(staging + "MWSTDAT", std::nullopt, std::string_view("E"));
    writeKeptSettings(*areas().table(), kept, cOBver, true);
    areas().close();
    for (const char* name : kTransferTables) {
        DBAUFMACHEN(std::string(kFetchHome) + name + "0");
        areas().table()->copyStructure(os::resolvePath(staging + name + ".dbf"));
        areas().close();
    }

    // The laptop's tables kept aside whole, for a placing that cannot be done.
    const std::string former = kFetchFormer;
    os::eraseFiles(former + "*.*");
    const os::CommandResult aside = [&] {
        const os::CommandResult md = os::makeDirectories(former);
        if (!md.ok()) return md;
        return os::copyFiles(kFetchHomeTables, former);
    }();
    if (!aside.ok()) {
        os::eraseFiles(staging + "*.*");
        tell("Die Daten dieses Arbeitsrechners konnten nicht gesichert werden!;" + failureText(aside) +
             ";Es wurde nichts vom Server geholt.");
        return;
    }

    // The mark: from here on the placing is finished, at the next call or start when a kill
    // breaks it off.
    if (!os::replaceFile(kFetchMark, kFromStaging)) {
        os::eraseFiles(staging + "*.*");
        tell("Die Daten vom Server konnten nicht übernommen werden: die Markierung " + std::string(kFetchMark) +
             " ist nicht anzulegen.;Es wurde nichts vom Server geholt.");
        return;
    }
    std::string failure;
    switch (placeMarkedFetch(failure)) {
    case FetchEnd::Server:
        break;
    case FetchEnd::Former:
        tell("Die Daten vom Server wurden nicht vollständig kopiert!;" + failure +
             ";Die bisherigen Daten dieses Arbeitsrechners sind wiederhergestellt.");
        return;
    case FetchEnd::Stuck:
        tell("Die Daten vom Server wurden nicht vollständig kopiert!;" + failure + ";Die bisherigen Dateien liegen in " +
             former + ";Sie werden beim nächsten Aufruf oder Start zurückgeholt.");
        return;
    }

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
