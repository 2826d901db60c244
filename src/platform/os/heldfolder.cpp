// Folders held open from their check to the last step made in them (heldfolder.h).
#include "platform/os/heldfolder.h"

#include "platform/os/boundedread.h"


#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/drives.h"
#include "platform/os/filesteps.h"
#include "platform/os/writeinside.h"

namespace qvrx::os {

namespace fs = std::filesystem;

namespace {

std::error_code errnoCode(int e) { return std::error_code(e, std::generic_category()); }

// How deep a removal goes into folders inside folders: a set holds files only, and a tree deeper
// than this is refused rather than walked (each level holds a descriptor).
constexpr int kDeepestRemoval = 32;
// How often a step that met something put in its way meanwhile (a folder swapped for a link, a
// file put into a folder being emptied) is made again before it gives up.
constexpr int kAttempts = 16;

int openFolderAt(int parent, const char* name) {
    int fd;
    do {
        fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The error of an open without following a link that failed: a link at the name is named so,
// whatever the system said (some say ENOTDIR for a link opened as a folder).
std::error_code openError(int parent, const char* name, int e) {
    if (e == ENOTDIR || e == ELOOP) {
        struct stat st {};
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    if (e == ENXIO) return std::make_error_code(std::errc::not_supported);
    return errnoCode(e);
}

HeldFolder::Kind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return HeldFolder::Kind::File;
    if (S_ISDIR(mode)) return HeldFolder::Kind::Folder;
    if (S_ISLNK(mode)) return HeldFolder::Kind::Link;
    return HeldFolder::Kind::Other;
}

bool removeTreeAt(int parent, const char* name, std::error_code& ec, int depth);

// Removes everything in the open folder `folder`, entry by entry, through its descriptor.
bool emptyFolder(int folder, std::error_code& ec, int depth) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) {
            ec = errnoCode(errno);
            return false;
        }
        DIR* dir = ::fdopendir(listing);
        if (!dir) {
            ec = errnoCode(errno);
            ::close(listing);
            return false;
        }
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(dir);
        if (names.empty()) return true;
        for (const auto& n : names)
            if (!removeTreeAt(folder, n.c_str(), ec, depth)) return false;
    }
    ec = std::make_error_code(std::errc::directory_not_empty);
    return false;
}

bool removeTreeAt(int parent, const char* name, std::error_code& ec, int depth) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // A file, a link, a pipe: erased as it lies (a link itself, never what it leads to).
        if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return true;
        if (errno != EISDIR && errno != EPERM) {
            ec = errnoCode(errno);
            return false;
        }
        if (depth >= kDeepestRemoval) {
            ec = std::make_error_code(std::errc::filename_too_long);
            return false;
        }
        const int sub = openFolderAt(parent, name);
        if (sub < 0) {
            if (errno == ENOENT) return true;
            if (errno == ELOOP || errno == ENOTDIR) continue;  // swapped for a link or a file: erase that
            ec = errnoCode(errno);
            return false;
        }
        const bool emptied = emptyFolder(sub, ec, depth + 1);
        ::close(sub);
        if (!emptied) return false;
        if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
        // Something was put in meanwhile, or the name now holds something else: again.
        if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR) {
            ec = errnoCode(errno);
            return false;
        }
    }
    ec = std::make_error_code(std::errc::directory_not_empty);
    return false;
}

// A path made lexically normal, without a trailing separator.
fs::path normalPath(const fs::path& p) {
    fs::path n = p.lexically_normal();
    if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
}

}  // namespace

bool isEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

int HeldFolder::release() { return std::exchange(fd_, -1); }

HeldFolder HeldFolder::open(const fs::path& folder, std::error_code& ec) {
    ec.clear();
    HeldFolder held;
    const fs::path named = folder.empty() ? fs::path(".") : folder;
    std::error_code ignored;
    const fs::path absolute = normalPath(fs::absolute(named, ignored));
    const auto drive = driveDirectoryOf(absolute);
    int fd;
    if (!drive) {
        // A folder on no drive is none of the folders others write: opened as it is named.
        do {
            fd = ::open(named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            ec = errnoCode(errno);
            return held;
        }
    } else {
        // The drive's own directory is the program's (its mapping may be a link); every folder
        // below it is opened in the one above, never through a link.
        do {
            fd = ::open(drive->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            ec = errnoCode(errno);
            return held;
        }
        for (const fs::path& part : absolute.lexically_relative(*drive)) {
            const std::string p = part.string();
            if (p.empty() || p == ".") continue;
            if (!isEntryName(p)) {
                ::close(fd);
                ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
                return held;
            }
            const int next = openFolderAt(fd, p.c_str());
            if (next < 0) {
                ec = openError(fd, p.c_str(), errno);
                ::close(fd);
                return held;
            }
            ::close(fd);
            fd = next;
        }
    }
    held.fd_ = fd;
    held.path_ = absolute;
    return held;
}

HeldFolder HeldFolder::openName(std::string_view folder, std::error_code& ec) {
    const auto p = tryResolvePath(folder);
    if (!p) {
        ec = std::make_error_code(std::errc::no_such_device);
        return {};
    }
    return open(*p, ec);
}

HeldFolder HeldFolder::folder(std::string_view name, std::error_code& ec) const {
    ec.clear();
    HeldFolder held;
    if (fd_ < 0 || !isEntryName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return held;
    }
    const std::string n(name);
    const int fd = openFolderAt(fd_, n.c_str());
    if (fd < 0) {
        ec = openError(fd_, n.c_str(), errno);
        return held;
    }
    held.fd_ = fd;
    held.path_ = path_ / n;
    return held;
}

std::vector<HeldFolder::Entry> HeldFolder::list(std::error_code& ec) const { return list(~std::size_t(0) - 1, ec); }

std::vector<HeldFolder::Entry> HeldFolder::list(std::size_t most, std::error_code& ec) const {
    ec.clear();
    std::vector<Entry> out;
    if (fd_ < 0) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return out;
    }
    // A descriptor of its own for the listing (its position is not shared with the held one).
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        ec = errnoCode(errno);
        return out;
    }
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ec = errnoCode(errno);
        ::close(listing);
        return out;
    }
    while (out.size() <= most) {
        const dirent* e = ::readdir(dir);
        if (!e) break;
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        othersBytes().entries += 1;
        struct stat st {};
        if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        out.push_back({n, kindOf(st.st_mode), std::uint64_t(st.st_size), std::uint64_t(st.st_nlink)});
    }
    ::closedir(dir);
    return out;
}

std::optional<HeldFolder::Entry> HeldFolder::entry(std::string_view name) const {
    if (fd_ < 0 || !isEntryName(name)) return std::nullopt;
    const std::string n(name);
    struct stat st {};
    if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return Entry{n, kindOf(st.st_mode), std::uint64_t(st.st_size), std::uint64_t(st.st_nlink)};
}

bool HeldFolder::makeFolder(std::string_view name, std::error_code& ec) const {
    faults::fileStep("make folder");
    ec.clear();
    if (fd_ < 0 || !isEntryName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    const std::string n(name);
    if (::mkdirat(fd_, n.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) {
        ec = errnoCode(errno);
        return false;
    }
    struct stat st {};
    if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return true;
    ec = std::make_error_code(std::errc::file_exists);
    return false;
}

bool HeldFolder::erase(std::string_view name, std::error_code& ec) const {
    faults::fileStep("erase");
    ec.clear();
    if (fd_ < 0 || !isEntryName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    if (::unlinkat(fd_, std::string(name).c_str(), 0) == 0) return true;
    ec = errno == EISDIR || errno == EPERM ? std::make_error_code(std::errc::is_a_directory) : errnoCode(errno);
    return false;
}

bool HeldFolder::removeTree(std::string_view name, std::error_code& ec) const {
    faults::fileStep("remove tree");
    ec.clear();
    if (fd_ < 0 || !isEntryName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    return removeTreeAt(fd_, std::string(name).c_str(), ec, 0);
}

bool HeldFolder::rename(std::string_view from, std::string_view to, std::error_code& ec, bool replace) const {
    return renameInto(from, *this, to, ec, replace);
}

bool HeldFolder::renameInto(std::string_view from, const HeldFolder& to, std::string_view toName, std::error_code& ec,
                            bool replace) const {
    faults::fileStep("rename");
    ec.clear();
    if (fd_ < 0 || to.fd_ < 0 || !isEntryName(from) || !isEntryName(toName)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    const std::string a(from), b(toName);
    if (::renameat2(fd_, a.c_str(), to.fd_, b.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0) return true;
    const int e = errno;
    if (replace || (e != EINVAL && e != ENOSYS)) {
        ec = errnoCode(e);
        return false;
    }
    // A file system without the no-replace flag: a file gets its new name as a second name first
    // (which never replaces), a folder is renamed after a test.
    struct stat st {};
    if (::fstatat(fd_, a.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ec = errnoCode(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(fd_, a.c_str(), to.fd_, b.c_str(), 0) != 0) {
            ec = errnoCode(errno);
            return false;
        }
        ::unlinkat(fd_, a.c_str(), 0);
        return true;
    }
    if (::fstatat(to.fd_, b.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        ec = std::make_error_code(std::errc::file_exists);
        return false;
    }
    if (::renameat(fd_, a.c_str(), to.fd_, b.c_str()) != 0) {
        ec = errnoCode(errno);
        return false;
    }
    return true;
}

int HeldFolder::openForReading(std::string_view name, std::error_code& ec) const {
    ec.clear();
    if (fd_ < 0 || !isEntryName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return -1;
    }
    const std::string n(name);
    int fd;
    do {
        fd = ::openat(fd_, n.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ec = openError(fd_, n.c_str(), errno);
        return -1;
    }
    return keepIfRegular(fd, ec);
}

std::optional<std::string> HeldFolder::readWithin(std::string_view name, std::size_t limit, std::error_code& ec) const {
    const int fd = openForReading(name, ec);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && std::uint64_t(st.st_size) > limit) {
        ::close(fd);
        ec = std::make_error_code(std::errc::file_too_large);
        return std::nullopt;
    }
    // The size may grow meanwhile: never more than the limit and one byte are read.
    std::string out(limit + 1, '\0');
    std::size_t held = 0;
    while (held < out.size()) {
        const ssize_t n = readCounted(fd, out.data() + held, out.size() - held, off_t(held));
        if (n < 0) {
            ec = errnoCode(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        held += std::size_t(n);
    }
    ::close(fd);
    if (held > limit) {
        ec = std::make_error_code(std::errc::file_too_large);
        return std::nullopt;
    }
    out.resize(held);
    return out;
}

int HeldFolder::createNew(std::string_view name, std::error_code& ec) const {
    ec.clear();
    if (fd_ < 0 || !isEntryName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return -1;
    }
    const std::string n(name);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd;
        do {
            fd = ::openat(fd_, n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                          0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            ec = errnoCode(errno);
            return -1;
        }
        // Whatever lies at the name (a link, a pipe, a file left over) goes; a folder stays.
        if (::unlinkat(fd_, n.c_str(), 0) != 0 && errno != ENOENT) {
            ec = errno == EISDIR || errno == EPERM ? std::make_error_code(std::errc::is_a_directory) : errnoCode(errno);
            return -1;
        }
    }
    ec = std::make_error_code(std::errc::file_exists);
    return -1;
}

bool HeldFolder::replaceFile(std::string_view name, std::string_view bytes, std::string_view temporary,
                             std::error_code& ec) const {
    faults::fileStep("write whole");
    const int fd = createNew(temporary, ec);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (!ec && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ec = errnoCode(errno);
        else done += std::size_t(n);
    }
    if (!ec && ::fdatasync(fd) != 0 && errno != EINVAL) ec = errnoCode(errno);
    ::close(fd);
    if (!ec) rename(temporary, name, ec, true);
    if (ec) {
        ::unlinkat(fd_, std::string(temporary).c_str(), 0);  // no half-written file is left behind
        return false;
    }
    ::fsync(fd_);  // best effort: the rename is done either way
    return true;
}

}  // namespace qvrx::os
