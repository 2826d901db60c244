// A wait of a step for a lock another workstation holds (writestep.h, WriteStep::Wait): the note
// that says what the step waits for and what its process holds, and the choice of the steps that
// give way where steps wait for each other.
//
// What is the step's: what it gives back at its end. The engine tells this file of every table
// opened and every record lock taken inside a write step (tableOpened, recordLocked), and of a
// table whose close inside the step parks its file with the step (tableClosing); a lock the step
// keeps after an unlock is in its table's kept records; a routine names what it took for the step
// outside the engine's view (owns); a step that holds its tables alone names its tables (Outer).
// Every other lock of the process is its workstation's, not the step's: giving the step way would
// not give it back.
//
// Note file ("<journal stem>.wait", or "<process>-<thread>-<time>-allein.wait" for a step that
// holds its tables alone and keeps no journal, in the journals' folder): made under a name of its
// own ("….neu"), locked on its first byte, written whole and only then given its name, so that a
// note is whole and locked from the moment it can be read, and counts while its lock is held (a
// killed waiter's lock goes with its process). Lines:
//   Q <pid> <age> <V|S> <dev> <ino> <byte> <began> <place>
//                                                     the waiter and what it waits for (V: wanted
//                                                     alone, every holder hinders; S: wanted shared,
//                                                     only a holder of it alone hinders); the step's
//                                                     age (its save's first start, carried over a
//                                                     try again after giving way) and its own start;
//                                                     its place in the line of the byte's waiters
//                                                     (a note of before without the last two: its
//                                                     age is its start, and it has no place)
//   H <S|O> <X|R> <dev> <ino> <first> <last>         a run of lock bytes its process holds: the
//                                                     step's (S) or not (O), exclusive (X) or shared
//   E <sum>                                          FNV-1a 32 of the lines before it
// Files are named by device and inode, the same for every process of the machine.
//
// The choice: every waiter reads the notes of the folder, draws the same graph (an edge from a
// waiter to each waiter whose process holds what it waits for: "frees" where only that one's step
// holds it, "stays" where its workstation holds it outside the step), takes the circles through
// itself (its strongly connected part) and computes the same set of steps to give way: the
// smallest set whose leaving breaks every circle and into whose members no remaining step has a
// "stays" edge, of equal sets the one of the youngest steps (by age). Small parts are tried set by
// set; a very large one is broken step by step, each time at the step on the most paths of its
// part.
//
// The line: a waiter for a byte wanted alone takes the place after the last one the notes of that
// byte hold (the first place where none waits), so that the waiters of one lock come in the order
// they began to wait at every workstation, without a clock. While it waits it holds the wait byte
// of the file (lockmap.h) shared: a record lock taken looks at the notes only while that byte is
// held, and gives the record to the first waiter in the line.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/os/file.h"
#include "platform/os/holdermark.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"
#include "platform/table/writestep_internal.h"

namespace qvrx::table {

namespace fs = std::filesystem;

namespace {

using stepjournal::fnv;
using stepjournal::tJournal;

constexpr const char* kNoteEnding = ".wait";
constexpr const char* kMakingEnding = ".neu";
constexpr const char* kAloneMark = "-allein";
// The longest note read (a step holding some ten thousand separate locks).
constexpr std::size_t kLongestNote = 4u << 20;
// The largest part of waiting steps whose choice is tried set by set.
constexpr std::size_t kTriedWhole = 12;

using FileId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

FileId idOf(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return {0, 0};
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// ---- what the step of this thread holds -----------------------------------------------------------

// What the engine told of the write step under way on this thread (its stamp: when it began).
struct InStep {
    std::int64_t stamp = 0;
    std::set<const Table*> opened;                               // open now, opened inside it
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> locked;  // file, record
    std::set<std::pair<int, FileId>> parked;                     // handles a close parked
};
thread_local InStep tInStep;
// What routines of this thread own for their step (owns): file and byte, counted.
thread_local std::multiset<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> tOwned;
// How many steps waited in the circles of the last wait that gave way.
thread_local int tGaveWayAmong = 0;
// The ages carried by routines of this thread whose step gave way (routine -> the first start of
// its save), until a step of that routine commits.
thread_local std::map<std::string, std::int64_t> tCarried;
// The most routines whose ages are kept (a clerk leaves a save given way for another one now and
// then; the oldest of them is let go first).
constexpr std::size_t kMostCarried = 64;
// The wait of this thread now, where it has a note: the lock's file and byte, whether wanted alone,
// its place in the line and its note's stem.
struct Waiting {
    std::uint64_t dev = 0, ino = 0, byte = 0;
    bool alone = true;
    std::uint64_t place = 0;
    std::string stem;
};
thread_local std::optional<Waiting> tWaiting;

// The age of a step of routine `what` begun at `began`: the start its routine carries when that is
// earlier.
std::int64_t ageOf(const std::string& what, std::int64_t began) {
    if (what.empty()) return began;
    const auto it = tCarried.find(what);
    return it != tCarried.end() && it->second < began ? it->second : began;
}

// The record of the write step under way on this thread, begun anew for each step; nullptr
// outside one.
InStep* stepNow() {
    if (!WriteStep::active()) return nullptr;
    if (tInStep.stamp != stepjournal::tStepBegan) {
        tInStep.locked.clear();
        tInStep.parked.clear();
        // A table of the last step still open was opened before this one.
        tInStep.opened.clear();
        tInStep.stamp = stepjournal::tStepBegan;
    }
    return &tInStep;
}

// A run of lock bytes a process holds.
struct Held {
    std::uint64_t dev = 0, ino = 0, first = 0, last = 0;
    bool exclusive = false;
    bool step = false;  // the waiting step's (given back when it gives way)
};

}  // namespace

void WriteStep::Wait::owns(const fs::path& file, std::uint64_t byte) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;
    tOwned.insert({std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), byte});
}

void WriteStep::Wait::disowns(const fs::path& file, std::uint64_t byte) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;
    const auto it = tOwned.find({std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), byte});
    if (it != tOwned.end()) tOwned.erase(it);
}

void WriteStep::Wait::tableOpened(const Table& t) {
    if (InStep* s = stepNow()) s->opened.insert(&t);
}

void WriteStep::Wait::tableClosing(const Table& t) {
    tInStep.opened.erase(&t);
    InStep* s = stepNow();
    if (!s || !t.dbf_.isOpen()) return;
    // As WriteStep::park decides: a file with locks the step keeps stays open with the step.
    if (t.stepHeld_.empty() && (t.exclusive_ || t.locks_.empty())) return;
    s->parked.insert({t.dbf_.nativeHandle(), idOf(t.dbf_.nativeHandle())});
}

void WriteStep::Wait::recordLocked(const Table& t, std::uint32_t recno) {
    if (InStep* s = stepNow()) {
        const FileId id = idOf(t.dbf_.nativeHandle());
        s->locked.insert({id.first, id.second, recno});
    }
}

namespace {

// Every lock of this process in the tables' lock region, each run marked as the step's or not.
// `stepHandles`: handles whose every lock is the step's; `parkedHandles`: files a close inside the
// step parked, whose locks go at the step's end but for a record another handle of this thread
// claims through them from before the step (the take-back hands it over): their record locks are
// the step's only among `stepBytes`; `stepBytes`: single bytes of a file that are the step's
// whichever handle holds them. A wait byte (a waiter's own mark) is no lock anybody waits for.
std::vector<Held> heldNow(const std::set<int>& stepHandles, const std::set<int>& parkedHandles,
                          const std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>& stepBytes) {
    std::vector<Held> out;
    const auto add = [&out](const os::HeldRange& l, std::uint64_t first, std::uint64_t last, bool step) {
        if (!out.empty()) {
            Held& b = out.back();
            if (b.dev == l.dev && b.ino == l.ino && b.exclusive == l.exclusive && b.step == step && b.last + 1 == first) {
                b.last = last;
                return;
            }
        }
        out.push_back({l.dev, l.ino, first, last, l.exclusive, step});
    };
    // The bytes first..last of `l`: the step's single bytes among them, the rest its workstation's.
    const auto byBytes = [&](const os::HeldRange& l, std::uint64_t first, std::uint64_t last) {
        std::uint64_t at = first;
        for (auto it = stepBytes.lower_bound({l.dev, l.ino, first});
             it != stepBytes.end() && std::get<0>(*it) == l.dev && std::get<1>(*it) == l.ino && std::get<2>(*it) <= last;
             ++it) {
            const std::uint64_t b = std::get<2>(*it);
            if (b > at) add(l, at, b - 1, false);
            add(l, b, b, true);
            if (b == last) return;
            at = b + 1;
        }
        add(l, at, last, false);
    };
    const auto part = [&](const os::HeldRange& l, std::uint64_t first, std::uint64_t last) {
        if (first > last) return;
        if (stepHandles.count(l.fd)) {
            add(l, first, last, true);
        } else if (parkedHandles.count(l.fd)) {
            const std::uint64_t records = os::lockmap::kRecordBase;
            if (first < records) add(l, first, std::min(last, records - 1), true);
            if (last >= records) byBytes(l, std::max(first, records), last);
        } else {
            byBytes(l, first, last);
        }
    };
    std::vector<os::HeldRange> locks = os::locksHeldHere();
    std::sort(locks.begin(), locks.end(), [](const os::HeldRange& a, const os::HeldRange& b) {
        return std::tie(a.dev, a.ino, a.first, a.fd) < std::tie(b.dev, b.ino, b.first, b.fd);
    });
    for (const os::HeldRange& l : locks) {
        if (l.last < os::lockmap::kLockBase) continue;  // a journal's or note's own lock
        const std::uint64_t first = std::max(l.first, os::lockmap::kLockBase);
        constexpr std::uint64_t mark = os::lockmap::kWaitByte;
        if (first <= mark && mark <= l.last) {
            if (mark > first) part(l, first, mark - 1);
            if (mark < l.last) part(l, mark + 1, l.last);
        } else {
            part(l, first, l.last);
        }
    }
    return out;
}

// ---- the note --------------------------------------------------------------------------------------

struct Waiter {
    std::string stem;
    long pid = 0;
    std::int64_t age = 0;    // its save's first start: the choice goes by it
    std::int64_t began = 0;  // its step's own start
    bool shared = false;  // wanted shared: only a holder of it alone hinders
    std::uint64_t dev = 0, ino = 0, byte = 0;
    std::uint64_t place = 0;  // in the line of the byte's waiters (0: a note of before, none)
    std::vector<Held> held;
};

std::string sumOf(std::string_view text) {
    char sum[9];
    std::snprintf(sum, sizeof sum, "%08x", fnv(text));
    return sum;
}

std::string noteText(long pid, std::int64_t age, std::int64_t began, std::uint64_t place, bool shared, FileId file,
                     std::uint64_t byte, const std::vector<Held>& held) {
    std::ostringstream o;
    o << "Q " << pid << ' ' << age << ' ' << (shared ? 'S' : 'V') << ' ' << file.first << ' ' << file.second << ' '
      << byte << ' ' << began << ' ' << place << '\n';
    for (const Held& h : held)
        o << "H " << (h.step ? 'S' : 'O') << ' ' << (h.exclusive ? 'X' : 'R') << ' ' << h.dev << ' ' << h.ino << ' '
          << h.first << ' ' << h.last << '\n';
    std::string text = o.str();
    return text + "E " + sumOf(text) + '\n';
}

// The note of `text` (nullopt: not a whole note).
std::optional<Waiter> readNote(const std::string& text) {
    const auto end = text.rfind("\nE ");
    if (end == std::string::npos || text.size() != end + 12 || text.back() != '\n') return std::nullopt;
    if (text.substr(end + 3, 8) != sumOf(std::string_view(text).substr(0, end + 1))) return std::nullopt;
    std::istringstream in(text.substr(0, end + 1));
    std::string line;
    Waiter w;
    bool first = true;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string kind;
        l >> kind;
        if (first) {
            char shared = 0;
            if (kind != "Q" || !(l >> w.pid >> w.age >> shared >> w.dev >> w.ino >> w.byte) || (shared != 'S' && shared != 'V'))
                return std::nullopt;
            w.shared = shared == 'S';
            // A note of before ends here: its age is its start, and it has no place in a line.
            if (!(l >> w.began >> w.place)) {
                w.began = w.age;
                w.place = 0;
            }
            first = false;
            continue;
        }
        char step = 0, mode = 0;
        Held h;
        if (kind != "H" || !(l >> step >> mode >> h.dev >> h.ino >> h.first >> h.last) || (step != 'S' && step != 'O') ||
            (mode != 'X' && mode != 'R') || h.last < h.first)
            return std::nullopt;
        h.step = step == 'S';
        h.exclusive = mode == 'X';
        w.held.push_back(h);
    }
    if (first) return std::nullopt;
    return w;
}


std::string readWhole(int fd) {
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, std::size_t(n));
        if (text.size() > kLongestNote) return {};
    }
    return text;
}

// The steps of the journals' folder that wait now, but this thread's own (`own`: its note's stem).
// A note of a step holding its tables alone that nobody holds any more is removed: its name is
// never made again.
std::vector<Waiter> othersWaiting(int dirFd, const std::string& own) {
    std::vector<Waiter> out;
    const int listFd = ::dup(dirFd);
    if (listFd < 0) return out;
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return out;
    }
    ::rewinddir(d);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > std::string(kNoteEnding).size() && name.ends_with(kNoteEnding) && name != own + kNoteEnding)
            names.push_back(name);
    }
    ::closedir(d);
    for (const std::string& name : names) {
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        std::optional<Waiter> w;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (os::holderMarkHeldElsewhere(fd)) {
                w = readNote(readWhole(fd));
            } else if (name.ends_with(std::string(kAloneMark) + kNoteEnding)) {
                struct stat byName {};
                if (::fstatat(dirFd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && byName.st_ino == st.st_ino &&
                    byName.st_dev == st.st_dev)
                    ::unlinkat(dirFd, name.c_str(), 0);
            }
        }
        ::close(fd);
        if (!w) continue;
        w->stem = name.substr(0, name.size() - std::string(kNoteEnding).size());
        out.push_back(std::move(*w));
    }
    return out;
}

// ---- the choice ------------------------------------------------------------------------------------

// Which of two waiting steps is the younger: its save began last (then: the greater process
// number, then note name).
bool youngerThan(const Waiter& a, const Waiter& b) {
    return std::tie(a.age, a.pid, a.stem) > std::tie(b.age, b.pid, b.stem);
}

// True when `w` waits for `byte` of file (dev, ino) wanted alone and stands in the line before
// place `place` of note `stem` (`place` 0: one who does not wait comes after every waiter).
bool before(const Waiter& w, std::uint64_t dev, std::uint64_t ino, std::uint64_t byte, std::uint64_t place,
            const std::string& stem) {
    if (w.dev != dev || w.ino != ino || w.byte != byte || w.shared || w.place == 0) return false;
    return place == 0 || std::tie(w.place, w.stem) < std::tie(place, stem);
}

enum class Edge : char { None, Frees, Stays };

// How waiter `a` waits for waiter `b`: not at all, for what only b's step holds (b giving way
// frees it), or for what b's workstation holds outside its step.
Edge edgeOf(const Waiter& a, const Waiter& b) {
    bool hinders = false, outside = false;
    for (const Held& h : b.held) {
        if (h.dev != a.dev || h.ino != a.ino || a.byte < h.first || a.byte > h.last) continue;
        if (a.shared && !h.exclusive) continue;
        hinders = true;
        if (!h.step) outside = true;
    }
    if (!hinders) return Edge::None;
    if (!outside) return Edge::Frees;
    // Two waiters of one process: what the process holds outside b's step may be a's own.
    return a.pid == b.pid ? Edge::None : Edge::Stays;
}

using Graph = std::vector<std::vector<Edge>>;

// The strongly connected part of `from` among the waiters `among` (all when empty).
std::vector<std::size_t> partOf(const Graph& g, std::size_t from, const std::vector<bool>& among) {
    const std::size_t n = g.size();
    const auto reach = [&](bool forward) {
        std::vector<bool> seen(n, false);
        std::vector<std::size_t> todo{from};
        seen[from] = true;
        while (!todo.empty()) {
            const std::size_t at = todo.back();
            todo.pop_back();
            for (std::size_t o = 0; o < n; ++o) {
                if (seen[o] || !among[o]) continue;
                if ((forward ? g[at][o] : g[o][at]) == Edge::None) continue;
                seen[o] = true;
                todo.push_back(o);
            }
        }
        return seen;
    };
    const std::vector<bool> ahead = reach(true), behind = reach(false);
    std::vector<std::size_t> part;
    for (std::size_t i = 0; i < n; ++i)
        if (ahead[i] && behind[i]) part.push_back(i);
    return part;
}

// True when no circle is left among `left`.
bool noCircle(const Graph& g, const std::vector<bool>& left) {
    const std::size_t n = g.size();
    std::vector<int> in(n, 0);
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b)
            if (left[a] && left[b] && a != b && g[a][b] != Edge::None) ++in[b];
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < n; ++i)
        if (left[i] && in[i] == 0) free.push_back(i);
    std::size_t done = 0, count = std::size_t(std::count(left.begin(), left.end(), true));
    while (!free.empty()) {
        const std::size_t a = free.back();
        free.pop_back();
        ++done;
        for (std::size_t b = 0; b < n; ++b)
            if (left[b] && a != b && g[a][b] != Edge::None && --in[b] == 0) free.push_back(b);
    }
    return done == count;
}

// True when the steps `giving` may give way together: no step left waits for one of them for what
// its workstation holds outside its step (giving way would not free it).
bool freesWhatIsWaitedFor(const Graph& g, const std::vector<bool>& left, const std::vector<bool>& giving) {
    for (std::size_t u = 0; u < g.size(); ++u)
        for (std::size_t v = 0; v < g.size(); ++v)
            if (left[u] && giving[v] && g[u][v] == Edge::Stays) return false;
    return true;
}

// The steps of `part` (youngest first) that give way; empty when no choice frees what is waited for.
std::vector<std::size_t> givingWay(const Graph& g, const std::vector<std::size_t>& part) {
    const std::size_t n = g.size();
    if (part.size() <= kTriedWhole) {
        // Every set of k steps, k = 1, 2, …, in the order of the youngest first: the first that
        // breaks every circle and frees what the others wait for.
        for (std::size_t k = 1; k < part.size(); ++k) {
            std::vector<std::size_t> pick(k);
            for (std::size_t i = 0; i < k; ++i) pick[i] = i;
            for (;;) {
                std::vector<bool> giving(n, false), left(n, false);
                for (std::size_t i : part) left[i] = true;
                for (std::size_t i : pick) {
                    giving[part[i]] = true;
                    left[part[i]] = false;
                }
                if (noCircle(g, left) && freesWhatIsWaitedFor(g, left, giving)) {
                    std::vector<std::size_t> out;
                    for (std::size_t i : pick) out.push_back(part[i]);
                    return out;
                }
                // The next set in order.
                std::size_t i = k;
                while (i > 0 && pick[i - 1] == part.size() - k + i - 1) --i;
                if (i == 0) break;
                ++pick[i - 1];
                for (std::size_t j = i; j < k; ++j) pick[j] = pick[j - 1] + 1;
            }
        }
        return {};
    }
    // A very large part: step by step, the step with the most steps waiting for it times the most
    // it waits for, in the part left of it (the youngest of equals), as long as a circle is left.
    std::vector<bool> left(n, false), giving(n, false), stuck(n, false);
    for (std::size_t i : part) left[i] = true;
    std::vector<std::size_t> out;
    for (;;) {
        bool changed = false;
        for (std::size_t from : part) {
            if (!left[from] || stuck[from]) continue;
            std::vector<bool> among = left;
            const std::vector<std::size_t> sub = partOf(g, from, among);
            if (sub.size() < 2) continue;
            std::optional<std::size_t> best;
            std::size_t bestScore = 0;
            for (std::size_t c : sub) {  // youngest first, as `part` is
                bool frees = true;
                for (std::size_t u : sub)
                    if (u != c && g[u][c] == Edge::Stays) frees = false;
                if (!frees) continue;
                std::size_t in = 0, outs = 0;
                for (std::size_t u : sub) {
                    if (g[u][c] != Edge::None) ++in;
                    if (g[c][u] != Edge::None) ++outs;
                }
                if (!best || in * outs > bestScore) {
                    best = c;
                    bestScore = in * outs;
                }
            }
            if (!best) {
                for (std::size_t c : sub) stuck[c] = true;
                continue;
            }
            giving[*best] = true;
            left[*best] = false;
            out.push_back(*best);
            changed = true;
            break;
        }
        if (!changed) break;
    }
    return out;
}

}  // namespace

WriteStep::Wait::Wait(const Outer* outer) {
    stepjournal::tGaveWay.clear();
    tGaveWayAmong = 0;
    publish(stepjournal::tRefusedFile, stepjournal::tRefusedByte, true, outer);
}

WriteStep::Wait::Wait(const fs::path& file, std::uint64_t byte, bool alone, const Outer* outer) {
    stepjournal::tGaveWay.clear();
    tGaveWayAmong = 0;
    publish(file, byte, alone, outer);
}

WriteStep::Wait::~Wait() { drop(); }

void WriteStep::Wait::drop() {
    if (fd_ >= 0) {
        // Removed while still locked, and only while the name is still this note's.
        const std::string name = stem_ + kNoteEnding;
        struct stat byName {};
        if (::fstatat(dirFd_, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && std::uint64_t(byName.st_ino) == ino_)
            ::unlinkat(dirFd_, name.c_str(), 0);
        ::close(fd_);
        fd_ = -1;
    }
    if (markFd_ >= 0) ::close(markFd_);  // its wait byte with it
    markFd_ = -1;
    if (dirFd_ >= 0) ::close(dirFd_);
    dirFd_ = -1;
    tWaiting.reset();
}

namespace {

// Holds the wait byte of `file` shared through a descriptor of its own (-1 where it cannot: the
// wait is then only slower to be seen by a lock taken beside it).
int markWaiting(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(os::lockmap::kWaitByte);
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void WriteStep::Wait::publish(const fs::path& file, std::uint64_t byte, bool alone, const Outer* outer) {
    if (file.empty()) return;
    const bool writing = WriteStep::active() && tJournal.file.isOpen() && tJournal.active && tJournal.dirFd >= 0;
    if (!writing && !outer) return;
    struct stat waited {};
    if (::stat(file.c_str(), &waited) != 0) return;
    std::int64_t began = writing ? stepjournal::tStepBegan : outer->began;
    if (writing && outer && outer->began > 0) began = std::min(began, outer->began);
    // The step's age: the first start its routines carry from a try that gave way, or its start.
    age_ = began;
    whats_.clear();
    if (writing) {
        whats_.push_back(stepjournal::tStepWhat);
        age_ = std::min(age_, ageOf(stepjournal::tStepWhat, stepjournal::tStepBegan));
    }
    if (outer) {
        whats_.push_back(outer->what);
        if (outer->began > 0) age_ = std::min(age_, ageOf(outer->what, outer->began));
    }
    if (writing) {
        dirFd_ = ::fcntl(tJournal.dirFd, F_DUPFD_CLOEXEC, 0);
        stem_ = tJournal.stem;
    } else {
        const fs::path dir = journalFolder(outer->folder);
        std::error_code ec;
        fs::create_directory(dir, ec);
        dirFd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        std::ostringstream stem;
        stem << ::getpid() << '-' << std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000000 << '-'
             << std::chrono::steady_clock::now().time_since_epoch().count() << kAloneMark;
        stem_ = stem.str();
    }
    if (dirFd_ < 0) return;

    // What the step holds: the engine's view of the write step, the tables of a step around it,
    // and what routines own for it.
    std::set<int> handles, parked;
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> bytes(tOwned.begin(), tOwned.end());
    if (InStep* s = stepNow()) {
        for (const Table* t : s->opened)
            if (t->dbf_.isOpen()) handles.insert(t->dbf_.nativeHandle());
        for (const auto& [fd, id] : s->parked)
            if (idOf(fd) == id) parked.insert(fd);
        for (const auto& [dev, ino, rec] : s->locked) bytes.insert({dev, ino, os::lockmap::recordByte(rec)});
    }
    // Every lock the step gives back however it ends (those it keeps or parks among them, not one
    // of before that a take-back holds again), a routine's owned ones too, by the file's identity
    // as the notes name it.
    for (const LockByte& b : givenBackAtEnd()) {
        struct stat held {};
        if (::stat(b.file.c_str(), &held) == 0) bytes.insert({std::uint64_t(held.st_dev), std::uint64_t(held.st_ino), b.byte});
    }
    if (outer)
        for (const Table* t : outer->tables)
            if (t && t->dbf_.isOpen()) handles.insert(t->dbf_.nativeHandle());
    // The place in the line of the byte's waiters: after the last one waiting now.
    const FileId id{std::uint64_t(waited.st_dev), std::uint64_t(waited.st_ino)};
    std::uint64_t place = 1;
    for (const Waiter& w : othersWaiting(dirFd_, stem_))
        if (w.dev == id.first && w.ino == id.second && w.byte == byte && w.place >= place) place = w.place + 1;
    // Seen by a record lock taken beside the wait before the note can be read: the lock looks
    // again at its next attempt.
    if (alone) markFd_ = markWaiting(file);
    text_ = noteText(long(::getpid()), age_, began, place, !alone, id, byte, heldNow(handles, parked, bytes));

    // Made under a name of its own, locked and whole before it takes its name; never through what
    // stands at a name.
    const std::string making = stem_ + kMakingEnding, name = stem_ + kNoteEnding;
    ::unlinkat(dirFd_, making.c_str(), 0);
    const int fd = ::openat(dirFd_, making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    struct stat st {};
    const bool made = os::takeHolderMark(fd) && ::write(fd, text_.data(), text_.size()) == ssize_t(text_.size()) &&
                      ::fstat(fd, &st) == 0 && ::renameat(dirFd_, making.c_str(), dirFd_, name.c_str()) == 0;
    if (!made) {
        ::unlinkat(dirFd_, making.c_str(), 0);
        ::close(fd);
        return;
    }
    fd_ = fd;
    ino_ = std::uint64_t(st.st_ino);
    tWaiting = Waiting{id.first, id.second, byte, alone, place, stem_};
}

bool WriteStep::Wait::othersFirst() {
    if (fd_ < 0 || !tWaiting || !tWaiting->alone) return false;
    const Waiting& me = *tWaiting;
    for (const Waiter& w : othersWaiting(dirFd_, stem_))
        if (before(w, me.dev, me.ino, me.byte, me.place, me.stem)) return true;
    return false;
}

bool WriteStep::Wait::olderWaiter(Table& t, std::uint32_t recno, const fs::path& folder) {
    try {
        // Nobody waits for a lock of the file: nothing more to look at.
        if (!t.dbf_.isOpen() || !t.dbf_.isLockedByOther(os::lockmap::kWaitByte, 1, os::LockKind::Exclusive)) return false;
    } catch (...) {
        return false;
    }
    const FileId id = idOf(t.dbf_.nativeHandle());
    const std::uint64_t byte = os::lockmap::recordByte(recno);
    // This thread's own place where it waits for this very record; else it comes after every waiter.
    std::uint64_t place = 0;
    std::string stem;
    if (tWaiting) {
        stem = tWaiting->stem;
        if (tWaiting->dev == id.first && tWaiting->ino == id.second && tWaiting->byte == byte) place = tWaiting->place;
    }
    const int dirFd = ::open(journalFolder(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return false;
    std::optional<Waiter> first;
    for (Waiter& w : othersWaiting(dirFd, stem))
        if (before(w, id.first, id.second, byte, place, stem) && (!first || std::tie(w.place, w.stem) < std::tie(first->place, first->stem)))
            first = std::move(w);
    ::close(dirFd);
    if (!first) return false;
    const std::string who = workstationOfProcess(t.path(), first->pid);
    stepjournal::tWhyRefused = "wird zuerst " + (who.empty() ? std::string("einem anderen Arbeitsplatz") : "Arbeitsplatz " + who) +
                               " überlassen, der schon länger darauf wartet";
    stepjournal::tWhyRefusedFile = t.path().string();
    stepjournal::tWhyRefusedRec = recno;
    stepjournal::tRefusedFile = t.path().string();
    stepjournal::tRefusedByte = byte;
    return true;
}

void WriteStep::Wait::stored(const std::string& what) { tCarried.erase(what); }

bool WriteStep::Wait::givesWay() {
    if (fd_ < 0) return false;
    std::optional<Waiter> self = readNote(text_);
    if (!self) return false;
    self->stem = stem_;
    std::vector<Waiter> waiters{*self};
    for (Waiter& w : othersWaiting(dirFd_, stem_)) waiters.push_back(std::move(w));
    if (waiters.size() < 2) return false;
    // The same order for every waiter: the youngest first.
    std::sort(waiters.begin(), waiters.end(), youngerThan);
    const std::size_t n = waiters.size();
    std::size_t me = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (waiters[i].stem == stem_ && waiters[i].pid == self->pid) me = i;
    Graph g(n, std::vector<Edge>(n, Edge::None));
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b)
            if (a != b) g[a][b] = edgeOf(waiters[a], waiters[b]);
    const std::vector<std::size_t> part = partOf(g, me, std::vector<bool>(n, true));
    if (part.size() < 2) return false;
    const std::vector<std::size_t> giving = givingWay(g, part);
    if (std::find(giving.begin(), giving.end(), me) == giving.end()) return false;

    // Why, for the message: where what this step waits for is held, the steps there wait for it in
    // turn, directly or through others.
    std::set<long> there;
    bool direct = false;
    for (std::size_t b : part) {
        if (b == me || g[me][b] == Edge::None) continue;
        there.insert(waiters[b].pid);
        if (g[b][me] != Edge::None) direct = true;
    }
    stepjournal::tGaveWay = std::string(there.size() > 1 ? ", und die Arbeitsschritte dort warten ihrerseits"
                                                          : ", und der Arbeitsschritt dort wartet seinerseits") +
                            (direct ? "" : " über andere Arbeitsschritte") + " auf diesen";
    tGaveWayAmong = int(part.size());
    // The routine's try again keeps this step's age: it is then older than the steps it gave way
    // to, and every step begun since.
    for (const std::string& what : whats_) {
        if (what.empty()) continue;
        auto [it, made] = tCarried.emplace(what, age_);
        if (!made) it->second = std::min(it->second, age_);
    }
    while (tCarried.size() > kMostCarried)
        tCarried.erase(std::min_element(tCarried.begin(), tCarried.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; }));
    // Gone at once: the others count this step no more while it is taken back.
    drop();
    return true;
}

std::string WriteStep::gaveWay() { return stepjournal::tGaveWay; }

int WriteStep::gaveWayAmong() { return tGaveWayAmong; }

}  // namespace qvrx::table
