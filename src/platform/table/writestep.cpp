// The record-level journal of a write step and its take-up (writestep.h).
//
// Journal file (one per thread that opens steps, kept from step to step and emptied at each
// commit): text lines, each ending in a blank and the FNV-1a 32 of the line before it (eight hex
// digits). Texts and bytes are written in hex.
//   H what [host pid]                         the step under way (the first line): the routine,
//                                             the workstation (computer name) and the process
//   T id alone count name n {index key desc}  a table's first write in the step: whether its
//                                             writer holds it alone (1/0), its record count then,
//                                             its name and its open indexes (name, key text,
//                                             descending 1/0), names relative to the folder
//   A id rec [sum]                            a record appended, named once its number is the
//                                             writer's own; sum: the FNV-1a 64 of its bytes as
//                                             the file holds them then ("-": not written yet)
//   W id rec sum                              an appended record about to be written: its bytes
//   R id rec before after [L]                 a record about to be written: as stored, as to be;
//                                             L: the writer held the record's lock (kept until the
//                                             step ended, so nobody else wrote it meanwhile)
//   Z id                                      the table was packed or emptied: not taken back
//   F name existed content                    a file about to be replaced, made or removed whole
// The lines of a table held alone are held back and written together before the next write of a
// table file (WriteStep::beforeTableWrite), or with the next line of any other kind: the journal
// reads as one written line by line, and names every record before any of its bytes are on file.
#include "platform/table/writestep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <system_error>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/os/file.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/expression.h"
#include "platform/table/table.h"

namespace qvrx::table {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderName = "SCHRITTE";
constexpr std::uint64_t kWriterByte = 0;
constexpr std::uint64_t kTakeUpByte = 1;

std::uint32_t fnv(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::uint64_t fnv64(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string sumText(std::uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

std::optional<std::uint64_t> sumOf(const std::string& s) {
    if (s.size() != 16) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + std::uint64_t(d);
    }
    return v;
}

std::string hex(std::string_view s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2 + 1);
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    if (out.empty()) out = "-";
    return out;
}

std::optional<std::string> unhex(std::string_view s) {
    if (s == "-") return std::string();
    if (s.size() % 2) return std::nullopt;
    auto v = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int a = v(s[i]), b = v(s[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        out.push_back(char(a * 16 + b));
    }
    return out;
}

// The name of `file` relative to `folder`, or "" when it lies outside.
std::string nameInside(const fs::path& folder, const fs::path& file) {
    const std::string f = folder.lexically_normal().string();
    const std::string p = file.lexically_normal().string();
    const std::string prefix = f.ends_with('/') ? f : f + "/";
    if (!p.starts_with(prefix) || p.size() == prefix.size()) return {};
    const std::string rel = p.substr(prefix.size());
    for (const auto& part : fs::path(rel))
        if (part == ".." || part == ".") return {};
    return rel;
}

// A name read from a journal: relative, without a way out of the folder.
bool plainRelative(const std::string& rel) {
    if (rel.empty() || rel.front() == '/') return false;
    for (const auto& part : fs::path(rel))
        if (part == ".." || part == "." || part.empty()) return false;
    return true;
}

// The journal file of this thread, kept from step to step: named "….jnl" while a step is under
// way and "….idle" between steps (a rename in the journal folder, whose change time tells an
// opening that it need look again).
struct ThreadJournal {
    os::File file;
    fs::path dir;
    std::string stem;  // the name without its ending
    int dirFd = -1;
    bool active = false;
    fs::path path() const { return dir / (stem + (active ? ".jnl" : ".idle")); }
    void rename(bool toActive) {
        if (active == toActive) return;
        const std::string from = stem + (active ? ".jnl" : ".idle");
        const std::string to = stem + (toActive ? ".jnl" : ".idle");
        if (::renameat(dirFd, from.c_str(), dirFd, to.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), "Schrittjournal " + (dir / from).string());
        active = toActive;
    }
    void drop() {
        if (!file.isOpen()) return;
        struct stat held {}, byName {};
        const std::string name = stem + (active ? ".jnl" : ".idle");
        const bool ours = ::fstat(file.nativeHandle(), &held) == 0 &&
                          ::fstatat(dirFd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == byName.st_ino;
        file.close();
        if (ours) ::unlinkat(dirFd, name.c_str(), 0);
        if (dirFd >= 0) ::close(dirFd);
        dirFd = -1;
        active = false;
    }
    // The journal let go as a killed writer's is: its file closed (the writer's lock with it) and
    // left at its name for a take-up; the next step makes a journal anew.
    fs::path letGo() {
        const fs::path p = path();
        file.close();
        if (dirFd >= 0) ::close(dirFd);
        dirFd = -1;
        active = false;
        dir.clear();
        stem.clear();
        return p;
    }
    ~ThreadJournal() { drop(); }
};

thread_local ThreadJournal tJournal;
WriteStep::JournalMadeHook gJournalMadeHook = nullptr;
thread_local WriteStep* tRoot = nullptr;
thread_local bool tInTakeUp = false;
// The shared tables this thread has open (the take-up asks which records this thread holds).
thread_local std::vector<Table*> tOpenTables;
thread_local std::vector<Table*> tAloneTables;  // and those it holds alone
thread_local std::string tWhyRefused;
// The record whose lock this thread just took (a take-up then writes it through its own handle),
// and whether this thread takes back its own step (the records its step kept are written so).
thread_local const Table* tTriggerTable = nullptr;
thread_local std::uint32_t tTriggerRec = 0;
thread_local bool tOwnTakeBack = false;

std::mutex gNotesMutex;
std::vector<std::string>& notes() {
    static std::vector<std::string> n;
    return n;
}

// Directories last seen without a journal, by their change time: an opening then looks no further.
std::mutex gSeenMutex;
std::map<std::string, std::pair<std::int64_t, std::int64_t>>& seenEmpty() {
    static std::map<std::string, std::pair<std::int64_t, std::int64_t>> m;
    return m;
}

std::vector<std::string> splitBlanks(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t j = s.find(' ', i);
        out.emplace_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return out;
}

std::uint32_t num(const std::string& s) {
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + std::uint64_t(c - '0');
        if (v > 0xFFFFFFFFull) return 0;
    }
    return std::uint32_t(v);
}

}  // namespace

// ---- the writer --------------------------------------------------------------------------------

fs::path WriteStep::journalFolder(const fs::path& folder) { return folder / kFolderName; }

WriteStep::WriteStep(const fs::path& folder, std::string what) : folder_(folder), what_(std::move(what)) {
    if (tRoot) {
        outer_ = tRoot;
        return;
    }
    if (!open()) throw std::runtime_error("Schrittjournal in " + journalFolder(folder_).string() + " nicht anzulegen");
    tRoot = this;
    std::string host;
    try {
        host = os::computerName();
    } catch (...) {
    }
    add("H " + hex(what_) + ' ' + hex(host) + ' ' + std::to_string(::getpid()));
}

bool WriteStep::open() {
    const fs::path dir = journalFolder(folder_);
    if (tJournal.file.isOpen() && tJournal.dir == dir) {
        // Still the file at its name in the folder at that name (a folder removed and made anew,
        // as a test's data folder is, holds none): else a journal is made anew.
        struct stat byName {}, held {}, folderNow {}, folderHeld {};
        const std::string name = tJournal.stem + (tJournal.active ? ".jnl" : ".idle");
        if (::fstatat(tJournal.dirFd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::fstat(tJournal.file.nativeHandle(), &held) != 0 || byName.st_ino != held.st_ino ||
            ::lstat(dir.c_str(), &folderNow) != 0 || ::fstat(tJournal.dirFd, &folderHeld) != 0 ||
            folderNow.st_ino != folderHeld.st_ino || folderNow.st_dev != folderHeld.st_dev)
            tJournal.drop();
    }
    if (!tJournal.file.isOpen() || tJournal.dir != dir) {
        tJournal.drop();
        std::error_code ec;
        fs::create_directory(dir, ec);
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dfd < 0) return false;
        tJournal.dir = dir;
        tJournal.active = false;
        // A journal is its writer's once its writer byte is locked. Until then another
        // workstation's take-up may find it idle with nobody holding it and remove it: the journal
        // made is kept only when, locked, it still stands at its name, and is made anew under
        // another name otherwise (a take-up that holds the byte removes the name before it lets
        // the byte go, so a journal locked and found at its name stays this writer's).
        bool made = false;
        for (int attempt = 0; attempt < 8 && !made; ++attempt) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            std::ostringstream name;
            name << ::getpid() << '-' << std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000000 << '-'
                 << (now % 1000000007) + attempt;
            tJournal.stem = name.str();
            if (!tJournal.file.open(tJournal.path(), os::Access::ReadWrite, os::Share::None, os::Disposition::CreateNew, ec))
                continue;
            if (gJournalMadeHook) gJournalMadeHook(tJournal.path());
            struct stat held {}, byName {};
            const std::string idle = tJournal.stem + ".idle";
            made = tJournal.file.tryLock(kWriterByte, 1, os::LockKind::Exclusive) &&
                   ::fstat(tJournal.file.nativeHandle(), &held) == 0 &&
                   ::fstatat(dfd, idle.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == byName.st_ino &&
                   held.st_dev == byName.st_dev;
            if (!made) tJournal.file.close();  // the take-up that holds it removes its name
        }
        if (!made) {
            ::close(dfd);
            tJournal.dir.clear();
            tJournal.stem.clear();
            return false;
        }
        tJournal.dirFd = dfd;
        // Once per writer and folder: the journals of writers gone are taken up, idle ones removed.
        takeUp(folder_);
    }
    tJournal.file.truncate(0);
    end_ = 0;
    tJournal.rename(true);
    path_ = tJournal.path();
    fd_ = tJournal.file.nativeHandle();
    return true;
}

struct WriteStep::Parked {
    os::File file;
    std::uint64_t dev = 0, ino = 0;
    std::set<std::uint32_t> records;  // the record locks it holds
};

WriteStep::~WriteStep() {
    if (outer_ || tRoot != this) return;
    // Not committed: an error broke the routine off. The step is taken back as a kill is, before
    // the locks it kept are given back, so nobody builds on its half.
    if (!committed_) {
        // A change of the broken step that a table held alone has not even put into its buffer
        // (an appended record not filled yet, a record changed and not written) is dropped: the
        // take-back writes through the writer's own handle, which would write it unnamed.
        dropUnflushed();
        // The take-back reads the journal: the lines held back go there first. Where they cannot
        // be written, the records they name never reach their files either.
        try {
            writeHeld();
        } catch (...) {
            dropUnwritten();
        }
        try {
            takeBackNow();
        } catch (...) {
        }
    }
    tRoot = nullptr;
    releaseKept();
}

void WriteStep::commit() {
    if (outer_ || tRoot != this || committed_) return;
    committed_ = true;
    held_.clear();  // what the step wrote stands: nothing of it is taken back
    heldTables_.clear();
    try {
        tJournal.file.truncate(0);
        tJournal.rename(false);
    } catch (...) {
        // The journal's folder went (its data folder was removed): nothing is left to take back.
        tJournal.drop();
    }
    tRoot = nullptr;
    releaseKept();
}

void WriteStep::releaseKept() {
    for (Table* t : keepers_) {
        for (std::uint32_t r : t->stepHeld_) {
            if (t->locks_.count(r) || !t->dbf_.isOpen()) continue;
            try {
                t->dbf_.unlock(os::lockmap::recordByte(r), 1);
            } catch (...) {
            }
        }
        t->stepHeld_.clear();
    }
    keepers_.clear();
    parked_.clear();  // the files close, their locks with them
}

void WriteStep::add(std::string line, bool held) {
    if (!line.starts_with("H ")) wrote_ = true;
    char sum[9];
    std::snprintf(sum, sizeof sum, "%08x", fnv(line));
    if (!held && held_.empty()) {
        line += ' ';
        line += sum;
        line += '\n';
        tJournal.file.writeAt(end_, line.data(), line.size());
        end_ += line.size();
        return;
    }
    held_ += line;
    held_ += ' ';
    held_ += sum;
    held_ += '\n';
    if (!held) writeHeld();
}

// The lines held back, in one write at the journal's end. A write that fails leaves them held (and
// the journal's end where it was: the next try writes over what it left).
void WriteStep::writeHeld() {
    if (held_.empty()) return;
    tJournal.file.writeAt(end_, held_.data(), held_.size());
    end_ += held_.size();
    held_.clear();
    heldTables_.clear();
}

void WriteStep::beforeTableWrite() {
    WriteStep* s = tInTakeUp ? nullptr : tRoot;
    if (s && !s->held_.empty()) s->writeHeld();
}

void WriteStep::dropUnflushed() {
    for (Table* t : tAloneTables) {
        if (!t->dirty_) continue;
        auto it = tables_.find(t->path().string());
        if (it == tables_.end() || it->second.id <= 0 || it->second.reorganised) continue;
        if (t->newRecord_) {
            if (!it->second.appended.count(t->recno_)) continue;  // appended before the step
            --t->count_;
            t->newRecord_ = false;
        }
        t->dirty_ = false;
        t->memoPending_.clear();
        t->oldKeysValid_ = false;
    }
}

// The lines held back could not be written: the records of this thread's tables held alone that
// they name (appended or changed, waiting in the tables' buffers) are dropped unwritten, as a
// close drops them when their write fails, so that no byte the journal does not name reaches a file.
void WriteStep::dropUnwritten() {
    for (Table* t : tAloneTables) {
        if (!heldTables_.count(t->path().string())) continue;
        if (t->newRecord_) {
            --t->count_;
            t->newRecord_ = false;
        }
        // Records the buffer held before the step began (up to its count then) are kept.
        const auto it = tables_.find(t->path().string());
        const std::uint32_t keep = it != tables_.end() ? it->second.count : 0;
        if (!t->wbuf_.empty() && keep >= t->wbufFirst_) {
            t->wbuf_.resize(std::min<std::size_t>(t->wbuf_.size(), std::size_t(keep - t->wbufFirst_ + 1) * t->layout_.recLen));
            t->count_ = std::min(t->count_, keep);
        } else if (!t->wbuf_.empty()) {
            t->count_ = t->wbufFirst_ - 1;
            t->wbuf_.clear();
        }
        t->ipbuf_.clear();
        t->dirty_ = false;
        t->memoPending_.clear();
        t->oldKeysValid_ = false;
        t->raCount_ = 0;
        t->xcCount_ = 0;
        // Its indexes took the dropped records' keys: built anew (or refused at the next opening,
        // where the check run builds them).
        try {
            t->reindex();
        } catch (...) {
        }
    }
    held_.clear();
    heldTables_.clear();
}

bool WriteStep::active() { return tRoot != nullptr && !tInTakeUp; }

bool WriteStep::wroteAnything() { return tRoot != nullptr && !tInTakeUp && tRoot->wrote_; }

WriteStep::Watched* WriteStep::watch(const Table& t, bool alone, std::uint32_t count) {
    const std::string key = t.path().string();
    auto it = tables_.find(key);
    if (it != tables_.end()) return it->second.id > 0 ? &it->second : nullptr;
    Watched w;
    const std::string rel = nameInside(folder_, t.path());
    if (rel.empty()) {
        w.id = -1;
        tables_.emplace(key, w);
        return nullptr;
    }
    w.id = nextId_++;
    w.alone = alone;
    w.count = count;
    std::vector<fs::path> files = t.filePaths();
    const std::size_t first = files.size() - std::size_t(t.orderCount());
    std::string line = "T " + std::to_string(w.id) + (alone ? " 1 " : " 0 ") + std::to_string(count) + ' ' + hex(rel);
    std::string indexes;
    int n = 0;
    for (int o = 1; o <= t.orderCount(); ++o) {
        const std::string ix = nameInside(folder_, files[first + std::size_t(o - 1)]);
        if (ix.empty()) continue;
        ++n;
        indexes += ' ' + hex(ix) + ' ' + hex(t.orderKey(o)) + (t.orderDescending(o) ? " 1" : " 0");
    }
    add(line + ' ' + std::to_string(n) + indexes);
    return &tables_.emplace(key, w).first->second;
}

void WriteStep::beforeChange(const Table& t, bool alone, std::uint32_t count, std::uint32_t recno,
                             std::string_view before, std::string_view after) {
    WriteStep* s = tInTakeUp ? nullptr : tRoot;
    if (!s) return;
    Watched* w = s->watch(t, alone, count);
    if (!w || w->reorganised) return;
    if (before == after) return;
    // An appended record: its bytes are named, so that a take-up empties it only while it holds them.
    if (w->appended.count(recno)) {
        if (alone) s->heldTables_.insert(t.path().string());
        s->add("W " + std::to_string(w->id) + ' ' + std::to_string(recno) + ' ' + sumText(fnv64(after)), alone);
        return;
    }
    // Records behind the count of a table held alone that the step did not append are no part of it.
    if (w->alone && recno > w->count) return;
    const bool locked = !alone && (t.locks_.count(recno) || t.stepHeld_.count(recno));
    if (alone) s->heldTables_.insert(t.path().string());
    s->add("R " + std::to_string(w->id) + ' ' + std::to_string(recno) + ' ' + hex(before) + ' ' + hex(after) +
               (locked ? " L" : " -"),
           alone);
}

void WriteStep::beforeAppend(const Table& t, bool alone, std::uint32_t count, std::uint32_t recno,
                             std::string_view bytes) {
    WriteStep* s = tInTakeUp ? nullptr : tRoot;
    if (!s) return;
    Watched* w = s->watch(t, alone, count);
    if (!w || w->reorganised) return;
    w->appended.insert(recno);
    if (alone) s->heldTables_.insert(t.path().string());
    s->add("A " + std::to_string(w->id) + ' ' + std::to_string(recno) + ' ' +
               (bytes.empty() ? std::string("-") : sumText(fnv64(bytes))),
           alone);
}

void WriteStep::writingAppended(const Table& t, std::uint32_t recno, std::string_view bytes) {
    WriteStep* s = tInTakeUp ? nullptr : tRoot;
    if (!s) return;
    auto it = s->tables_.find(t.path().string());
    if (it == s->tables_.end() || it->second.id <= 0 || it->second.reorganised || !it->second.appended.count(recno))
        return;
    const bool alone = t.exclusive_;
    if (alone) s->heldTables_.insert(t.path().string());
    s->add("W " + std::to_string(it->second.id) + ' ' + std::to_string(recno) + ' ' + sumText(fnv64(bytes)), alone);
}

// ---- isolation: the locks a step keeps -----------------------------------------------------------

namespace {
// The identity of the file a table's handle has open now (a pack may have put a new file at its name).
std::pair<std::uint64_t, std::uint64_t> fileIdOf(const os::File& f) {
    struct stat st {};
    if (!f.isOpen() || ::fstat(f.nativeHandle(), &st) != 0) return {0, 0};
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}
}  // namespace

namespace {
WriteStep* liveStep() { return tInTakeUp ? nullptr : tRoot; }
}  // namespace

bool WriteStep::keepLock(Table& t, std::uint32_t recno) {
    WriteStep* s = liveStep();
    if (!s || t.exclusive_) return false;
    t.stepHeld_.insert(recno);
    s->keepers_.insert(&t);
    return true;
}

bool WriteStep::park(Table& t) {
    WriteStep* s = liveStep();
    if (!s || !t.dbf_.isOpen()) return false;
    if (t.stepHeld_.empty() && (t.exclusive_ || t.locks_.empty())) return false;
    auto p = std::make_unique<Parked>();
    std::tie(p->dev, p->ino) = fileIdOf(t.dbf_);
    p->records = t.stepHeld_;
    if (!t.exclusive_) p->records.insert(t.locks_.begin(), t.locks_.end());
    p->file = std::move(t.dbf_);
    t.stepHeld_.clear();
    s->keepers_.erase(&t);
    s->parked_.push_back(std::move(p));
    return true;
}

bool WriteStep::adopt(Table& t, const fs::path& path, bool exclusive) {
    WriteStep* s = liveStep();
    if (!s || s->parked_.empty()) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    for (auto it = s->parked_.begin(); it != s->parked_.end(); ++it) {
        Parked& p = **it;
        if (p.dev != std::uint64_t(st.st_dev) || p.ino != std::uint64_t(st.st_ino)) continue;
        // Held alone now: the open region taken exclusively on the same file (fails while another
        // workstation has it open, as an exclusive open would).
        if (exclusive && !p.file.tryLock(os::lockmap::kOpenByte, 1, os::LockKind::Exclusive)) return false;
        t.dbf_ = std::move(p.file);
        t.stepHeld_ = p.records;
        s->keepers_.insert(&t);
        s->parked_.erase(it);
        return true;
    }
    return false;
}

bool WriteStep::handOver(Table& t, std::uint32_t recno) {
    const auto byte = os::lockmap::recordByte(recno);
    const auto id = fileIdOf(t.dbf_);
    for (Table* o : tOpenTables) {
        if (o == &t || o->stepHeld_.empty() || fileIdOf(o->dbf_) != id) continue;
        if (o->stepHeld_.count(recno) && !o->locks_.count(recno) && o->dbf_.isOpen()) {
            o->dbf_.unlock(byte, 1);
            o->stepHeld_.erase(recno);
            return true;
        }
    }
    if (tRoot) {
        for (auto& p : tRoot->parked_) {
            if (std::pair(p->dev, p->ino) != id || !p->records.count(recno)) continue;
            p->file.unlock(byte, 1);
            p->records.erase(recno);
            return true;
        }
    }
    return false;
}

void WriteStep::opened(Table& t) {
    (t.exclusive_ ? tAloneTables : tOpenTables).push_back(&t);
}

void WriteStep::closed(Table& t) {
    std::erase(tOpenTables, &t);
    std::erase(tAloneTables, &t);
    if (tRoot) tRoot->keepers_.erase(&t);
}

std::string WriteStep::whyRefused() { return tWhyRefused; }

void WriteStep::setJournalMadeHook(JournalMadeHook hook) { gJournalMadeHook = hook; }

Table* WriteStep::ownAloneHandle(const fs::path& file) {
    if (!tOwnTakeBack) return nullptr;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return nullptr;
    for (Table* t : tAloneTables)
        if (fileIdOf(t->dbf_) == std::pair(std::uint64_t(st.st_dev), std::uint64_t(st.st_ino))) return t;
    return nullptr;
}

bool WriteStep::heldByThisThread(const Table& t, std::uint32_t recno) {
    const auto id = fileIdOf(t.dbf_);
    // The record whose lock was just taken, not read yet: written beneath that handle.
    if (tTriggerTable && tTriggerRec == recno && fileIdOf(tTriggerTable->dbf_) == id) return true;
    // Another record a handle of this thread holds may carry a change not written yet: it is left
    // to the next take-up, unless this thread takes back its own step (its pending changes dropped).
    if (!tOwnTakeBack) return false;
    for (const Table* o : tOpenTables) {
        if (o == &t || fileIdOf(o->dbf_) != id) continue;
        if (o->locks_.count(recno) || o->stepHeld_.count(recno)) return true;
    }
    if (tRoot)
        for (const auto& p : tRoot->parked_)
            if (std::pair(p->dev, p->ino) == id && p->records.count(recno)) return true;
    return false;
}

void WriteStep::reorganised(const Table& t, std::uint32_t count) {
    WriteStep* s = tInTakeUp ? nullptr : tRoot;
    if (!s) return;
    Watched* w = s->watch(t, true, count);
    if (!w || w->reorganised || w->count == 0) return;
    w->reorganised = true;
    s->add("Z " + std::to_string(w->id));
}

void WriteStep::saveFile(const fs::path& file) {
    WriteStep* s = outer_ ? tRoot : this;
    if (!s || s != tRoot) return;
    const std::string rel = nameInside(s->folder_, file);
    if (rel.empty() || !s->files_.insert(rel).second) return;
    struct stat st {};
    std::string content;
    bool existed = false;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        content = ss.str();
        existed = true;
    }
    s->add("F " + hex(rel) + (existed ? " 1 " : " 0 ") + hex(content));
}

std::vector<std::string> WriteStep::takenBack() {
    std::lock_guard lock(gNotesMutex);
    std::vector<std::string> out;
    out.swap(notes());
    return out;
}

// ---- the take-up -------------------------------------------------------------------------------

namespace {

struct TableEntry {
    bool alone = false;
    std::uint32_t count = 0;
    std::string name;
    struct Index {
        std::string name, key;
        bool descending = false;
    };
    std::vector<Index> indexes;
    bool reorganised = false;
};

struct Line {
    char kind = 0;
    int id = 0;
    std::uint32_t rec = 0;
    std::string before, after;  // R; F: name, content
    bool existed = false;       // F
    bool locked = false;        // R: written under the record's lock
    std::optional<std::uint64_t> sum;  // A, W: the record's bytes
    std::string raw;            // the line as the journal holds it
    bool bare = false;          // A: named by a journal of before, without its bytes
};

struct Parsed {
    std::string what, host, pid;
    std::vector<std::string> head;  // the lines naming the step and its tables, as read
    std::map<int, TableEntry> tables;
    std::vector<Line> lines;
};

// The lines of a journal up to the first one a kill cut short or that does not read.
Parsed parse(const std::string& text) {
    Parsed p;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) break;
        const std::string_view line(text.data() + pos, nl - pos);
        pos = nl + 1;
        if (line.size() < 10 || line[line.size() - 9] != ' ') break;
        char sum[9];
        std::snprintf(sum, sizeof sum, "%08x", fnv(line.substr(0, line.size() - 9)));
        if (line.substr(line.size() - 8) != sum) break;
        const auto f = splitBlanks(line.substr(0, line.size() - 9));
        if (f.empty() || f[0].size() != 1) break;
        const char k = f[0][0];
        const std::string raw = std::string(line) + '\n';
        bool ok = true;
        if (k == 'H' && (f.size() == 2 || f.size() == 4)) {
            p.what = unhex(f[1]).value_or("");
            if (f.size() == 4) {
                p.host = unhex(f[2]).value_or("");
                p.pid = f[3];
            }
            p.head.push_back(raw);
        } else if (k == 'T' && f.size() >= 6) {
            TableEntry t;
            t.alone = f[2] == "1";
            t.count = num(f[3]);
            t.name = unhex(f[4]).value_or("");
            const std::size_t n = num(f[5]);
            ok = plainRelative(t.name) && f.size() == 6 + 3 * n;
            for (std::size_t i = 0; ok && i < n; ++i) {
                TableEntry::Index ix{unhex(f[6 + 3 * i]).value_or(""), unhex(f[7 + 3 * i]).value_or(""), f[8 + 3 * i] == "1"};
                ok = plainRelative(ix.name);
                t.indexes.push_back(std::move(ix));
            }
            if (ok) {
                p.tables[int(num(f[1]))] = std::move(t);
                p.head.push_back(raw);
            }
        } else if (k == 'A' && (f.size() == 3 || f.size() == 4)) {
            Line l{k, int(num(f[1])), num(f[2]), {}, {}, false, false, std::nullopt, raw};
            if (f.size() == 4) l.sum = sumOf(f[3]);
            l.bare = f.size() == 3;
            p.lines.push_back(std::move(l));
        } else if (k == 'W' && f.size() == 4) {
            auto v = sumOf(f[3]);
            ok = v.has_value();
            if (ok) p.lines.push_back({k, int(num(f[1])), num(f[2]), {}, {}, false, false, v, raw});
        } else if (k == 'R' && (f.size() == 5 || f.size() == 6)) {
            auto b = unhex(f[3]), a = unhex(f[4]);
            ok = b && a && b->size() == a->size();
            if (ok)
                p.lines.push_back({k, int(num(f[1])), num(f[2]), std::move(*b), std::move(*a), false,
                                   f.size() == 6 && f[5] == "L", std::nullopt, raw});
        } else if (k == 'Z' && f.size() == 2) {
            if (auto it = p.tables.find(int(num(f[1]))); it != p.tables.end()) it->second.reorganised = true;
            p.head.push_back(raw);
        } else if (k == 'F' && f.size() == 4) {
            auto name = unhex(f[1]);
            auto content = unhex(f[3]);
            ok = name && content && plainRelative(*name);
            if (ok) p.lines.push_back({k, 0, 0, std::move(*name), std::move(*content), f[2] == "1", false, std::nullopt, raw});
        } else {
            ok = false;
        }
        if (!ok) break;
    }
    return p;
}

// Who wrote a journal, for a message: the routine, the workstation and the process.
std::string writerOf(const Parsed& p) {
    std::string out = "„" + p.what + "“";
    if (!p.host.empty()) out += " von Arbeitsplatz " + p.host;
    if (!p.pid.empty()) out += " (Prozess " + p.pid + ")";
    return out;
}

// A key text read from a journal compiles as a text from a file.
Expr keyFromFile(const std::string& text) {
    Evaluator e;
    try {
        e = compileExpression(text, TextOrigin::File);
    } catch (...) {
    }
    return Expr(text, std::move(e));
}

// Builds the indexes anew on a table held alone.
void rebuildIndexes(Table& t, const fs::path& folder, const TableEntry& e) {
    std::vector<IndexRequest> list;
    for (const auto& ix : e.indexes) {
        Expr key = keyFromFile(ix.key);
        if (!key.eval) continue;  // the check run builds it
        IndexOptions opt;
        opt.descending = ix.descending;
        list.push_back({folder / ix.name, std::move(key), opt});
    }
    if (!list.empty()) t.createIndexes(list);
    t.clearIndexes();
}

// Opens a shared table with its indexes; an index the engine refuses is built anew.
void addIndexes(Table& t, const fs::path& folder, const TableEntry& e) {
    for (const auto& ix : e.indexes) {
        const fs::path p = folder / ix.name;
        try {
            t.addIndex(p);
        } catch (...) {
            Expr key = keyFromFile(ix.key);
            if (!key.eval) continue;
            IndexOptions opt;
            opt.descending = ix.descending;
            try {
                t.createIndex(p, std::move(key), opt);
            } catch (...) {
            }
        }
    }
}

// The record as stored now, deletion flag first.
std::string storedNow(Table& t) { return std::string(1, t.deleted() ? '*' : ' ') + std::string(t.fieldBytes()); }

// A record written under its lock (kept until the step ended, and a step whose writer is gone
// taken up before anyone locks the record again) was written by nobody else while it holds what
// the step wrote: it is put back whole. Where it holds something else, a workstation wrote it
// without its lock: each field (and the deletion flag) that still holds what the step wrote gets
// its bytes of before, and what the other wrote stays.
std::string takenBackRecord(const Table& t, const std::string& now, const Line& l) {
    if (l.locked && now == l.after) return l.before;
    std::string out = now;
    std::size_t off = 0;
    auto field = [&](std::size_t len) {
        if (off + len <= now.size() && now.compare(off, len, l.after, off, len) == 0) out.replace(off, len, l.before, off, len);
        off += len;
    };
    field(1);
    for (const FieldDef& f : t.structure()) field(std::size_t(f.len));
    return out;
}

bool lockWithin(Table& t, std::uint32_t rec) {
    for (int i = 0; i < 100; ++i) {
        if (t.isLocked(rec) || WriteStep::heldByThisThread(t, rec) || t.addLock(rec)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void restoreFile(const fs::path& folder, const Line& l) {
    const fs::path p = folder / l.before;
    std::error_code ec;
    if (!l.existed) {
        fs::remove(p, ec);
        return;
    }
    const fs::path tmp = p.parent_path() / (p.filename().string() + ".schritt");
    fs::remove(tmp, ec);
    os::File f;
    if (!f.open(tmp, os::Access::ReadWrite, os::Share::None, os::Disposition::CreateNew, ec)) return;
    f.writeAt(0, l.after.data(), l.after.size());
    f.renameOver(p);
}

// What a take-up of one journal came to.
enum class Outcome { Done, Kept, Held };

// Takes one step back. Held: a table it names is held elsewhere (all is left for a later take-up).
// Kept: a record of a shared table could not be locked; everything else is put back, and `kept`
// marks the lines of those records, which stay in the journal.
Outcome takeBack(const fs::path& folder, const Parsed& p, std::vector<bool>& kept) {
    kept.assign(p.lines.size(), false);
    std::map<int, Table*> open;
    std::vector<std::unique_ptr<Table>> opened;
    // A table the writer itself still holds alone (its own step broken off by an error) is written
    // through its own handle, through the indexes it has open, the record it stood on kept.
    std::map<Table*, std::uint32_t> borrowed;
    for (const auto& [id, e] : p.tables) {
        if (e.reorganised) continue;
        const fs::path file = folder / e.name;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (e.alone) {
            if (Table* own = WriteStep::ownAloneHandle(file)) {
                own->commit();
                borrowed[own] = own->recNo();
                open[id] = own;
                continue;
            }
        }
        auto t = Table::open(file, e.alone ? OpenMode::Exclusive : OpenMode::Shared);
        if (!t) return Outcome::Held;
        if (!e.alone) addIndexes(*t, folder, e);
        open[id] = t.get();
        opened.push_back(std::move(t));
    }
    // The records the step appended, with every content it gave them (a record that holds none of
    // them is another writer's, or was written over since).
    std::map<std::pair<int, std::uint32_t>, std::set<std::uint64_t>> own;
    std::set<std::pair<int, std::uint32_t>> ownUnsummed;  // named by a journal of before
    for (const Line& l : p.lines) {
        if (l.kind != 'A' && l.kind != 'W') continue;
        auto& sums = own[{l.id, l.rec}];
        if (l.sum) sums.insert(*l.sum);
        else if (l.bare) ownUnsummed.insert({l.id, l.rec});
    }
    auto holdsOwn = [&](int id, std::uint32_t rec, Table& tb) {
        const std::pair<int, std::uint32_t> k{id, rec};
        if (ownUnsummed.count(k)) return true;
        auto it = own.find(k);
        return it != own.end() && it->second.count(fnv64(storedNow(tb))) > 0;
    };
    std::set<std::pair<int, std::uint32_t>> refused;
    for (std::size_t i = p.lines.size(); i-- > 0;) {
        const Line& l = p.lines[i];
        if (l.kind == 'F') {
            restoreFile(folder, l);
            continue;
        }
        if (l.kind == 'W') continue;
        auto t = open.find(l.id);
        if (t == open.end()) continue;
        Table& tb = *t->second;
        const TableEntry& e = p.tables.at(l.id);
        if (l.rec == 0 || l.rec > tb.lastRec()) continue;
        if (e.alone) {
            // Appended records are taken back below, all at once; a record changed only while it
            // holds what the step wrote (the table was given back at the save's end).
            if (l.kind == 'A' || l.rec > e.count) continue;
            tb.goTo(l.rec);
            const std::string now = storedNow(tb);
            if (l.before.size() == now.size() && now == l.after) {
                tb.putStoredRecord(l.before);
                tb.commit();
            }
            continue;
        }
        if (refused.count({l.id, l.rec})) {
            kept[i] = true;
            continue;
        }
        if (!lockWithin(tb, l.rec)) {
            refused.insert({l.id, l.rec});
            kept[i] = true;
            continue;
        }
        tb.goTo(l.rec);
        const std::string now = storedNow(tb);
        std::string back;
        if (l.kind == 'A') {
            if (!holdsOwn(l.id, l.rec, tb)) continue;
            back.assign(now.size(), ' ');
            back[0] = '*';
        } else {
            if (l.before.size() != now.size()) continue;
            back = takenBackRecord(tb, now, l);
        }
        if (back != now) tb.putStoredRecord(back);
        tb.commit();
    }
    // A table held alone: the records the step appended are cut off where they are the last of
    // the table (and still hold what the step wrote), and emptied where another writer appended
    // after them; nothing another writer wrote is cut or emptied.
    for (auto& entry : open) {
        // Named apart from the pair: a lambda below reads both.
        const int id = entry.first;
        auto& t = entry.second;
        const TableEntry& e = p.tables.at(id);
        if (!e.alone) continue;
        const std::uint32_t last = t->lastRec();
        std::set<std::uint32_t> mine;
        for (const auto& [k, sums] : own)
            if (k.first == id && k.second > e.count && k.second <= last) mine.insert(k.second);
        auto ownHere = [&](std::uint32_t rec) {
            if (!mine.count(rec)) return false;
            t->goTo(rec);
            return holdsOwn(id, rec, *t);
        };
        std::uint32_t cut = last;
        while (cut > e.count && ownHere(cut)) --cut;
        if (cut < last) t->cutBackTo(cut);
        for (std::uint32_t rec : mine) {
            if (rec > cut || !ownHere(rec)) continue;
            std::string back(t->fieldBytes().size() + 1, ' ');
            back[0] = '*';
            t->putStoredRecord(back);
        }
        t->commit();
        if (borrowed.count(t)) {
            if (cut < last) t->reindex();
        } else {
            rebuildIndexes(*t, folder, e);
        }
    }
    for (auto& [id, t] : open) {
        if (borrowed.count(t)) continue;
        if (!p.tables.at(id).alone) {
            t->commit();
            t->unlockAll();
        }
        t->close();
    }
    for (auto& [t, rec] : borrowed) {
        t->commit();
        t->goTo(rec);
    }
    return refused.empty() ? Outcome::Done : Outcome::Kept;
}

// Writes the journal anew with only the lines `kept` marks (and the lines naming the step and its
// tables): made beside it and renamed over it, so a kill leaves the one or the other.
void keepOnly(const fs::path& journal, const Parsed& p, const std::vector<bool>& kept) {
    std::string text;
    for (const auto& h : p.head) text += h;
    for (std::size_t i = 0; i < p.lines.size(); ++i)
        if (kept[i]) text += p.lines[i].raw;
    const fs::path tmp = journal.parent_path() / (journal.filename().string() + ".neu");
    std::error_code ec;
    fs::remove(tmp, ec);
    os::File f;
    if (!f.open(tmp, os::Access::ReadWrite, os::Share::None, os::Disposition::CreateNew, ec)) return;
    f.writeAt(0, text.data(), text.size());
    f.sync();
    f.renameOver(journal);
}

// Takes up one journal; true when it was taken back and removed. `note`: the step taken back is
// named for the notice the next step shows (not for a writer's own step an error broke off: the
// error itself is what its user is told). `own`: the writer takes its own step back, holding the
// journal's writer byte through another handle (a writer that lives is otherwise left alone).
bool takeUpJournal(const fs::path& folder, const fs::path& journal, bool note = true, bool own = false) {
    os::File f;
    std::error_code ec;
    if (!f.open(journal, os::Access::ReadWrite, os::Share::None, os::Disposition::OpenExisting, ec)) return false;
    // Another take-up of it under way: waited for a few seconds at most.
    bool mine = false;
    for (int i = 0; i < 250 && !(mine = f.tryLock(kTakeUpByte, 1, os::LockKind::Exclusive)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!mine) return false;
    struct stat st {};
    if (::fstat(f.nativeHandle(), &st) != 0 || st.st_nlink == 0) return false;  // taken up meanwhile
    if (!own && !f.tryLock(kWriterByte, 1, os::LockKind::Exclusive)) return false;  // its writer lives
    if (journal.string().ends_with(".idle")) {
        fs::remove(journal, ec);
        return false;
    }
    std::string text(std::size_t(st.st_size), '\0');
    text.resize(f.readAt(0, text.data(), text.size()));
    const Parsed p = parse(text);
    if (!p.lines.empty() || !p.tables.empty()) {
        std::vector<bool> kept;
        const Outcome o = takeBack(folder, p, kept);
        if (o == Outcome::Held) return false;
        if (o == Outcome::Kept) {
            // The records a living workstation holds stay named; the rest is put back.
            keepOnly(journal, p, kept);
            return false;
        }
        if (note) {
            std::lock_guard lock(gNotesMutex);
            notes().push_back(p.what);
        }
    }
    fs::remove(journal, ec);
    return true;
}

// The journals of a folder under way (".jnl"), and with `idle` the idle ones too; this thread's own
// left out.
std::vector<fs::path> journalsIn(const fs::path& dir, bool idle) {
    std::vector<fs::path> found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (!(name.ends_with(".jnl") || (idle && name.ends_with(".idle")))) continue;
            if (tJournal.file.isOpen() && dir == tJournal.dir && name.starts_with(tJournal.stem + ".")) continue;
            found.push_back(dir / name);
        }
        ::closedir(d);
    }
    return found;
}

int takeUpIn(const fs::path& folder, bool idle) {
    if (tInTakeUp) return 0;
    tInTakeUp = true;
    struct Reset {
        ~Reset() { tInTakeUp = false; }
    } reset;
    int n = 0;
    for (const auto& j : journalsIn(WriteStep::journalFolder(folder), idle)) {
        try {
            n += takeUpJournal(folder, j) ? 1 : 0;
        } catch (...) {
            // Left for the next take-up; the opening goes on.
        }
    }
    return n;
}

// The data folder of a table's journals: its own folder, or the one above a TTFL folder.
fs::path stepFolderOf(const fs::path& tableFile) {
    fs::path folder = tableFile.parent_path();
    std::string last = folder.filename().string();
    for (auto& c : last) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (last == "TTFL") folder = folder.parent_path();
    return folder;
}

// The journals under way in a folder as this thread last listed them, each kept open so that
// whether its writer lives costs one lock query: the check a record lock makes.
struct JournalWatch {
    std::int64_t stamp = -1, ino = -1;
    std::vector<std::pair<std::string, std::unique_ptr<os::File>>> files;
};
thread_local std::map<std::string, JournalWatch> tWatches;

// True when `f` is the file that stands at `path` now.
bool sameFileAt(const os::File& f, const fs::path& path) {
    struct stat held {}, byName {};
    return ::fstat(f.nativeHandle(), &held) == 0 && ::lstat(path.c_str(), &byName) == 0 && held.st_ino == byName.st_ino &&
           held.st_dev == byName.st_dev;
}

// Whether a journal's writer lives: it holds the writer's byte, and no take-up holds the take-up
// byte beside it (a take-up holds both while it works, and the journal counts as its writer's gone).
bool writerLives(const os::File& f) {
    return f.isLockedByOther(kWriterByte, 1, os::LockKind::Exclusive) &&
           !f.isLockedByOther(kTakeUpByte, 1, os::LockKind::Exclusive);
}

// A journal of a step under way, read whole.
struct Underway {
    Parsed p;
    bool living = false;  // its writer lives
};

// The journals of the folder's steps under way (this thread's own left out), each read once.
std::vector<Underway> journalsUnderway(const fs::path& folder) {
    std::vector<Underway> out;
    for (const auto& j : journalsIn(WriteStep::journalFolder(folder), false)) {
        os::File f;
        std::error_code ec;
        if (!f.open(j, os::Access::ReadWrite, os::Share::None, os::Disposition::OpenExisting, ec)) continue;
        Underway u;
        try {
            u.living = writerLives(f);
        } catch (...) {
            continue;
        }
        std::string text(std::size_t(f.size()), '\0');
        text.resize(f.readAt(0, text.data(), text.size()));
        u.p = parse(text);
        out.push_back(std::move(u));
    }
    return out;
}

// Calls `f` with each line of a journal about the table named `rel` (and the table's entry).
template <class F>
void forLinesOf(const Parsed& p, const std::string& rel, F&& f) {
    for (const auto& entry : p.tables) {
        if (entry.second.name != rel) continue;
        for (const Line& l : p.lines)
            if (l.id == entry.first) f(entry.second, l);
    }
}

// True when a journal of the folder's steps under way has lost its writer (or is being taken up).
bool writerGoneIn(const fs::path& folder) {
    const fs::path dir = WriteStep::journalFolder(folder);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    JournalWatch& w = tWatches[dir.string()];
    const std::int64_t stamp = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t nowNs = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (w.stamp != stamp || w.ino != std::int64_t(st.st_ino) || nowNs - stamp <= 100000000) {
        // Listed anew when the folder changed (a step begun or ended renames its journal), and
        // while its time lies close to now (a change within the same tick of a coarse file system
        // clock would not move it).
        std::map<std::string, std::unique_ptr<os::File>> before;
        for (auto& [name, f] : w.files) before[name] = std::move(f);
        w.files.clear();
        for (const auto& j : journalsIn(dir, false)) {
            const std::string name = j.filename().string();
            auto it = before.find(name);
            if (it != before.end() && sameFileAt(*it->second, j)) {
                // Still the file at that name: a take-up that kept some of a journal's lines wrote
                // them to a new file renamed over the old one, whose handle would find it removed
                // and let a lock through that the kept lines still hold back.
                w.files.emplace_back(name, std::move(it->second));
                continue;
            }
            auto f = std::make_unique<os::File>();
            std::error_code ec;
            if (f->open(j, os::Access::ReadWrite, os::Share::None, os::Disposition::OpenExisting, ec))
                w.files.emplace_back(name, std::move(f));
        }
        w.stamp = stamp;
        w.ino = std::int64_t(st.st_ino);
    }
    for (auto& [name, f] : w.files) {
        try {
            // Its writer lives and holds its records itself. A take-up holds the writer's byte as
            // well while it works (takeUpJournal): a journal whose take-up byte is held counts as
            // gone, so that the record's lock waits for that take-up or is refused while the step
            // still names the record, and is never given on the killed step's half.
            if (writerLives(*f)) continue;
        } catch (...) {
            continue;
        }
        struct stat js {};
        if (::fstat(f->nativeHandle(), &js) == 0 && js.st_nlink > 0) return true;
    }
    return false;
}

// A journal of a writer gone that still names the record (a take-up could not put it back): its
// writer, for the message.
std::optional<std::string> stillNamed(const fs::path& folder, const fs::path& table, std::uint32_t rec) {
    const std::string rel = nameInside(folder, table);
    for (const Underway& u : journalsUnderway(folder)) {
        if (u.living) continue;  // its writer holds its records itself
        bool named = false;
        forLinesOf(u.p, rel, [&](const TableEntry&, const Line& l) { named = named || (l.rec == rec && l.kind != 'F'); });
        if (named) return writerOf(u.p);
    }
    return std::nullopt;
}

}  // namespace

bool WriteStep::afterLock(Table& t, std::uint32_t recno) {
    if (tInTakeUp || t.exclusive_) return true;
    const fs::path folder = stepFolderOf(t.path());
    try {
        if (!writerGoneIn(folder)) return true;
        struct Trigger {
            Trigger(const Table& t, std::uint32_t r) {
                tTriggerTable = &t;
                tTriggerRec = r;
            }
            ~Trigger() { tTriggerTable = nullptr; }
        } trigger(t, recno);
        takeUpIn(folder, false);
        if (auto who = stillNamed(folder, t.path(), recno)) {
            tWhyRefused = "Datensatz " + std::to_string(recno) + " von " + t.path().filename().string() +
                          " wartet auf die Rücknahme des unterbrochenen Arbeitsschritts " + *who;
            return false;
        }
    } catch (...) {
        // The lock stands; the next opening of a table of the folder takes the step up.
    }
    return true;
}

void WriteStep::takeBackNow() {
    if (!tJournal.file.isOpen()) return;
    // The writer takes its step back while it still holds the journal's writer byte: let go first,
    // the step would look like a killed writer's to every other workstation opening a table or
    // locking a record meanwhile, which would take it up beside its living writer and wait there
    // for the records the writer still holds (and the writer for that take-up). What the writer
    // cannot put back is let go afterwards, as a killed writer's step, for the next take-up.
    struct LetGo {
        ~LetGo() { tJournal.letGo(); }
    } letGo;
    const fs::path journal = tJournal.path();
    if (tInTakeUp) return;
    // A change of the broken step a table of this thread holds and has not written yet is part of
    // the step: it is dropped, never written after the take-back.
    for (Table* t : tOpenTables) {
        if (nameInside(folder_, t->path()).empty() || !t->dirty_ || t->newRecord_) continue;
        t->dirty_ = false;
        t->memoPending_.clear();
        t->oldKeysValid_ = false;
    }
    tInTakeUp = true;
    tOwnTakeBack = true;
    struct Reset {
        ~Reset() {
            tInTakeUp = false;
            tOwnTakeBack = false;
        }
    } reset;
    takeUpJournal(folder_, journal, false, true);
}

int WriteStep::takeUp(const fs::path& folder) { return takeUpIn(folder, true); }

bool WriteStep::stepUnderwayAt(const fs::path& folder, const std::string& workstation) {
    if (workstation.empty()) return false;
    // Computer names are the same whatever their case.
    const auto sameName = [&](const std::string& host) {
        return host.size() == workstation.size() &&
               std::equal(host.begin(), host.end(), workstation.begin(),
                          [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
    };
    for (const Underway& u : journalsUnderway(folder))
        if (u.living && sameName(u.p.host)) return true;
    return false;
}

std::set<std::uint32_t> WriteStep::appendedUnderway(const fs::path& tableFile) {
    std::set<std::uint32_t> out;
    const fs::path folder = stepFolderOf(tableFile);
    const std::string rel = nameInside(folder, tableFile);
    if (rel.empty()) return out;
    for (const Underway& u : journalsUnderway(folder))
        forLinesOf(u.p, rel, [&](const TableEntry& e, const Line& l) {
            if (!e.reorganised && (l.kind == 'A' || l.kind == 'W')) out.insert(l.rec);
        });
    return out;
}

void WriteStep::takeUpBeside(const fs::path& tableFile) {
    if (tInTakeUp) return;
    fs::path folder = tableFile.parent_path();
    std::string last = folder.filename().string();
    for (auto& c : last) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (last == "TTFL") folder = folder.parent_path();
    const fs::path dir = journalFolder(folder);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // Unchanged since it was last seen without a step under way: nothing to look at (a step
    // begun or ended renames its journal, which changes the folder).
    const std::int64_t stamp = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    {
        std::lock_guard lock(gSeenMutex);
        auto it = seenEmpty().find(dir.string());
        if (it != seenEmpty().end() && it->second.first == stamp && it->second.second == std::int64_t(st.st_ino)) return;
    }
    takeUpIn(folder, false);
    // Trusted only when the folder's time lies well behind now: a change within the same tick of
    // a coarse file system clock would not move it.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t nowNs = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (nowNs - stamp > 100000000 && journalsIn(dir, false).empty()) {
        std::lock_guard lock(gSeenMutex);
        seenEmpty()[dir.string()] = {stamp, std::int64_t(st.st_ino)};
    }
}

// ---- who holds a record ------------------------------------------------------------------------

std::string WriteStep::workstationOfProcess(const fs::path& tableFile, long pid) {
    if (pid <= 0) return {};
    const std::string wanted = std::to_string(pid);
    for (const auto& j : journalsIn(journalFolder(stepFolderOf(tableFile)), false)) {
        std::ifstream in(j, std::ios::binary);
        if (!in) continue;
        // The first line names the step; read no further than it.
        std::string first;
        if (!std::getline(in, first)) continue;
        const Parsed p = parse(first + '\n');
        if (p.pid != wanted || p.host.empty()) continue;
        return p.host + (p.what.empty() ? std::string() : " („" + p.what + "“)");
    }
    return {};
}

}  // namespace qvrx::table
