#include "platform/os/file.h"

#include "platform/os/heldfolder.h"
#include "platform/os/holdermark.h"
#include "platform/os/lockmap.h"
#include "platform/os/syncbatch.h"
#include "platform/os/writeinside.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include <utility>

namespace qvrx::os {

namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& p) {
    int e = errno;
    throw std::system_error(e, std::generic_category(), std::string(what) + " " + p.string());
}

bool lockCall(int fd, int cmd, short type, std::uint64_t offset, std::uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    for (;;) {
        if (::fcntl(fd, cmd, &fl) == 0) return true;
        if (errno == EINTR) continue;
        return false;
    }
}

}  // namespace

// The open handles of one thread. A handle keeps its opener's list alive, so a handle closed or
// moved on another thread, or after its opener ended, still finds it; the mutex guards it then.
struct File::Opened {
    std::mutex mutex;
    std::vector<const File*> files;
};

namespace {
std::shared_ptr<File::Opened>& threadOpened() {
    thread_local std::shared_ptr<File::Opened> opened = std::make_shared<File::Opened>();
    return opened;
}
}  // namespace

File::~File() { close(); }

File::File(File&& other) noexcept { takeFrom(other); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        takeFrom(other);
    }
    return *this;
}

void File::takeFrom(File& other) noexcept {
    if (other.opened_) {
        std::lock_guard lock(other.opened_->mutex);
        std::replace(other.opened_->files.begin(), other.opened_->files.end(), static_cast<const File*>(&other),
                     static_cast<const File*>(this));
        fd_ = std::exchange(other.fd_, -1);
    } else {
        fd_ = std::exchange(other.fd_, -1);
    }
    opened_ = std::move(other.opened_);
    path_ = std::move(other.path_);
    access_ = other.access_;
    share_ = other.share_;
}

void File::forget() noexcept {
    if (!opened_) return;
    {
        std::lock_guard lock(opened_->mutex);
        std::erase(opened_->files, static_cast<const File*>(this));
    }
    opened_.reset();
}

// Takes the open region of the lock map as the share mode asks; false with `ec` set when another
// holder has it (busy) or the lock fails.
static bool takeShareLock(int fd, Access access, Share share, std::error_code& ec) {
    if (share == Share::None) return true;
    const short type = share == Share::Shared ? F_RDLCK : F_WRLCK;
    if (share == Share::Exclusive && access == Access::ReadOnly) {
        // An exclusive lock needs write access; read-only exclusive opens check for
        // other holders and then keep a shared lock.
        if (!lockCall(fd, F_OFD_SETLK, F_RDLCK, lockmap::kOpenByte, 1)) {
            const int e = errno;
            ec = (e == EAGAIN || e == EACCES) ? std::make_error_code(std::errc::device_or_resource_busy)
                                              : std::error_code(e, std::generic_category());
            return false;
        }
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = static_cast<off_t>(lockmap::kOpenByte);
        probe.l_len = 1;
        if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
            ec = std::make_error_code(std::errc::device_or_resource_busy);
            return false;
        }
    } else if (!lockCall(fd, F_OFD_SETLK, type, lockmap::kOpenByte, 1)) {
        const int e = errno;
        ec = (e == EAGAIN || e == EACCES) ? std::make_error_code(std::errc::device_or_resource_busy)
                                          : std::error_code(e, std::generic_category());
        return false;
    }
    return true;
}

bool File::open(const std::filesystem::path& path, Access access, Share share, Disposition disp,
                std::error_code& ec, Links links) {
    close();
    ec.clear();
    if (access == Access::ReadOnly && disp != Disposition::OpenExisting) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // Reading never waits and reads only a regular file; writing goes through the one check of
    // files written in folders others can write (files.h, openWritableInside()): no link is
    // followed, nothing but a regular file inside its folder is written.
    const int fd = access == Access::ReadOnly
                       ? openRegularForReading(path, ec, links)
                       : openWritableInside(path, disp, ec, [&](int old) {
                             std::error_code busy;
                             return takeShareLock(old, access, share, busy);
                         });
    if (fd < 0) return false;
    if (!takeShareLock(fd, access, share, ec)) {
        ::close(fd);
        return false;
    }
    if (disp == Disposition::CreateAlways) {
        if (::ftruncate(fd, 0) != 0) {
            ec = std::error_code(errno, std::generic_category());
            ::close(fd);
            return false;
        }
    }
    fd_ = fd;
    path_ = path;
    access_ = access;
    share_ = share;
    opened_ = threadOpened();
    {
        std::lock_guard lock(opened_->mutex);
        opened_->files.push_back(this);
    }
    return true;
}

void File::open(const std::filesystem::path& path, Access access, Share share, Disposition disp) {
    std::error_code ec;
    if (!open(path, access, share, disp, ec)) throw std::system_error(ec, "open " + path.string());
}

void File::close() {
    if (fd_ >= 0) {
        forget();  // before the descriptor goes: lockHolder asks through the handles listed
        ::close(fd_);  // drops every OFD lock of this description
        fd_ = -1;
    }
}

std::size_t File::readAt(std::uint64_t offset, void* buf, std::size_t n) const {
    std::size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throwErrno("read", path_);
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

bool File::readExactAt(std::uint64_t offset, void* buf, std::size_t n) const {
    return readAt(offset, buf, n) == n;
}

void File::writeAt(std::uint64_t offset, const void* buf, std::size_t n) {
    std::size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throwErrno("write", path_);
        }
        done += static_cast<std::size_t>(r);
    }
}

std::uint64_t File::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throwErrno("stat", path_);
    return static_cast<std::uint64_t>(st.st_size);
}

void File::truncate(std::uint64_t newSize) {
    while (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0) {
        if (errno != EINTR) throwErrno("truncate", path_);
    }
}

namespace {
thread_local DeferredSyncs* tDeferred = nullptr;
}

DeferredSyncs::DeferredSyncs() : outer_(tDeferred) { tDeferred = this; }

DeferredSyncs::~DeferredSyncs() {
    tDeferred = outer_;
    try {
        syncNow();
    } catch (...) {
        // A file that cannot reach the disk now is left to the system.
    }
}

void DeferredSyncs::syncNow() {
    auto noted = std::move(noted_);
    noted_.clear();
    int failed = 0;
    // Each file opened anew for its sync: a handle of its own holds none of the file's locks, so
    // closing it leaves them as they are. A file gone meanwhile (renamed, erased) needs none.
    for (const auto& path : noted) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        int rc = 0;
        while ((rc = ::fdatasync(fd)) != 0 && errno == EINTR) {
        }
        if (rc != 0 && failed == 0) failed = errno;
        ::close(fd);
    }
    // As a sync of the file itself would: a disk that did not take the data is an error.
    if (failed != 0) throw std::system_error(failed, std::generic_category(), "sync");
}

bool noteDeferredSync(const std::filesystem::path& path) {
    if (!tDeferred) return false;
    tDeferred->noted_.insert(path.string());
    return true;
}

void File::sync() {
    if (noteDeferredSync(path_)) return;
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR) throwErrno("sync", path_);
    }
}

void File::renameOver(const std::filesystem::path& target) {
    // Renamed between the folders held open (heldfolder.h): never through a folder swapped for a
    // link meanwhile.
    std::error_code ec;
    const HeldFolder from = HeldFolder::open(path_.parent_path(), ec);
    const HeldFolder to = from.isOpen() ? HeldFolder::open(target.parent_path(), ec) : HeldFolder();
    if (!ec && from.isOpen() && to.isOpen())
        from.renameInto(path_.filename().string(), to, target.filename().string(), ec, true);
    if (ec || !from.isOpen() || !to.isOpen())
        throw std::system_error(ec ? ec : std::make_error_code(std::errc::bad_file_descriptor), "rename " + path_.string());
    path_ = target;
    ::fsync(to.descriptor());  // best effort: the rename is done either way
}

bool File::tryLock(std::uint64_t offset, std::uint64_t length, LockKind kind) {
    if (lockCall(fd_, F_OFD_SETLK, kind == LockKind::Shared ? F_RDLCK : F_WRLCK, offset, length))
        return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    throwErrno("lock", path_);
}

void File::unlock(std::uint64_t offset, std::uint64_t length) {
    if (!lockCall(fd_, F_OFD_SETLK, F_UNLCK, offset, length)) throwErrno("unlock", path_);
}

bool takeHolderMark(int fd) { return lockCall(fd, F_OFD_SETLK, F_WRLCK, 0, 1); }

bool holderMarkHeldElsewhere(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, F_OFD_GETLK, &fl) == 0) return fl.l_type != F_UNLCK;
        if (errno != EINTR) return false;
    }
}

bool File::isLockedByOther(std::uint64_t offset, std::uint64_t length, LockKind kind) const {
    struct flock fl {};
    fl.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) throwErrno("lock query", path_);
    return fl.l_type != F_UNLCK;
}

namespace {

// Whether a lock conflicting with `type` on the range is held through another description than the
// one of `fd`; nullopt when the descriptor cannot be asked.
std::optional<bool> conflictSeenThrough(int fd, short type, std::uint64_t offset, std::uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    for (;;) {
        if (::fcntl(fd, F_OFD_GETLK, &fl) == 0) return fl.l_type != F_UNLCK;
        if (errno != EINTR) return std::nullopt;
    }
}

}  // namespace

LockHolder lockHolder(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length, LockKind kind) {
    // Not blocking on a pipe planted at the name, never through a link there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return LockHolder::Nobody;
    const short type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    LockHolder holder = LockHolder::Nobody;
    if (conflictSeenThrough(fd, type, offset, length).value_or(false)) {
        holder = LockHolder::Another;
        // Each handle this thread has open on the file sees every holder but itself: where one sees
        // none, it alone holds the lock.
        struct stat file {};
        const std::shared_ptr<File::Opened>& mine = threadOpened();
        if (::fstat(fd, &file) == 0) {
            std::lock_guard lock(mine->mutex);
            for (const File* own : mine->files) {
                struct stat st {};
                if (::fstat(own->nativeHandle(), &st) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
                if (conflictSeenThrough(own->nativeHandle(), type, offset, length) == false) {
                    holder = LockHolder::ThisThread;
                    break;
                }
            }
        }
    }
    ::close(fd);
    return holder;
}

namespace {

// A number of a /proc listing, or -1 when the text is none.
long long procNumber(const std::string& s, int base = 10) {
    if (s.empty()) return -1;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, base);
    return errno == 0 && end && *end == '\0' ? v : -1;
}

// A "lock:" line of an fdinfo listing as read: "lock:\t1: OFDLCK ADVISORY  WRITE -1 fe:00:1234 <start>
// <end>" (end "EOF" for a lock to the end of the file). nullopt for a line that does not read so.
struct LockLine {
    bool write = false;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0, first = 0, last = 0;
};
std::optional<LockLine> readLockLine(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    std::string id, start, end;
    LockLine l;
    while (in >> word) {
        if (word == "WRITE") l.write = true;
        if (std::count(word.begin(), word.end(), ':') == 2 && word.back() != ':') {
            id = word;
            in >> start >> end;
            break;
        }
    }
    if (id.empty() || start.empty() || end.empty()) return std::nullopt;
    const auto c1 = id.find(':'), c2 = id.find(':', c1 + 1);
    const long long major = procNumber(id.substr(0, c1), 16), minor = procNumber(id.substr(c1 + 1, c2 - c1 - 1), 16),
                    inode = procNumber(id.substr(c2 + 1));
    const long long s = procNumber(start);
    const long long e = end == "EOF" ? -2 : procNumber(end);
    if (major < 0 || minor < 0 || inode < 0 || s < 0 || e == -1 || (e >= 0 && e < s)) return std::nullopt;
    l.major = unsigned(major);
    l.minor = unsigned(minor);
    l.inode = (unsigned long long)inode;
    l.first = (unsigned long long)s;
    l.last = e == -2 ? ~0ULL : (unsigned long long)e;
    return l;
}

// Whether a "lock:" line names a lock of the file (device major:minor, inode) that overlaps
// [first, last] (`writeOnly`: an exclusive one).
bool lockLineOverlaps(const std::string& line, unsigned major, unsigned minor, unsigned long long inode,
                      unsigned long long first, unsigned long long last, bool writeOnly) {
    const auto l = readLockLine(line);
    if (!l || (writeOnly && !l->write)) return false;
    if (l->major != major || l->minor != minor || l->inode != inode) return false;
    return l->first <= last && l->last >= first;
}

}  // namespace

std::vector<long> processesHoldingLock(const File& file, std::uint64_t offset, std::uint64_t length, LockKind against) {
    std::vector<long> found;
    if (!file.isOpen() || length == 0) return found;
    struct stat own {};
    if (::fstat(file.nativeHandle(), &own) != 0) return found;
    const unsigned major = ::major(own.st_dev), minor = ::minor(own.st_dev);
    const unsigned long long inode = own.st_ino, first = offset, last = offset + length - 1;
    std::set<long> holders;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* p = ::readdir(proc)) {
        const long long pid = procNumber(p->d_name);
        if (pid <= 0) continue;
        const std::string base = std::string("/proc/") + p->d_name;
        DIR* fds = ::opendir((base + "/fd").c_str());
        if (!fds) continue;  // gone meanwhile, or not ours to look into
        while (dirent* f = ::readdir(fds)) {
            if (procNumber(f->d_name) < 0) continue;
            // Only a handle of the same file is read further.
            struct stat st {};
            if (::stat((base + "/fd/" + f->d_name).c_str(), &st) != 0 || st.st_ino != own.st_ino || st.st_dev != own.st_dev)
                continue;
            std::ifstream info(base + "/fdinfo/" + f->d_name);
            std::string line;
            while (std::getline(info, line)) {
                if (line.rfind("lock:", 0) == 0 && lockLineOverlaps(line, major, minor, inode, first, last, against == LockKind::Shared)) {
                    holders.insert(long(pid));
                    break;
                }
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    found.assign(holders.begin(), holders.end());
    return found;
}

std::vector<HeldRange> locksHeldHere() {
    std::vector<HeldRange> found;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return found;
    const int listing = ::dirfd(fds);
    while (dirent* f = ::readdir(fds)) {
        const long long fd = procNumber(f->d_name);
        if (fd < 0 || fd == listing) continue;
        struct stat st {};
        if (::fstat(int(fd), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::ifstream info(std::string("/proc/self/fdinfo/") + f->d_name);
        std::string line;
        while (std::getline(info, line)) {
            if (line.rfind("lock:", 0) != 0) continue;
            const auto l = readLockLine(line);
            // Only a lock of this very file: the listing names it by device and inode.
            if (!l || l->inode != (unsigned long long)st.st_ino || l->major != ::major(st.st_dev) ||
                l->minor != ::minor(st.st_dev))
                continue;
            found.push_back({int(fd), std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), l->first, l->last, l->write});
        }
    }
    ::closedir(fds);
    return found;
}

}  // namespace qvrx::os
