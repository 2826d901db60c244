#include "platform/table/undolog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/core/clock.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/os/writeinside.h"
#include "platform/table/faults.h"
#include "platform/table/ntx.h"
#include "platform/table/table.h"

namespace qvrx::table {

namespace {

// The log open on this thread, where the engine's writes go first.
thread_local UndoLog* gUndoActive = nullptr;

constexpr char kUndoTag[4] = {'Q', 'X', 'U', '1'};
enum UndoKind : unsigned char { kUndoName = 1, kUndoLength = 2, kUndoBytes = 3, kUndoWhole = 4, kUndoMissing = 5 };
constexpr std::size_t kUndoHead = 4 + 1 + 8 + 4 + 8 + 4;  // tag, kind, generation, file, offset, size
// The log's head: "QXUH", the generation of the step under way, its checksum. An entry counts
// only with the generation its head names: a commit moves the generation on in one write of the
// head, and the entries of the steps before lie behind it unread (the file is not shortened).
constexpr char kUndoHeadTag[4] = {'Q', 'X', 'U', 'H'};
constexpr std::size_t kUndoHeader = 16;

std::uint32_t undoSum(const char* p, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 16777619u;
    }
    return h;
}

void undoPut(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint64_t undoGet(const char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void undoEntry(std::string& out, UndoKind kind, std::uint64_t generation, std::uint32_t file, std::uint64_t offset,
               std::string_view payload) {
    const std::size_t start = out.size();
    out.append(kUndoTag, 4);
    out.push_back(static_cast<char>(kind));
    undoPut(out, generation, 8);
    undoPut(out, file, 4);
    undoPut(out, offset, 8);
    undoPut(out, payload.size(), 4);
    out.append(payload);
    undoPut(out, undoSum(out.data() + start + 4, out.size() - start - 4), 4);
}

[[noreturn]] void undoFailed(const std::string& what, const std::filesystem::path& path, int err = errno) {
    throw std::system_error(err, std::generic_category(), what + ": " + path.string());
}

void undoWriteAll(int fd, std::uint64_t offset, const char* p, std::size_t n, const std::filesystem::path& path) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, off_t(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            undoFailed("Schreibfehler", path);
        }
        p += w;
        n -= std::size_t(w);
        offset += std::uint64_t(w);
    }
}

void undoWriteHead(int fd, std::uint64_t generation, const std::filesystem::path& path) {
    std::string head(kUndoHeadTag, 4);
    undoPut(head, generation, 8);
    undoPut(head, undoSum(head.data() + 4, 8), 4);
    undoWriteAll(fd, 0, head.data(), head.size(), path);
}

// Reads `n` bytes at `at` of the log; false when it ends before.
bool undoReadAt(int fd, std::uint64_t at, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, off_t(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= std::size_t(r);
        at += std::uint64_t(r);
    }
    return true;
}

// A whole file read from an open descriptor (a file saved whole: the exchange's notes).
std::string undoReadWhole(int fd) {
    std::string out;
    char buf[65536];
    std::uint64_t at = 0;
    for (;;) {
        const ssize_t r = ::pread(fd, buf, sizeof buf, off_t(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        out.append(buf, std::size_t(r));
        at += std::uint64_t(r);
    }
    return out;
}

// The pieces in which a take-up reads and puts back what a log holds.
constexpr std::size_t kUndoPiece = 1 << 20;
// The longest name a log gives a file; an entry naming a longer one is none.
constexpr std::uint64_t kUndoLongestName = 4096;

// The log's two lock bytes: the first is held by its writer for as long as the log is open, the
// second by whoever puts back what the log names (a take-up), for as long as that runs. An opener
// that finds a take-up under way waits for it; one that finds a writer goes on (the writer holds
// the tables it writes alone).
constexpr off_t kWriterByte = 0, kTakeUpByte = 1;

bool undoLock(int fd, off_t byte, bool wait) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// A bounded wait's step: on the program's clock (a test's fake clock moves on at once), never
// through the pause hook, which may run other work of the program inside a table's opening.
void undoWaitStep() {
    if (clock::isFake()) clock::pause(1);
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void undoUnlock(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
    }
}

// The name of the log every table's folder is looked at for when the table is opened (set while
// the program's objects are made, so kept where it is made at its first use).
struct BesideName {
    std::mutex mutex;
    std::string name;
};
BesideName& besideName() {
    static BesideName b;
    return b;
}

// Where the take-up at an opening runs: the scope the program set, and the logs named as passed
// over (by file and state, so that a log is named once, and again only once it changed).
struct Scope {
    std::mutex mutex;
    TakeUpScope scope;
    std::set<std::tuple<dev_t, ino_t, off_t, std::int64_t>> named;
    // The folders this process writes a log of its own in now (a merge into another folder than
    // the data directory, a step of a routine): its own work, whatever the scope names.
    std::multiset<std::pair<dev_t, ino_t>> writing;
};
Scope& scope() {
    static Scope s;
    return s;
}

std::optional<std::pair<dev_t, ino_t>> folderIdentity(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

// True when the take-up at an opening may run in `folder` (the same folder as one of the scope's,
// by the file system's identity, whatever the name's spelling).
bool takeUpAllowedIn(const std::filesystem::path& folder) {
    std::function<std::vector<std::filesystem::path>()> folders;
    const auto id = folderIdentity(folder);
    {
        Scope& s = scope();
        std::lock_guard lock(s.mutex);
        if (!s.scope.folders) return true;
        if (id && s.writing.count(*id)) return true;
        folders = s.scope.folders;
    }
    if (!id) return false;
    for (const auto& f : folders())
        if (folderIdentity(f) == id) return true;
    return false;
}

// Tells the scope once of a log (or a folder of journals, `journals`) passed over in a folder that
// is not the program's own, as `st` shows it now (again only once it changed).
void namePassedOverOnce(const std::filesystem::path& file, const struct stat& st, bool journals) {
    std::function<void(const std::filesystem::path&)> tell;
    {
        Scope& s = scope();
        std::lock_guard lock(s.mutex);
        if (!s.named.insert({st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec})
                 .second)
            return;
        tell = journals ? s.scope.journalsPassedOver : s.scope.passedOver;
    }
    if (tell) tell(file);
}

// The name of a file the log names, inside the log's folder: a relative name without "." or
// ".." parts, else nothing (a log never speaks for a file outside its folder).
std::optional<std::filesystem::path> undoInside(const std::filesystem::path& folder, std::string_view name) {
    const std::filesystem::path rel(name);
    if (rel.empty() || !rel.is_relative() || rel.has_root_name()) return std::nullopt;
    for (const auto& part : rel)
        if (part.empty() || part == "." || part == "..") return std::nullopt;
    return folder / rel;
}

// A file the take-up writes into: opened as every writer opens a file in a folder others can
// write; a file gone since is passed over (nothing of it to put back), any other failure stops
// the take-up before its head moves on.
int undoOpenForPutBack(const std::filesystem::path& path) {
    std::error_code ec;
    const int fd = os::openWritableInside(path, os::Disposition::OpenExisting, ec);
    if (fd < 0 && ec != std::errc::no_such_file_or_directory) undoFailed("Datei nicht wiederherzustellen", path, ec.value());
    return fd;
}

}  // namespace

UndoLogHeld::UndoLogHeld(const std::filesystem::path& log)
    : std::runtime_error("Änderungsprotokoll von einem anderen Programm gehalten: " + log.string()), log_(log) {}

void UndoLog::lockWithin(int fd, int byte, const std::filesystem::path& logPath) {
    for (std::int64_t waited = 0;; ++waited) {
        if (undoLock(fd, byte, false)) return;
        if (errno != EAGAIN && errno != EACCES) undoFailed("Änderungsprotokoll nicht zu sperren", logPath);
        if (waited >= kLockWaitHundredths) throw UndoLogHeld(logPath);
        undoWaitStep();
    }
}

UndoLog::UndoLog(const std::filesystem::path& path) : path_(path), folder_(path.parent_path().lexically_normal()) {
    // Held once locked, where the file at its name is still the one opened (a writer ending
    // with an empty log removes it).
    for (;;) {
        std::error_code ec;
        fd_ = os::openWritableInside(path, os::Disposition::OpenOrCreate, ec);
        if (fd_ < 0) undoFailed("Änderungsprotokoll nicht zu öffnen", path, ec.value());
        try {
            lockWithin(fd_, kWriterByte, path);
        } catch (...) {
            ::close(fd_);
            throw;
        }
        struct stat held {}, named {};
        if (::fstat(fd_, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            break;
        ::close(fd_);
    }
    try {
        // Taken up as every other take-up is: an opener waits for it.
        lockWithin(fd_, kTakeUpByte, path);
        gen_ = takeUp(fd_, path, nullptr);
        undoUnlock(fd_, kTakeUpByte);
    } catch (...) {
        ::close(fd_);
        throw;
    }
    end_ = kUndoHeader;
    outer_ = gUndoActive;
    gUndoActive = this;
    if (const auto id = folderIdentity(folder_.empty() ? std::filesystem::path(".") : folder_)) {
        Scope& s = scope();
        std::lock_guard lock(s.mutex);
        s.writing.insert(*id);
        writingIn_ = *id;
    }
}

UndoLog::~UndoLog() {
    if (gUndoActive == this) gUndoActive = outer_;
    if (writingIn_) {
        Scope& s = scope();
        std::lock_guard lock(s.mutex);
        if (auto it = s.writing.find(*writingIn_); it != s.writing.end()) s.writing.erase(it);
    }
    if (fd_ < 0) return;
    // Empty (every step done): the log goes, so that the folder keeps no file of it between
    // merges; one that names a step not done stays for its take-up.
    if (end_ == kUndoHeader) ::unlink(path_.c_str());
    ::close(fd_);
}

std::optional<std::string> UndoLog::nameInside(const std::filesystem::path& file) const {
    const std::filesystem::path rel = file.lexically_normal().lexically_relative(folder_);
    if (!undoInside(folder_, rel.string())) return std::nullopt;
    return rel.string();
}

bool UndoLog::watch(const Table& t) {
    bool all = true;
    for (const auto& p : t.filePaths()) {
        const auto name = nameInside(p);
        if (name) watched_.try_emplace(p.string(), Watched{nextId_++, *name});
        else all = false;
    }
    return all;
}

void UndoLog::unwatch(const Table& t) {
    for (const auto& p : t.filePaths()) watched_.erase(p.string());
}

void UndoLog::save(const os::File& f, std::uint64_t offset, std::uint64_t end) {
    auto it = watched_.find(f.path().native());
    if (it == watched_.end()) return;
    Watched& w = it->second;
    // What the log knows of the file changes only once its entries are written: a write of them
    // that fails leaves the engine's write undone and the file to be logged again at its retry.
    std::string& out = entries_;
    out.clear();
    const bool first = !w.touched;
    const std::uint64_t length = first ? f.size() : w.length;
    if (first) {
        undoEntry(out, kUndoName, gen_, w.id, 0, w.name);
        undoEntry(out, kUndoLength, gen_, w.id, length, {});
    }
    // Only what the file held at the last commit is put back; what lies beyond goes with the length.
    end = std::min(end, length);
    added_.clear();
    std::uint64_t at = offset;
    while (at < end) {
        // The kept range that holds `at` or the next one after it (none kept yet at the first write).
        auto next = first ? w.kept.end() : w.kept.upper_bound(at);
        if (!first && next != w.kept.begin()) {
            auto prev = std::prev(next);
            if (prev->second > at) {
                at = prev->second;
                continue;
            }
        }
        const std::uint64_t stop = next == w.kept.end() ? end : std::min(end, next->first);
        // The bytes replaced, read straight into their entry.
        const std::size_t start = out.size();
        const std::size_t want = std::size_t(stop - at);
        out.append(kUndoTag, 4);
        out.push_back(static_cast<char>(kUndoBytes));
        undoPut(out, gen_, 8);
        undoPut(out, w.id, 4);
        undoPut(out, at, 8);
        const std::size_t sizeAt = out.size();
        undoPut(out, 0, 4);
        out.resize(sizeAt + 4 + want);
        const std::size_t got = f.readAt(at, out.data() + sizeAt + 4, want);
        if (got == 0) {
            out.resize(start);
        } else {
            out.resize(sizeAt + 4 + got);
            for (int i = 0; i < 4; ++i) out[sizeAt + std::size_t(i)] = static_cast<char>((got >> (8 * i)) & 0xFF);
            undoPut(out, undoSum(out.data() + start + 4, out.size() - start - 4), 4);
        }
        added_.emplace_back(at, stop);
        at = stop;
    }
    if (!out.empty()) append(out);
    if (first) {
        w.touched = true;
        w.length = length;
        w.kept.clear();
    }
    // Kept ranges that meet are kept as one, so the map stays as small as what the step wrote.
    for (const auto& [from, to] : added_) {
        auto after = w.kept.lower_bound(from);
        std::uint64_t lo = from, hi = to;
        if (after != w.kept.begin()) {
            auto before = std::prev(after);
            if (before->second == lo) {
                lo = before->first;
                w.kept.erase(before);
            }
        }
        if (after != w.kept.end() && after->first == hi) {
            hi = after->second;
            w.kept.erase(after);
        }
        w.kept[lo] = hi;
    }
}

void UndoLog::append(const std::string& entries) {
    faults::step("undo write");
    undoWriteAll(fd_, end_, entries.data(), entries.size(), path_);
    end_ += entries.size();
}

bool UndoLog::saveFile(const std::filesystem::path& file) {
    const std::string key = file.string();
    if (saved_.count(key)) return true;
    const auto name = nameInside(file);
    if (!name) return false;
    std::string out;
    std::error_code ec;
    const int fd = os::openRegularForReading(file, ec);
    const std::uint32_t id = nextId_++;
    undoEntry(out, kUndoName, gen_, id, 0, *name);
    if (fd < 0) {
        if (ec != std::errc::no_such_file_or_directory) undoFailed("Datei nicht zu lesen", file, ec.value());
        undoEntry(out, kUndoMissing, gen_, id, 0, {});
    } else {
        const std::string content = undoReadWhole(fd);
        ::close(fd);
        undoEntry(out, kUndoWhole, gen_, id, 0, content);
    }
    append(out);
    saved_.insert(key);
    return true;
}

void UndoLog::commit() {
    if (end_ == kUndoHeader) return;
    faults::step("undo commit");
    undoWriteHead(fd_, gen_ + 1, path_);
    ++gen_;
    end_ = kUndoHeader;
    for (auto& [file, w] : watched_) {
        w.touched = false;
        w.kept.clear();
    }
    saved_.clear();
}

bool UndoLog::pending() const { return end_ != kUndoHeader; }

void UndoLog::rollBack() {
    if (!pending()) return;
    lockWithin(fd_, kTakeUpByte, path_);
    gen_ = takeUp(fd_, path_, nullptr);
    undoUnlock(fd_, kTakeUpByte);
    end_ = kUndoHeader;
    for (auto& [file, w] : watched_) {
        w.touched = false;
        w.kept.clear();
    }
    saved_.clear();
}

std::uint64_t UndoLog::takeUp(int fd, const std::filesystem::path& logPath, bool* restored) {
    if (restored) *restored = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) undoFailed("Änderungsprotokoll nicht zu lesen", logPath);
    const std::uint64_t logSize = std::uint64_t(st.st_size);
    // No head, or one cut short (a commit's own write): nothing to put back; a log begun anew.
    std::uint64_t generation = 0;
    char head[kUndoHeader];
    if (logSize >= kUndoHeader && undoReadAt(fd, 0, head, kUndoHeader) && std::memcmp(head, kUndoHeadTag, 4) == 0 &&
        undoGet(head + 12, 4) == undoSum(head + 4, 8))
        generation = undoGet(head + 4, 8);
    if (generation == 0) {
        if (logSize > 0 && ::ftruncate(fd, 0) != 0) undoFailed("Änderungsprotokoll nicht zu leeren", logPath);
        undoWriteHead(fd, 1, logPath);
        return 1;
    }
    // The entries of the step under way, read in pieces: an entry is taken when it is whole, of
    // the head's generation and its checksum matches; the first that is not ends the step (what
    // lies behind it was never written after it). Only where an entry lies is kept, not its bytes.
    struct Entry {
        UndoKind kind;
        std::uint32_t file;
        std::uint64_t offset;
        std::uint64_t at;    // its payload's place in the log
        std::uint64_t size;  // its payload's length
    };
    std::vector<Entry> entries;
    std::map<std::uint32_t, std::string> nameOf;
    std::string piece;
    std::uint64_t at = kUndoHeader;
    for (;;) {
        char eh[kUndoHead];
        if (at + kUndoHead + 4 > logSize || !undoReadAt(fd, at, eh, kUndoHead) || std::memcmp(eh, kUndoTag, 4) != 0) break;
        const std::uint64_t size = undoGet(eh + 25, 4);
        if (at + kUndoHead + size + 4 > logSize) break;
        if (undoGet(eh + 5, 8) != generation) break;  // of a step done before
        const auto kind = UndoKind(eh[4]);
        if (kind == kUndoName && size > kUndoLongestName) break;
        // The checksum from the kind on, over the payload in pieces.
        std::uint32_t h = 2166136261u;
        const auto sum = [&h](const char* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                h ^= static_cast<unsigned char>(p[i]);
                h *= 16777619u;
            }
        };
        sum(eh + 4, kUndoHead - 4);
        std::string name;
        bool read = true;
        for (std::uint64_t done = 0; read && done < size;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kUndoPiece, size - done));
            piece.resize(n);
            read = undoReadAt(fd, at + kUndoHead + done, piece.data(), n);
            sum(piece.data(), n);
            if (kind == kUndoName) name.append(piece, 0, n);
            done += n;
        }
        char tail[4];
        if (!read || !undoReadAt(fd, at + kUndoHead + size, tail, 4) || undoGet(tail, 4) != h) break;  // cut short
        const std::uint32_t file = std::uint32_t(undoGet(eh + 13, 4));
        if (kind == kUndoName) nameOf[file] = std::move(name);
        entries.push_back({kind, file, undoGet(eh + 17, 8), at + kUndoHead, size});
        at += kUndoHead + size + 4;
    }
    if (restored) *restored = !entries.empty();
    // Names inside the log's folder only: an entry naming any other file is passed over.
    const std::filesystem::path folder = logPath.parent_path();
    std::map<std::uint32_t, std::filesystem::path> names;
    for (const auto& [file, name] : nameOf)
        if (const auto inside = undoInside(folder, name)) names[file] = *inside;
    // Newest first: the bytes written over, then the lengths of the first write after the commit.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const auto name = names.find(it->file);
        if (name == names.end()) continue;
        const std::filesystem::path& path = name->second;
        switch (it->kind) {
        case kUndoBytes: {
            const int f = undoOpenForPutBack(path);
            if (f < 0) break;  // a file gone since (replaced by its writer's own rule)
            try {
                for (std::uint64_t done = 0; done < it->size;) {
                    const std::size_t n = std::size_t(std::min<std::uint64_t>(kUndoPiece, it->size - done));
                    piece.resize(n);
                    if (!undoReadAt(fd, it->at + done, piece.data(), n)) undoFailed("Änderungsprotokoll nicht zu lesen", logPath);
                    undoWriteAll(f, it->offset + done, piece.data(), n, path);
                    done += n;
                }
            } catch (...) {
                ::close(f);
                throw;
            }
            ::close(f);
            break;
        }
        case kUndoLength: {
            const int f = undoOpenForPutBack(path);
            if (f < 0) break;
            struct stat fs {};
            if (::fstat(f, &fs) != 0 ||
                (std::uint64_t(fs.st_size) > it->offset && ::ftruncate(f, off_t(it->offset)) != 0)) {
                const int err = errno;
                ::close(f);
                undoFailed("Datei nicht zu kürzen", path, err);
            }
            ::close(f);
            break;
        }
        case kUndoWhole: {
            std::string content(std::size_t(it->size), '\0');
            if (!undoReadAt(fd, it->at, content.data(), content.size())) undoFailed("Änderungsprotokoll nicht zu lesen", logPath);
            std::error_code ec;
            if (!os::replaceFile(path.string(), content, &ec)) undoFailed("Datei nicht wiederherzustellen", path, ec.value());
            break;
        }
        case kUndoMissing: {
            std::error_code ec;
            if (!os::eraseFile(path.string(), &ec) && ec != std::errc::no_such_file_or_directory)
                undoFailed("Datei nicht zu löschen", path, ec.value());
            break;
        }
        default:
            break;
        }
    }
    // Put back: the step's entries count no more, and the log keeps its head alone (what lay
    // behind it is never read again).
    const std::uint64_t next = entries.empty() ? generation : generation + 1;
    if (!entries.empty()) undoWriteHead(fd, next, logPath);
    if (logSize > kUndoHeader && ::ftruncate(fd, off_t(kUndoHeader)) != 0) undoFailed("Änderungsprotokoll nicht zu kürzen", logPath);
    return next;
}

bool UndoLog::recover(const std::filesystem::path& path) {
    std::error_code ec;
    const int fd = os::openWritableInside(path, os::Disposition::OpenExisting, ec);
    if (fd < 0) return false;
    struct stat st {};
    // A take-up under way is waited for (what it puts back is then whole), a bounded while; a
    // writer still at work keeps its log.
    if (::fstat(fd, &st) != 0 || st.st_size == 0) {
        ::close(fd);
        return false;
    }
    try {
        lockWithin(fd, kTakeUpByte, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (!undoLock(fd, kWriterByte, false)) {
        ::close(fd);
        return false;
    }
    bool restored = false;
    try {
        takeUp(fd, path, &restored);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return restored;
}

void UndoLog::takeUpAtOpen(const std::string& name) {
    BesideName& b = besideName();
    std::lock_guard lock(b.mutex);
    b.name = name;
}

void UndoLog::takeUpBeside(const std::filesystem::path& tableFile) {
    std::string name;
    {
        BesideName& b = besideName();
        std::lock_guard lock(b.mutex);
        name = b.name;
    }
    if (name.empty()) return;
    // The log is made under this name by its writer; mostly there is none, and a look at the
    // name is all an opening then costs (the take-up opens it as a writer does).
    const std::filesystem::path folder = tableFile.parent_path();
    const std::filesystem::path log = folder / name;
    struct stat st {};
    if (::lstat(log.c_str(), &st) != 0) return;
    if (takeUpAllowedIn(folder)) {
        recover(log);
        return;
    }
    // A log in a folder the program does not write its own work in (another office's): never
    // read, locked or written; named once (again only once it changed).
    namePassedOverOnce(log, st, false);
}

bool UndoLog::ownFolder(const std::filesystem::path& folder) { return takeUpAllowedIn(folder); }

void UndoLog::passOverJournals(const std::filesystem::path& journals) {
    struct stat st {};
    if (::lstat(journals.c_str(), &st) != 0) return;
    // Known by the folder itself: journals made and removed in it are no new news.
    st.st_size = 0;
    st.st_mtim = {};
    namePassedOverOnce(journals, st, true);
}

void UndoLog::limitTakeUpAtOpen(TakeUpScope taken) {
    Scope& s = scope();
    std::lock_guard lock(s.mutex);
    s.scope = std::move(taken);
    s.named.clear();
}

void UndoLog::beforeWrite(const os::File& f, std::uint64_t offset, std::size_t n) {
    if (!gUndoActive) return;
    gUndoActive->save(f, offset, offset + n);
}

void UndoLog::beforeTruncate(const os::File& f, std::uint64_t size) {
    if (!gUndoActive) return;
    const std::uint64_t now = f.size();
    if (size < now) gUndoActive->save(f, size, now);
}

}  // namespace qvrx::table
