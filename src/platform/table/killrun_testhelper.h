// The one kill harness of the tests: a routine run in a process of its own and killed (SIGKILL)
// just before its n-th step — a write step of the table engine (faults.h), a file step of the os
// layer (os/filesteps.h: a file written whole, copied, renamed, erased), or either — so that a
// test can kill it between any two of its changes, then run what the office does next (the
// routine again, the next start, the check run, the next save) and compare every file with a run
// never killed.
//
// A walk over every step is long; by default a test tries a sample (stepsToTry): the first and
// the last step, every k-th, and some more at random, with the seed printed so that a failing run
// can be played again (QVRX_KILL_SEED=<seed>). QVRX_KILL_ALL=1 walks every step.
//
// Beside the kill: stepNames tells which step a kill falls before, uncounted leaves the setting
// up (or the closing) of a killed run out of the count, killedAfter kills a child when its work
// is done (nothing closed), killedWithin runs a child that a hook of the routine's own kills
// (killHere), failingAt makes a step fail in this process (an error, not a kill),
// and StepLog records the steps a change makes here (which and how many).
//
// Beside a kill, a pause: PausedRun stops a routine run in a process of its own before its n-th
// step and holds it there, alive, while the test lets another workstation try what it holds;
// then it is let go on or killed where it stands.
//
// Finer than any step the program marks: killedBeforeCall kills a child just before its n-th
// write-like system call (a write, a truncation, a rename, an erase, a file or folder made), as
// its tracer sees it, so that a kill also falls between two calls of one step and inside writes
// the program marks nowhere (a journal's own lines, a file written and renamed over another).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
// A test that paints windows links Qt: the image work of a paint hands pieces to Qt's pool of
// threads, and a forked child holds the pool's idle threads only in name (fork copies the calling
// thread alone), so its first paint would wait for them for ever. The pool lets its threads go
// before each fork and the child starts its own.
#if __has_include(<QThreadPool>)
#include <QThreadPool>
#define QVRX_KILLRUN_WITH_QT 1
#endif
#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/filesteps.h"
#include "platform/table/faults.h"
#include "platform/table/workareas.h"

namespace qvrx::table::killrun {

// Which steps count.
enum class Steps { Engine = 1, File = 2, Both = 3 };

// How long this process waits for a child of the harness (a killed run, a traced run, a
// workstation) to say a word or to end. A child runs one routine; far longer than it takes on a
// busy machine, it stands where it will never go on (a lock taken for ever in its copy of this
// process): it is killed and the run fails with what it waited for, instead of waiting until the
// test runner's own bound ends the whole suite without a word. A test that knows its child stands
// for longer sets a longer bound; the harness's own tests set a short one.
inline std::chrono::milliseconds childBound{std::chrono::minutes(5)};

namespace detail {
#ifdef QVRX_KILLRUN_WITH_QT
// A thread of Qt's pool that ran glib's event loop frees glib's memory for the thread after Qt
// already counts it as ended (waitForDone returns), under a lock of glib's. A fork in that moment
// copies the lock taken, and the child's first pool thread waits for it for ever (each of them in
// g_slice_alloc under g_main_context_new, the child's paint waiting for them, this process for the
// child). The threads of the pool run Qt's own event loop instead, which leaves no lock behind
// them; the main thread keeps glib's. Set before any thread starts.
inline const bool poolThreadsWithoutGlib = [] {
    ::setenv("QT_NO_THREADED_GLIB", "1", 0);
    return true;
}();
#endif

// What a child of the harness did not do within childBound.
struct ChildStuck : std::runtime_error {
    using std::runtime_error::runtime_error;
};
inline std::string stuckText(pid_t child, const char* what) {
    return "Kindprozess " + std::to_string(child) + " " + what + " nach " +
           std::to_string(childBound.count() / 1000) + " s nicht (killrun::childBound): getötet";
}
// Reads up to `n` bytes from `fd` once they come or the pipe ends (as ::read), waiting until
// `deadline` at most; -2 when nothing came by then.
inline ssize_t readBy(int fd, void* buf, std::size_t n, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -2;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
        if (r < 0 && errno != EINTR) return -1;
        if (r > 0) return ::read(fd, buf, n);
    }
}
// Reads exactly `n` bytes of a child's word; false when the pipe ended first. A child silent past
// `deadline` is killed and reaped, and ChildStuck says what was waited for.
inline bool readWordOf(pid_t child, int fd, void* buf, std::size_t n, std::chrono::steady_clock::time_point deadline,
                       const char* what) {
    for (std::size_t at = 0; at < n;) {
        const ssize_t got = readBy(fd, static_cast<char*>(buf) + at, n - at, deadline);
        if (got == -2) {
            ::kill(child, SIGKILL);
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            throw ChildStuck(stuckText(child, what));
        }
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += std::size_t(got);
    }
    return true;
}
// Waits for `child`'s end until `deadline`; past it the child is killed and reaped, and false
// tells that it had not ended by itself.
inline bool reapBy(pid_t child, int& status, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const pid_t w = ::waitpid(child, &status, WNOHANG);
        if (w == child) return true;
        if (w < 0 && errno != EINTR) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
inline std::chrono::steady_clock::time_point boundFromNow() { return std::chrono::steady_clock::now() + childBound; }
// Kills `child` when it has not been let go of by `deadline` (for a wait that cannot be bounded
// itself, as a tracer's wait for the next stop of any of its child's threads).
class Watch {
public:
    Watch(pid_t child, std::chrono::steady_clock::time_point deadline)
        : thread_([this, child, deadline] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_until(lock, deadline, [this] { return over_; })) {
                  fired_ = true;
                  ::kill(child, SIGKILL);
              }
          }) {}
    ~Watch() {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool over_ = false, fired_ = false;
    std::thread thread_;  // last: started once the rest is made
};
// Before a fork: the tables this process holds open share their descriptions (and so their
// locks) with a child, and are closed first, as another workstation would not hold them; what is
// buffered for the terminal is written once, not once more by the child; Qt's pool has let its
// threads go.
inline void beforeFork() {
    table::areas().closeAll();
    std::cout.flush();
    std::cerr.flush();
#ifdef QVRX_KILLRUN_WITH_QT
    // No pool once the application that made it has gone.
    if (QThreadPool* pool = QThreadPool::globalInstance()) pool->waitForDone();
#endif
}
}  // namespace detail

namespace detail {
inline std::atomic<long> left{0};
inline std::atomic<long> counted{0};
inline int activeKinds = 0;             // the kinds counted in this process (0: none)
inline bool keepNames = false;          // the names of the steps made are kept (stepNames)
inline std::vector<std::string> names;  // those names, in the child or in a StepLog
inline long failAt = 0;                 // failingAt: the step that fails (0: none)
inline bool callsCounted = false;  // this child's write-like calls are being counted
// The child tells its tracer where counting begins and ends by a call that does nothing (a seek
// on no file) with an offset nobody else uses.
constexpr long kCallMark = 0x51C0B110;
inline void markCalls(bool on) { [[maybe_unused]] auto r = ::lseek(-1, kCallMark + (on ? 1 : 0), SEEK_SET); }
inline void countDown(const char* what) {
    counted.fetch_add(1, std::memory_order_relaxed);
    if (keepNames) names.emplace_back(what);
    if (left.fetch_sub(1, std::memory_order_relaxed) == 1) ::kill(::getpid(), SIGKILL);
}
inline std::string failNamed;           // failingAt: only steps of this name count (empty: all)
inline void failDown(const char* what) {
    if (!failNamed.empty() && failNamed != what) return;
    if (--failAt == 0) throw std::runtime_error("Schreibfehler");
}
inline void (*activeHook)(const char*) = nullptr;  // what a counted step calls (kill or fail)
inline void setHooks(Steps kinds, void (*hook)(const char*) = countDown) {
    const int k = static_cast<int>(kinds);
    activeKinds = k;
    activeHook = hook;
    table::faults::setStepHook(k & 1 ? hook : nullptr);
    os::faults::setFileStepHook(k & 2 ? hook : nullptr);
}
inline void clearHooks() {
    activeKinds = 0;
    table::faults::setStepHook(nullptr);
    os::faults::setFileStepHook(nullptr);
}
// What a child reports when it ends by itself: how many steps it made and, when asked, their names.
struct Outcome {
    bool killed = false;
    long steps = -1;
    std::vector<std::string> names;
};
// Runs `act` in a child; the child's steps of `kinds` are counted down from `killAt` (0: never
// killed by a step). `killAtEnd`: the child is killed right after `act` returns, nothing closed.
inline Outcome runChild(long killAt, Steps kinds, const std::function<void()>& act, bool withNames = false,
                        bool killAtEnd = false) {
    Outcome out;
    beforeFork();
    int fds[2];
    if (::pipe(fds) != 0) return out;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        left = killAt;
        counted = 0;
        keepNames = withNames;
        names.clear();
        setHooks(kinds);
        int code = 0;
        try {
            act();
        } catch (...) {
            code = 3;
        }
        clearHooks();
        if (killAtEnd && code == 0) ::kill(::getpid(), SIGKILL);
        std::string report;
        for (const auto& n : names) report += n + '\n';
        const long n = counted.load();
        const long len = long(report.size());
        [[maybe_unused]] auto w = ::write(fds[1], &n, sizeof n);
        w = ::write(fds[1], &len, sizeof len);
        for (std::size_t at = 0; at < report.size();) {
            const auto put = ::write(fds[1], report.data() + at, report.size() - at);
            if (put <= 0) break;
            at += std::size_t(put);
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    // A killed child says nothing: its pipe ends. One that never ends is killed at the bound.
    struct CloseRead {
        int fd;
        ~CloseRead() { ::close(fd); }
    } closeRead{fds[0]};
    const auto deadline = boundFromNow();
    long n = -1, len = 0;
    const bool told = readWordOf(child, fds[0], &n, sizeof n, deadline, "sagte seine Schritte");
    if (told && readWordOf(child, fds[0], &len, sizeof len, deadline, "sagte seine Schritte")) {
        std::string report(std::size_t(std::max(0L, len)), '\0');
        report.resize(readWordOf(child, fds[0], report.data(), report.size(), deadline, "sagte seine Schritte")
                          ? report.size() : 0);
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);) out.names.push_back(line);
    }
    int status = 0;
    if (!reapBy(child, status, deadline)) throw ChildStuck(stuckText(child, "endete"));
    out.steps = told ? n : -1;
    out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return out;
}
}  // namespace detail

// Runs `act` in a process of its own, killed just before its n-th step of `kinds` (the first is
// 1). True when it was killed there; false when it ended before making that many steps (the walk
// is over).
inline bool killedBefore(long n, Steps kinds, const std::function<void()>& act) {
    return detail::runChild(n, kinds, act).killed;
}

// Runs `act` in a process of its own, killed right after `act` returns: nothing it holds is
// written out or closed, as a workstation switched off there leaves it. True when it was killed
// so (false: `act` threw).
inline bool killedAfter(const std::function<void()>& act) {
    return detail::runChild(0, Steps::Both, act, false, true).killed;
}

// Kills this process at once: for a hook of the routine's own (a point between two of its files,
// say) that a test sets inside a child run by killedWithin.
inline void killHere() { ::kill(::getpid(), SIGKILL); }

// Runs `act` in a process of its own that `act` itself may end with killHere. True when it was
// killed so; false when it ended by itself.
inline bool killedWithin(const std::function<void()>& act) { return detail::runChild(0, Steps::Both, act).killed; }

namespace detail {
// A paused run's child: the steps left before its pause and the pipe ends it tells and hears by.
inline long pauseLeft = 0;
inline int pauseTell = -1, pauseHear = -1;
// Before each counted step: at the chosen one the child says so and waits for the test's word
// ('k': killed where it stands; anything else: it goes on).
inline void pauseDown(const char*) {
    counted.fetch_add(1, std::memory_order_relaxed);
    if (--pauseLeft != 0) return;
    const char stopped = 'p';
    [[maybe_unused]] auto w = ::write(pauseTell, &stopped, 1);
    char word = 0;
    [[maybe_unused]] auto r = ::read(pauseHear, &word, 1);
    if (word == 'k') ::kill(::getpid(), SIGKILL);
}
}  // namespace detail

// A routine run in a process of its own, as killedBefore runs it, that stops before its n-th step
// of `kinds` instead of being killed there and stands there alive, holding what it holds (its
// record locks, its files held alone, its step open), until the test lets it go on or kills it.
// The run is watched from a thread of this process: made while this thread holds no table open
// (their descriptions, and so their locks, would be shared with it).
class PausedRun {
public:
    PausedRun(long n, Steps kinds, std::function<void()> act) {
        table::areas().closeAll();
        if (::pipe(stop_) != 0 || ::pipe(go_) != 0) throw std::runtime_error("pipe");
        runner_ = std::thread([this, n, kinds, act = std::move(act)] {
            detail::Outcome o;
            try {
                o = detail::runChild(0, kinds, [&] {
                ::close(stop_[0]);
                ::close(go_[1]);
                detail::pauseTell = stop_[1];
                detail::pauseHear = go_[0];
                detail::pauseLeft = n;
                detail::setHooks(kinds, detail::pauseDown);
                act();
                });
            } catch (const detail::ChildStuck& e) {
                stuck_ = e.what();  // told by killed()
            }
            killed_ = o.killed;
            // Heard by paused() when the run ended without getting to its pause.
            const char ended = 'e';
            [[maybe_unused]] auto w = ::write(stop_[1], &ended, 1);
        });
    }
    PausedRun(const PausedRun&) = delete;
    PausedRun& operator=(const PausedRun&) = delete;
    ~PausedRun() {
        if (paused_) goOn();
        if (runner_.joinable()) runner_.join();
        for (int fd : {stop_[0], stop_[1], go_[0], go_[1]}) ::close(fd);
    }
    // Waits until the run stands before its n-th step (true) or ended before getting there (false).
    bool paused() {
        char c = 0;
        const ssize_t r = detail::readBy(stop_[0], &c, 1, detail::boundFromNow());
        if (r == -2) throw detail::ChildStuck("Der angehaltene Lauf kam nicht bis zu seinem Halt (killrun::childBound)");
        paused_ = r == 1 && c == 'p';
        return paused_;
    }
    // Lets the paused run go on.
    void goOn() { tell('g'); }
    // Kills the paused run where it stands.
    void kill() { tell('k'); }
    // Waits for the run's end: true when it was killed.
    bool killed() {
        if (runner_.joinable()) runner_.join();
        if (!stuck_.empty()) throw detail::ChildStuck(stuck_);
        return killed_;
    }

private:
    void tell(char word) {
        if (!paused_) return;
        paused_ = false;
        [[maybe_unused]] auto w = ::write(go_[1], &word, 1);
    }
    int stop_[2] = {-1, -1}, go_[2] = {-1, -1};
    bool paused_ = false;
    bool killed_ = false;
    std::string stuck_;  // what the run did not do within the bound
    std::thread runner_;
};

// How many steps of `kinds` `act` makes, run whole in a process of its own (what it writes stays:
// set the fixture up again before the walk). -1 when it could not be counted.
inline long stepsOf(Steps kinds, const std::function<void()>& act) {
    const auto o = detail::runChild(0, kinds, act);
    return o.killed ? -1 : o.steps;
}

// The names of the steps of `kinds` `act` makes, in order, run whole in a process of its own as
// stepsOf: a kill before step n falls before names[n-1] (for a routine that makes the same steps
// each time it runs from the same files). Empty when it could not be told.
inline std::vector<std::string> stepNames(Steps kinds, const std::function<void()>& act) {
    auto o = detail::runChild(0, kinds, act, true);
    if (o.killed || o.steps != long(o.names.size())) return {};
    return o.names;
}

// Runs `part` of a counted `act` without counting its steps (nor killing there): the setting up
// before the change a test kills, or the closing after it. Outside a counted run it just runs.
inline void uncounted(const std::function<void()>& part) {
    const int kinds = detail::activeKinds;
    void (*const hook)(const char*) = detail::activeHook;
    const bool calls = detail::callsCounted;
    // The hook in force is put back as it was: a failing run goes on failing, a killed one counting.
    struct Again {
        int kinds;
        void (*hook)(const char*);
        bool calls;
        ~Again() {
            if (kinds) detail::setHooks(static_cast<Steps>(kinds), hook);
            if (calls) {
                detail::callsCounted = true;
                detail::markCalls(true);
            }
        }
    } again{kinds, hook, calls};
    if (kinds) detail::clearHooks();
    if (calls) {
        detail::markCalls(false);
        detail::callsCounted = false;
    }
    part();
}

// Runs `act` in this process with its n-th step of `kinds` failing (a std::runtime_error
// "Schreibfehler" thrown before the step changes anything: a full disk, a lost share), as the
// routine's own error handling sees it; with `named`, its n-th step of that name (e.g. "table
// write"). Only that one step fails. The exception goes on to the caller.
inline void failingAt(long n, Steps kinds, const std::function<void()>& act, const std::string& named = "") {
    struct Off {
        ~Off() {
            detail::failAt = 0;
            detail::failNamed.clear();
            detail::clearHooks();
        }
    } off;
    detail::failAt = n;
    detail::failNamed = named;
    detail::setHooks(kinds, detail::failDown);
    act();
}

// The names of the steps of `kinds` made in this process while it lives (nothing killed): for a
// test that looks at which steps, or how many, a change makes. One at a time.
class StepLog {
public:
    explicit StepLog(Steps kinds) {
        detail::names.clear();
        detail::keepNames = true;
        detail::left = 0;
        detail::setHooks(kinds);
    }
    ~StepLog() { stop(); }
    StepLog(const StepLog&) = delete;
    StepLog& operator=(const StepLog&) = delete;
    // How many steps were made so far (the log goes on).
    long made() const { return stopped_ ? long(kept_.size()) : long(detail::names.size()); }
    // Ends the log; the names stay readable.
    void stop() {
        if (!stopped_) {
            detail::clearHooks();
            detail::keepNames = false;
            kept_ = std::move(detail::names);
            detail::names.clear();
            stopped_ = true;
        }
    }
    const std::vector<std::string>& names() {
        stop();
        return kept_;
    }
    // How many of the steps were named `what` (every step when empty).
    long count(const std::string& what = "") {
        const auto& n = names();
        return what.empty() ? long(n.size()) : long(std::count(n.begin(), n.end(), what));
    }

private:
    bool stopped_ = false;
    std::vector<std::string> kept_;
};

// ---- write-like system calls, counted by a tracer ---------------------------------------------

namespace detail {

// A write-like call by its number and arguments: its name, or nullptr. Writes to the standard
// streams are no file change.
inline const char* writeLikeCall(std::uint64_t nr, const std::uint64_t* a) {
    switch (nr) {
        case SYS_write: return int(a[0]) > 2 ? "write" : nullptr;
        case SYS_pwrite64: return "pwrite";
        case SYS_writev: return int(a[0]) > 2 ? "writev" : nullptr;
        case SYS_pwritev: return "pwritev";
        case SYS_pwritev2: return "pwritev2";
        case SYS_ftruncate: return "ftruncate";
        case SYS_truncate: return "truncate";
        case SYS_fallocate: return "fallocate";
        case SYS_rename: return "rename";
        case SYS_renameat: return "renameat";
        case SYS_renameat2: return "renameat2";
        case SYS_unlink: return "unlink";
        case SYS_unlinkat: return "unlinkat";
        case SYS_mkdir: return "mkdir";
        case SYS_mkdirat: return "mkdirat";
        case SYS_rmdir: return "rmdir";
        case SYS_link: return "link";
        case SYS_linkat: return "linkat";
        case SYS_symlink: return "symlink";
        case SYS_symlinkat: return "symlinkat";
        case SYS_copy_file_range: return "copy_file_range";
        case SYS_sendfile: return "sendfile";
        case SYS_open: return (a[1] & (O_CREAT | O_TRUNC)) ? "open" : nullptr;
        case SYS_openat: return (a[2] & (O_CREAT | O_TRUNC)) ? "openat" : nullptr;
        case SYS_creat: return "creat";
        default: return nullptr;
    }
}

// What a call names, for a reader of the names: the file behind its descriptor, or its path.
inline std::string callTarget(pid_t tid, std::uint64_t nr, const std::uint64_t* a) {
    auto fdPath = [&](int fd) {
        char buf[4096];
        const std::string link = "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd);
        const auto n = ::readlink(link.c_str(), buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, std::size_t(n)) : std::string("?");
    };
    auto text = [&](std::uint64_t at) {
        std::string out;
        const std::string mem = "/proc/" + std::to_string(tid) + "/mem";
        const int fd = ::open(mem.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return out;
        char buf[512];
        const auto n = ::pread(fd, buf, sizeof buf, off_t(at));
        ::close(fd);
        for (ssize_t i = 0; i < n && buf[i]; ++i) out += buf[i];
        return out;
    };
    switch (nr) {
        case SYS_rename: case SYS_link: case SYS_symlink: return text(a[0]) + " -> " + text(a[1]);
        case SYS_renameat: case SYS_renameat2: case SYS_linkat:
            return text(a[1]) + " -> " + text(a[3]) + " in " + fdPath(int(a[0]));
        case SYS_unlink: case SYS_mkdir: case SYS_rmdir: case SYS_truncate: case SYS_open: case SYS_creat: return text(a[0]);
        case SYS_unlinkat: case SYS_mkdirat: case SYS_openat: return text(a[1]) + " in " + fdPath(int(a[0]));
        case SYS_symlinkat: return text(a[0]) + " -> " + text(a[2]);
        case SYS_sendfile: case SYS_copy_file_range: return fdPath(int(nr == SYS_sendfile ? a[0] : a[2]));
        default: return fdPath(int(a[0]));
    }
}

// Runs `act` in a traced child; its write-like calls made between the marks are counted, and it
// is killed on entering the `killAt`-th (0: never), before the call changes anything.
inline Outcome runTraced(long killAt, const std::function<void()>& act, bool withNames) {
    Outcome out;
    beforeFork();
    const pid_t child = ::fork();
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        int code = 0;
        callsCounted = true;
        markCalls(true);
        try {
            act();
        } catch (...) {
            code = 3;
        }
        markCalls(false);
        callsCounted = false;
        ::_exit(code);
    }
    // The traced child's stops are waited for as they come; a child not ended by the bound is
    // killed (its threads with it) by the watch, and the run fails.
    Watch watch(child, boundFromNow());
    const auto nextStop = [](pid_t who, int& status) {
        pid_t t;
        while ((t = ::waitpid(who, &status, __WALL)) < 0 && errno == EINTR) {
        }
        return t;
    };
    int status = 0;
    nextStop(child, status);
    if (!WIFSTOPPED(status)) return out;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    bool counting = false;
    long count = 0;
    for (;;) {
        const pid_t t = nextStop(-1, status);
        if (t < 0) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (t == child) out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            continue;
        }
        if (!WIFSTOPPED(status)) continue;
        const int sig = WSTOPSIG(status);
        int pass = 0;
        if (sig == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, t, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                const std::uint64_t nr = info.entry.nr;
                const std::uint64_t* a = info.entry.args;
                if (nr == SYS_lseek && int(a[0]) == -1 && (long(a[1]) == kCallMark || long(a[1]) == kCallMark + 1)) {
                    counting = long(a[1]) == kCallMark + 1;
                } else if (counting) {
                    const char* name = writeLikeCall(nr, a);
                    // A write to a descriptor that is no file (the event loop's wake-ups, a pipe)
                    // changes nothing on the disk.
                    if (name && (nr == SYS_write || nr == SYS_writev) && !callTarget(t, nr, a).starts_with("/"))
                        name = nullptr;
                    if (name) {
                        ++count;
                        if (withNames) out.names.push_back(std::string(name) + " " + callTarget(t, nr, a));
                        if (count == killAt) {
                            ::kill(child, SIGKILL);
                            continue;  // the call is never made
                        }
                    }
                }
            }
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_CLONE << 8)) || sig == SIGSTOP || sig == SIGTRAP) {
            pass = 0;  // a thread made, or a thread's first stop
        } else {
            pass = sig;
        }
        ::ptrace(PTRACE_SYSCALL, t, nullptr, reinterpret_cast<void*>(long(pass)));
    }
    if (watch.fired()) throw ChildStuck(stuckText(child, "endete unter seinem Verfolger"));
    out.steps = out.killed ? -1 : count;
    return out;
}
}  // namespace detail

// Runs `act` in a process of its own, killed just before its n-th write-like system call (the
// first is 1). True when it was killed there; false when it ended before making that many.
inline bool killedBeforeCall(long n, const std::function<void()>& act) { return detail::runTraced(n, act, false).killed; }

// How many write-like system calls `act` makes, run whole in a process of its own; -1 when it
// could not be counted.
inline long callsOf(const std::function<void()>& act) { return detail::runTraced(0, act, false).steps; }

// The write-like calls `act` makes, in order, each with the file it changes ("pwrite /…/auftr.dbf"):
// a kill before call n falls before names[n-1]. Empty when they could not be told.
inline std::vector<std::string> callNames(const std::function<void()>& act) {
    auto o = detail::runTraced(0, act, true);
    if (o.killed || o.steps != long(o.names.size())) return {};
    return o.names;
}

// The seed of this process's samples: QVRX_KILL_SEED when set, else taken from the clock once.
inline std::uint64_t seed() {
    static const std::uint64_t s = [] {
        if (const char* e = std::getenv("QVRX_KILL_SEED"); e && *e) return std::uint64_t(std::strtoull(e, nullptr, 10));
        return std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    return s;
}

inline bool walkAll() {
    const char* e = std::getenv("QVRX_KILL_ALL");
    return e && std::string(e) == "1";
}

// The steps to try out of 1..total: every step with QVRX_KILL_ALL=1; otherwise the first, the last,
// every `every`-th and `randomCount` more at random (the seed is printed with how to replay it).
inline std::vector<int> stepsToTry(int total, int every, int randomCount, const std::string& what = "") {
    std::set<int> picked;
    if (total <= 0) return {};
    if (walkAll() || every <= 1) {
        for (int i = 1; i <= total; ++i) picked.insert(i);
    } else {
        picked.insert(1);
        picked.insert(total);
        for (int i = every; i <= total; i += every) picked.insert(i);
        std::mt19937_64 rng(seed() ^ std::hash<std::string>{}(what));
        std::uniform_int_distribution<int> d(1, total);
        for (int i = 0; i < randomCount; ++i) picked.insert(d(rng));
        std::cerr << "Abbruchschritte" << (what.empty() ? "" : " (" + what + ")") << ": " << picked.size() << " von "
                  << total << ", QVRX_KILL_SEED=" << seed() << " spielt sie wieder, QVRX_KILL_ALL=1 geht alle durch\n";
    }
    return {picked.begin(), picked.end()};
}

// Every regular file below `folder` by its name relative to it, with its bytes. `skip` leaves out
// the names it returns true for (work files that differ by design, e.g. a log of the run). The look
// at the steps under way (SCHRITTE/TABELLEN.STD, whose generations count every step) is left out.
using Snapshot = std::map<std::string, std::string>;
inline Snapshot snapshot(const std::filesystem::path& folder,
                         const std::function<bool(const std::string&)>& skip = {}) {
    Snapshot out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = std::filesystem::relative(it->path(), folder, ec).generic_string();
        if (skip && skip(name)) continue;
        if (it->path().filename() == "TABELLEN.STD" && it->path().parent_path().filename() == "SCHRITTE") continue;
        std::ifstream in(it->path(), std::ios::binary);
        out[name].assign(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

// The names whose bytes differ between the two, one a line ("fehlt", "zu viel", "anders"); empty
// when they hold the same files with the same bytes.
inline std::string differences(const Snapshot& want, const Snapshot& got) {
    std::ostringstream out;
    for (const auto& [name, bytes] : want) {
        auto it = got.find(name);
        if (it == got.end()) out << name << ": fehlt\n";
        else if (it->second != bytes) out << name << ": anders (" << bytes.size() << " / " << it->second.size() << " Bytes)\n";
    }
    for (const auto& [name, bytes] : got)
        if (!want.count(name)) out << name << ": zu viel\n";
    return out.str();
}

// A second workstation beside the one a test kills or breaks off: a process of its own, alive,
// that opens its tables when it is made (`open`, before the other's step begins) and then runs,
// each time the test asks, one of its actions (saves of the same records, of other records,
// appends), waiting for each to end. A third one is made the same way. Made while this process
// holds no table open (their descriptions, and so their locks, would be shared with it).
// An action may also be started without waiting (start): it then gives the test a sign where it
// stands at a point the test waits for (sign, called inside the action: in the middle of its
// save, at each round of a wait) and waits there until the test lets it go on (reached, goOn);
// finish waits for its end.
namespace detail {
// In a workstation's own process: the pipe ends its signs go out by and the test's word comes in.
inline int wsSign = -1, wsGo = -1;
}  // namespace detail

class Workstation {
public:
    Workstation(const std::function<void()>& open, std::vector<std::function<void()>> actions) {
        detail::beforeFork();
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            detail::wsSign = fromChild[1];
            detail::wsGo = toChild[0];
            char ok = 1;
            try {
                open();
            } catch (...) {
                ok = 0;
            }
            [[maybe_unused]] auto w = ::write(fromChild[1], &ok, 1);
            for (unsigned char c = 0; ::read(toChild[0], &c, 1) == 1 && c != 0xFF;) {
                char done = 1;
                try {
                    if (c < actions.size()) actions[c]();
                } catch (const std::exception& e) {
                    std::cerr << "Arbeitsplatz: " << e.what() << '\n';
                    done = 0;
                }
                w = ::write(fromChild[1], &done, 1);
            }
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        to_ = toChild[1];
        from_ = fromChild[0];
        char ok = 0;
        opened_ = word(ok, "öffnete") && ok == 1;
    }
    Workstation(const Workstation&) = delete;
    Workstation& operator=(const Workstation&) = delete;
    ~Workstation() {
        if (pid_ < 0) return;  // killed at the bound, reaped, its pipes closed
        const unsigned char end = 0xFF;
        [[maybe_unused]] auto w = ::write(to_, &end, 1);
        ::close(to_);
        ::close(from_);
        int status = 0;
        if (!detail::reapBy(pid_, status, detail::boundFromNow()))
            std::cerr << detail::stuckText(pid_, "endete") << '\n';
    }
    bool opened() const { return opened_; }
    // Runs action `i` there and waits for it; false when it threw (its message on stderr). For an
    // action that gives no sign.
    bool run(std::size_t i) {
        const unsigned char c = static_cast<unsigned char>(i);
        if (::write(to_, &c, 1) != 1) return false;
        char done = 0;
        return word(done, "beendete seine Aktion") && done == 1;
    }
    // Starts action `i` there and returns at once; false when it could not be asked for.
    bool start(std::size_t i) {
        ended_ = -1;
        const unsigned char c = static_cast<unsigned char>(i);
        return ::write(to_, &c, 1) == 1;
    }
    // Waits until the action started gives a sign and stands there (true), or ends first (false:
    // finish tells how).
    bool reached() {
        if (ended_ >= 0) return false;
        char b = 0;
        if (!word(b, "gab sein Zeichen")) b = 0;
        if (b == kSign) return true;
        ended_ = b == 1 ? 1 : 0;
        return false;
    }
    // Lets the action that stands at its sign go on.
    void goOn() {
        const unsigned char go = 1;
        [[maybe_unused]] auto w = ::write(to_, &go, 1);
    }
    // Waits for the action started to end (a sign nobody waits for is let go on); false when it
    // threw.
    bool finish() {
        while (ended_ < 0)
            if (reached()) goOn();
        const bool ok = ended_ == 1;
        ended_ = -1;
        return ok;
    }
    // Inside an action, in the workstation's own process: tells the test that the action stands at
    // a point it waits for and waits there until the test lets it go on. Nothing outside one.
    static void sign() {
        if (detail::wsSign < 0) return;
        const char s = kSign;
        if (::write(detail::wsSign, &s, 1) != 1) return;
        unsigned char go = 0;
        [[maybe_unused]] auto r = ::read(detail::wsGo, &go, 1);
    }

private:
    // The workstation's next word; false when its pipe ended. Silent past the bound, it is killed
    // and the test fails with what it waited for.
    bool word(char& b, const char* what) {
        try {
            return detail::readWordOf(pid_, from_, &b, 1, detail::boundFromNow(), what);
        } catch (const detail::ChildStuck&) {
            pid_ = -1;
            ::close(to_);
            ::close(from_);
            throw;
        }
    }
    static constexpr char kSign = 2;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool opened_ = false;
    int ended_ = -1;  // how the started action ended (1: whole, 0: it threw), -1 while it runs
};

}  // namespace qvrx::table::killrun
