// The take-up of a step whose writer is gone, and the take-back of a writer's own broken step
// (writestep.h): a journal read (writestep_journal.cpp) and put back in the tables and files it
// names; the readers of the journals under way (which records another step appended, whether a
// workstation's step is under way, which workstation a process is); and the take-up at a lock and
// at a table's opening.
//
// The rule it keeps: a take-up puts back only what the step wrote and takes nothing another
// workstation wrote. It takes the step back, newest line first, under the record locks: a record
// written under its lock is put back whole while it holds what the step wrote, one written without
// it field by field (a field another workstation changed since keeps that change); an appended
// record is emptied and marked deleted while it holds the step's bytes; a table held alone is taken
// back by the step's own appended records (cut back where they are the last of the table, emptied
// where other writers appended after them) and its indexes are built anew; a shared table is
// written through its indexes, and an index the engine refuses (out of step after the kill) is
// built anew before. Files saved whole get their content back. A record a living workstation holds
// is waited for two seconds: the rest is put back and the journal keeps that record's lines alone,
// and it is taken up again only once it changed, one of those records was let go or is the one this
// thread just locked (stillBlocked), never at every lock and opening of the folder. Only when
// nothing is left is the journal removed; a take-up killed in turn is made again, with
// the same result. A journal another take-up holds is waited for a few seconds at most, a journal
// whose writer lives is left alone.
#include "platform/table/writestep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "platform/os/file.h"
#include "platform/os/heldfolder.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/expression.h"
#include "platform/table/steplook.h"
#include "platform/table/table.h"
#include "platform/table/undolog.h"
#include "platform/table/writestep_internal.h"

namespace qvrx::table {

namespace fs = std::filesystem;

namespace {
std::mutex gOwnFoldersMutex;
// A folder by its name and its file identity together: a folder removed since leaves its inode
// number free for another folder (another office's among them), which is not this one.
using FolderId = std::tuple<dev_t, ino_t, std::string>;
std::set<FolderId>& ownFolders() {
    static std::set<FolderId> folders;
    return folders;
}
std::optional<FolderId> folderId(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    std::error_code ec;
    const fs::path named = fs::weakly_canonical(folder, ec);
    return FolderId{st.st_dev, st.st_ino, (ec ? folder : named).string()};
}
}  // namespace

void stepjournal::noteOwnStepFolder(const fs::path& folder) {
    const auto id = folderId(folder);
    if (!id) return;
    std::lock_guard lock(gOwnFoldersMutex);
    ownFolders().insert(*id);
}

bool stepjournal::ownStepFolder(const fs::path& folder) {
    if (UndoLog::ownFolder(folder)) return true;
    const auto id = folderId(folder);
    if (!id) return false;
    std::lock_guard lock(gOwnFoldersMutex);
    return ownFolders().count(*id) > 0;
}

namespace {

using stepjournal::committedOf;
using stepjournal::fnv64;
using stepjournal::ownStepFolder;
using stepjournal::RecordInJournal;
using stepjournal::gNotesMutex;
using stepjournal::keyFromFile;
using stepjournal::kTakeUpByte;
using stepjournal::kWriterByte;
using stepjournal::Line;
using stepjournal::nameInside;
using stepjournal::notes;
using stepjournal::parse;
using stepjournal::Parsed;
using stepjournal::TableEntry;
using stepjournal::tInTakeUp;
using stepjournal::tJournal;
using stepjournal::tOpenTables;
using stepjournal::tOwnTakeBack;
using stepjournal::tTriggerRec;
using stepjournal::tTriggerTable;
using stepjournal::tWhyRefused;
using stepjournal::writerLives;
using stepjournal::writerOf;

// Directories last seen without a journal, by their change time: an opening then looks no further.
std::mutex gSeenMutex;
std::map<std::string, std::pair<std::int64_t, std::int64_t>>& seenEmpty() {
    static std::map<std::string, std::pair<std::int64_t, std::int64_t>> m;
    return m;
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

// A file the step made or replaced whole, put back as it was (or removed where it did not exist),
// through the step's folder held open and each folder on the way opened in the one above without
// following a link: a link put on the way after the step began (into another folder) makes the
// take-up write and remove nothing there, and a link at the file's own name is replaced by the file
// or removed itself, never written or removed through.
void restoreFile(const fs::path& folder, const Line& l) {
    std::error_code ec;
    os::HeldFolder held = os::HeldFolder::open(folder, ec);
    std::vector<std::string> parts;
    for (const auto& part : fs::path(l.before)) parts.push_back(part.string());
    if (!held.isOpen() || parts.empty()) return;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        held = held.folder(parts[i], ec);
        if (!held.isOpen()) return;
    }
    const std::string& name = parts.back();
    if (!l.existed) {
        held.erase(name, ec);
        return;
    }
    held.replaceFile(name, l.after, name + ".schritt", ec);
}

// The table a take-up of this thread last found held elsewhere ("die Tabelle … nicht mehr an …
// gehalten wird", named as WriteStep::tableNamed names it), for the message of a lock that waits for the take-up.
thread_local std::string tTakeUpWaitsFor;

std::string heldFileText(const fs::path& file) {
    std::string names;
    bool here = false, elsewhere = false;
    try {
        os::File f;
        std::error_code ec;
        if (f.open(file, os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec))
            for (const long pid : os::processesHoldingLock(f, os::lockmap::kOpenByte, 1)) {
                // This workstation's own handle (another of its windows has the table open) is no
                // other workstation's.
                if (pid == long(::getpid())) {
                    here = true;
                    continue;
                }
                elsewhere = true;
                const std::string name = WriteStep::workstationOfProcess(file, pid);
                if (!name.empty() && names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
            }
    } catch (...) {
    }
    if (here && !elsewhere) return WriteStep::tableNamed(file) + " an diesem Arbeitsplatz (in einem anderen Fenster) nicht mehr geöffnet ist";
    return WriteStep::tableNamed(file) + " nicht mehr " +
           (names.empty() ? "an einem anderen Arbeitsplatz" : "an Arbeitsplatz " + names) + " gehalten wird";
}

// What a take-up of one journal came to.
enum class Outcome { Done, Kept, Held };

// Takes one step back. Held: a table it names is held elsewhere (all is left for a later take-up).
// Kept: a record of a shared table could not be locked; everything else is put back, and `kept`
// marks the lines of those records, which stay in the journal.
Outcome takeBack(const fs::path& folder, const Parsed& p, std::vector<bool>& kept,
                 std::vector<std::pair<std::string, std::uint32_t>>& held) {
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
        if (!t) {
            tTakeUpWaitsFor = heldFileText(file);
            return Outcome::Held;
        }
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
    for (const auto& [id, rec] : refused) held.emplace_back((folder / p.tables.at(id).name).string(), rec);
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

// A journal a take-up left with records a living workstation holds (Outcome::Kept), as it stood
// then (the file and its size) and those records (table file, record): it is taken up again only
// once it changed or one of them was let go, never at every lock and opening of the folder.
struct Blocked {
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::vector<std::pair<std::string, std::uint32_t>> records;
};
std::mutex gBlockedMutex;
std::map<std::string, Blocked>& blockedJournals() {
    static std::map<std::string, Blocked> m;
    return m;
}

WriteStep::TakeUpHook gTakeUpHook = nullptr;

void rememberBlocked(const fs::path& journal, std::vector<std::pair<std::string, std::uint32_t>> records) {
    struct stat st {};
    std::lock_guard lock(gBlockedMutex);
    if (records.empty() || ::lstat(journal.c_str(), &st) != 0) {
        blockedJournals().erase(journal.string());
        return;
    }
    blockedJournals()[journal.string()] = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                                           std::move(records)};
}

// True when `journal` is as a take-up left it and every record that kept it is still held elsewhere
// (the record whose lock this thread has just taken is its own to put back).
bool stillBlocked(const fs::path& journal) {
    Blocked b;
    {
        std::lock_guard lock(gBlockedMutex);
        const auto it = blockedJournals().find(journal.string());
        if (it == blockedJournals().end()) return false;
        b = it->second;
    }
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0 || std::uint64_t(st.st_dev) != b.dev || std::uint64_t(st.st_ino) != b.ino ||
        std::uint64_t(st.st_size) != b.size)
        return false;
    for (const auto& [file, rec] : b.records) {
        struct stat blocked {}, trigger {};
        if (tTriggerTable && tTriggerRec == rec && ::stat(file.c_str(), &blocked) == 0 &&
            ::stat(tTriggerTable->path().c_str(), &trigger) == 0 && blocked.st_dev == trigger.st_dev &&
            blocked.st_ino == trigger.st_ino)
            return false;
        os::File t;
        std::error_code ec;
        if (!t.open(file, os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec)) return false;
        if (!t.isLockedByOther(os::lockmap::recordByte(rec), 1, os::LockKind::Exclusive)) return false;
    }
    return true;
}

// Takes up one journal; true when it was taken back and removed. `note`: the step taken back is
// named for the notice the next step shows (not for a writer's own step an error broke off: the
// error itself is what its user is told). `own`: the writer takes its own step back, holding the
// journal's writer byte through another handle (a writer that lives is otherwise left alone).
bool takeUpJournal(const fs::path& folder, const fs::path& journal, bool note = true, bool own = false) {
    if (!own && gTakeUpHook) gTakeUpHook(journal);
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
    // A wait's note a killed writer left beside its journal goes with the journal (writestep_wait.cpp).
    const fs::path waitNote = journal.parent_path() / (journal.stem().string() + ".wait");
    const std::string stem = journal.stem().string();
    if (journal.string().ends_with(".idle")) {
        // A writer killed after its commit and before it let go of its names in the look.
        steplook::leave(folder, stem, 0);
        fs::remove(journal, ec);
        fs::remove(waitNote, ec);
        return false;
    }
    std::string text(std::size_t(st.st_size), '\0');
    text.resize(f.readAt(0, text.data(), text.size()));
    const Parsed p = parse(text);
    std::vector<std::string> rels;
    for (const auto& [id, e] : p.tables) rels.push_back(e.name);
    if (!p.lines.empty() || !p.tables.empty()) {
        std::vector<bool> kept;
        std::vector<std::pair<std::string, std::uint32_t>> held;
        const Outcome o = takeBack(folder, p, kept, held);
        if (o == Outcome::Held) return false;
        if (o == Outcome::Kept) {
            // The records a living workstation holds stay named; the rest is put back: a reader
            // that read a record of the step before is told by the look, before the journal loses
            // its lines.
            steplook::moved(folder, stem, p.seq, &rels);
            keepOnly(journal, p, kept);
            if (!own) rememberBlocked(journal, std::move(held));
            return false;
        }
        if (note) {
            std::lock_guard lock(gNotesMutex);
            // Whose step it was and when it last wrote, so that the notice is not read as the
            // clerk's own save.
            notes().push_back({p.what, p.host, std::int64_t(st.st_mtime)});
        }
    }
    // Every byte put back: the step is named no longer (its names in the look go before its
    // journal, which a take-up killed in between takes up again).
    steplook::leave(folder, stem, 0);
    fs::remove(journal, ec);
    fs::remove(waitNote, ec);
    rememberBlocked(journal, {});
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
            if (stillBlocked(j)) continue;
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

// A journal of a step under way, read whole.
struct Underway {
    Parsed p;
    bool living = false;  // its writer lives
};

// The journals of the folder's steps under way (this thread's own left out), each read once.
std::vector<Underway> journalsUnderway(const fs::path& folder) {
    std::vector<Underway> out;
    if (!ownStepFolder(folder)) return out;  // another office's folder: data, no step of this program's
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

// Computer names are the same whatever their case.
bool sameComputerName(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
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
    // The lock is had: no longer refused (the take-up below may refuse it anew).
    stepjournal::tRefusedFile.clear();
    tWhyRefused.clear();
    // A table of a folder another office writes: no journal there is looked at (takeUpBeside).
    if (tInTakeUp || t.exclusive_ || !t.ownSteps_) return true;
    const fs::path folder = stepFolderOf(t.path());
    // A step that waits for the record before this thread has it first.
    if (Wait::olderWaiter(t, recno, folder)) return false;
    try {
        if (!writerGoneIn(folder)) return true;
        struct Trigger {
            Trigger(const Table& t, std::uint32_t r) {
                tTriggerTable = &t;
                tTriggerRec = r;
            }
            ~Trigger() { tTriggerTable = nullptr; }
        } trigger(t, recno);
        tTakeUpWaitsFor.clear();
        takeUpIn(folder, false);
        if (auto who = stillNamed(folder, t.path(), recno)) {
            // Nobody holds the record: the message says what it waits for, and what the take-up
            // waits for where it found a table of the step held elsewhere.
            tWhyRefused = "wartet auf die Rücknahme des unterbrochenen Arbeitsschritts " + *who +
                          (tTakeUpWaitsFor.empty() ? "" : ", und diese wartet, bis " + tTakeUpWaitsFor);
            stepjournal::tWhyRefusedFile = t.path().string();
            stepjournal::tWhyRefusedRec = recno;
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
        dropped_.insert(t);  // its record is read again afterwards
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

void WriteStep::setTakeUpHook(TakeUpHook hook) { gTakeUpHook = hook; }

bool WriteStep::stepUnderwayAt(const fs::path& folder, const std::string& workstation) {
    if (workstation.empty()) return false;
    for (const Underway& u : journalsUnderway(folder))
        if (u.living && sameComputerName(u.p.host, workstation)) return true;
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

bool WriteStep::writtenUnderway(const fs::path& tableFile) {
    const fs::path folder = stepFolderOf(tableFile);
    const std::string rel = nameInside(folder, tableFile);
    if (rel.empty() || !ownStepFolder(folder)) return true;  // not this program's steps: unknown
    for (const auto& j : journalsIn(journalFolder(folder), false)) {
        os::File f;
        std::error_code ec;
        if (!f.open(j, os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec)) {
            // Gone since the listing: its step ended (committed, its journal idle, or taken back
            // whole). Any other failure leaves the step unknown.
            if (ec == std::errc::no_such_file_or_directory) continue;
            return true;
        }
        std::string text(std::size_t(f.size()), '\0');
        text.resize(f.readAt(0, text.data(), text.size()));
        // Read up to its first line a write has not finished: a table line not whole yet comes
        // before any byte of that table.
        for (const auto& entry : parse(text).tables)
            if (entry.second.name == rel) return true;
    }
    return false;
}

WriteStep::RecordsUnderway WriteStep::recordsUnderway(const std::vector<fs::path>& tableFiles) {
    RecordsUnderway out;
    // By folder: the tables asked there (relative name -> the file as given).
    std::map<fs::path, std::multimap<std::string, std::string>> byFolder;
    for (const fs::path& file : tableFiles) {
        out.records[file.string()];
        const fs::path folder = stepFolderOf(file);
        const std::string rel = nameInside(folder, file);
        if (rel.empty() || !ownStepFolder(folder)) {
            out.known = false;  // not this program's steps: unknown
            return out;
        }
        byFolder[folder].emplace(rel, file.string());
    }
    out.settled = true;
    for (const auto& [folder, tables] : byFolder) {
        const fs::path dir = journalFolder(folder);
        // The folder first, then its journals: a step begun or ended after this look moves the
        // folder's time, so a later answer that finds it unmoved saw every change or none.
        struct stat st {};
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (::lstat(dir.c_str(), &st) == 0) {
            const std::int64_t stamp = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            const std::int64_t nowNs = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
            out.settled = out.settled && nowNs - stamp > 100000000;
            out.seen += dir.string() + ' ' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
                        std::to_string(stamp) + '\n';
        } else {
            out.seen += dir.string() + " -\n";  // no step was ever begun there
        }
        // What the journals say, per table and record.
        std::map<std::pair<std::string, std::uint32_t>, std::vector<RecordInJournal>> said;
        std::vector<fs::path> journals = journalsIn(dir, false);
        std::sort(journals.begin(), journals.end());
        for (const fs::path& j : journals) {
            os::File f;
            std::error_code ec;
            if (!f.open(j, os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec)) {
                // Gone since the listing: its step ended (committed, its journal idle, or taken
                // back whole) and the folder's time moved. Any other failure leaves it unknown.
                if (ec == std::errc::no_such_file_or_directory) continue;
                out.known = false;
                return out;
            }
            std::string text;
            struct stat js {};
            try {
                text.resize(std::size_t(f.size()));
                text.resize(f.readAt(0, text.data(), text.size()));
            } catch (...) {
                out.known = false;
                return out;
            }
            if (::fstat(f.nativeHandle(), &js) != 0) {
                out.known = false;
                return out;
            }
            out.seen += j.filename().string() + ' ' + std::to_string(js.st_ino) + ':' + std::to_string(text.size()) + '\n';
            // Read up to its first line a write has not finished: a line is written before the
            // bytes it names reach their table.
            const Parsed p = parse(text);
            std::map<std::pair<std::string, std::uint32_t>, RecordInJournal> mine;
            for (const auto& [id, entry] : p.tables) {
                if (!tables.count(entry.name)) continue;
                if (entry.reorganised) {
                    out.known = false;  // its records were numbered anew in the step
                    return out;
                }
                for (const Line& l : p.lines) {
                    if (l.id != id || l.rec == 0 || (l.kind != 'A' && l.kind != 'W' && l.kind != 'R')) continue;
                    const auto key = std::make_pair(entry.name, l.rec);
                    auto it = mine.find(key);
                    if (l.kind == 'R') {
                        if (it == mine.end()) mine.emplace(key, RecordInJournal{false, l.before, l.after});
                        else if (!it->second.appended) it->second.after = l.after;
                    } else if (it == mine.end()) {
                        mine.emplace(key, RecordInJournal{true, {}, {}});
                    }
                }
            }
            for (auto& [key, r] : mine) said[key].push_back(std::move(r));
        }
        for (const auto& [key, journalsSaid] : said) {
            const auto committed = committedOf(journalsSaid);
            if (!committed) {
                out.known = false;
                return out;
            }
            const auto range = tables.equal_range(key.first);
            for (auto it = range.first; it != range.second; ++it) out.records[it->second][key.second] = *committed;
        }
    }
    return out;
}

bool WriteStep::takeUpBeside(const fs::path& tableFile) {
    if (tInTakeUp) return true;
    const fs::path folder = stepFolderOf(tableFile);
    const fs::path dir = journalFolder(folder);
    // A folder another office writes holds data, never a step of this program's: its journals are
    // neither listed, read, locked nor taken up, only named once (the undo log's scope).
    if (!ownStepFolder(folder)) {
        UndoLog::passOverJournals(dir);
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    // Unchanged since it was last seen without a step under way: nothing to look at (a step
    // begun or ended renames its journal, which changes the folder).
    const std::int64_t stamp = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    {
        std::lock_guard lock(gSeenMutex);
        auto it = seenEmpty().find(dir.string());
        if (it != seenEmpty().end() && it->second.first == stamp && it->second.second == std::int64_t(st.st_ino)) return true;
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
    return true;
}

// ---- who holds a record ------------------------------------------------------------------------

std::string WriteStep::workstationOfProcess(const fs::path& tableFile, long pid) {
    if (pid <= 0) return {};
    const std::string wanted = std::to_string(pid);
    const std::string identity = stepjournal::processIdentity(pid);
    if (identity.empty()) return {};  // no such process (any more)
    std::string here;
    try {
        here = os::computerName();
    } catch (...) {
    }
    const fs::path folder = stepFolderOf(tableFile);
    if (!ownStepFolder(folder)) return {};  // another office's journals are never read
    for (const auto& j : journalsIn(journalFolder(folder), false)) {
        os::File f;
        std::error_code ec;
        if (!f.open(j, os::Access::ReadWrite, os::Share::None, os::Disposition::OpenExisting, ec)) continue;
        // A process is named only where the journal is proven its own: the journal's writer lives
        // (a writer gone left its process number free for another process), and the journal names
        // this very process — its start on this run of this computer, or, in a journal of before
        // that names the number alone, this computer by its name (a number of another computer
        // is another process).
        try {
            if (!writerLives(f)) continue;
        } catch (...) {
            continue;
        }
        // The first line names the step; read no further than it.
        std::string first(4096, '\0');
        first.resize(f.readAt(0, first.data(), first.size()));
        if (const std::size_t nl = first.find('\n'); nl != std::string::npos) first.resize(nl + 1);
        const Parsed p = parse(first);
        if (p.pid != wanted || p.host.empty()) continue;
        if (p.identity.empty() ? !sameComputerName(p.host, here) : p.identity != identity) continue;
        return p.host + (p.what.empty() ? std::string() : " („" + p.what + "“)");
    }
    return {};
}

}  // namespace qvrx::table
