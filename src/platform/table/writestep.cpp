// The record-level journal of a write step and its take-up (writestep.h).
//
// Journal file (one per thread that opens steps, kept from step to step and emptied at each
// commit): text lines, each ending in a blank and the FNV-1a 32 of the line before it (eight hex
// digits). Texts and bytes are written in hex.
//   H what                                    the step under way (the first line)
//   T id alone count name n {index key desc}  a table's first write in the step: whether its
//                                             writer holds it alone (1/0), its record count then,
//                                             its name and its open indexes (name, key text,
//                                             descending 1/0), names relative to the folder
//   A id rec                                  a record appended to a shared table
//   R id rec before after                     a record about to be written: as stored, as to be
//   Z id                                      the table was packed or emptied: not taken back
//   F name existed content                    a file about to be replaced, made or removed whole
#include "platform/table/writestep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <system_error>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/os/file.h"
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
    ~ThreadJournal() { drop(); }
};

thread_local ThreadJournal tJournal;
thread_local WriteStep* tRoot = nullptr;
thread_local bool tInTakeUp = false;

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
    add("H " + hex(what_));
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
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::ostringstream name;
        name << ::getpid() << '-' << std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000000 << '-'
             << (now % 1000000007);
        tJournal.dir = dir;
        tJournal.stem = name.str();
        tJournal.active = false;
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dfd < 0) return false;
        if (!tJournal.file.open(tJournal.path(), os::Access::ReadWrite, os::Share::None, os::Disposition::CreateNew, ec)) {
            ::close(dfd);
            return false;
        }
        tJournal.dirFd = dfd;
        if (!tJournal.file.tryLock(kWriterByte, 1, os::LockKind::Exclusive)) {
            tJournal.drop();
            return false;
        }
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

WriteStep::~WriteStep() {
    if (outer_ || tRoot != this) return;
    // Not committed: an error the routine takes back itself (a kill leaves the journal instead).
    tRoot = nullptr;
    if (!committed_ && tJournal.file.isOpen()) {
        try {
            tJournal.file.truncate(0);
            tJournal.rename(false);
        } catch (...) {
        }
    }
}

void WriteStep::commit() {
    if (outer_ || tRoot != this || committed_) return;
    committed_ = true;
    tRoot = nullptr;
    try {
        tJournal.file.truncate(0);
        tJournal.rename(false);
    } catch (...) {
        // The journal's folder went (its data folder was removed): nothing is left to take back.
        tJournal.drop();
    }
}

void WriteStep::add(std::string line) {
    line += ' ';
    char sum[9];
    std::snprintf(sum, sizeof sum, "%08x", fnv(line.substr(0, line.size() - 1)));
    line += sum;
    line += '\n';
    tJournal.file.writeAt(end_, line.data(), line.size());
    end_ += line.size();
}

bool WriteStep::active() { return tRoot != nullptr && !tInTakeUp; }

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
    // Records behind the count of a table held alone go with the cut; appended ones are emptied.
    if (w->alone ? recno > w->count : w->appended.count(recno) > 0) return;
    if (before == after) return;
    s->add("R " + std::to_string(w->id) + ' ' + std::to_string(recno) + ' ' + hex(before) + ' ' + hex(after));
}

void WriteStep::beforeAppend(const Table& t, bool alone, std::uint32_t count, std::uint32_t recno) {
    WriteStep* s = tInTakeUp ? nullptr : tRoot;
    if (!s) return;
    Watched* w = s->watch(t, alone, count);
    if (!w || w->reorganised || w->alone) return;
    w->appended.insert(recno);
    s->add("A " + std::to_string(w->id) + ' ' + std::to_string(recno));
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
};

struct Parsed {
    std::string what;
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
        bool ok = true;
        if (k == 'H' && f.size() == 2) {
            p.what = unhex(f[1]).value_or("");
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
            if (ok) p.tables[int(num(f[1]))] = std::move(t);
        } else if (k == 'A' && f.size() == 3) {
            p.lines.push_back({k, int(num(f[1])), num(f[2]), {}, {}, false});
        } else if (k == 'R' && f.size() == 5) {
            auto b = unhex(f[3]), a = unhex(f[4]);
            ok = b && a && b->size() == a->size();
            if (ok) p.lines.push_back({k, int(num(f[1])), num(f[2]), std::move(*b), std::move(*a), false});
        } else if (k == 'Z' && f.size() == 2) {
            if (auto it = p.tables.find(int(num(f[1]))); it != p.tables.end()) it->second.reorganised = true;
        } else if (k == 'F' && f.size() == 4) {
            auto name = unhex(f[1]);
            auto content = unhex(f[3]);
            ok = name && content && plainRelative(*name);
            if (ok) p.lines.push_back({k, 0, 0, std::move(*name), std::move(*content), f[2] == "1"});
        } else {
            ok = false;
        }
        if (!ok) break;
    }
    return p;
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

// Each field (and the deletion flag) that still holds what the step wrote gets its bytes of before.
std::string takenBackRecord(const Table& t, const std::string& now, const std::string& before, const std::string& after) {
    std::string out = now;
    std::size_t off = 0;
    auto field = [&](std::size_t len) {
        if (off + len <= now.size() && now.compare(off, len, after, off, len) == 0) out.replace(off, len, before, off, len);
        off += len;
    };
    field(1);
    for (const FieldDef& f : t.structure()) field(std::size_t(f.len));
    return out;
}

bool lockWithin(Table& t, std::uint32_t rec) {
    for (int i = 0; i < 100; ++i) {
        if (t.isLocked(rec) || t.addLock(rec)) return true;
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

// Takes one step back; false when a table it names is held elsewhere (left for a later take-up).
bool takeBack(const fs::path& folder, const Parsed& p) {
    std::map<int, std::unique_ptr<Table>> open;
    for (const auto& [id, e] : p.tables) {
        if (e.reorganised) continue;
        const fs::path file = folder / e.name;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        auto t = Table::open(file, e.alone ? OpenMode::Exclusive : OpenMode::Shared);
        if (!t) return false;
        if (!e.alone) addIndexes(*t, folder, e);
        open[id] = std::move(t);
    }
    for (auto it = p.lines.rbegin(); it != p.lines.rend(); ++it) {
        const Line& l = *it;
        if (l.kind == 'F') {
            restoreFile(folder, l);
            continue;
        }
        auto t = open.find(l.id);
        if (t == open.end()) continue;
        Table& tb = *t->second;
        const TableEntry& e = p.tables.at(l.id);
        if (l.rec == 0 || l.rec > tb.lastRec()) continue;
        if (e.alone && l.rec > e.count) continue;
        if (!e.alone && !lockWithin(tb, l.rec)) continue;
        tb.goTo(l.rec);
        const std::string now = storedNow(tb);
        std::string back;
        if (l.kind == 'A') {
            back.assign(now.size(), ' ');
            back[0] = '*';
        } else {
            if (l.before.size() != now.size()) continue;
            back = takenBackRecord(tb, now, l.before, l.after);
        }
        if (back != now) tb.putStoredRecord(back);
        tb.commit();
    }
    for (auto& [id, t] : open) {
        const TableEntry& e = p.tables.at(id);
        if (e.alone) {
            t->cutBackTo(e.count);
            t->commit();
            rebuildIndexes(*t, folder, e);
        } else {
            t->commit();
            t->unlockAll();
        }
        t->close();
    }
    return true;
}

// Takes up one journal; true when it was taken back and removed.
bool takeUpJournal(const fs::path& folder, const fs::path& journal) {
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
    if (!f.tryLock(kWriterByte, 1, os::LockKind::Exclusive)) return false;  // its writer lives
    if (journal.string().ends_with(".idle")) {
        fs::remove(journal, ec);
        return false;
    }
    std::string text(std::size_t(st.st_size), '\0');
    text.resize(f.readAt(0, text.data(), text.size()));
    const Parsed p = parse(text);
    if (!p.lines.empty() || !p.tables.empty()) {
        if (!takeBack(folder, p)) return false;
        std::lock_guard lock(gNotesMutex);
        notes().push_back(p.what);
    }
    fs::remove(journal, ec);
    return true;
}

}  // namespace

namespace {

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

}  // namespace

int WriteStep::takeUp(const fs::path& folder) { return takeUpIn(folder, true); }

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

}  // namespace qvrx::table
