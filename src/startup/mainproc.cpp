#include "startup/mainproc.h"

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "data/opener.h"
#include "exchange/startup.h"
#include "maintenance/checkrun.h"
#include "menus/boxmenu.h"
#include "menus/codeword.h"
#include "menus/menujobs.h"
#include "menus/submenu.h"
#include "output/printjob.h"
#include "platform/core/clock.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/os/lockmap.h"
#include "platform/os/programend.h"
#include "platform/os/threads.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "startup/datesettings.h"
#include "startup/startdialog.h"
#include "startup/startmodes.h"
#include "startup/termine.h"
#include "state/session.h"
#include "state/settings.h"
#include "state/standardset.h"
#include "ui/errorblock.h"

namespace qvrx {

namespace {

std::string textVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

// The text-mode invoice editors' recovery, registered by the console programs.
void finishBrokenWriteBacks() {
    if (routines::implemented("PRSPEIREST")) routines::call("PRSPEIREST");
}

// The firm's address lines of header rows 3 and 4 (installation data). The town line is the
// head office's postal code and town; it must read the same on every pass of the main menu
// and of the sub-menus, so it falls back to the full line, postal code included, while the
// start-up variables are not yet declared.
constexpr const char* kFirmTownLine = "46325 Zuzezizavo";
std::string firmStreetLine() { return "Am Ruhehain 7"; }
std::string firmTownLine() {
    const std::string bu5 = session().cBU5.getOr("");
    return bu5.empty() ? std::string(kFirmTownLine) : bu5;
}

// The background thread object of the run.
std::mutex threadMutex;
std::unique_ptr<os::Thread> bestIndexThread;

struct CaptionRow {
    const char* netver;
    const char* obver;
    const char* caption;
};
const CaptionRow kCaptions[] = {
    {"M:\\XOTR\\", "OB", "  PC: Arbeitsplatz in Zuzezizavo"},
    {"M:\\XOTR\\", "MS", "  PC: Arbeitsplatz in Zuzezizavo-MS"},
    {"T:\\XOTR\\", "T:\\XOTR\\MS\\", "  PC: Hauptrechner in Zuzezizavo-MS"},
    {"M:\\XOTR\\", "DU", "  PC: Nebenrechner in Zidudodo"},
    {"T:\\XOTR\\", "T:\\XOTR\\DU\\", "  PC: Hauptrechner in Zidudodo"},
    {"M:\\XOTR\\", "E", "  PC: Nebenrechner in Darar"},
    {"T:\\XOTR\\", "T:\\XOTR\\E\\", "  PC: Hauptrechner in Darar"},
    {"M:\\XOTR\\", "GE", "  PC: Nebenrechner in Vadiriruzezov"},
    {"T:\\XOTR\\", "T:\\XOTR\\GE\\", "  PC: Hauptrechner in Vadiriruzezov"},
    {"M:\\XOTR\\", "HE", "  PC: Nebenrechner in Duror"},
    {"T:\\XOTR\\", "T:\\XOTR\\HE\\", "  PC: Hauptrechner in Duror"},
    {"M:\\XOTR\\", "DO", "  PC: Nebenrechner in Zadazavi"},
    {"T:\\XOTR\\", "T:\\XOTR\\DO\\", "  PC: Hauptrechner in Zadazavi"},
    {"M:\\XOTR\\", "LT", "  PC: LapTop"},
};

bool beginsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The end box; true when the user answered "j" or "J".
bool endBox() {
    term::Console& con = term::console();
    con.clearScreen();
    vars::set("antw", Value(" "));
    while (textVar("antw") == " ") {
        say(6, 15, "+-------------------------------------------+");
        say(7, 15, "|   Wollen Sie Ihre Arbeit beenden ?        |");
        say(8, 15, "+-------------------------------------------+");
        say(9, 15, "|   E N D E   =  j                          |");
        say(10, 15, "+----------------------------------------ak-+");
        con.addGet(7, 53, term::blockForVariable("antw"), "antw");
        con.read();
        const std::string antw = textVar("antw");
        if (antw == "j" || antw == "J") {
            con.clearScreen();
            return true;
        }
        if (antw == "n" || antw == "N") {
            con.clearScreen();
            return false;
        }
        vars::set("antw", Value(" "));
    }
    return false;
}

// The header of a menu pass: the firm and its address on the left; weekday, date, time, the
// program's version date and the working mode on the right.
void drawHeader() {
    term::Console& con = term::console();
    const std::string blanks40 = space(40);
    vars::set("za00", Value(blanks40));
    vars::set("za01", Value(kHeaderFirm));
    vars::set("za02", Value(blanks40));
    vars::set("za03", Value(padR(space(11) + firmStreetLine(), 40)));
    vars::set("za04", Value(padR(space(13) + firmTownLine(), 40)));
    vars::set("zb00", Value(blanks40));
    vars::set("zb01", Value(blanks40));
    vars::set("zb02", Value(blanks40));
    vars::set("zb03", Value(blanks40));
    // Padded to the full 40 columns also when the program file has no date to show.
    vars::set("zb04", Value(padR("    Version vom " + textVar("cVersionsDatum") + space(14), 40)));
    vars::set("zb05", Value(textVar("cLon") == "L" ? "    Sie arbeiten LOKAL                  "
                                                   : "    Sie arbeiten im Netzwerk            "));
    // za05 is the caption of start-up; after a program released every variable it exists only
    // as the settings loader declares it, and row 5 then shows blanks.
    const auto za05 = vars::find("za05");
    const std::string row5 = za05 && za05->isString() ? za05->str() : blanks40;

    for (auto [k, v] : {std::pair{"k1", "N"}, {"k2", "BG"}, {"k3", "W"}, {"k4", "N"}, {"k5", "W"}, {"k6", "N"}})
        vars::set(k, Value(v));
    const std::string colour = "N/BG,W/N,,,W/N";
    con.setColour(colour);
    for (int r = 0; r <= 4; ++r) say(r, 0, textVar("za0" + std::to_string(r)));
    say(5, 0, row5);
    con.setColour(colour);
    say(0, 40, textVar("zb00"));

    const Date d = today();
    vars::set("datum", Value(dtoc(d)));
    const std::string zeile1 = "   " + cdow(d);
    const std::string zeile3 = "   " + dtoc(d) + "     " + timeString();
    vars::set("zeile1", Value(zeile1));
    vars::set("zeile3", Value(zeile3));
    const int fill1 = std::max(0, 36 - int(len(zeile1)));
    say(1, 40, zeile1 + left(textVar("zb01"), fill1) + textVar("xdmeu") + "/" + textVar("cLon") + " ");
    say(2, 40, textVar("zb02"));
    const int fill3 = std::max(0, 40 - int(len(zeile3)));
    say(3, 40, zeile3 + left(textVar("zb03"), fill3));
    say(4, 40, textVar("zb04"));
    say(5, 40, textVar("zb05"));
}

struct Dispatch {
    const char* prog;
    const char* codeWordVar;  // nullptr: no code word
    const char* routine;
};
const Dispatch kDispatch[] = {
    {"10", "cCodeworts", "SOMENUF"},
    {"11", "cCodewortp", "INEUX"},
    {"1", "cCodewort1", "MENUF"},
    {"2", nullptr, "DRMENUF"},
    {"3", "qOxuzcqqx8", "BRMENUF"},
    {"4", "cCodewort4", "FOMENUF"},
    {"5", "cCodewort5", "TEMENUF"},
    {"6", "cCodewort6", "KASSEF"},
    {"7", nullptr, "BEMENUF"},
    {"8", "cCodewort8", "JAMENUF"},
    {"9", "cCodewort9", "VMENUF"},
};

}  // namespace

// ---------------------------------------------------------------------------------------------

const std::vector<std::string>& transferFiles() {
    static const std::vector<std::string> files = {"tbest.dbf", "tvv.dbf",    "tauftr.dbf", "tvers.dbf",
                                                   "tvbest.dbf", "tbest.dbt", "tvbest.dbt"};
    return files;
}

const std::vector<std::string>& mainMenuItems() {
    static const std::vector<std::string> items = {
        "1  Verwalten der Daten      ", "2  Übersichten / Statistiken", "3  Korrespondenz            ",
        "4  Formulardruck            ", "5  Terminkalender           ", "6  Kassenbuch               ",
        "7  Programm/Datenpflege     ", "8  Jahresabschluß           ", "9  Vorverträge              ",
        "S  Sonstige Programme       ", "P  Prüflauf                 ", "!, F10 oder ESC = Ende      ",
    };
    return items;
}

std::string mainMenuCode(const Value& nChoice) {
    const double n = nChoice.isNumber() ? nChoice.num() : 19;
    return n < 12 ? lTrim(str(n, 10, 0)) : std::string("!");
}

std::string mainMenuRoutine(std::string_view prog) {
    for (const Dispatch& d : kDispatch)
        if (prog == d.prog) return d.routine;
    return {};
}

std::string workstationCaption(std::string_view cNetver, std::string_view cOBver) {
    const std::string net = upper(cNetver);
    const std::string ob = upper(cOBver);
    for (const CaptionRow& row : kCaptions) {
        if (beginsWith(net, row.netver) && beginsWith(ob, row.obver)) return padR(row.caption, 40);
    }
    return padR("ACHTUNG: Konfig mit <7-1>!", 40);
}

// ---------------------------------------------------------------------------------------------
// First stage

std::string mainFirstStage() {
    RoutineFrame frame("MAIN");
    term::Console& con = term::console();
    // The transfer file set is a constant (transferFiles()); the program's error block handles
    // every run-time error from here on.
    installFehlerBehandlung();
    // The start-up variables: computer and user name, workstation slot, the head office's texts,
    // the extra statement documents and the number-to-text picture and decimal sign.
    initSession();
    // The sub-menus draw the same address lines as the main menu; handed over once the head
    // office's texts are there.
    setFirmHeaderLines(firmStreetLine(), firmTownLine());
    // No cancel key (the console has none); tables open shared.
    table::sets::setExclusiveDefault(false);
    // Four-digit years in a century window rolling with the clock; the normal cursor.
    applyBasicDateSettings();
    con.screen().setCursorShape(term::CursorShape::Normal);
    // The program-wide settings of this workstation.
    EUROV();
    // The time of day decides, with the Ctrl key, whether the check run is offered.
    session().cTime.set(timeString());
    // A widening of a table that a kill broke off is finished or dropped before any table is
    // opened (only while no other workstation works with the data).
    maintenance::finishBrokenWidenings();
    // A laptop fetch of the server's data that a kill broke off is finished (its staging was
    // whole) or dropped (it was not) before any table of the laptop is opened.
    finishBrokenLaptopFetch();
    // Invoice write-backs that a program end broke off are finished or taken back before the
    // check run may pack the order lines.
    finishBrokenWriteBacks();
    // The check-run offer: before half past eight or with Ctrl held at start.
    const bool ctrl = term::input().ctrlHeldAtStart() || term::input().modifierHeld(term::Modifier::Ctrl);
    if (ctrl || session().cTime.get() < std::string("08:30:00")) routines::call("INEUX", {Value(true)});
    // The banner at the bottom of the console while the start dialog comes up, on an otherwise
    // empty console: the currency and working-mode marker the settings wrote belongs to the
    // menu's frame and would stand beside the dialog as a stray piece of it.
    con.clearScreen();
    say(24, 18, kStartBanner);
    // The start dialog chooses the start mode; "L" and "N" (the upper-case keys) also open the
    // case form directly once the start-up is complete.
    const std::string letter = DISPLAYLOGO(std::string());
    session().lDirekt.set(letter == "L" || letter == "N");
    const std::string mode = upper(letter);
    // A data directory whose path names "bestatt" is the test installation: its header says so.
    const std::string datver = textVar("cDatver");
    session().za05x.set(datver.find("bestatt") != std::string::npos ? padR("  PC: Testrechner für Darar", 40)
                                                                     : std::string(" "));
    return mode;
}

// ---------------------------------------------------------------------------------------------
// Start-up completion

void startupCompletion() {
    RoutineFrame frame("MAIN");
    term::Console& con = term::console();
    // The invoice-copy table, made from the invoice table's structure where it is missing.
    const std::string datver = textVar("cDatver");
    if (!os::exists(datver + "AUFTR_B.DBF")) {
        DBAUFMACHEN("auftr", std::nullopt, "S");
        if (table::Table* t = table::areas().table())
            t->copyStructure(table::resolveTableName(datver + "AUFTR_B", ".dbf"));
        table::areas().close();
    }
    // The workstation's colours; the answer variable of the text-mode questions.
    con.setColour(textVar("cFarbe"));
    vars::set("antw", Value(" "));
    // No bell, no confirmation at the end of an entry field; deleted records hidden.
    con.settings().bell = false;
    con.settings().confirm = false;
    table::sets::setDeletedHidden(true);
    // F2, F3, F9 and F10 type their texts (the case lookups and the end code); four-digit years.
    __SETFUNCTION(2, "h     ");
    __SETFUNCTION(3, "h10   ");
    __SETFUNCTION(9, "      ");
    __SETFUNCTION(10, "!     ");
    switchCenturyOn();
    con.clearScreen();
    // Fresh table-layer variables and settings before the background index starts.
    HPAR();
    EUROV();
    say(10, 10, "der Such-Index wird initialisiert");
    say(12, 10, "bitte eine Minute Geduld");
    // The background index of the cases by adviser, on a thread of its own.
    startBestIndexThread();
    // Broken-off invoice write-backs in the data directory this start settled on.
    finishBrokenWriteBacks();
    // The appointments of the next two weeks.
    TERMINE();
    HPAR();
    // The listing may have closed everything; the settings are read again before the header's
    // workstation caption is worked out from the network and office paths.
    EUROV();
    const std::string caption = workstationCaption(textVar("cNetver"), textVar("cOBver"));
    settings().za05.set(caption);
    // The case form right away when the start dialog was left with "L" or "N".
    if (session().lDirekt.getOr(false)) {
        vars::set("schdat", Value("1111110"));
        DATEI();
        table::areas().select(1);
        routines::call("BEST4P", {Value(kDirectFormTitle)});
        table::areas().closeAll();
        table::areas().select(1);
    }
}

// ---------------------------------------------------------------------------------------------
// Main menu

void mainMenuLoop() {
    term::Console& con = term::console();
    for (;;) {
        RoutineFrame frame("MAIN");
        // Every pass reads the settings again: a program called on the last pass may have
        // released every variable.
        EUROV();
        drawHeader();
        vars::set("prog", Value("  "));
        EUROV();
        // The area below the header cleared, in the workstation's colours.
        con.setColour("N+/W");
        con.clearFrom(6, 0);
        con.setPos(6, 0);
        con.setColour(textVar("cFarbe"));
        // The main menu's items, box and colour, as the box menu takes them from variables.
        ArrayData items;
        for (const auto& i : mainMenuItems()) items.emplace_back(i);
        vars::set("aMenuItems", Value::array(std::move(items)));
        vars::set("nTop", Value(6));
        vars::set("nLeft", Value(2));
        vars::set("nBottom", Value(22));
        vars::set("nRight", Value(36));
        vars::set("cMenuTitle", Value(kMainMenuTitle));
        vars::set("cBoxChars", Value(" "));
        vars::set("cMenuColor", Value("GR+/B"));
        con.settings().wrap = true;
        // The choice in the box menu: the item number, 19 for Esc.
        const Value nChoice = BOXMENU(vars::get("aMenuItems"), vars::get("nTop"), vars::get("nLeft"),
                                      vars::get("nBottom"), vars::get("nRight"), vars::get("cMenuTitle"), Value(),
                                      vars::get("cBoxChars"), vars::get("cMenuColor"));
        vars::set("nChoice", nChoice);
        // The item number becomes the code `prog`; the end item and Esc give "!".
        const std::string prog = mainMenuCode(nChoice);
        vars::set("prog", Value(prog));
        HPAR();
        // "!" asks in the end box whether to end the program; every other code runs its item's
        // program when the item's code word, if it has one, is given.
        if (prog == "!") {
            if (endBox()) return;
        } else {
            for (const Dispatch& d : kDispatch) {
                if (prog != d.prog) continue;
                bool granted = true;
                if (d.codeWordVar) {
                    const auto word = vars::find(d.codeWordVar);
                    granted = codeWordGranted(word && word->isString() ? word->str() : std::string());
                }
                if (granted) routines::call(d.routine);
                break;
            }
        }
        // Keys typed ahead while the program ran do not reach the next menu.
        term::keyboard().clearTypeahead();
    }
}

// ---------------------------------------------------------------------------------------------

void MAIN() {
    RoutineFrame frame("MAIN");
    PrivateScope scope;
    std::string mode = mainFirstStage();
    startModeHandling(mode);
    // A batch posting that a program end interrupted is finished or taken back before anything is sent.
    if (routines::implemented("STAPBUCHPRUEF")) routines::call("STAPBUCHPRUEF");
    if (mode == "O") mode = startupExchange(mode);
    startupMerge(mode);
    startupCompletion();
    mainMenuLoop();
}

// ---------------------------------------------------------------------------------------------
// Background index

namespace {
// True while the background index holds its table open. The program's end closes every
// thread's tables; it waits for this first, so the table is never closed under the index run.
// An exclusive open of the main thread that fails meanwhile waits for it too.
std::mutex tableHeldMutex;
std::condition_variable tableHeldChanged;
bool tableHeld = false;
// Set by the end of the run: the index run stops where it waits (before its start, or for its
// table) instead of holding the end up.
bool indexStopped = false;
std::atomic<int> openTries{0};
constexpr auto kEndWaitsForIndexAtMost = std::chrono::seconds(10);

void setTableHeld(bool held) {
    {
        std::lock_guard lock(tableHeldMutex);
        tableHeld = held;
    }
    tableHeldChanged.notify_all();
}

bool tableIsHeld() {
    std::lock_guard lock(tableHeldMutex);
    return tableHeld;
}

void waitUntilTableReleased() {
    std::unique_lock lock(tableHeldMutex);
    tableHeldChanged.wait_for(lock, kEndWaitsForIndexAtMost, [] { return !tableHeld; });
}

// Waits `real` of real time, or until the end of the run stops the index; false when stopped.
bool waitUnlessStopped(std::chrono::milliseconds real) {
    std::unique_lock lock(tableHeldMutex);
    return !tableHeldChanged.wait_for(lock, real, [] { return indexStopped; });
}

// The index run's delay of ten seconds. On the fake clock of the tests the program's own time
// must pass (the run never moves the clock that the user's work reads); false when the end of
// the run came first.
bool waitBeforeIndex() {
    constexpr std::int64_t kDelay = 1000;  // hundredths
    if (!clock::isFake()) return waitUnlessStopped(std::chrono::milliseconds(kDelay * 10));
    const auto moment = [] { return std::int64_t(clock::today().jd) * clock::kHundredthsPerDay + clock::hundredthsOfDay(); };
    const std::int64_t until = moment() + kDelay;
    while (moment() < until)
        if (!waitUnlessStopped(std::chrono::milliseconds(20))) return false;
    return true;
}

// Announces the table and opens it shared into the selected area, without the opener's retry
// box: the index is the program's own background work, which the user did not ask for and must
// not be asked about, nor may it take a key the user types for the main thread's waits. While
// the table cannot be opened (the main thread's merge or check run holds it exclusively, or
// another workstation's) the run tries again a second later, until the end of the run stops it.
// True with the table open and announced.
bool openCasesQuietly() {
    table::UseOptions opt;
    opt.mode = table::OpenMode::Shared;
    for (;;) {
        // Announced before the look at the program's end: an end that begins after the look
        // waits for the release.
        setTableHeld(true);
        if (os::isProgramEnding() || !waitUnlessStopped(std::chrono::milliseconds(0))) {
            setTableHeld(false);
            return false;
        }
        table::areas().use(openerPath("best"), opt);
        ++openTries;
        if (!table::netErr()) return true;
        setTableHeld(false);
        if (!waitUnlessStopped(std::chrono::seconds(1))) return false;
    }
}
// True while another workstation builds the index at `path` (it holds the index's update lock):
// the index it builds serves here too, and this run need not wait for it.
bool indexBuiltElsewhere(const std::filesystem::path& path) {
    os::File f;
    std::error_code ec;
    if (!f.open(path, os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec)) return false;
    try {
        return f.isLockedByOther(os::lockmap::kIndexUpdateByte, 1, os::LockKind::Shared);
    } catch (...) {
        return false;
    }
}
}  // namespace

void BESTINDEX() {
    RoutineFrame frame("BESTINDEX");
    try {
        if (!waitBeforeIndex()) return;
        table::areas().select(31);
        if (!openCasesQuietly()) return;
        struct Release {
            ~Release() { setTableHeld(false); }
        } release;
        const auto index = table::resolveTableName("C:\\XOTR\\btemp_bi", ".ntx");
        if (indexBuiltElsewhere(index)) {
            table::areas().close();
            return;
        }
        if (table::Table* t = table::areas().table()) t->createIndex(index, table::Expr(std::string("BERATER")));
        table::areas().close();
    } catch (const RuntimeError& e) {
        // An end that did not wait (the index run took too long) closed this thread's tables:
        // what breaks off then is of no further use, and the thread simply ends.
        if (os::isProgramEnding()) return;
        // Another workstation builds the same index at this moment and holds it past the wait (its
        // background run is put off by a busy machine): the index it builds serves here too, and
        // the program's own background work asks nobody.
        table::areas().close();
        if (e.info().genCode == gen::Lock) return;
        throw;
    }
}

void startBestIndexThread() {
    static std::once_flag endHook;
    std::call_once(endHook, [] {
        os::addExitHook("background index", waitUntilTableReleased, os::exitorder::Tables - 10);
    });
    std::lock_guard lock(threadMutex);
    if (bestIndexThread) return;  // once per run
    {
        std::lock_guard held(tableHeldMutex);
        indexStopped = false;
    }
    openTries = 0;
    bestIndexThread = std::make_unique<os::Thread>("BestIndex");
    bestIndexThread->setPriority(os::kPriorityIdle);
    bestIndexThread->setInterval(std::nullopt);
    bestIndexThread->start([] { runAtRecoveryPoint([] { BESTINDEX(); }); });
    // While it holds the case table shared, an exclusive open of the main thread waits for it
    // instead of asking the user to retry.
    setOwnBackgroundWork(tableIsHeld);
}

int bestIndexOpenTries() { return openTries; }

bool bestIndexActive() {
    std::lock_guard lock(threadMutex);
    return bestIndexThread && bestIndexThread->isActive();
}

void stopBestIndex() {
    {
        std::lock_guard lock(tableHeldMutex);
        indexStopped = true;
    }
    tableHeldChanged.notify_all();
}

void joinBestIndex() {
    // The run is over: an index run still waiting stops; one that holds its table ends its work.
    stopBestIndex();
    std::unique_ptr<os::Thread> t;
    {
        std::lock_guard lock(threadMutex);
        t = std::move(bestIndexThread);
    }
    if (t) t->join();
}

}  // namespace qvrx
