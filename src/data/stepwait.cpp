// A bounded wait inside a write step (see stepwait.h).
#include "data/stepwait.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "data/alonestep.h"
#include "data/opener_detail.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/part.h"
#include "platform/gui/textfit.h"
#include "platform/os/file.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/screen.h"

namespace qvrx::data {

namespace {

std::mutex noticeMutex;
StepWaitNotice installedNotice;

// The text screen's notice: whole on the screen's last rows (as many as it needs, each broken at
// a word, never cut at the screen's edge), put back when the wait ends.
void screenNotice(const std::string& text) {
    static thread_local std::optional<term::Region> saved;
    static thread_local int savedTop = 0;
    term::Console& con = term::console();
    const int last = con.screen().maxRow();
    const int width = con.screen().maxCol() + 1;
    if (text.empty()) {
        if (saved) con.restoreScreen(*saved);
        saved.reset();
        return;
    }
    const std::vector<std::string> rows = messageRows(text, std::size_t(width));
    const int top = std::max(0, last - int(rows.size()) + 1);
    if (saved && savedTop != top) {
        con.restoreScreen(*saved);
        saved.reset();
    }
    if (!saved) {
        saved = con.saveScreen(top, 0, last, width - 1);
        savedTop = top;
    }
    con.clearRegion(top, 0, last, width - 1);
    for (std::size_t i = 0; i < rows.size() && top + int(i) <= last; ++i) con.say(top + int(i), 0, Value(rows[i]));
}

// The window in front of the clerk (the one holding the focus), nullptr in text mode.
gui::Dialog* windowInFront() {
    gui::Part* focus = gui::focusPart();
    return dynamic_cast<gui::Dialog*>(focus ? focus->topLevel() : nullptr);
}

// A window's notice: a line of its own across the foot of the window in front of the clerk,
// wrapping its words. The window grows at its foot by the rows the notice needs (its top stays,
// its controls move up by as much), so the notice lies on none of its controls and none cuts it;
// when the wait ends the notice goes and the window stands as it stood. The window takes no key
// meanwhile, and shows why.
struct WindowNotice {
    std::shared_ptr<gui::Static> line;
    std::weak_ptr<gui::Part> window;
    gui::Point pos;
    gui::Size size;
    std::vector<std::pair<std::weak_ptr<gui::Part>, gui::Point>> moved;  // the controls and where they stood
};

void putBack(WindowNotice& n) {
    if (n.line) n.line->destroy();
    n.line.reset();
    for (auto& [part, pos] : n.moved)
        if (auto p = part.lock()) p->setPos(pos);
    n.moved.clear();
    if (auto w = n.window.lock()) w->setPosAndSize(n.pos, n.size);
    n.window.reset();
}

void windowNotice(gui::Dialog* window, const std::string& text) {
    static thread_local WindowNotice n;
    if (text.empty() || !window) {
        putBack(n);
        return;
    }
    if (n.line && n.window.lock().get() == window) {
        n.line->setCaption(text);
        return;
    }
    putBack(n);
    constexpr int kMargin = 4;
    gui::DrawingArea& area = window->drawingArea();
    const gui::Size room = area.currentSize();
    gui::PartArgs args;
    args.parent = &area;
    args.pos = {kMargin, kMargin};
    args.size = {std::max(1, room.w - 2 * kMargin), 1};
    args.visible = false;  // placed once its room is made
    auto line = gui::make<gui::Static>(args, gui::stype::Text, text, gui::opt::Left | gui::opt::VCenter | gui::opt::WordBreak);
    line->create();
    gui::ShownText shown;
    const int rows = gui::shownText(*line, shown) ? shown.area.height() : 0;
    const int grow = std::max(rows, 1) + 2 * kMargin;
    n.window = window->shared_from_this();
    n.pos = window->currentPos();
    n.size = window->currentSize();
    for (const gui::PartRef& c : area.childList()) {
        if (c == line) continue;
        n.moved.emplace_back(c, c->currentPos());
    }
    window->setPosAndSize({n.pos.x, std::max(0, n.pos.y - grow)}, {n.size.w, n.size.h + grow});
    for (auto& [part, pos] : n.moved)
        if (auto p = part.lock()) p->setPos({pos.x, pos.y + grow});
    line->setPosAndSize({kMargin, kMargin}, {std::max(1, room.w - 2 * kMargin), std::max(rows, 1)});
    line->show();
    n.line = std::move(line);
}

GaveUpTeller installedTeller;

// The default teller: a box on the window that has the focus, else the text screen's alert.
void showGaveUp(const std::string& text) {
    if (gui::Dialog* window = windowInFront()) {
        gui::MessageBoxRequest r;
        r.owner = window;
        r.text = text;
        r.icon = gui::mb::Warning;
        gui::messageBox(r);
        return;
    }
    term::console().alert(alertRows(text));
}

// Installed once for the whole program: a give-up that unwound to where its routine was called,
// outside every step, is told there and the program goes on.
[[maybe_unused]] const bool gaveUpTellerInstalled = [] {
    setOutcomeTeller([](const RuntimeError& e) {
        const auto* gaveUp = dynamic_cast<const StepGaveUp*>(&e);
        if (!gaveUp || insideStep()) return false;
        tellGaveUp(gaveUp->text());
        return true;
    });
    return true;
}();

void notice(const std::string& text) {
    StepWaitNotice n;
    {
        std::lock_guard lock(noticeMutex);
        n = installedNotice;
    }
    if (n) {
        n(text);
        return;
    }
    // Where the notice began, there it ends: the window in front of the clerk, or the text screen.
    static thread_local bool onWindow = false;
    if (!text.empty() && !onWindow) onWindow = windowInFront() != nullptr;
    if (onWindow) windowNotice(text.empty() ? nullptr : windowInFront(), text);
    else screenNotice(text);
    if (text.empty()) onWindow = false;
}

// A pause (at most half a second) that reads no key: what the clerk types meanwhile stays queued.
void pause(std::int64_t hundredths) {
    opener_detail::observePause(hundredths);
    term::input().waitFor(hundredths, [](const term::Event&) { return false; });
}

std::atomic<double> boundNow{kStepWaitSeconds};

std::string seconds(double s) { return std::to_string(int(s + 0.5)); }

}  // namespace

bool insideStep() { return currentAloneStep() != nullptr || table::WriteStep::active(); }

double stepWaitSeconds() { return boundNow.load(); }

StepWaitBound::StepWaitBound(double seconds) : previous_(boundNow.exchange(seconds)) {}

StepWaitBound::~StepWaitBound() { boundNow.store(previous_); }

std::string workstationName() {
    if (auto v = vars::find("cPCName"); v && v->isString() && !allTrim(v->str()).empty()) return allTrim(v->str());
    return os::computerName();
}

// Why the lock a holder was just asked for is refused though nobody holds it, as the engine knows it
// (table::WriteStep::whyRefused): heldText says it instead of a holder.
thread_local std::string tRefusedWhy;

std::string HeldLock::operator()() const {
    tRefusedWhy = table::WriteStep::whyRefused(file, byte);
    // Each process that holds the byte in the way of the lock, matched with the steps under way in
    // the file's data folder: a lock held outside a step has no journal to name its workstation.
    try {
        os::File f;
        std::error_code ec;
        if (!f.open(file, os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec)) return std::string();
        std::string names;
        for (const long pid : os::processesHoldingLock(f, byte, 1, alone ? os::LockKind::Exclusive : os::LockKind::Shared)) {
            std::string name = table::WriteStep::workstationOfProcess(file, pid);
            if (name.empty()) name = aloneStepOfProcess(file, pid);
            if (!name.empty() && names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
        }
        return names;
    } catch (...) {
        return std::string();
    }
}

HeldLock fileHolder(const std::filesystem::path& file, std::uint64_t byte, bool alone) { return {file, byte, alone}; }

HeldLock recordHolder(const table::Table& t, std::uint32_t rec) { return fileHolder(t.path(), os::lockmap::recordByte(rec)); }

namespace {

thread_local std::vector<std::function<void()>> tKeptTellings;

}  // namespace

void tellAfterStep(std::function<void()> tell) {
    if (!tell) return;
    if (!insideStep()) {
        tell();
        return;
    }
    tKeptTellings.push_back(std::move(tell));
}

namespace {

// The marks set for the steps of this thread now under way, oldest first, and whether a step of
// them was taken back (an inner one whose outer step goes on).
thread_local std::vector<std::function<void()>> tStepMarks;
thread_local bool tStepTakenBack = false;

}  // namespace

void clearWhenTakenBack(std::function<void()> clear) {
    if (!clear || !insideStep()) return;
    tStepMarks.push_back(std::move(clear));
}

void stepEnded(bool committed) {
    if (!committed) tStepTakenBack = true;
    if (insideStep()) return;  // an outer step still open (a write step inside an AloneStep)
    // The marks first, newest first: a telling may already read what they kept.
    std::vector<std::function<void()>> marks;
    marks.swap(tStepMarks);
    if (std::exchange(tStepTakenBack, false))
        for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
            try {
                (*it)();
            } catch (...) {
                // Clearing a note of memory does not fail; the others are cleared all the same.
            }
        }
    // Taken out first: a telling may begin a step of its own, which keeps what it tells anew.
    std::vector<std::function<void()>> kept;
    kept.swap(tKeptTellings);
    std::exception_ptr first;
    for (auto& tell : kept) {
        try {
            tell();
        } catch (...) {
            // The rest is told all the same; the first error goes on to the caller.
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

// Installed once for the whole program: the engine's own messages (a take-back that waits for a
// table held elsewhere) name a table in the clerk's words too, and the end of its outermost write
// step tells what was kept for after it.
[[maybe_unused]] const bool tableNamerInstalled = [] {
    table::WriteStep::setTableNamer([](const std::filesystem::path& file) { return tableWords(file); });
    table::WriteStep::setStepEndedHook(&stepEnded);
    return true;
}();

StepWaitFor recordOf(const table::Table& t, std::uint32_t rec) { return {recordWords(t, rec), recordHolder(t, rec)}; }

namespace {

// True when no handle holds the lock in the way of `lock` now (it was let go since it was refused).
bool heldByNobody(const HeldLock& lock) {
    try {
        return os::lockHolder(lock.file, lock.byte, 1, lock.alone ? os::LockKind::Exclusive : os::LockKind::Shared) ==
               os::LockHolder::Nobody;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string heldText(const StepWaitFor& what) {
    tRefusedWhy.clear();
    const std::string holder = what.holder ? allTrim(what.holder()) : std::string();
    const std::string why = std::exchange(tRefusedWhy, std::string());
    if (!holder.empty()) return what.what + " wird an Arbeitsplatz " + holder + " gehalten";
    // Refused though nobody holds it: what it waits for (a take-up, a step waiting longer for it).
    if (!why.empty()) return what.what + ' ' + why;
    if (what.lock)
        return what.what + (heldByNobody(*what.lock) ? " wurde eben noch an einem anderen Arbeitsplatz gehalten"
                                                     : " wird an einem anderen Arbeitsplatz gehalten");
    // A wait for saves under way, no lock: nobody holds what it waits for.
    if (what.holder) return what.what + " wird gerade gespeichert";
    return what.what + " wird an einem anderen Arbeitsplatz gehalten";
}

StepGaveUp::StepGaveUp(const std::string& text, std::string reason)
    : RuntimeError([&] {
          ErrorInfo e;
          e.description = text;
          e.subsystem = "DBFNTX";
          e.genCode = gen::Lock;
          return e;
      }()),
      reason_(std::move(reason)) {}

namespace {

// `text` as a whole sentence: the blanks around it dropped, a full stop at its end where it ends
// without one.
std::string sentence(const std::string& text) {
    std::string s = allTrim(text);
    if (!s.empty() && s.back() != '.' && s.back() != '!' && s.back() != '?') s += '.';
    return s;
}

// `text` without its last sentence where that asks the clerk to do it again ("Bitte später noch
// einmal versuchen."): a routine that says its own way on asks for nothing that would do twice
// what was done once.
std::string withoutTryAgain(const std::string& text) {
    std::string s = allTrim(text);
    const std::size_t at = s.rfind("Bitte ");
    if (at == std::string::npos || s.find("noch einmal versuchen", at) == std::string::npos) return s;
    if (at > 0 && s[at - 1] != ' ') return s;
    return allTrim(s.substr(0, at));
}

}  // namespace

std::string gaveUpText(const StepGaveUp& e, const std::string& notDone, const std::string& wayOn) {
    std::string text = sentence(notDone);
    const auto add = [&text](const std::string& part) {
        if (part.empty()) return;
        text += (text.empty() ? "" : " ") + part;
    };
    if (e.reason().empty()) {
        // The give-up's own text says why and what became of the step (a step that gave way).
        add(wayOn.empty() ? sentence(e.text()) : sentence(withoutTryAgain(e.text())));
        add(sentence(wayOn));
        return text;
    }
    add(sentence(e.reason()));
    if (wayOn.empty()) {
        add("Nach " + seconds(stepWaitSeconds()) +
            " Sekunden wurde aufgegeben und alles wieder zurückgenommen. Bitte später noch einmal versuchen.");
    } else {
        add("Nach " + seconds(stepWaitSeconds()) + " Sekunden wurde aufgegeben.");
        add(sentence(wayOn));
    }
    return text;
}

bool stepOrTell(const std::function<void()>& body, const std::string& notDone, const std::string& wayOn) {
    if (insideStep()) {
        body();
        return true;
    }
    try {
        body();
        return true;
    } catch (const StepGaveUp& e) {
        tellGaveUp(gaveUpText(e, notDone, wayOn));
        return false;
    }
}

namespace {

// The wait's note for the step of this thread: what it waits for, and, where the step holds its
// tables alone (an AloneStep around it), that step's folder, beginning and tables, all of which
// its giving back closes.
table::WriteStep::Wait publishedWait(const StepWaitFor& what, std::optional<table::WriteStep::Wait::Outer>& outer) {
    if (AloneStep* step = currentAloneStep()) {
        outer.emplace();
        outer->folder = step->folder();
        outer->what = step->routine();
        outer->began = step->began();
        for (int n = 1; n <= table::kMaxAreas; ++n)
            if (const table::Table* t = table::areas().table(n)) outer->tables.push_back(t);
    }
    const table::WriteStep::Wait::Outer* around = outer ? &*outer : nullptr;
    return what.lock ? table::WriteStep::Wait(what.lock->file, what.lock->byte, what.lock->alone, around)
                     : table::WriteStep::Wait(around);
}

}  // namespace

bool waitInStep(const StepWaitFor& what, const std::function<bool()>& attempt, std::optional<double> within) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const double bound = within ? *within : stepWaitSeconds();
    if (attempt()) return true;
    // What the step waits for is published while it waits: of steps that wait for each other,
    // those the choice names give way at once (table::WriteStep::Wait), the others wait on.
    std::optional<table::WriteStep::Wait::Outer> outer;
    table::WriteStep::Wait published = publishedWait(what, outer);
    notice("Bitte warten: " + heldText(what) + " (höchstens " + seconds(bound) + " Sekunden) ...");
    struct EndNotice {
        ~EndNotice() {
            try {
                notice("");
            } catch (...) {
            }
        }
    } end;
    const std::int64_t limit = std::llround(bound * 100);  // hundredths
    std::int64_t paused = 0;                               // what the pauses were to last
    for (;;) {
        const std::int64_t passed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() / 10;
        const std::int64_t left = limit - std::max(passed, paused);
        if (left <= 0) return false;
        const std::int64_t next = std::min<std::int64_t>(50, left);
        pause(next);
        paused += next;
        // A step waiting for the same lock since before this one has it first.
        if (!published.othersFirst() && attempt()) return true;
        if (published.givesWay()) return false;
    }
}

std::string gaveWayText(const StepWaitFor& what, const std::string& notSaved) {
    const std::string why = table::WriteStep::gaveWay();
    if (why.empty()) return {};
    return heldText(what) + why + ". Damit nicht " + (table::WriteStep::gaveWayAmong() > 2 ? "alle" : "beide") +
           " vergeblich warten, hat dieser Arbeitsschritt nachgegeben und wurde ganz "
           "zurückgenommen: " +
           notSaved + ". Bitte noch einmal versuchen.";
}

void waitInStepOrGiveUp(const StepWaitFor& what, const std::function<bool()>& attempt, std::optional<double> within) {
    const double bound = within ? *within : stepWaitSeconds();
    if (waitInStep(what, attempt, bound)) return;
    if (const std::string gaveWay = gaveWayText(what, "davon wurde nichts gespeichert"); !gaveWay.empty())
        throw StepGaveUp(gaveWay);
    throw StepGaveUp(heldText(what) + ". Nach " + seconds(bound) +
                         " Sekunden wurde aufgegeben und alles ganz zurückgenommen: davon wurde "
                         "nichts gespeichert. Bitte später noch einmal versuchen.",
                     heldText(what));
}

std::vector<std::string> messageRows(const std::string& text, std::size_t width) { return term::messageRows(text, width); }

std::string alertRows(const std::string& text, std::size_t width) {
    std::string out;
    for (const std::string& row : messageRows(text, width)) out += (out.empty() ? "" : ";") + row;
    return out;
}

void tellGaveUp(const std::string& text) {
    GaveUpTeller t;
    {
        std::lock_guard lock(noticeMutex);
        t = installedTeller;
    }
    if (t) t(text);
    else showGaveUp(text);
}

GaveUpTeller setGaveUpTeller(GaveUpTeller teller) {
    std::lock_guard lock(noticeMutex);
    GaveUpTeller prev = std::move(installedTeller);
    installedTeller = std::move(teller);
    return prev;
}

StepWaitNotice setStepWaitNotice(StepWaitNotice n) {
    std::lock_guard lock(noticeMutex);
    StepWaitNotice prev = std::move(installedNotice);
    installedNotice = std::move(n);
    return prev;
}

}  // namespace qvrx::data
