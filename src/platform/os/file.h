// A file handle with share modes and non-blocking byte-range locks.
//
// Opening takes the "open region" of the lock map (lockmap.h) the way the share mode asks:
//   Share::None       no advisory lock (plain files: templates, logs, ...)
//   Share::Shared     the open region shared: others may open shared too, but an exclusive open
//                     or an erase of the file fails while this handle is open
//   Share::Exclusive  the open region exclusively: fails when anyone else holds the file open
//                     with Shared or Exclusive
// A failed share lock makes open() fail with std::errc::device_or_resource_busy; the caller
// decides whether to retry. Nothing here ever blocks on a lock.
//
// The locks are open-file-description locks (F_OFD_SETLK): they belong to this handle, so two
// handles on one file conflict even within one thread, and they are released when the handle
// is closed. Exclusive locks need a handle opened for writing.
//
// Paths are taken as given; resolving the program's Windows-style names is the caller's job
// (os/drives.h resolvePath()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace qvrx::os {

enum class Access { ReadOnly, ReadWrite };
enum class Share { None, Shared, Exclusive };
enum class Disposition {
    OpenExisting,      // the file must exist
    CreateAlways,      // create, or truncate an existing file to zero length
    CreateNew,         // create; fails with file_exists when the file is there
    OpenOrCreate,      // open, creating an empty file when missing
};
enum class LockKind { Shared, Exclusive };
// Whether opening for reading follows a link. In a folder another office writes a file is read only
// as a regular file of that folder (Links::Refused): no link at its name nor at a folder on the way
// below its drive's directory is followed, and the descriptor opened is checked to be a regular
// file (writeinside.h). Opening for writing refuses a link always.
enum class Links { Followed, Refused };

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens the file; returns false and sets `ec` on failure (the handle stays closed).
    // With CreateAlways and a share mode, the share lock is taken BEFORE the file is truncated,
    // so a busy file is never emptied.
    bool open(const std::filesystem::path& path, Access access, Share share, Disposition disp,
              std::error_code& ec, Links links = Links::Followed);
    // Throwing form: std::system_error carrying the path in its message.
    void open(const std::filesystem::path& path, Access access, Share share,
              Disposition disp = Disposition::OpenExisting);

    bool isOpen() const { return fd_ >= 0; }
    void close();  // releases every lock held through this handle

    const std::filesystem::path& path() const { return path_; }
    Access access() const { return access_; }
    Share share() const { return share_; }
    int nativeHandle() const { return fd_; }

    // Reads up to n bytes at `offset`; returns the count read (short only at end of file).
    // Throws std::system_error on an I/O error.
    std::size_t readAt(std::uint64_t offset, void* buf, std::size_t n) const;
    // Reads exactly n bytes or returns false (file too short); throws on an I/O error.
    bool readExactAt(std::uint64_t offset, void* buf, std::size_t n) const;
    // Writes all n bytes at `offset`; throws std::system_error on failure.
    void writeAt(std::uint64_t offset, const void* buf, std::size_t n);

    std::uint64_t size() const;
    void truncate(std::uint64_t newSize);
    void sync();  // data to stable storage (fdatasync)
    // Puts this handle's file in the place of `target` in one rename (same folder or file
    // system), the folder's entry made durable after it; the handle keeps its locks and from
    // then on names `target`. Throws std::system_error on failure (nothing renamed).
    void renameOver(const std::filesystem::path& target);

    // Non-blocking byte-range lock. Returns true when granted, false when another handle holds
    // a conflicting lock; throws std::system_error on any other failure. Taking a lock over a
    // range this handle already holds converts it (shared <-> exclusive).
    bool tryLock(std::uint64_t offset, std::uint64_t length, LockKind kind);
    void unlock(std::uint64_t offset, std::uint64_t length);
    // True when another handle holds a lock that conflicts with `kind` on the range.
    bool isLockedByOther(std::uint64_t offset, std::uint64_t length, LockKind kind) const;

    // The handles of the thread that opened them, as lockHolder asks them (one list a thread).
    struct Opened;

private:
    void forget() noexcept;
    void takeFrom(File& other) noexcept;

    int fd_ = -1;
    std::filesystem::path path_;
    Access access_ = Access::ReadOnly;
    Share share_ = Share::None;
    std::shared_ptr<Opened> opened_;  // the opening thread's list while the handle is open
};

// Who holds a lock on [offset, offset + length) of the file at `path` that conflicts with `kind`,
// asked as File::isLockedByOther asks it, through a plain descriptor of its own that reads nothing
// and takes no lock (closed again at once):
//   Nobody      no handle holds one; also a file missing or one that cannot be asked (a link at
//               the name, which no opening follows, or a file this user may not open);
//   ThisThread  only handles the calling thread opened hold one: one of them, asked in turn,
//               sees no other holder (the engine's handles a write step keeps from a table closed
//               inside it are among them);
//   Another     a handle of another thread or process.
enum class LockHolder { Nobody, ThisThread, Another };
LockHolder lockHolder(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length, LockKind kind);

// The processes on this machine whose handles hold a lock on a range of `file` that overlaps
// [offset, offset + length), the one asking included where one of its own handles holds it.
// Open-file-description locks name no process (the system reports -1 for their owner), so the
// handles are found through the system's list of each process's open files and the locks each
// holds (/proc/<pid>/fdinfo); a process the caller may not look into is not found. Empty when
// nobody holds the range or the system tells nothing. Never blocks and never takes a lock: for a
// message naming who holds what, never to decide whether a lock may be taken. `against`: the kind
// of lock asked for; for a shared one only the holders of an exclusive lock are found (a shared
// lock is no hindrance to it).
std::vector<long> processesHoldingLock(const File& file, std::uint64_t offset, std::uint64_t length,
                                       LockKind against = LockKind::Exclusive);

// A lock a handle of this process holds: the handle, its file (device and inode), the bytes (both
// ends included) and whether it is exclusive.
struct HeldRange {
    int fd = -1;
    std::uint64_t dev = 0, ino = 0;
    std::uint64_t first = 0, last = 0;
    bool exclusive = false;
};
// Every lock the handles of this process hold now, as the system lists them with its open files
// (/proc/self/fdinfo): one look at this process's own handles, never at another's. Adjacent bytes
// a handle holds of the same kind may be listed as one range. Empty when the system tells nothing.
std::vector<HeldRange> locksHeldHere();

}  // namespace qvrx::os
