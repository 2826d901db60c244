#include "data/opener.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/os/lockmap.h"
#include "platform/os/programend.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "data/opener_detail.h"
#include "data/stepwait.h"

namespace qvrx {

namespace {

std::mutex questionMutex;
YesNoQuestion installedQuestion;
std::function<void(std::int64_t)> pauseObserver;

bool ask(const std::string& title, const std::string& text) {
    YesNoQuestion q;
    {
        std::lock_guard lock(questionMutex);
        q = installedQuestion;
    }
    if (q) return q(title, text);
    gui::MessageBoxRequest r;
    r.owner = gui::applicationWindow();
    r.text = text;
    r.title = title;
    r.buttons = gui::mb::YesNo;
    r.icon = gui::mb::Question;
    return gui::messageBox(r) == gui::mb::ResYes;
}

// A pause that a key press ends at once; the key is consumed.
void pauseOrKey(std::int64_t hundredths) {
    std::function<void(std::int64_t)> obs;
    {
        std::lock_guard lock(questionMutex);
        obs = pauseObserver;
    }
    if (obs) obs(hundredths);
    term::input().waitFor(hundredths, [](const term::Event& e) { return e.isKey(); });
}

void setUpfehl() { vars::setPublic("upfehl", Value(0)); }


bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The data directory as the opener puts it in front of a bare name.
std::string dataDirectory() {
    if (auto v = vars::find("cDatver"); v && v->isString()) return v->str();
    return "C:\\XOTR\\";
}

bool hasDrive(std::string_view name) { return name.size() >= 2 && name[1] == ':'; }

// The retry scheme of the record lock and the append: one attempt, then one every half second
// while `wait` lasts.
template <class Attempt>
bool halfSecondRetries(double wait, Attempt attempt) {
    if (attempt()) return true;
    const bool endless = wait == 0;
    while (endless || wait > 0) {
        if (attempt()) return true;
        pauseOrKey(50);
        wait -= 0.5;
    }
    return false;
}

// "No" in a box: the program ends. The calling thread's tables are written and closed first;
// the program-end service then runs the exit procedure for everything else.
[[noreturn]] void endOnNo() {
    try {
        table::areas().closeAll();
    } catch (...) {
        // The exit procedure reports what it cannot write; ending goes on.
    }
    os::endProgram();
}

// What "No" does at the lock question, said after it: it ends the program, or it goes back.
enum class OnNo { EndsTheProgram, GoesBack };

// The lock question: what is held and where stands in front of "Weitermachen?" (`held`: what the
// series waits for, asked at each question, as the holder may have changed; the bare question
// where nothing is named), and after it what the answers do, so that nobody reads "No" as "stop
// waiting" where it ends the program.
bool askGoOn(const std::function<std::string()>& held, OnNo onNo) {
    const std::string what = held ? held() : std::string();
    const std::string answers = onNo == OnNo::EndsTheProgram
                                    ? " „Ja“ versucht es weiter, „Nein“ beendet das Programm."
                                    : " „Ja“ versucht es weiter, „Nein“ geht zurück, ohne etwas zu ändern.";
    return ask(std::string(kLockTitle),
               (what.empty() ? std::string() : what + ". ") + std::string(kLockQuestion) + answers);
}

// Asks after each failed series; "No" ends the program.
template <class Series>
void untilDoneOrEnd(Series series, const std::function<std::string()>& held = {}) {
    while (!series()) {
        if (!askGoOn(held, OnNo::EndsTheProgram)) endOnNo();
    }
}

// A new record of `t` (its append lock) as a wait or a question names it.
data::StepWaitFor newRecordOf(const table::Table& t) {
    return {data::tableWords(t.path()) + " (ein neuer Eintrag)", data::fileHolder(t.path(), os::lockmap::kAppendByte)};
}
// What a question about the selected area's current record (or, `appended`, its new record)
// names: the record in the clerk's words and where it is held (data::heldText); "" without a table.
std::function<std::string()> heldHere(bool appended) {
    return [appended] {
        const table::Table* t = table::areas().table();
        if (!t) return std::string();
        return data::heldText(appended ? newRecordOf(*t) : data::recordOf(*t, t->recNo()));
    };
}

// A record lock or an append: outside a step, the series of tries and the question after each
// ("No" ends the program); inside a step, where no question may wait for the clerk, the bounded
// wait that gives the step back whole (data/stepwait.h).
template <class Attempt>
void lockedOrEnd(const data::StepWaitFor& what, Attempt attempt) {
    if (data::insideStep()) {
        data::waitInStepOrGiveUp(what, attempt);
        return;
    }
    untilDoneOrEnd([&] { return halfSecondRetries(5, attempt); }, [&what] { return data::heldText(what); });
}

// SATZDELETE and SATZRECALL: the mark changes only under the record's lock. The first attempt is
// an added lock without pause; when another workstation holds the record, the lock is retried
// like SATZSPERREN's (keeping the area's other locks) and the user is asked after each series.
int markUnderLock(bool deleted, const char* op) {
    RoutineFrame frame(op);
    setUpfehl();
    table::Table& t = areaTable(0, op);
    const std::uint32_t rec = t.recNo();
    auto attempt = [&] { return t.addLock(rec); };
    if (!attempt()) lockedOrEnd(data::recordOf(t, rec), attempt);
    // The record may have changed while another workstation held it.
    t.goTo(rec);
    if (deleted) t.deleteRecord();
    else t.recall();
    return 0;
}

}  // namespace

table::Table& areaTable(int n, const char* op) {
    table::Table* t = table::areas().table(n);
    if (!t) {
        ErrorInfo e;
        e.description = "Kein Arbeitsbereich in Benutzung";
        e.operation = op;
        e.subsystem = "DBFNTX";
        e.genCode = gen::NoTable;
        throwError(e);
    }
    return *t;
}

namespace opener_detail {
void setPauseObserver(std::function<void(std::int64_t)> observer) {
    std::lock_guard lock(questionMutex);
    pauseObserver = std::move(observer);
}
void observePause(std::int64_t hundredths) {
    std::function<void(std::int64_t)> obs;
    {
        std::lock_guard lock(questionMutex);
        obs = pauseObserver;
    }
    if (obs) obs(hundredths);
}
}  // namespace opener_detail

YesNoQuestion setYesNoQuestion(YesNoQuestion question) {
    std::lock_guard lock(questionMutex);
    YesNoQuestion prev = std::move(installedQuestion);
    installedQuestion = std::move(question);
    return prev;
}

std::string openFailedTitle(std::string_view path) {
    return "Datei " + std::string(path) + " kann nicht geöffnet werden!";
}

std::string openerPath(std::string_view dat) {
    if (upper(dat) == "MWSTDAT") return "C:\\XOTR\\MWSTDAT";
    if (hasDrive(dat)) return std::string(dat);
    return dataDirectory() + std::string(dat);
}

std::string openerIndexPath(std::string_view ind) {
    if (hasDrive(ind)) return std::string(ind);
    return dataDirectory() + std::string(ind);
}

namespace {
bool waitForOwnBackgroundWork();

// One attempt at opening `file` into the selected area.
bool tryUse(const std::string& file, bool exclusive) {
    table::UseOptions opt;
    opt.mode = exclusive ? table::OpenMode::Exclusive : table::OpenMode::Default;
    table::areas().use(file, opt);
    return !table::netErr();
}
}  // namespace

int DBAUFMACHEN(std::string_view dat, std::optional<std::string_view> ind, std::optional<std::string_view> schalt) {
    RoutineFrame frame("DBAUFMACHEN");
    const std::string path = openerPath(dat);
    std::optional<std::string> index;
    if (ind && !ind->empty()) index = openerIndexPath(*ind);
    const bool exclusive = schalt && startsWith(*schalt, "E");
    vars::setPublic("vara", Value(exclusive));
    setUpfehl();
    if (data::insideStep()) {
        // Inside a step no question waits for the clerk: a bounded wait that gives the step back
        // whole when the table stays held (data/stepwait.h).
        bool waitedForOwnWork = false;
        // Wanted alone also where the default opens alone (a routine that holds all its tables).
        const bool alone = exclusive || table::sets::exclusiveDefault();
        data::waitInStepOrGiveUp({data::tableWords(table::resolveTableName(path, ".dbf")),
                                  data::fileHolder(table::resolveTableName(path, ".dbf"), os::lockmap::kOpenByte, alone)}, [&] {
            for (;;) {
                if (tryUse(path, exclusive)) return true;
                if (!exclusive || waitedForOwnWork || !waitForOwnBackgroundWork()) return false;
                waitedForOwnWork = true;
            }
        });
    } else {
        while (!NET_USE(path, exclusive, 5)) {
            if (!ask(openFailedTitle(path), std::string(kOpenQuestion))) endOnNo();
        }
    }
    if (index) {
        table::Table& t = areaTable(0, "DBAUFMACHEN");
        t.clearIndexes();
        t.addIndex(table::resolveTableName(*index, ".ntx"));
        t.goTop();
    }
    return 0;
}

namespace {
std::mutex ownWorkMutex;
std::function<bool()> ownWorkActive;

// Waits while the program's own background work runs; true when it was running.
bool waitForOwnBackgroundWork() {
    std::function<bool()> active;
    {
        std::lock_guard lock(ownWorkMutex);
        active = ownWorkActive;
    }
    if (!active || !active()) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOwnWorkWaitMs);
    while (active() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}
}  // namespace

void setOwnBackgroundWork(std::function<bool()> active) {
    std::lock_guard lock(ownWorkMutex);
    ownWorkActive = std::move(active);
}

bool NET_USE(std::string_view file, bool ex_use, double wait) {
    RoutineFrame frame("NET_USE");
    const bool endless = wait == 0;
    table::UseOptions opt;
    opt.mode = ex_use ? table::OpenMode::Exclusive : table::OpenMode::Default;
    bool waitedForOwnWork = false;
    while (endless || wait > 0) {
        table::areas().use(file, opt);
        if (!table::netErr()) return true;
        // Held by this program's own background work: wait for it once, then try again at once.
        if (ex_use && !waitedForOwnWork && waitForOwnBackgroundWork()) {
            waitedForOwnWork = true;
            continue;
        }
        pauseOrKey(100);
        wait -= 1;
    }
    return false;
}

bool REC_LOCK(double wait) {
    RoutineFrame frame("REC_LOCK");
    table::Table& t = areaTable(0, "REC_LOCK");
    return halfSecondRetries(wait, [&] { return t.lock(0); });
}

bool ADD_REC(double wait) {
    RoutineFrame frame("ADD_REC");
    table::Table& t = areaTable(0, "ADD_REC");
    return halfSecondRetries(wait, [&] {
        t.appendBlank();
        return !table::netErr();
    });
}

int SATZSPERREN() {
    RoutineFrame frame("SATZSPERREN");
    setUpfehl();
    if (data::insideStep()) {
        table::Table& t = areaTable(0, "SATZSPERREN");
        const std::uint32_t rec = t.recNo();
        lockedOrEnd(data::recordOf(t, rec), [&] { return t.lock(0); });
    } else {
        untilDoneOrEnd([] { return REC_LOCK(5); }, heldHere(false));
    }
    // Read the record again now that it is ours.
    table::Table& t = areaTable(0, "SATZSPERREN");
    t.goTo(t.recNo());
    setUpfehl();
    return 0;
}

int SATZAPPEND() {
    RoutineFrame frame("SATZAPPEND");
    setUpfehl();
    if (data::insideStep()) {
        table::Table& t = areaTable(0, "SATZAPPEND");
        lockedOrEnd(newRecordOf(t), [&] {
            t.appendBlank();
            return !table::netErr();
        });
    } else {
        untilDoneOrEnd([] { return ADD_REC(5); }, heldHere(true));
    }
    setUpfehl();
    return 0;
}

bool addLockOrGiveUp() { return addLockOrGiveUp(heldHere(false)); }

bool addLockOrGiveUp(const std::function<std::string()>& held) {
    RoutineFrame frame("SATZSPERREN");
    setUpfehl();
    table::Table& t = areaTable(0, "SATZSPERREN");
    const std::uint32_t rec = t.recNo();
    auto attempt = [&] { return t.isLocked(rec) || t.addLock(rec); };
    // Inside a step no question waits for the clerk: the bounded wait, false at its end.
    if (data::insideStep()) {
        if (!data::waitInStep(data::recordOf(t, rec), attempt)) return false;
    } else {
        while (!halfSecondRetries(5, attempt)) {
            if (!askGoOn(held, OnNo::GoesBack)) return false;
        }
    }
    // Read the record again now that it is ours.
    t.goTo(rec);
    return true;
}

bool appendOrGiveUp() {
    RoutineFrame frame("SATZAPPEND");
    setUpfehl();
    if (data::insideStep()) {
        table::Table& t = areaTable(0, "SATZAPPEND");
        return data::waitInStep(newRecordOf(t), [&] {
            t.appendBlank();
            return !table::netErr();
        });
    }
    const auto held = heldHere(true);
    while (!ADD_REC(5)) {
        if (!askGoOn(held, OnNo::GoesBack)) return false;
    }
    return true;
}

bool SATZENTSPERREN() {
    RoutineFrame frame("SATZENTSPERREN");
    areaTable(0, "SATZENTSPERREN").unlockAll();
    return true;
}

int SATZDELETE() { return markUnderLock(true, "SATZDELETE"); }
int SATZRECALL() { return markUnderLock(false, "SATZRECALL"); }

void HPAR() {
    vars::setPublic("upfehl", Value(0));
    vars::setPublic("vnetz", Value("N"));
    vars::setPublic("schalt", Value(" "));
    vars::setPublic("vara", Value(".F."));
}

void registerOpenerRoutines() {
    auto optText = [](const Args& a, std::size_t i) -> std::optional<std::string_view> {
        if (a.has(i) && a[i].isString()) return std::string_view(a[i].str());
        return std::nullopt;
    };
    routines::add("DBAUFMACHEN", [optText](Args& a) {
        if (!a.has(0) || !a[0].isString()) argError("DBAUFMACHEN");
        return Value(DBAUFMACHEN(a[0].str(), optText(a, 1), optText(a, 2)));
    }, {1, 3, 'N'});
    routines::add("SATZSPERREN", [](Args&) { return Value(SATZSPERREN()); }, {0, 0, 'N'});
    routines::add("SATZAPPEND", [](Args&) { return Value(SATZAPPEND()); }, {0, 0, 'N'});
    routines::add("SATZENTSPERREN", [](Args&) { return Value(SATZENTSPERREN()); }, {0, 0, 'L'});
    routines::add("SATZDELETE", [](Args&) { return Value(SATZDELETE()); }, {0, 0, 'N'});
    routines::add("SATZRECALL", [](Args&) { return Value(SATZRECALL()); }, {0, 0, 'N'});
    routines::add("HPAR", [](Args&) { HPAR(); return Value(); }, {0, 0, 0});
}

}  // namespace qvrx
