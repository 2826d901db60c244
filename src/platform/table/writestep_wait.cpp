// A wait of a step for a lock another workstation holds (writestep.h, WriteStep::Wait): the note
// that says what the step waits for, and the decision between steps that wait for each other.
// What is waited for is one lock byte of one file: a record's lock, a table's open byte (to open
// it alone, or shared beside one holding it alone), its append byte; who holds it is found the
// same way for each (the processes holding that byte, and the steps of those processes that wait).
//
// The rule it keeps: of steps that wait in a circle, each for what the next one holds, exactly one
// gives way — the one that began last —, whichever of them looks first and however close together
// they began to wait; a step that waits for one that does not wait in turn never gives way for it.
// Each waiting step reads the same notes and the same locks, and so finds the same circle and the
// same youngest step in it.
//
// Note file ("<journal stem>.wait" in the journals' folder, made anew by its waiter, removed when
// the wait ends): one line "K pid began byte file sum": K is V where the byte is wanted alone
// (every holder hinders it: a record's lock, an open alone, an append), S where it is wanted
// shared (only one holding it alone hinders it: an open beside others); the waiter's process,
// when its outermost step began (nanoseconds of the wall clock), the lock byte and the file (in
// hex) it waits for, and the FNV-1a 32 of the line before it. A note counts only while the journal
// beside it is under way and its writer lives.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>

#include "platform/os/file.h"
#include "platform/table/writestep.h"
#include "platform/table/writestep_internal.h"

namespace qvrx::table {

namespace fs = std::filesystem;

namespace {

using stepjournal::fnv;
using stepjournal::hex;
using stepjournal::tJournal;

constexpr const char* kNoteEnding = ".wait";
// The longest circle of waiting steps followed.
constexpr std::size_t kLongestCircle = 8;

// A waiting step as its note names it.
struct Waiter {
    std::string stem;  // its journal's name without its ending
    long pid = 0;
    std::int64_t began = 0;
    std::string file;
    std::uint64_t byte = 0;
    bool shared = false;  // wanted shared: only a holder of it alone hinders
    std::optional<std::vector<long>> holders;  // the processes holding what it waits for
};

std::string noteLine(bool shared, long pid, std::int64_t began, std::uint64_t byte, const std::string& file) {
    const std::string line = std::string(shared ? "S " : "V ") + std::to_string(pid) + ' ' + std::to_string(began) + ' ' +
                             std::to_string(byte) + ' ' + hex(file);
    char sum[9];
    std::snprintf(sum, sizeof sum, "%08x", fnv(line));
    return line + ' ' + sum + '\n';
}

// The note of `text` (nullopt: not a whole note).
std::optional<Waiter> readNote(const std::string& text) {
    if (text.empty() || text.back() != '\n') return std::nullopt;
    const std::string line = text.substr(0, text.size() - 1);
    if (line.size() < 10 || line[line.size() - 9] != ' ') return std::nullopt;
    char sum[9];
    std::snprintf(sum, sizeof sum, "%08x", fnv(std::string_view(line).substr(0, line.size() - 9)));
    if (line.substr(line.size() - 8) != sum) return std::nullopt;
    char kind = 0;
    long pid = 0;
    long long began = 0;
    unsigned long long byte = 0;
    char file[4200];
    if (std::sscanf(line.c_str(), "%c %ld %lld %llu %4199s", &kind, &pid, &began, &byte, file) != 5 ||
        (kind != 'V' && kind != 'S'))
        return std::nullopt;
    const auto name = stepjournal::unhex(file);
    if (!name || name->empty()) return std::nullopt;
    Waiter w;
    w.pid = pid;
    w.began = began;
    w.byte = byte;
    w.file = *name;
    w.shared = kind == 'S';
    return w;
}

// A file of the journals' folder read whole, up to `limit` bytes ("" when it is not a regular file).
std::string readSmall(int dirFd, const std::string& name, std::size_t limit) {
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.resize(limit);
        const ssize_t n = ::read(fd, text.data(), text.size());
        text.resize(n > 0 ? std::size_t(n) : 0);
    }
    ::close(fd);
    return text;
}

// The steps of the journals' folder that wait now, their writers living (this thread's own among them).
std::vector<Waiter> waitersIn(const fs::path& dir, int dirFd) {
    std::vector<Waiter> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > std::string(kNoteEnding).size() && name.ends_with(kNoteEnding)) names.push_back(name);
    }
    ::closedir(d);
    for (const std::string& name : names) {
        auto w = readNote(readSmall(dirFd, name, 4096));
        if (!w) continue;
        w->stem = name.substr(0, name.size() - std::string(kNoteEnding).size());
        if (w->stem != tJournal.stem) {
            // Believed only while its step is under way and its writer lives.
            os::File j;
            std::error_code ec;
            if (!j.open(dir / (w->stem + ".jnl"), os::Access::ReadWrite, os::Share::None, os::Disposition::OpenExisting, ec))
                continue;
            try {
                if (!stepjournal::writerLives(j)) continue;
            } catch (...) {
                continue;
            }
        }
        out.push_back(std::move(*w));
    }
    return out;
}

// The processes that hold `byte` of `file` now in the way of a lock of it (`shared`: a shared one).
std::vector<long> holdersOf(const std::string& file, std::uint64_t byte, bool shared) {
    os::File f;
    std::error_code ec;
    if (!f.open(file, os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec)) return {};
    try {
        return os::processesHoldingLock(f, byte, 1, shared ? os::LockKind::Shared : os::LockKind::Exclusive);
    } catch (...) {
        return {};
    }
}

// Which of two waiting steps began last (then: the greater process number, then journal name).
bool youngerThan(const Waiter& a, const Waiter& b) {
    return std::tie(a.began, a.pid, a.stem) > std::tie(b.began, b.pid, b.stem);
}

}  // namespace

WriteStep::Wait::Wait() : Wait(stepjournal::tRefusedFile, stepjournal::tRefusedByte, true) {}

WriteStep::Wait::Wait(const fs::path& file, std::uint64_t byte, bool alone) {
    stepjournal::tGaveWay.clear();
    if (!WriteStep::active() || file.empty() || !tJournal.file.isOpen() || !tJournal.active || tJournal.dirFd < 0)
        return;
    const std::string name = tJournal.stem + kNoteEnding;
    const std::string line = noteLine(!alone, long(::getpid()), stepjournal::tStepBegan, byte, file.string());
    // Made anew as a regular file inside the folder, never through what stands at its name.
    ::unlinkat(tJournal.dirFd, name.c_str(), 0);
    const int fd = ::openat(tJournal.dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const bool whole = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    if (!whole) {
        ::unlinkat(tJournal.dirFd, name.c_str(), 0);
        return;
    }
    note_ = tJournal.dir / name;
}

WriteStep::Wait::~Wait() {
    if (!note_.empty()) ::unlink(note_.c_str());
}

bool WriteStep::Wait::givesWay() {
    if (note_.empty() || tJournal.dirFd < 0 || note_.parent_path() != tJournal.dir) return false;
    std::vector<Waiter> waiters = waitersIn(tJournal.dir, tJournal.dirFd);
    const auto own = std::find_if(waiters.begin(), waiters.end(), [](const Waiter& w) { return w.stem == tJournal.stem; });
    if (own == waiters.end() || waiters.size() < 2) return false;
    const std::size_t self = std::size_t(own - waiters.begin());
    const auto holders = [&](std::size_t i) -> const std::vector<long>& {
        if (!waiters[i].holders) waiters[i].holders = holdersOf(waiters[i].file, waiters[i].byte, waiters[i].shared);
        return *waiters[i].holders;
    };
    // The circles through this step: from what it waits for to the steps holding it, and on from
    // what those wait for, back to this step.
    std::vector<std::size_t> path{self};
    const std::function<bool(std::size_t)> walk = [&](std::size_t at) -> bool {
        const std::vector<long> hs = holders(at);
        for (std::size_t next = 0; next < waiters.size(); ++next) {
            if (std::find(hs.begin(), hs.end(), waiters[next].pid) == hs.end()) continue;
            if (next == self) {
                if (path.size() < 2) continue;  // held by this process itself: no circle of steps
                const std::size_t youngest = *std::max_element(path.begin(), path.end(), [&](std::size_t a, std::size_t b) {
                    return youngerThan(waiters[b], waiters[a]);
                });
                if (youngest == self) return true;
                continue;
            }
            if (std::find(path.begin(), path.end(), next) != path.end() || path.size() >= kLongestCircle) continue;
            path.push_back(next);
            if (walk(next)) return true;
            path.pop_back();
        }
        return false;
    };
    if (!walk(self)) return false;
    stepjournal::tGaveWay = std::string(", und der Arbeitsschritt dort wartet seinerseits") +
                            (path.size() > 2 ? " über andere Arbeitsschritte" : "") + " auf diesen";
    return true;
}

std::string WriteStep::gaveWay() { return stepjournal::tGaveWay; }

}  // namespace qvrx::table
