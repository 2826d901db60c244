// Files named by text read from files: checked by their real path inside the folder their caller
// allows, opened once without following a link and without waiting, and read or copied only
// through that open descriptor (files.h, "names taken from text read from files").
#include <cerrno>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/drives.h"
#include "platform/os/filesteps.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/os/heldfolder.h"
#include "platform/os/writeinside.h"

namespace qvrx::os {

namespace fs = std::filesystem;

namespace {

// Whether `path` (a real path) lies inside the real path `root`, or is it.
bool liesInside(const fs::path& path, const fs::path& root) {
    const fs::path rel = path.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

// The real path of a resolved name, without a trailing separator.
std::optional<fs::path> realPathOf(const fs::path& p) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    if (!real.has_filename() && real.has_relative_path()) real = real.parent_path();
    return real;
}

std::optional<fs::path> realRoot(std::string_view root) {
    const auto r = tryResolvePath(root);
    if (!r) return std::nullopt;
    return realPathOf(*r);
}

std::mutex g_hookMutex;
InsideOpenHook g_hook;

void runHook(const fs::path& checked) {
    InsideOpenHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook) hook(checked);
}

std::error_code errnoCode(int e) { return std::error_code(e, std::generic_category()); }

}  // namespace

std::optional<fs::path> realPathInside(std::string_view name, std::string_view root) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return std::nullopt;
    const auto base = realRoot(root);
    const auto p = tryResolvePath(name);
    if (!base || !p) return std::nullopt;
    auto real = realPathOf(*p);
    if (!real || !liesInside(*real, *base)) return std::nullopt;
    return real;
}

InsideOpenHook setInsideOpenHook(InsideOpenHook hook) {
    std::lock_guard lock(g_hookMutex);
    std::swap(hook, g_hook);
    return hook;
}

FileInside::FileInside(int fd, fs::path real) : fd_(fd), real_(std::move(real)) {}

FileInside::FileInside(FileInside&& other) noexcept : fd_(std::exchange(other.fd_, -1)), real_(std::move(other.real_)) {}

FileInside& FileInside::operator=(FileInside&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        real_ = std::move(other.real_);
    }
    return *this;
}

FileInside::~FileInside() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FileInside::bytes() const {
    std::string out;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buffer, std::size_t(n));
        at += n;
    }
    return out;
}

bool FileInside::copyTo(std::string_view to, std::error_code* out) const {
    const auto dst = tryResolvePath(to);
    if (!dst) {
        if (out) *out = std::make_error_code(std::errc::no_such_device);
        return false;
    }
    std::error_code ec;
    // The target is judged as it lies: a link there is replaced by the copy, never followed.
    if (fs::symlink_status(*dst, ec).type() == fs::file_type::directory) {
        if (out) *out = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    const bool copied = replaceByCopyOf(fd_, *dst, ec);
    if (out) *out = ec;
    return copied;
}

bool replaceByCopyOf(int sourceFd, const fs::path& target, std::error_code& ec) {
    faults::fileStep("copy");
    ec.clear();
    const std::string leaf = target.filename().string();
    if (!isEntryName(leaf)) {
        ec = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    // The target in use stays untouched: its share lock is tested before anything is written. A
    // file with a second name is only tested; the rename below gives the name a file of its own.
    File held;
    if (fs::symlink_status(target, ec).type() == fs::file_type::regular &&
        !held.open(target, Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting, ec) &&
        (ec != std::errc::too_many_links ||
         !held.open(target, Access::ReadOnly, Share::Exclusive, Disposition::OpenExisting, ec)))
        return false;
    ec.clear();
    // The copy is made in the target's folder held open, and takes the name there in one rename:
    // a folder swapped for a link meanwhile changes nothing of where it lands.
    const HeldFolder folder = HeldFolder::open(target.parent_path(), ec);
    if (!folder.isOpen()) return false;
    const std::string temp = leaf + ".~kopie";
    const int copy = folder.createNew(temp, ec);
    if (copy < 0) return false;
    try {
        constexpr std::size_t kChunk = 256 * 1024;
        const std::unique_ptr<char[]> buffer(new char[kChunk]);
        for (std::uint64_t at = 0;;) {
            const ssize_t n = ::pread(sourceFd, buffer.get(), kChunk, off_t(at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::system_error(errnoCode(errno));
            if (n == 0) break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::pwrite(copy, buffer.get() + done, std::size_t(n - done), off_t(at) + done);
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) throw std::system_error(errnoCode(errno));
                done += w;
            }
            at += std::uint64_t(n);
        }
        struct stat st {};
        if (::fstat(sourceFd, &st) == 0) {
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(copy, times);
        }
    } catch (const std::system_error& e) {
        ::close(copy);
        std::error_code ignored;
        folder.erase(temp, ignored);  // no half-written copy is left behind
        ec = e.code();
        return false;
    }
    ::close(copy);
    if (!folder.rename(temp, leaf, ec, true)) {
        std::error_code ignored;
        folder.erase(temp, ignored);
        return false;
    }
    return true;
}

std::optional<FileInside> openFileInside(std::string_view name, std::string_view root) {
    const auto real = realPathInside(name, root);
    if (!real) return std::nullopt;
    runHook(*real);
    // The checked path holds no link: one put in its place meanwhile is not followed. Opening
    // does not wait (a pipe or a device would hold the program until something writes to it),
    // and only a regular file is kept.
    const int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    FileInside file(fd, *real);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The file opened is checked once more by where its descriptor leads: a folder on the way
    // swapped for a link meanwhile leads out of the folder.
    std::error_code ec;
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    const auto base = realRoot(root);
    if (!base || (!ec && !liesInside(opened, *base))) return std::nullopt;
    return file;
}

std::optional<fs::path> regularFileInside(std::string_view name, std::string_view root) {
    auto file = openFileInside(name, root);
    if (!file) return std::nullopt;
    return file->realPath();
}

std::optional<std::string> readTextFileInside(std::string_view name, std::string_view root, cp::CodePage encoding) {
    const auto file = openFileInside(name, root);
    if (!file) return std::nullopt;
    auto bytes = file->bytes();
    if (!bytes) return std::nullopt;
    return cp::toUtf8(*bytes, encoding);
}

bool copyFileInside(std::string_view from, std::string_view root, std::string_view to, std::error_code* ec) {
    const auto file = openFileInside(from, root);
    if (!file) {
        if (ec) *ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    return file->copyTo(to, ec);
}

// ---- files created or written in folders others can write ----------------------------------

namespace {

// A path made lexically normal, without a trailing separator.
fs::path normalPath(const fs::path& p) {
    fs::path n = p.lexically_normal();
    if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
}

// Opens the folder a file is created or written in, held as heldfolder.h holds it: below the
// drive's directory no folder on the way is a link (each level opened in the one above without
// following one). A folder on no drive is only opened.
int openCheckedFolder(const fs::path& folder, std::error_code& ec) {
    HeldFolder held = HeldFolder::open(folder, ec);
    return held.isOpen() ? held.release() : -1;
}

// Whether an open descriptor is a regular file with no other name; `ec` says why not.
bool writableRegularFile(int fd, std::error_code& ec) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ec = errnoCode(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) ec = std::make_error_code(std::errc::is_a_directory);
    else if (!S_ISREG(st.st_mode)) ec = std::make_error_code(std::errc::not_supported);
    else if (st.st_nlink > 1) ec = std::make_error_code(std::errc::too_many_links);
    else return true;
    return false;
}

}  // namespace

std::optional<fs::path> driveDirectoryOf(const fs::path& path) {
    const fs::path p = normalPath(path);
    std::optional<fs::path> best;
    auto consider = [&](const fs::path& dir) {
        std::error_code ec;
        const fs::path d = normalPath(fs::absolute(dir, ec));
        if (ec || d.empty() || !liesInside(p, d)) return;
        if (!best || std::distance(d.begin(), d.end()) > std::distance(best->begin(), best->end())) best = d;
    };
    for (const auto& [letter, dir] : drives()) consider(dir);
    // Every folder in a root of removable media is a drive of its own.
    for (const fs::path& root : removableRoots()) {
        std::error_code ec;
        const fs::path r = normalPath(fs::absolute(root, ec));
        if (ec || !liesInside(p, r) || p == r) continue;
        consider(r / *p.lexically_relative(r).begin());
    }
    if (!best) consider(defaultDirectory());
    return best;
}

int openWritableInside(const fs::path& path, Disposition disp, std::error_code& ec,
                       const std::function<bool(int fd)>& beforeReplace) {
    ec.clear();
    const fs::path leaf = path.filename();
    if (leaf.empty() || leaf == "." || leaf == "..") {
        ec = std::make_error_code(std::errc::is_a_directory);
        return -1;
    }
    const int dir = openCheckedFolder(path.parent_path(), ec);
    if (dir < 0) return -1;
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    auto openAt = [&](int extra) {
        int fd;
        do {
            fd = ::openat(dir, leaf.c_str(), flags | extra, 0666);
        } while (fd < 0 && errno == EINTR);
        return fd;
    };
    int fd = -1;
    if (disp != Disposition::CreateAlways) {
        fd = openAt(disp == Disposition::CreateNew ? O_CREAT | O_EXCL
                    : disp == Disposition::OpenOrCreate ? O_CREAT : 0);
        if (fd < 0) ec = errnoCode(errno == ENXIO ? ENOTSUP : errno);
    } else {
        // The program's own regular file is kept (the caller empties it after its share lock);
        // anything else at the name is taken away and a new file made in its place. A link or
        // a file planted there meanwhile makes the exclusive create fail, and the steps repeat.
        for (int attempt = 0; attempt < 8 && fd < 0 && !ec; ++attempt) {
            const int old = openAt(0);
            if (old >= 0) {
                std::error_code why;
                if (writableRegularFile(old, why)) {
                    fd = old;
                    break;
                }
                struct stat st {};
                const bool regular = ::fstat(old, &st) == 0 && S_ISREG(st.st_mode);
                if (why == std::errc::is_a_directory || (regular && beforeReplace && !beforeReplace(old))) {
                    ::close(old);
                    ec = why == std::errc::is_a_directory ? why : std::make_error_code(std::errc::device_or_resource_busy);
                    break;
                }
                ::close(old);
                if (::unlinkat(dir, leaf.c_str(), 0) != 0 && errno != ENOENT) ec = errnoCode(errno);
            } else if (errno == ELOOP || errno == ENXIO) {
                // A link (or a socket, which opens as nothing): the name is taken, never followed.
                if (::unlinkat(dir, leaf.c_str(), 0) != 0 && errno != ENOENT) ec = errnoCode(errno);
            } else if (errno != ENOENT) {
                ec = errnoCode(errno);
                break;
            }
            if (ec) break;
            fd = openAt(O_CREAT | O_EXCL);
            if (fd < 0 && errno != EEXIST) ec = errnoCode(errno);
        }
        if (fd < 0 && !ec) ec = std::make_error_code(std::errc::file_exists);
    }
    ::close(dir);
    if (fd < 0) return -1;
    if (!writableRegularFile(fd, ec)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openWritableFolder(const fs::path& folder, std::error_code& ec) {
    ec.clear();
    return openCheckedFolder(folder, ec);
}

bool isPlainFile(std::string_view name) {
    const auto p = tryResolvePath(name);
    if (!p || p->filename().empty()) return false;
    std::error_code ec;
    const int dir = openCheckedFolder(p->parent_path(), ec);
    if (dir < 0) return false;
    struct stat st {};
    const bool plain = ::fstatat(dir, p->filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(st.st_mode) && st.st_nlink == 1;
    ::close(dir);
    return plain;
}

std::FILE* openWriteStream(const fs::path& path, Disposition disp, std::error_code& ec) {
    faults::fileStep("write stream");
    const int fd = openWritableInside(path, disp, ec);
    if (fd < 0) return nullptr;
    if (disp == Disposition::CreateAlways && ::ftruncate(fd, 0) != 0) {
        ec = errnoCode(errno);
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, disp == Disposition::OpenOrCreate ? "ab" : "wb");
    if (!f) {
        ec = errnoCode(errno);
        ::close(fd);
    }
    return f;
}

int openRegularForReading(const fs::path& path, std::error_code& ec, Links links) {
    ec.clear();
    if (links == Links::Refused) {
        const HeldFolder folder = HeldFolder::open(path.parent_path(), ec);
        return folder.isOpen() ? folder.openForReading(path.filename().string(), ec) : -1;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ec = errnoCode(errno == ENXIO ? ENOTSUP : errno);
        return -1;
    }
    return keepIfRegular(fd, ec);
}

int keepIfRegular(int fd, std::error_code& ec) {
    ec.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) ec = errnoCode(errno);
    else if (S_ISDIR(st.st_mode)) ec = std::make_error_code(std::errc::is_a_directory);
    else if (!S_ISREG(st.st_mode)) ec = std::make_error_code(std::errc::not_supported);
    if (ec) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace qvrx::os
