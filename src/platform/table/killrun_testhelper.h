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
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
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
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/filesteps.h"
#include "platform/table/faults.h"
#include "platform/table/workareas.h"

namespace qvrx::table::killrun {

// Which steps count.
enum class Steps { Engine = 1, File = 2, Both = 3 };

namespace detail {
inline std::atomic<long> left{0};
inline std::atomic<long> counted{0};
inline void countDown(const char*) {
    counted.fetch_add(1, std::memory_order_relaxed);
    if (left.fetch_sub(1, std::memory_order_relaxed) == 1) ::kill(::getpid(), SIGKILL);
}
inline void setHooks(Steps kinds) {
    const int k = static_cast<int>(kinds);
    table::faults::setStepHook(k & 1 ? countDown : nullptr);
    os::faults::setFileStepHook(k & 2 ? countDown : nullptr);
}
inline void clearHooks() {
    table::faults::setStepHook(nullptr);
    os::faults::setFileStepHook(nullptr);
}
// Runs `act` in a child; the child's steps of `kinds` are counted down from `killAt` (0: never
// killed). Writes the number of steps it made into `stepsOut` when it ends by itself. True when
// the child was killed.
inline bool runChild(long killAt, Steps kinds, const std::function<void()>& act, long* stepsOut) {
    // The tables this process holds open share their descriptions (and so their locks) with a
    // child: they are closed first, as another workstation would not hold them.
    table::areas().closeAll();
    int fds[2];
    if (::pipe(fds) != 0) return false;
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        left = killAt;
        counted = 0;
        setHooks(kinds);
        int code = 0;
        try {
            act();
        } catch (...) {
            code = 3;
        }
        clearHooks();
        const long n = counted.load();
        [[maybe_unused]] const auto w = ::write(fds[1], &n, sizeof n);
        ::_exit(code);
    }
    ::close(fds[1]);
    long n = -1;
    const auto r = ::read(fds[0], &n, sizeof n);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (stepsOut) *stepsOut = r == sizeof n ? n : -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
}  // namespace detail

// Runs `act` in a process of its own, killed just before its n-th step of `kinds` (the first is
// 1). True when it was killed there; false when it ended before making that many steps (the walk
// is over).
inline bool killedBefore(long n, Steps kinds, const std::function<void()>& act) {
    return detail::runChild(n, kinds, act, nullptr);
}

// How many steps of `kinds` `act` makes, run whole in a process of its own (what it writes stays:
// set the fixture up again before the walk). -1 when it could not be counted.
inline long stepsOf(Steps kinds, const std::function<void()>& act) {
    long n = -1;
    if (detail::runChild(0, kinds, act, &n)) return -1;
    return n;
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
// the names it returns true for (work files that differ by design, e.g. a log of the run).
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

}  // namespace qvrx::table::killrun
