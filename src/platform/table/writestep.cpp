// The life of a write step (writestep.h): its opening with this thread's journal, the lines its
// writes put in the journal before them, its commit, and its isolation (the record locks it keeps,
// the table files a close inside it parks and a new opening adopts, the locks its handles hand
// over to each other). A step destroyed without its commit is taken back as a kill is: its
// journal is let go and taken up (writestep_takeup.cpp); the journal's format and reading lie in
// writestep_journal.cpp.
//
// The rule it keeps: nothing a step writes reaches a file before the journal names it. A line is
// written (one write call) before the write it protects; the lines of a table held alone, whose
// records wait in the table's write-behind buffer, are held back and written together before the
// engine's next write of a table file, and where they cannot be written the records they name are
// dropped unwritten. A record lock a step's tables take is held until the outermost step ends.
#include "platform/table/writestep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/os/file.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/steplook.h"
#include "platform/table/table.h"
#include "platform/table/writestep_internal.h"

namespace qvrx::table {

namespace fs = std::filesystem;

namespace stepjournal {

thread_local ThreadJournal tJournal;
thread_local bool tInTakeUp = false;
thread_local std::vector<Table*> tOpenTables;
thread_local std::string tWhyRefused;
thread_local std::string tWhyRefusedFile;
thread_local std::uint32_t tWhyRefusedRec = 0;
thread_local std::string tRefusedFile;
thread_local std::uint64_t tRefusedByte = 0;
thread_local std::int64_t tStepBegan = 0;
thread_local std::string tStepWhat;
thread_local std::string tGaveWay;
thread_local const Table* tTriggerTable = nullptr;
thread_local std::uint32_t tTriggerRec = 0;
thread_local bool tOwnTakeBack = false;

std::mutex gNotesMutex;
std::vector<WriteStep::TakenBackStep>& notes() {
    static std::vector<WriteStep::TakenBackStep> n;
    return n;
}

}  // namespace stepjournal

namespace {

using stepjournal::fnv;
using stepjournal::fnv64;
using stepjournal::gNotesMutex;
using stepjournal::hex;
using stepjournal::kFolderName;
using stepjournal::noteOwnStepFolder;
using stepjournal::kWriterByte;
using stepjournal::nameInside;
using stepjournal::notes;
using stepjournal::sumText;
using stepjournal::tInTakeUp;
using stepjournal::tJournal;
using stepjournal::tOpenTables;
using stepjournal::tOwnTakeBack;
using stepjournal::tTriggerRec;
using stepjournal::tTriggerTable;
using stepjournal::tWhyRefused;

WriteStep::JournalMadeHook gJournalMadeHook = nullptr;
std::atomic<WriteStep::StepEndedHook> gStepEndedHook{nullptr};
thread_local WriteStep* tRoot = nullptr;
// The tables this thread holds alone (beside the shared ones it has open, tOpenTables).
thread_local std::vector<Table*> tAloneTables;
// What routines of this thread own for a step (own, ownAlone): a record lock, or (record 0) a
// table held alone. `forStep`: it counts as the step's and goes with the step's take-back; a
// commit ends that, and the owner gives it back or keeps it.
struct Owned {
    Table* table = nullptr;
    std::uint32_t rec = 0;
    bool forStep = true;
    int owners = 1;     // the routines' scopes that own it (own, share)
    bool kept = false;  // one of them kept it: it lasts after the last let go
};
thread_local std::vector<Owned> tOwned;
// How many records this thread's tables claim through another handle's lock byte (Table::viaOther_):
// while none, a lock let go outside a step is released without a look at the other handles.
thread_local std::size_t tThrough = 0;
// The identity of the file a table's handle has open now (a pack may have put a new file at its name).
std::pair<std::uint64_t, std::uint64_t> fileIdOf(const os::File& f) {
    struct stat st {};
    if (!f.isOpen() || ::fstat(f.nativeHandle(), &st) != 0) return {0, 0};
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}
// A record lock of `t` no longer held (let go outside a step, or given back at a step's end): owned
// no longer, so that a lock of it taken again is nobody's to give back.
void dropOwned(const Table* t, std::uint32_t rec) {
    if (tOwned.empty()) return;
    std::erase_if(tOwned, [&](const Owned& o) { return o.table == t && o.rec == rec; });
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
    // What this thread held before the step is not the step's: a take-back leaves it as it was.
    for (const Table* t : tOpenTables)
        if (!t->locks_.empty()) lockedBefore_[t] = t->locks_;
    aloneBefore_.insert(tAloneTables.begin(), tAloneTables.end());
    stepjournal::tRefusedFile.clear();
    std::string host;
    try {
        host = os::computerName();
    } catch (...) {
    }
    add(stepjournal::headLine(what_, host, long(::getpid()), tJournal.seq));
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    stepjournal::tStepBegan = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    stepjournal::tStepWhat = what_;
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
        noteOwnStepFolder(folder_);
        // Once per writer and folder: the journals of writers gone are taken up, idle ones removed.
        takeUp(folder_);
    }
    tJournal.file.truncate(0);
    end_ = 0;
    // Each step of the journal has a number of its own: the look at the steps names it (steplook.h).
    ++tJournal.seq;
    tJournal.rename(true);
    path_ = tJournal.path();
    fd_ = tJournal.file.nativeHandle();
    return true;
}

struct WriteStep::Parked {
    os::File file;
    fs::path path;  // the table's file as it was opened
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
        // No byte the step wrote stays in a handle of this thread (the take-back wrote through
        // handles of its own), before anything is given back.
        readWrittenAgain(dropped_);
    }
    tRoot = nullptr;
    if (!committed_) giveBackTakenForStep();
    releaseKept();
    if (const StepEndedHook hook = gStepEndedHook.load()) {
        try {
            hook(false);
        } catch (...) {
        }
    }
}

// Every record lock a table of this thread took inside the step, and every lock owned for it, is
// handed to the locks the step kept (released with them): as an unlock inside the step would have.
// Every lock a table held before the step (and did not own for it) is held again by that table:
// nothing was released inside the step, so its byte is still this thread's.
void WriteStep::giveBackTakenForStep() {
    std::set<std::pair<const Table*, std::uint32_t>> ownedForStep;
    for (const Owned& o : tOwned)
        if (o.forStep && o.rec != 0) ownedForStep.insert({o.table, o.rec});
    std::erase_if(tOwned, [](const Owned& o) { return o.forStep && o.rec != 0; });
    for (Table* t : tOpenTables) {
        if (t->exclusive_) continue;
        const auto before = lockedBefore_.find(t);
        std::vector<std::uint32_t> taken;
        for (const std::uint32_t r : t->locks_)
            if (ownedForStep.count({t, r}) || before == lockedBefore_.end() || !before->second.count(r)) taken.push_back(r);
        for (const std::uint32_t r : taken) {
            t->locks_.erase(r);
            if (t->viaOther_.erase(r)) {
                --tThrough;
                // Its lock byte stays where it is, kept with the step until its end.
                if (Table* c = carrierOf(fileIdOf(t->dbf_), r, t); c && c->stepHeld_.count(r)) keepers_.insert(c);
                continue;
            }
            t->stepHeld_.insert(r);
            keepers_.insert(t);
        }
    }
    for (Table* t : tOpenTables) {
        if (t->exclusive_) continue;
        const auto before = lockedBefore_.find(t);
        if (before == lockedBefore_.end()) continue;
        for (const std::uint32_t r : before->second) {
            if (t->locks_.count(r) || ownedForStep.count({t, r})) continue;
            if (t->stepHeld_.erase(r)) {
                t->locks_.insert(r);
                continue;
            }
            const FileKey id = fileIdOf(t->dbf_);
            const bool parked = std::any_of(parked_.begin(), parked_.end(), [&](const auto& p) {
                return std::pair(p->dev, p->ino) == id && p->records.count(r);
            });
            if (carrierOf(id, r, t) || parked) {
                t->locks_.insert(r);
                t->viaOther_.insert(r);
                ++tThrough;
                continue;
            }
            // Not to be expected (nothing is released inside a step): taken again where it is free.
            try {
                if (t->dbf_.tryLock(os::lockmap::recordByte(r), 1, os::LockKind::Exclusive)) t->locks_.insert(r);
            } catch (...) {
            }
        }
    }
    lockedBefore_.clear();
    aloneBefore_.clear();
}

void WriteStep::readWrittenAgain(const std::set<const Table*>& dropped) {
    std::set<FileKey> written;
    for (const auto& [file, w] : tables_) {
        if (w.id <= 0) continue;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0) written.insert({std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)});
    }
    for (auto* list : {&tOpenTables, &tAloneTables})
        for (Table* t : *list) {
            if (!dropped.count(t) && !written.count(fileIdOf(t->dbf_))) continue;
            try {
                t->readAgain();
            } catch (...) {
                // A record that cannot be read is read again at the table's next move.
            }
        }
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
    // Emptied, what it wrote stands: the step is no longer named in the look (steplook.h).
    if (!looked_.empty()) {
        try {
            steplook::leave(folder_, tJournal.stem, tJournal.seq, &looked_);
        } catch (...) {
            // Left for whoever meets the entry: a step named whose journal is emptied has ended.
        }
    }
    tRoot = nullptr;
    // Stored: a try again of the routine after giving way no longer carries its first start.
    Wait::stored(what_);
    // What was owned for the step stays held, no longer the step's: its owner gives it back.
    for (Owned& o : tOwned) o.forStep = false;
    lockedBefore_.clear();
    aloneBefore_.clear();
    dropped_.clear();
    releaseKept();
    // The step is saved by now: what the hook tells afterwards cannot make it unsaved, so an error
    // of it never reaches the caller of commit() (which would tell the clerk "nothing saved").
    if (const StepEndedHook hook = gStepEndedHook.load()) {
        try {
            hook(true);
        } catch (...) {
        }
    }
}

void WriteStep::releaseKept() {
    for (Table* t : keepers_) {
        const std::vector<std::uint32_t> kept(t->stepHeld_.begin(), t->stepHeld_.end());
        for (const std::uint32_t r : kept) {
            // Claimed again by its own handle, or by another one through it: it stays.
            if (t->locks_.count(r)) {
                t->stepHeld_.erase(r);
                continue;
            }
            if (tThrough > 0 && claimantThrough(fileIdOf(t->dbf_), r, t)) continue;
            t->stepHeld_.erase(r);
            if (!t->dbf_.isOpen()) continue;
            try {
                t->dbf_.unlock(os::lockmap::recordByte(r), 1);
            } catch (...) {
            }
        }
    }
    keepers_.clear();
    // The files closes parked close, their locks with them; a lock another handle claims through
    // one is handed to that handle first.
    if (tThrough > 0)
        for (auto& p : parked_)
            for (const std::uint32_t r : std::set<std::uint32_t>(p->records))
                if (claimantThrough({p->dev, p->ino}, r, nullptr)) handToClaimant(p->file, {p->dev, p->ino}, r);
    parked_.clear();
    // A lock owned for the step and given back at its end is owned no longer.
    std::erase_if(tOwned, [](const Owned& o) { return o.rec != 0 && !o.table->locks_.count(o.rec); });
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
    // Named in the look at the folder's steps before the table's first byte of the step.
    if (steplook::enter(folder_, rel, tJournal.stem, tJournal.seq)) looked_.push_back(rel);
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
WriteStep* liveStep() { return tInTakeUp ? nullptr : tRoot; }
}  // namespace

Table* WriteStep::carrierOf(const FileKey& id, std::uint32_t recno, const Table* except) {
    for (Table* o : tOpenTables) {
        if (o == except || o->exclusive_) continue;
        const bool holds = o->stepHeld_.count(recno) || (o->locks_.count(recno) && !o->viaOther_.count(recno));
        if (holds && o->dbf_.isOpen() && fileIdOf(o->dbf_) == id) return o;
    }
    return nullptr;
}

bool WriteStep::parkedHolds(const FileKey& id, std::uint32_t recno) {
    if (!tRoot) return false;
    for (const auto& p : tRoot->parked_)
        if (std::pair(p->dev, p->ino) == id && p->records.count(recno)) return true;
    return false;
}

Table* WriteStep::claimantThrough(const FileKey& id, std::uint32_t recno, const Table* except) {
    if (tThrough == 0) return nullptr;
    for (Table* o : tOpenTables)
        if (o != except && o->viaOther_.count(recno) && fileIdOf(o->dbf_) == id) return o;
    return nullptr;
}

void WriteStep::settleKept(Table& c, std::uint32_t recno) {
    // A step open on this thread (its own take-back too) keeps it until its end.
    if (tRoot) {
        tRoot->keepers_.insert(&c);
        return;
    }
    if (claimantThrough(fileIdOf(c.dbf_), recno, &c)) return;
    c.stepHeld_.erase(recno);
    if (c.dbf_.isOpen()) c.dbf_.unlock(os::lockmap::recordByte(recno), 1);
}

void WriteStep::handToClaimant(os::File& from, const FileKey& id, std::uint32_t recno) {
    const auto byte = os::lockmap::recordByte(recno);
    Table* to = claimantThrough(id, recno, nullptr);
    if (!to) return;
    try {
        from.unlock(byte, 1);
    } catch (...) {
    }
    if (to->dbf_.isOpen() && to->dbf_.tryLock(byte, 1, os::LockKind::Exclusive)) {
        to->viaOther_.erase(recno);
        --tThrough;
        return;
    }
    // Taken by another workstation in between: held here no more, by no handle.
    while (Table* u = claimantThrough(id, recno, nullptr)) {
        u->viaOther_.erase(recno);
        u->locks_.erase(recno);
        --tThrough;
        dropOwned(u, recno);
    }
}

void WriteStep::letGo(Table& t, std::uint32_t recno) {
    if (t.exclusive_) return;
    WriteStep* s = liveStep();
    if (!s) dropOwned(&t, recno);
    if (!t.viaOther_.empty() && t.viaOther_.erase(recno)) {
        // Claimed through another handle's lock byte: that handle decides what becomes of it.
        --tThrough;
        if (Table* c = carrierOf(fileIdOf(t.dbf_), recno, &t); c && c->stepHeld_.count(recno)) settleKept(*c, recno);
        return;
    }
    // Its own lock byte: kept by the step, or for another handle's claim through it.
    if (s) {
        t.stepHeld_.insert(recno);
        s->keepers_.insert(&t);
        return;
    }
    if (tThrough > 0 && claimantThrough(fileIdOf(t.dbf_), recno, &t)) {
        t.stepHeld_.insert(recno);
        return;
    }
    t.dbf_.unlock(os::lockmap::recordByte(recno), 1);
}

bool WriteStep::heldThroughAnother(Table& t, std::uint32_t recno) {
    const auto byte = os::lockmap::recordByte(recno);
    const FileKey id = fileIdOf(t.dbf_);
    // Outside a step two handles keep each other out as two workstations do (two windows of one
    // clerk on one record); inside one the step would wait for itself.
    if (!tRoot || (!carrierOf(id, recno, &t) && !parkedHolds(id, recno))) {
        // Held by another workstation: what a wait of this thread's step then waits for.
        stepjournal::tRefusedFile = t.path().string();
        stepjournal::tRefusedByte = byte;
        stepjournal::tWhyRefused.clear();
        return false;
    }
    t.viaOther_.insert(recno);
    ++tThrough;
    stepjournal::tRefusedFile.clear();
    stepjournal::tWhyRefused.clear();
    return true;
}

void WriteStep::closing(Table& t) {
    if (t.exclusive_ || !t.dbf_.isOpen()) return;
    // Its claims through other handles go with it.
    for (const std::uint32_t r : std::set<std::uint32_t>(t.viaOther_)) {
        t.locks_.erase(r);
        letGo(t, r);
    }
    // Inside a step its file is parked with the step (the claims through it go on through that).
    if (liveStep() || tThrough == 0) return;
    const FileKey id = fileIdOf(t.dbf_);
    std::set<std::uint32_t> held(t.stepHeld_);
    held.insert(t.locks_.begin(), t.locks_.end());
    for (const std::uint32_t r : held)
        if (claimantThrough(id, r, &t)) {
            t.locks_.erase(r);
            t.stepHeld_.erase(r);
            handToClaimant(t.dbf_, id, r);
        }
}

bool WriteStep::park(Table& t) {
    WriteStep* s = liveStep();
    if (!s || !t.dbf_.isOpen()) return false;
    if (t.stepHeld_.empty() && (t.exclusive_ || t.locks_.empty())) return false;
    auto p = std::make_unique<Parked>();
    std::tie(p->dev, p->ino) = fileIdOf(t.dbf_);
    p->path = t.path();
    p->records = t.stepHeld_;
    if (!t.exclusive_) p->records.insert(t.locks_.begin(), t.locks_.end());
    p->file = std::move(t.dbf_);
    t.stepHeld_.clear();
    s->keepers_.erase(&t);
    s->parked_.push_back(std::move(p));
    return true;
}

bool WriteStep::adopt(Table& t, const fs::path& path, bool exclusive) {
    // An opening: a record lock refused before is no longer what this thread waits for.
    stepjournal::tRefusedFile.clear();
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

void WriteStep::opened(Table& t) {
    (t.exclusive_ ? tAloneTables : tOpenTables).push_back(&t);
}

void WriteStep::closed(Table& t) {
    std::erase(tOpenTables, &t);
    std::erase(tAloneTables, &t);
    if (tRoot) tRoot->dropped_.erase(&t);
    // Its locks go with the close (or are parked with the step): owned no longer.
    std::erase_if(tOwned, [&t](const Owned& o) { return o.table == &t; });
    if (tRoot) {
        tRoot->keepers_.erase(&t);
        tRoot->lockedBefore_.erase(&t);
        tRoot->aloneBefore_.erase(&t);
    }
}

void WriteStep::own(Table& t, std::uint32_t recno) {
    if (recno == 0 || t.exclusive_) return;
    for (Owned& o : tOwned)
        if (o.table == &t && o.rec == recno) {
            o.forStep = true;
            ++o.owners;
            return;
        }
    tOwned.push_back({&t, recno, true});
}

void WriteStep::share(Table& t, std::uint32_t recno) {
    for (Owned& o : tOwned)
        if (o.table == &t && o.rec == recno) {
            ++o.owners;
            return;
        }
}

void WriteStep::ownAlone(Table& t) {
    if (!t.exclusive_) return;
    for (Owned& o : tOwned)
        if (o.table == &t && o.rec == 0) return;
    tOwned.push_back({&t, 0, true});
}

bool WriteStep::disown(const Table& t, std::uint32_t recno) {
    const auto it = std::find_if(tOwned.begin(), tOwned.end(),
                                 [&](const Owned& o) { return o.table == &t && o.rec == recno; });
    if (it == tOwned.end()) return false;
    if (recno != 0 && --it->owners > 0) return false;
    const bool kept = it->kept;
    tOwned.erase(it);
    return !kept;
}

void WriteStep::keepOwned(const Table& t, std::uint32_t recno) {
    const auto it = std::find_if(tOwned.begin(), tOwned.end(),
                                 [&](const Owned& o) { return o.table == &t && o.rec == recno; });
    if (it == tOwned.end()) return;
    it->kept = true;
    if (recno == 0 || --it->owners <= 0) tOwned.erase(it);
}

bool WriteStep::owned(const Table& t, std::uint32_t recno) {
    return std::any_of(tOwned.begin(), tOwned.end(), [&](const Owned& o) { return o.table == &t && o.rec == recno; });
}

std::vector<WriteStep::LockByte> WriteStep::givenBackAtEnd() {
    WriteStep* s = liveStep();
    if (!s) return {};
    // What a take-back holds again: the locks of before the step not owned for it.
    std::set<std::pair<const Table*, std::uint32_t>> ownedForStep;
    for (const Owned& o : tOwned)
        if (o.forStep && o.rec != 0) ownedForStep.insert({o.table, o.rec});
    std::set<std::pair<FileKey, std::uint32_t>> heldAgain;
    for (const auto& [t, recs] : s->lockedBefore_) {
        if (t->exclusive_) continue;
        const FileKey id = fileIdOf(t->dbf_);
        for (const std::uint32_t r : recs)
            if (!ownedForStep.count({t, r})) heldAgain.insert({id, r});
    }
    std::set<LockByte> out;
    const auto add = [&](const fs::path& file, const FileKey& id, std::uint32_t r) {
        if (!heldAgain.count({id, r})) out.insert({file, os::lockmap::recordByte(r)});
    };
    // Each lock byte where it lies: a claim through another handle is counted with that handle.
    for (const Table* t : tOpenTables) {
        if (t->exclusive_) continue;
        const FileKey id = fileIdOf(t->dbf_);
        for (const std::uint32_t r : t->locks_)
            if (!t->viaOther_.count(r)) add(t->path(), id, r);
        for (const std::uint32_t r : t->stepHeld_) add(t->path(), id, r);
    }
    for (const auto& p : s->parked_)
        for (const std::uint32_t r : p->records) add(p->path, {p->dev, p->ino}, r);
    for (const Table* t : tAloneTables)
        if (!s->aloneBefore_.count(t)) out.insert({t->path(), os::lockmap::kOpenByte});
    for (const Owned& o : tOwned)
        if (o.forStep && o.rec == 0) out.insert({o.table->path(), os::lockmap::kOpenByte});
    return {out.begin(), out.end()};
}

bool WriteStep::givesBackAtEnd(const fs::path& file, std::uint64_t byte) {
    for (const LockByte& b : givenBackAtEnd())
        if (b.byte == byte && b.file == file) return true;
    return false;
}

std::string WriteStep::whyRefused() {
    if (tWhyRefused.empty()) return {};
    return "Datensatz " + std::to_string(stepjournal::tWhyRefusedRec) + " (" +
           tableNamed(fs::path(stepjournal::tWhyRefusedFile)) + ") " + tWhyRefused;
}

namespace {
std::mutex gNamerMutex;
// Made at its first use: the layer that installs it does so while the program's statics are made.
WriteStep::TableNamer& installedNamer() {
    static WriteStep::TableNamer namer;
    return namer;
}
}  // namespace

WriteStep::TableNamer WriteStep::setTableNamer(TableNamer namer) {
    std::lock_guard lock(gNamerMutex);
    TableNamer prev = std::move(installedNamer());
    installedNamer() = std::move(namer);
    return prev;
}

std::string WriteStep::tableNamed(const fs::path& file) {
    TableNamer namer;
    {
        std::lock_guard lock(gNamerMutex);
        namer = installedNamer();
    }
    std::string words;
    try {
        if (namer) words = namer(file);
    } catch (...) {
        words.clear();
    }
    if (words.empty()) words = "Die Datei " + file.filename().string();
    // Every name begins with its article ("Die", "Das", "Der"), lower case inside a sentence.
    if (words[0] >= 'A' && words[0] <= 'Z') words[0] = char(words[0] - 'A' + 'a');
    return words;
}

std::string WriteStep::whyRefused(const fs::path& tableFile, std::uint64_t lockByte) {
    if (tWhyRefused.empty() || stepjournal::tWhyRefusedFile != tableFile.string() ||
        os::lockmap::recordByte(stepjournal::tWhyRefusedRec) != lockByte)
        return {};
    return tWhyRefused;
}

void WriteStep::setJournalMadeHook(JournalMadeHook hook) { gJournalMadeHook = hook; }

void WriteStep::setStepEndedHook(StepEndedHook hook) { gStepEndedHook.store(hook); }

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
    std::vector<std::string> out;
    for (TakenBackStep& s : takenBackSteps()) out.push_back(std::move(s.what));
    return out;
}

std::vector<WriteStep::TakenBackStep> WriteStep::takenBackSteps() {
    std::lock_guard lock(gNotesMutex);
    std::vector<TakenBackStep> out;
    out.swap(notes());
    return out;
}

}  // namespace qvrx::table
