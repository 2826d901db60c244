#include "startup/startmodes.h"

#include <cstdlib>

#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {

namespace {
constexpr const char* kLocalSettings = "C:\\XOTR\\mwstdat";
constexpr const char* kLocalSettingsFile = "C:\\XOTR\\mwstdat.dbf";
constexpr const char* kOrigSettingsFile = "C:\\XOTR\\mwstdat_orig.dbf";
constexpr const char* kInstall = "C:\\XOTR\\";
constexpr const char* kServer = "T:\\XOTR\\";

std::string textVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

table::Table& openLocalSettings() {
    DBAUFMACHEN(kLocalSettings, std::nullopt, "E");
    table::Table* t = table::areas().table();
    t->goTop();
    return *t;
}

std::string fieldText(table::Table& t, const char* name) {
    const Value v = t.get(name);
    return v.isString() ? v.str() : std::string();
}

// R1: the workstation's own values into their variables.
void readOwnValues(table::Table& t, bool withF05F06) {
    vars::set("cNetver", Value(allTrim(fieldText(t, "NETVER"))));
    vars::set("cOBver", Value(allTrim(fieldText(t, "OBVER"))));
    vars::set("cSystem", t.get("SYSTEM"));
    vars::set("cPubAuf", t.get("PUBAUF"));
    // The form's look, when the table has its fields; otherwise the loader's values stay.
    if (t.fieldPos(kFormColourField) && t.fieldPos(kFocusColourField) && t.fieldPos(kEntryFontField)) {
        vars::set("nBGFarbe", Value(val(fieldText(t, kFormColourField)).value));
        vars::set("nFeldBGFarbe", Value(val(fieldText(t, kFocusColourField)).value));
        vars::set("cBFont", t.get(kEntryFontField));
    }
    if (withF05F06) {
        vars::set("cF05", t.get("F05"));
        vars::set("cF06", t.get("F06"));
    }
    for (const char* f : {"F08", "F09", "F10", "F11", "F12", "F13", "F14"})
        vars::set(std::string("c") + f, t.get(f));
    vars::set("xdmeu", t.get("DMEU"));
    vars::set("cTextProg", t.get("TEXTPROG"));
}

// R2 and R3: the local table kept as the repair copy, the server's copied in its place. Both are
// copies that take their name only once whole, and the local table is never moved away: a start
// ended half way (or a connection lost) leaves the workstation its own table, old or new, never
// no table at all.
// A copy from the server that fails keeps the local table, and the user is told that the start
// goes on with the workstation's old settings, as the menu's program fetch tells it.
void refreshCopy(const std::string& serverTable) {
    std::error_code ec;
    os::copyFile(kLocalSettingsFile, kOrigSettingsFile, &ec);
    if (!os::copyFile(serverTable, kLocalSettingsFile, &ec))
        term::console().alert("Die Einstellungen konnten nicht vom Server geholt werden!;Nicht kopiert: " + serverTable +
                              ";Es gelten die bisherigen Einstellungen dieses Arbeitsplatzes.");
}

// R2 to R5.
void refreshSettings(const std::string& serverTable, const std::string& datver, std::string_view mode) {
    // R2, R3 only when the server's table is another file: a workstation that is its own server
    // would otherwise rename its table away and then find nothing to copy.
    const auto serverPath = os::tryResolvePath(serverTable);
    const auto localPath = os::tryResolvePath(kLocalSettingsFile);
    const bool same = serverPath && localPath && os::sameNameIgnoringCase(serverPath->string(), localPath->string());
    if (!same) refreshCopy(serverTable);
    // R4.
    table::Table& t = openLocalSettings();
    t.put("DATVER", Value(datver));
    t.put("NETVER", Value(textVar("cNetver")));
    t.put("OBVER", Value(textVar("cOBver")));
    t.put("SYSTEM", vars::get("cSystem"));
    t.put("PUBAUF", vars::get("cPubAuf"));
    storeFormLook(t);
    if (mode == "N") {
        t.put("F05", vars::get("cF05"));
        t.put("F06", vars::get("cF06"));
    }
    for (const char* f : {"F08", "F09", "F10", "F11", "F12", "F13", "F14"})
        t.put(f, vars::get(std::string("c") + f));
    t.put("DMEU", vars::get("xdmeu"));
    t.put("TEXTPROG", vars::get("cTextProg"));
    t.put("LOC_OR_NET", Value(std::string(mode)));
    t.commit();
    // R5.
    Session& s = session();
    Slot<std::string>* dfiles[] = {&s.cDFile1, &s.cDFile2, &s.cDFile3, &s.cDFile4, &s.cDFile5};
    for (int i = 0; i < 5; ++i) {
        const std::string field = "DFILE" + std::to_string(i + 1);
        dfiles[i]->set(t.fieldPos(field) > 0 ? allTrim(fieldText(t, field.c_str())) : std::string());
    }
    table::areas().close();
}

// A server file is newer when its day of last writing is later than the local file's.
bool newer(const std::string& server, const std::string& local) {
    const auto s = os::fileTimes(server);
    const auto l = os::fileTimes(local);
    if (!s) return false;
    if (!l) return true;
    return s->writeDate > l->writeDate;
}

// The fetched program file is copied under a temporary name beside its target first; true when
// that copy is a whole program.
bool stageProgramFile(const std::string& from, const std::string& part) {
    if (!acceptableProgramFile(from)) return false;
    os::eraseFile(part);
    if (!os::copyFile(from, part)) {
        os::eraseFile(part);
        return false;
    }
    if (os::fileSize(part) != os::fileSize(from) || !acceptableProgramFile(part)) {
        os::eraseFile(part);
        return false;
    }
    return true;
}

// The staged copy takes the name of the target.
bool installStaged(const std::string& part, const std::string& to) {
    os::eraseFile(to);
    return os::renameFile(part, to);
}

// U1 to U4.
void programUpdate(const std::string& source, std::string_view mode) {
    const std::string neu = source + "QVRX.NEU";
    const std::string exe = std::string(kInstall) + "QVRX.EXE";
    if (!os::isFile(neu) || !os::exists(exe) || !newer(neu, exe)) return;
    term::Console& con = term::console();
    con.clearScreen();
    say(6, 10, "Auf dem Server befindet sich eine neuere Version des Programms.");
    say(7, 10, "Die neue Version wird jetzt vom Server geholt.");
    say(8, 10, "Bitte nicht unterbrechen!");
    const std::string localNeu = std::string(kInstall) + "QVRX.NEU";
    const std::string part = localNeu + ".part";
    bool fetched;
    if (mode == "O") {
        say(10, 10, "Ich übertrage .....");
        // A refused version changes nothing: the backup of the version fetched before stays, and
        // the text and help files that belong to the refused one are not fetched either.
        fetched = stageProgramFile(neu, part);
        if (fetched) {
            if (os::isFile(localNeu)) os::copyFile(localNeu, std::string(kInstall) + "QVRX.NBK");
            fetched = installStaged(part, localNeu);
        }
        if (fetched) {
            for (const char* f : {"QVRTEXTE.DBF", "F1.DBF", "F1_MA.DBF", "F1_trans.DBF"})
                if (os::isFile(source + f)) os::copyFile(source + f, std::string(kInstall) + f);
        }
        say(10, 10, "F E R T I G        ");
    } else {
        fetched = stageProgramFile(neu, part) && installStaged(part, localNeu);
        say(10, 10, "F E R T I G");
    }
    if (!fetched) {
        // The server's file is no program (or could not be copied whole): nothing was replaced.
        say(13, 10, "Die neue Version auf dem Server ist unvollständig oder kein Programm.");
        say(15, 10, "Sie arbeiten mit der bisherigen Version weiter.");
        con.waitPrompt(std::string("Drücken Sie <Enter>"));
        return;
    }
    say(13, 10, "Das Programm wurde erneuert.");
    say(15, 10, "Die neue Version können Sie wie folgt aktivieren:");
    say(17, 10, "Beenden Sie bitte das Programm ganz und starten Sie es neu.");
    say(19, 10, "(Wenn Sie weitermachen, arbeiten Sie mit der alten Version.)");
    con.waitPrompt(std::string("Drücken Sie <Enter>"));
}

void copyWithMessage(const std::string& source, const std::string& name) {
    term::console().clearScreen();
    say(10, 10, "Ich übertrage die Datei " + name + ".....bitte nicht unterbrechen!");
    os::copyFile(source + name, std::string(kInstall) + name);
}

// F1 and F2. A file the source does not have is left alone.
void sharedFilesFrom(const std::string& source) {
    Session& s = session();
    const Slot<std::string>* dfiles[] = {&s.cDFile1, &s.cDFile2, &s.cDFile3, &s.cDFile4, &s.cDFile5};
    for (const auto* d : dfiles) {
        const std::string name = d->getOr("");
        if (name.find('.') == std::string::npos || !os::isFile(source + name)) continue;
        const std::string local = std::string(kInstall) + name;
        if (!os::exists(local))
            os::copyFile(source + name, local);
        else if (newer(source + name, local))
            copyWithMessage(source, name);
    }
    for (const std::string& name : sharedFiles()) {
        if (!os::isFile(source + name)) continue;
        const std::string local = std::string(kInstall) + name;
        if (!os::exists(local) || newer(source + name, local)) copyWithMessage(source, name);
    }
}

// E1 to E4.
void finish(const std::string& datverBefore) {
    if (!datverBefore.empty()) os::setDefaultDirectory(datverBefore);
    term::console().clearScreen();
    HPAR();
    EUROV();
}
}  // namespace

const std::vector<std::string>& sharedFiles() {
    static const std::vector<std::string> files = {"QVR_GhAusz.png", "Guthaben.txt",    "ErinnA-Kto.txt",
                                                   "ErinnTF.txt",    "WriterBrief.html", "Html_Brief.html",
                                                   "dummy.abr",      "dHTML.abr",       "dHTML.mahn"};
    return files;
}

bool acceptableProgramFile(std::string_view name) {
    if (!os::isFile(name)) return false;
    const auto size = os::fileSize(name);
    if (!size || *size < 4) return false;
    const auto path = os::tryResolvePath(name);
    if (!path) return false;
    os::File f;
    std::error_code ec;
    if (!f.open(*path, os::Access::ReadOnly, os::Share::Shared, os::Disposition::OpenExisting, ec)) return false;
    char head[4] = {};
    try {
        if (!f.readExactAt(0, head, 4)) return false;
    } catch (const std::exception&) {
        return false;
    }
    // ELF or PE.
    return (head[0] == '\x7F' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') || (head[0] == 'M' && head[1] == 'Z');
}

void startModeHandling(std::string_view mode) {
    RoutineFrame frame("MAIN");
    const std::string datverBefore = textVar("cDatver");
    if (mode == "L") {
        table::Table& t = openLocalSettings();
        t.put("DATVER", Value(kInstall));
        t.commit();
        table::areas().close();
    } else if (mode == "O") {
        table::Table& t = openLocalSettings();
        t.put("DATVER", Value(kInstall));
        t.commit();
        const std::string obver = fieldText(t, "OBVER");
        vars::set("cOBver", Value(allTrim(obver)));
        const std::string serverTable = std::string(kServer) + "MWSTDAT.DBF";
        if (obver.empty() || obver[0] != 'T' || !os::isFile(serverTable)) {
            table::areas().close();
        } else {
            readOwnValues(t, false);
            table::areas().close();
            refreshSettings(serverTable, kInstall, mode);
            programUpdate(kServer, mode);
            sharedFilesFrom(kServer);
        }
    } else if (mode == "N") {
        table::Table& t = openLocalSettings();
        readOwnValues(t, true);
        table::areas().close();
        const std::string netver = textVar("cNetver");
        const std::string cMwstdatNet = netver + "MWSTDAT.DBF";
        if (!os::isFile(cMwstdatNet)) {
            term::Console& con = term::console();
            con.clearScreen();
            say(10, 10, "Das Laufwerk auf dem Netzwerk-Server ist nicht verfügbar!");
            say(12, 10, "Haben Sie den Computer ordentlich im Netzwerk angemeldet?");
            say(13, 10, "Starten Sie den PC neu... ");
            say(14, 10, "             ...und geben Sie Ihr richtiges Passwort ein!");
            con.waitPrompt(std::string("Press any key to continue..."));
            os::endProgram(0);
        }
        refreshSettings(cMwstdatNet, netver, mode);
        programUpdate(netver, mode);
        sharedFilesFrom(netver);
    }
    finish(datverBefore);
}

void EROFF() {
    term::console().clearScreen();
    const std::string line = [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "─";
        return s;
    }();
    std::string strich;
    for (int i = 0; i < 40; ++i) strich += "═";
    vars::set("strich", Value(strich));
    say(4, 18, "┌" + line + "┐");
    say(5, 18, "│         BESTATTUNGS-VERWALTUNG         │");
    say(6, 18, "└" + line + "┘");
    say(8, 18, "╔" + strich + "╗");
    say(9, 18, "║           Bestattungs-Institut         ║");
    say(10, 18, "║              Tavo Morvellink           ║");
    say(11, 18, "║" + padR("           Am Ruhehain 7", 40) + "║");
    say(12, 18, "║" + padR("           " + session().cBU5.getOr(""), 40) + "║");
    say(13, 18, "╚" + strich + "╝");
    say(15, 18, "┌" + line + "┐");
    say(16, 18, "│" + padR("     Bitte warten, das Programm startet", 40) + "│");
    say(17, 18, "└" + line + "┘");
    say(18, 18, " ");
}

}  // namespace qvrx
