/*
 * Gives file services on a POSIX system to callers that use Windows-style names: tests, listings,
 * copy, rename, erase, folder changes, exclusive opens and whole-file text access. A name is first
 * turned into a real path by tryResolvePath; the reading services mostly go through
 * resolveForReading, which also lets the running program's file answer to its Windows name.
 * Changes then take an exclusive hold on a regular file where they erase, rename or replace it,
 * and work inside folders held open. Failures come back as std::error_code, which windowsErrorCode
 * turns into the matching Windows number. The only state shared between calls is the program name
 * set by setProgramFileName, guarded by a mutex.
 */
#include "platform/os/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/dates.h"
#include "platform/os/drives.h"
#include "platform/os/filesteps.h"
#include "platform/os/heldfolder.h"
#include "platform/os/lockmap.h"
#include "platform/os/wildcard.h"
#include "platform/os/writeinside.h"

namespace qvrx::os {

namespace fs = std::filesystem;

namespace {

std::error_code errnoCode(int e) { return std::error_code(e, std::generic_category()); }

// Callers may pass null when they don't want the reason for a failure. Success stores an empty
// code, so an old error in the caller's variable doesn't survive.
void setError(std::error_code* out, std::error_code ec) {
    if (out) *out = ec;
}

bool isSep(char c) { return c == '\\' || c == '/'; }

// The part of a name before its last component ("C:\XOTR\OB\" of "C:\XOTR\OB\*.*", "C:" of
// "C:*.dbf", "" of "*.dbf") and the last component itself.
std::pair<std::string, std::string> splitLast(std::string_view name) {
    // The cut ends up just behind the last separator of either kind, so the folder part keeps its
    // trailing separator. It stays 0 when there is none.
    size_t cut = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (isSep(name[i])) cut = i + 1;
    }
    // Only a name without a separator gets here with cut 0: "C:*.dbf" is cut at 2, giving "C:" and
    // "*.dbf". Without this the drive would become part of the wildcard.
    if (cut == 0 && name.size() >= 2 && name[1] == ':') cut = 2;
    std::string last(name.substr(cut));
    while (!last.empty() && last.back() == ' ') last.pop_back();  // padded names
    return {std::string(name.substr(0, cut)), last};
}

// Guards g_programName in both programFileName and setProgramFileName.
std::mutex g_programNameMutex;
// Empty means no name was set, and programFileName then derives one on each call.
std::string g_programName;

// A resolved name for the read-only services, with the program file standing in for its own
// Windows name when no such file exists.
std::optional<fs::path> resolveForReading(std::string_view name) {
    auto p = tryResolvePath(name);
    if (!p) return std::nullopt;
    std::error_code ec;
    // Asked without following links, so a link whose target is missing still counts as present and
    // is not replaced by the program file.
    if (fs::symlink_status(*p, ec).type() == fs::file_type::not_found) {
        auto [dir, last] = splitLast(name);
        if (!last.empty() && sameNameIgnoringCase(last, programFileName())) {
            fs::path exe = programFilePath();
            if (!exe.empty()) return exe;
        }
    }
    return p;
}

// Splits a timestamp into a local calendar date and the hundredths of a second since local
// midnight. 13:45:30.25 gives (13*3600 + 45*60 + 30) * 100 + 250000000 / 10000000 = 4953025.
void splitTime(const struct timespec& ts, Date& date, std::int64_t& hundredths) {
    std::time_t t = ts.tv_sec;
    std::tm tm{};
    localtime_r(&t, &tm);
    date = makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    hundredths = (std::int64_t(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec) * 100 + ts.tv_nsec / 10'000'000;
}

// Reads the times with statx, because plain stat has no creation time. With flags 0 a link is
// followed, so the times are those of the file it leads to.
std::optional<FileTimes> timesOf(const fs::path& p) {
    struct statx sx {};
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_MTIME | STATX_BTIME, &sx) != 0) return std::nullopt;
    FileTimes t;
    splitTime(timespec{static_cast<std::time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)},
              t.writeDate, t.writeHundredths);
    // Not every file system records a creation time; the returned mask tells whether it was filled
    // in. If not, the creation fields keep their defaults, and listDirectory leaves the creation
    // text out when the date is empty.
    if (sx.stx_mask & STATX_BTIME) {
        splitTime(timespec{static_cast<std::time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)},
                  t.createDate, t.createHundredths);
    }
    return t;
}

bool isBusyCode(const std::error_code& ec) {
    return ec == std::errc::device_or_resource_busy;
}

// Holds a file exclusively for a change of its directory entry (erase, rename). A file that is
// read-only on disk, or that has a second name (never opened for writing), is only tested.
// Returns false with `ec` set when someone else holds it.
bool holdExclusively(File& f, const fs::path& p, std::error_code& ec) {
    // Write access is tried first, and success ends the matter. The caller must keep `f` alive
    // until the directory entry is changed, as the hold belongs to that object.
    if (f.open(p, Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting, ec)) return true;
    // Only these three errors mean the file can't be opened for writing at all. Any other one,
    // such as busy, is returned as it is, so a file in use is not tried a second time.
    if (ec == std::errc::permission_denied || ec == std::errc::read_only_file_system ||
        ec == std::errc::too_many_links) {
        return f.open(p, Access::ReadOnly, Share::Exclusive, Disposition::OpenExisting, ec);
    }
    return false;
}

// The office suite marks an open document with a file beside it: "report.odt" has
// ".~lock.report.odt#" in the same folder.
fs::path officeLockFile(const fs::path& doc) {
    return doc.parent_path() / (".~lock." + doc.filename().string() + "#");
}

// Tries the exact spelling first, which costs one lookup, and scans the folder ignoring case only
// when that fails. A folder that can't be read counts as having no lock file.
bool officeLockExists(const fs::path& doc) {
    if (!doc.has_filename()) return false;
    std::error_code ec;
    if (fs::exists(officeLockFile(doc), ec)) return true;
    // The lock file carries the document's name as the office suite spelled it.
    std::string want = foldNameCase(".~lock." + doc.filename().string() + "#");
    fs::directory_iterator it(doc.parent_path(), ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (foldNameCase(it->path().filename().string()) == want) return true;
    }
    return false;
}

}  // namespace

// ---- error codes -----------------------------------------------------------------------------

int windowsErrorCode(const std::error_code& ec) {
    // The comparisons with std::errc go by meaning and not by category, so codes from the system
    // and the generic category both match. Whatever is not listed ends as AccessDenied, for
    // example is_a_directory, too_many_links or a folder that is not empty.
    if (!ec) return 0;
    if (ec == driveNotReadyCode()) return oserr::NotReady;
    if (ec == std::errc::no_such_file_or_directory) return oserr::FileNotFound;
    if (ec == std::errc::not_a_directory) return oserr::PathNotFound;
    if (ec == std::errc::device_or_resource_busy) return oserr::SharingViolation;
    if (ec == std::errc::file_exists) return oserr::FileExists;
    if (ec == std::errc::no_space_on_device) return oserr::DiskFull;
    return oserr::AccessDenied;
}

// Used throughout for a name that tryResolvePath can't resolve. windowsErrorCode compares it code
// with code, so the category must agree as well as the value.
std::error_code driveNotReadyCode() { return errnoCode(ENOMEDIUM); }

// ---- tests -----------------------------------------------------------------------------------

bool exists(std::string_view name) {
    // A pattern exists when at least one listed entry matches it.
    if (hasWildcards(name)) return !listDirectory(name).empty();
    auto p = resolveForReading(name);
    if (!p) return false;
    std::error_code ec;
    return fs::exists(*p, ec);
}

bool isFile(std::string_view name) {
    auto p = resolveForReading(name);
    std::error_code ec;
    return p && fs::is_regular_file(*p, ec);
}

bool isDirectory(std::string_view name) {
    auto p = tryResolvePath(name);
    std::error_code ec;
    return p && fs::is_directory(*p, ec);
}

std::optional<FileTimes> fileTimes(std::string_view name) {
    auto p = resolveForReading(name);
    if (!p) return std::nullopt;
    return timesOf(*p);
}

std::optional<std::uint64_t> fileSize(std::string_view name) {
    auto p = resolveForReading(name);
    if (!p) return std::nullopt;
    std::error_code ec;
    auto s = fs::file_size(*p, ec);
    // On failure file_size returns the largest possible number, which must not reach the caller as
    // a size.
    if (ec) return std::nullopt;
    return s;
}

// Turns hundredths since midnight into "HH:MM:SS", dropping the fraction: 4953025 becomes 49530
// seconds and then "13:45:30". The remainder by 100 keeps the hours at two digits, so a time of
// day fits the buffer.
std::string timeText(std::int64_t h) {
    std::int64_t s = h / 100;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(s / 3600 % 100), int(s / 60 % 60), int(s % 60));
    return buf;
}

// Lists either one named file or the entries of one folder that match a pattern in the last
// component. Errors aren't reported: a name that can't be resolved or a folder that can't be
// opened gives an empty list.
std::vector<DirEntry> listDirectory(std::string_view pattern, bool withDirectories) {
    std::vector<DirEntry> out;
    auto [dirPart, last] = splitLast(pattern);
    // Shared by both branches. Links are followed, so a link to a file is listed with the target's
    // size and times, while a link leading nowhere is skipped, as are pipes and devices. An entry
    // that vanishes before its times are read is left out.
    auto addEntry = [&](const fs::path& p, const std::string& shownName) {
        std::error_code ec;
        auto st = fs::status(p, ec);
        if (ec) return;
        bool dir = fs::is_directory(st);
        if (dir && !withDirectories) return;
        if (!dir && !fs::is_regular_file(st)) return;
        auto times = timesOf(p);
        if (!times) return;
        DirEntry e;
        e.name = shownName;
        e.directory = dir;
        e.size = dir ? 0 : fs::file_size(p, ec);
        e.times = *times;
        e.writeTime = timeText(times->writeHundredths);
        if (!times->createDate.empty()) e.createTime = timeText(times->createHundredths);
        out.push_back(std::move(e));
    };
    // A plain name needs no folder scan. A name that ends in a separator has an empty last
    // component and lists nothing.
    if (!hasWildcards(last)) {
        if (last.empty()) return out;
        auto p = resolveForReading(pattern);
        // The program file standing in for its Windows name is listed under that name.
        if (p) addEntry(*p, *p == tryResolvePath(pattern) ? p->filename().string() : last);
        return out;
    }
    auto dir = tryResolvePath(dirPart);
    if (!dir) return out;
    std::error_code ec;
    fs::directory_iterator it(*dir, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string n = it->path().filename().string();
        if (n.empty() || n.front() == '.') continue;  // hidden files (lock files, ...)
        // Wildcards are applied to the last component only; the folder part was resolved as a
        // plain path.
        if (!matchesWildcard(last, n)) continue;
        addEntry(it->path(), n);
    }
    // A folder scan has no defined order. Names are sorted ignoring case, and those that fold
    // alike by their exact bytes, so "A.DBF" comes before "a.dbf" and the result is the same each
    // time.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
        std::string fa = foldNameCase(a.name), fb = foldNameCase(b.name);
        return fa != fb ? fa < fb : a.name < b.name;
    });
    return out;
}

// ---- changes ---------------------------------------------------------------------------------

bool copyFile(std::string_view from, std::string_view to, std::error_code* out) {
    auto src = resolveForReading(from);
    auto dst = tryResolvePath(to);
    if (!src || !dst) {
        setError(out, driveNotReadyCode());
        return false;
    }
    std::error_code ec;
    // The target is judged as it lies (a link there is replaced by the copy, never followed).
    const auto dstType = fs::symlink_status(*dst, ec).type();
    if (fs::is_directory(*src, ec) || dstType == fs::file_type::directory) {
        setError(out, std::make_error_code(std::errc::is_a_directory));
        return false;
    }
    // Copying a file onto itself succeeds without touching it. A link at the target is exempt:
    // equivalent follows links, so a link to the source would look like the source and the copy
    // would be skipped.
    if (dstType != fs::file_type::symlink && fs::equivalent(*src, *dst, ec)) {
        setError(out, {});
        return true;
    }
    File in;
    // The source is opened before the target is touched, so an unreadable source leaves the old
    // target as it was.
    if (!in.open(*src, Access::ReadOnly, Share::None, Disposition::OpenExisting, ec)) {
        setError(out, ec);
        return false;
    }
    const bool copied = replaceByCopyOf(in.nativeHandle(), *dst, ec);
    setError(out, ec);
    return copied;
}

// Renames a file, link or folder without ever replacing another one. An existing target is
// accepted only if it is the source itself, and a move between file systems falls back to copy and
// erase for regular files.
bool renameFile(std::string_view from, std::string_view to, std::error_code* out) {
    auto src = tryResolvePath(from);
    auto dst = tryResolvePath(to);
    if (!src || !dst) {
        setError(out, driveNotReadyCode());
        return false;
    }
    std::error_code ec;
    // The link itself is examined, so a link whose target is missing can still be renamed.
    auto srcStatus = fs::symlink_status(*src, ec);
    if (srcStatus.type() == fs::file_type::not_found) {
        setError(out, std::make_error_code(std::errc::no_such_file_or_directory));
        return false;
    }
    fs::path target = *dst;
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        // With "Data.dbf" on disk and "DATA.DBF" asked for, the target can resolve to the source
        // itself; that is a change of spelling and no clash.
        if (!fs::equivalent(*src, target, ec)) {
            setError(out, std::make_error_code(std::errc::file_exists));
            return false;
        }
        // Only the spelling changes: rename to the name as given.
        auto [dirPart, last] = splitLast(to);
        // The last component is taken from the caller's text, as the resolved path can carry the
        // spelling already on disk. If the two are equal after that, nothing is left to do.
        target = target.parent_path() / last;
        if (target == *src) {
            setError(out, {});
            return true;
        }
    }
    File hold;
    // Folders and links are renamed without a hold. For a regular file the hold lasts until the
    // function returns or the fallback below closes it.
    if (fs::is_regular_file(srcStatus) && !holdExclusively(hold, *src, ec)) {
        setError(out, ec);
        return false;
    }
    // Renamed between the two folders held open, never through a folder swapped for a link
    // meanwhile; an existing target is never replaced.
    const HeldFolder fromFolder = HeldFolder::open(src->parent_path(), ec);
    // The second folder is opened only if the first one was, so `ec` still holds the first
    // failure.
    const HeldFolder toFolder = fromFolder.isOpen() ? HeldFolder::open(target.parent_path(), ec) : HeldFolder();
    if (!fromFolder.isOpen() || !toFolder.isOpen()) {
        setError(out, ec);
        return false;
    }
    if (!fromFolder.renameInto(src->filename().string(), toFolder, target.filename().string(), ec)) {
        // The number is an errno value only in the generic category; in another one the same
        // number could mean something else, so 0 keeps the fallback from being taken.
        const int e = ec.category() == std::generic_category() ? ec.value() : 0;
        if (e == EXDEV && fs::is_regular_file(srcStatus)) {
            // Another file system: copy without replacing, then erase the source.
            hold.close();
            // The copy would replace what it finds, so the target is tested again here. The
            // source's hold has been given up by now because eraseFile takes its own.
            if (::access(target.c_str(), F_OK) == 0) {
                setError(out, std::make_error_code(std::errc::file_exists));
                return false;
            }
            if (!copyFile(src->string(), target.string(), out)) return false;
            // If the source can't be erased, the copy is removed again so that the file doesn't
            // end up under both names. The caller gets eraseFile's error, not that of the
            // clean-up.
            if (!eraseFile(src->string(), out)) {
                std::error_code ignored;
                fs::remove(target, ignored);
                return false;
            }
        } else {
            setError(out, ec);
            return false;
        }
    }
    setError(out, {});
    return true;
}

// Erases a file or a link, never a folder; removeDirectory is for those.
bool eraseFile(std::string_view name, std::error_code* out) {
    auto p = tryResolvePath(name);
    if (!p) {
        setError(out, driveNotReadyCode());
        return false;
    }
    std::error_code ec;
    auto st = fs::symlink_status(*p, ec);
    if (st.type() == fs::file_type::not_found) {
        setError(out, std::make_error_code(std::errc::no_such_file_or_directory));
        return false;
    }
    if (fs::is_directory(st)) {
        setError(out, std::make_error_code(std::errc::is_a_directory));
        return false;
    }
    File hold;
    // A file someone else holds is refused here, although the system itself would let an open file
    // be unlinked. Links and special files are erased without a hold.
    if (fs::is_regular_file(st) && !holdExclusively(hold, *p, ec)) {
        setError(out, ec);
        return false;
    }
    // Erased in its folder held open: a folder put there as a link is not gone through (the name
    // is erased, never what a link leads to).
    const HeldFolder folder = HeldFolder::open(p->parent_path(), ec);
    if (!folder.isOpen() || !folder.erase(p->filename().string(), ec)) {
        setError(out, ec);
        return false;
    }
    setError(out, {});
    return true;
}

// Makes a folder with all its missing parents. If the whole path is already there, `missing` stays
// empty and success depends only on opening that folder.
bool makeDirectory(std::string_view name, std::error_code* out) {
    auto p = tryResolvePath(name);
    if (!p) {
        setError(out, driveNotReadyCode());
        return false;
    }
    // The missing folders are made one by one in the deepest one that exists, which is checked as
    // a folder written in is (writeinside.h): no folder is made through a link another put there.
    fs::path existing = p->lexically_normal();
    // A trailing separator leaves an empty file name after normalising; it is dropped so that no
    // empty component gets into `missing`. The root is left alone.
    if (!existing.has_filename() && existing.has_relative_path()) existing = existing.parent_path();
    std::vector<fs::path> missing;
    std::error_code ec;
    // Walks up and collects names from the deepest one: for "/data/a/b" with only "/data" present,
    // `missing` is b, a, and the loop below runs backwards to make a before b. A link counts as
    // present even if it leads nowhere, so the walk stops there.
    while (existing.has_relative_path() && fs::symlink_status(existing, ec).type() == fs::file_type::not_found) {
        missing.push_back(existing.filename());
        existing = existing.parent_path();
    }
    int dir = openWritableFolder(existing, ec);
    for (auto it = missing.rbegin(); dir >= 0 && it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder since the walk. The
        // openat that follows then decides whether it really is a folder.
        if (::mkdirat(dir, it->c_str(), 0777) != 0 && errno != EEXIST) ec = errnoCode(errno);
        // O_NOFOLLOW with O_DIRECTORY refuses a link or a file at the new name. Each folder is
        // opened relative to its parent's descriptor, and the parent is closed afterwards, so one
        // descriptor is carried from step to step and -1 ends the loop.
        const int next = ec ? -1 : ::openat(dir, it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && !ec) ec = errnoCode(errno);
        ::close(dir);
        dir = next;
    }
    if (dir < 0) {
        // The fallback keeps a failure from being reported with an empty code, which callers would
        // read as success.
        setError(out, ec ? ec : std::make_error_code(std::errc::file_exists));
        return false;
    }
    ::close(dir);
    setError(out, {});
    return true;
}

bool removeDirectory(std::string_view name, std::error_code* out) {
    auto p = tryResolvePath(name);
    if (!p) {
        setError(out, driveNotReadyCode());
        return false;
    }
    // rmdir removes only an empty folder and does not follow a link at the name, so contents are
    // never deleted along with it.
    if (::rmdir(p->c_str()) != 0) {
        setError(out, errnoCode(errno));
        return false;
    }
    setError(out, {});
    return true;
}

// ---- opening ---------------------------------------------------------------------------------

bool openExclusive(File& file, std::string_view name, Access access, std::error_code& ec) {
    auto p = tryResolvePath(name);
    if (!p) {
        ec = driveNotReadyCode();
        return false;
    }
    // Checked before any lock of our own is tried, so a document open in the office suite is
    // reported as busy, just like a file held by another program.
    if (officeLockExists(*p)) {
        ec = std::make_error_code(std::errc::device_or_resource_busy);
        return false;
    }
    // A caller that wants to write gets no read-only fallback; the error goes back unchanged.
    if (access == Access::ReadWrite) {
        return file.open(*p, Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting, ec);
    }
    // Reading: hold the file exclusively where the permissions allow it, else only test.
    if (file.open(*p, Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting, ec)) return true;
    // For a busy or missing file a read-only try would not help. Other errors, such as missing
    // write permission, go on to the read-only open below.
    if (isBusyCode(ec) || ec == std::errc::no_such_file_or_directory) return false;
    return file.open(*p, Access::ReadOnly, Share::Exclusive, Disposition::OpenExisting, ec);
}

// Only asks whether others hold the file and takes no lock itself, so the answer can be out of
// date at once. Code that needs the file should call openExclusive and handle its failure.
bool isFileBusy(std::string_view name) {
    auto p = tryResolvePath(name);
    std::error_code ec;
    if (!p || !fs::is_regular_file(*p, ec)) return false;
    if (officeLockExists(*p)) return true;
    File probe;
    // A file that can't be opened for reading is reported as not busy, as is a missing one.
    if (!probe.open(*p, Access::ReadOnly, Share::None, Disposition::OpenExisting, ec)) return false;
    // Asks whether an exclusive lock on this one byte would meet someone else's lock.
    return probe.isLockedByOther(lockmap::kOpenByte, 1, LockKind::Exclusive);
}

bool isOpenInOfficeSuite(std::string_view name) {
    auto p = tryResolvePath(name);
    return p && officeLockExists(*p);
}

// Returns the whole file as UTF-8, or nullopt if it can't be resolved, opened or read to the end;
// a read error drops what was read so far. An empty file is no failure.
std::optional<std::string> readTextFile(std::string_view name, cp::CodePage encoding) {
    auto p = resolveForReading(name);
    if (!p) return std::nullopt;
    // Opened without waiting: a pipe or a device put at the name is no text file.
    File in;
    std::error_code ec;
    if (!in.open(*p, Access::ReadOnly, Share::None, Disposition::OpenExisting, ec)) return std::nullopt;
    std::string bytes;
    try {
        char buffer[65536];
        // The position advances by what was really read, so short reads are fine, and only a read
        // of 0 bytes ends the loop.
        for (std::uint64_t at = 0;;) {
            const std::size_t n = in.readAt(at, buffer, sizeof buffer);
            if (n == 0) break;
            bytes.append(buffer, n);
            at += n;
        }
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // Converted in one piece at the end, so a character of several bytes can't be split at a
    // buffer boundary.
    return cp::toUtf8(bytes, encoding);
}

bool writeTextFile(std::string_view name, std::string_view text, cp::CodePage encoding, std::error_code* out) {
    faults::fileStep("write text");
    auto p = tryResolvePath(name);
    if (!p) {
        setError(out, driveNotReadyCode());
        return false;
    }
    // Converted before the file is opened: if the conversion throws, an existing file has not been
    // touched.
    std::string bytes = cp::fromUtf8(text, encoding);
    File f;
    std::error_code ec;
    // The text goes straight into the named file, without the exclusive hold and the rename that
    // replaceFile uses.
    if (!f.open(*p, Access::ReadWrite, Share::None, Disposition::CreateAlways, ec)) {
        setError(out, ec);
        return false;
    }
    try {
        f.writeAt(0, bytes.data(), bytes.size());
    } catch (const std::system_error& e) {
        // File reports write errors by throwing; here they become the code that callers of this
        // function expect.
        setError(out, e.code());
        return false;
    }
    setError(out, {});
    return true;
}

// Gives the name new contents by writing a second file and renaming it over the first.
bool replaceFile(std::string_view name, std::string_view bytes, std::error_code* out) {
    auto p = tryResolvePath(name);
    if (!p) {
        setError(out, driveNotReadyCode());
        return false;
    }
    std::error_code ec;
    // Declared outside the block below so that the hold lasts until after the rename.
    File target;
    // Held exclusively while it is replaced: nobody else has it open meanwhile. Anything but a
    // regular file at the name (a link, a pipe) is not opened: the rename takes its place.
    if (fs::symlink_status(*p, ec).type() == fs::file_type::regular) {
        // The office suite's lock file is a separate sign of use and is tested before our own
        // hold.
        if (officeLockExists(*p)) {
            setError(out, std::make_error_code(std::errc::device_or_resource_busy));
            return false;
        }
        // A file with a second name is only tested: the rename gives the name a file of its own.
        if (!target.open(*p, Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting, ec) &&
            (ec != std::errc::too_many_links ||
             !target.open(*p, Access::ReadOnly, Share::Exclusive, Disposition::OpenExisting, ec))) {
            setError(out, ec);
            return false;
        }
    }
    // Written and renamed in the folder held open: a folder swapped for a link meanwhile changes
    // nothing of where the document lands.
    const HeldFolder folder = HeldFolder::open(p->parent_path(), ec);
    // The new contents go under a name in the same folder, "list.txt.~neu" for "list.txt", since a
    // rename can't cross file systems.
    const std::string leaf = p->filename().string();
    if (!folder.isOpen() || !folder.replaceFile(leaf, bytes, leaf + ".~neu", ec)) {
        // Keeps a failure without a code of its own from looking like success to the caller.
        setError(out, ec ? ec : std::make_error_code(std::errc::is_a_directory));
        return false;
    }
    setError(out, {});
    return true;
}

// ---- the program file ------------------------------------------------------------------------

fs::path programFilePath() {
    // The link /proc/self/exe leads to the running executable, whatever the working folder or the
    // command line says. An empty path means it could not be read, and callers test for that.
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

std::optional<FileTimes> programFileTimes() {
    const fs::path exe = programFilePath();
    if (exe.empty()) return std::nullopt;
    return timesOf(exe);
}

// The first of these that is there wins: the name set by setProgramFileName, the environment
// variable, the executable's own name, and last "QVRX". The result is in upper case and is not
// stored, so a name set later still takes effect.
std::string programFileName() {
    {
        std::lock_guard lock(g_programNameMutex);
        if (!g_programName.empty()) return g_programName;
    }
    std::string name;
    // An empty variable counts as unset. A name from here is used as given, without the ".EXE"
    // that the executable's name gets if it has no dot: "qvrx" becomes "QVRX.EXE".
    if (const char* env = std::getenv("QVRX_PROGRAM_FILE"); env && *env) {
        name = env;
    } else {
        name = programFilePath().filename().string();
        if (name.empty()) name = "QVRX";
        if (name.find('.') == std::string::npos) name += ".EXE";
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// Passing an empty string brings back the derived name, since programFileName takes empty as not
// set.
void setProgramFileName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The upper-casing is done before the lock is taken, so only the move into the shared string
    // happens under it.
    std::lock_guard lock(g_programNameMutex);
    g_programName = std::move(name);
}

}  // namespace qvrx::os
