// File services on the program's own file names.
//
// Every name goes through resolvePath() (drives.h): Windows names with drive letters and
// backslashes, relative names against the default directory, existing names matched without
// regard to case. A name on a drive that is not mapped simply does not exist here; operations
// on it fail with the operating-system code 21.
//
// Windows refuses to erase, rename or exclusively open a file that another program holds open,
// and the program relies on it (busy tests, edit locks by open work copies). Here every open
// table holds the open region of the lock map (lockmap.h) shared; erase, rename, the exclusive
// open and the replacing copy take it exclusively first and fail with std::errc::
// device_or_resource_busy (operating-system code 32, "sharing violation") when they cannot.
// Documents that the office suite holds open are recognised by its lock file ".~lock.NAME#".
//
// The program file: the program names its own file "C:\XOTR\QVRX.EXE". A name whose file part
// equals programFileName() and that does not exist as a file stands for the running executable
// in the read-only services (exists, times, size, copy source).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/value.h"
#include "platform/os/file.h"

namespace qvrx::os {

// Windows error codes as the program's error texts show them.
namespace oserr {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int AccessDenied = 5;
inline constexpr int NotReady = 21;
inline constexpr int SharingViolation = 32;
inline constexpr int FileExists = 80;
inline constexpr int DiskFull = 112;
}  // namespace oserr
// The Windows error code for a failure (0 for no error, 5 for anything not listed above).
int windowsErrorCode(const std::error_code& ec);
// The error code of a name on a drive that is not ready.
std::error_code driveNotReadyCode();

// ---- tests -----------------------------------------------------------------------------------

// True when the name (a file or a directory) exists. A name with wildcards exists when at least
// one file (not a folder) matches it.
bool exists(std::string_view name);
bool isFile(std::string_view name);
bool isDirectory(std::string_view name);

struct FileTimes {
    Date writeDate;
    std::int64_t writeHundredths = 0;   // time of day of the last write, local time
    Date createDate;                    // empty when the file system does not record it
    std::int64_t createHundredths = 0;
};
std::optional<FileTimes> fileTimes(std::string_view name);
std::optional<std::uint64_t> fileSize(std::string_view name);

// "hh:mm:ss" of a time of day in hundredths.
std::string timeText(std::int64_t hundredths);

struct DirEntry {
    std::string name;          // the name as it is on disk
    std::uint64_t size = 0;
    bool directory = false;
    FileTimes times;
    std::string writeTime;     // "hh:mm:ss"
    std::string createTime;    // "hh:mm:ss", "" when not recorded
};
// The entries of one folder whose names match the wildcard pattern in the last component of
// `pattern` ("C:\XOTR\OB\*.*", "Scans\Dokumente\000123\Brief\*.pdf", or one plain name), sorted
// by name without regard to case. Folders are listed only when asked for; "." and ".." never.
std::vector<DirEntry> listDirectory(std::string_view pattern, bool withDirectories = false);

// ---- changes ---------------------------------------------------------------------------------

// Copies a file; an existing target is replaced (not while another holder has it open). The
// copy keeps the source's last-write time, as the Windows copy does. Copying a file onto itself
// succeeds without doing anything.
bool copyFile(std::string_view from, std::string_view to, std::error_code* ec = nullptr);
// Renames or moves a file or folder; never replaces an existing target (std::errc::file_exists).
// A change of case only ("a.dbf" -> "A.DBF") is allowed. A file another holder has open cannot
// be renamed.
bool renameFile(std::string_view from, std::string_view to, std::error_code* ec = nullptr);
// Erases a file (not a folder); fails while another holder has it open.
bool eraseFile(std::string_view name, std::error_code* ec = nullptr);
// Creates a folder and any missing parents; true when the folder exists afterwards.
bool makeDirectory(std::string_view name, std::error_code* ec = nullptr);
// Removes an empty folder.
bool removeDirectory(std::string_view name, std::error_code* ec = nullptr);

// ---- opening ---------------------------------------------------------------------------------

// The plain exclusive open of the busy tests: succeeds only when nobody else holds the file open
// (a table handle, another exclusive open, or the office suite's lock file). The handle keeps the
// file exclusive until it is closed. `access` ReadOnly still needs write permission on the file
// for the lock; a file that is read-only on disk is opened read-only and only tested.
bool openExclusive(File& file, std::string_view name, Access access, std::error_code& ec);
// True when the file is held open elsewhere: by a table handle or exclusive open (advisory
// lock), or by the office suite (lock file). False for a missing file.
bool isFileBusy(std::string_view name);
// True when the office suite's lock file ".~lock.NAME#" lies beside the document.
bool isOpenInOfficeSuite(std::string_view name);

// Whole-file text in an encoding (internal text is UTF-8). Reading a missing file gives nullopt.
// Writing replaces the file; characters the code page lacks become "?".
std::optional<std::string> readTextFile(std::string_view name, cp::CodePage encoding);
bool writeTextFile(std::string_view name, std::string_view text, cp::CodePage encoding,
                   std::error_code* ec = nullptr);
// Writes a whole document anew: the bytes go into a temporary file beside it, which then takes
// the name in one step, so a reader finds the old document or the new one, never a part or a
// mix. Fails, changing nothing, while another holder has the document open (busy, code 32) or
// when the bytes cannot be written (the temporary file is removed again).
bool replaceFile(std::string_view name, std::string_view bytes, std::error_code* ec = nullptr);

// ---- names taken from text read from files --------------------------------------------------
// Templates, form tables and list files name files that the program then reads or embeds. Such a
// name reaches only files inside the folder its caller allows, checked by the file's real path:
// symbolic links and ".." are followed on disk, never judged by the spelling of the name.

// The real path of `name` (a program name, resolved as resolvePath() does) when it lies inside the
// real path of the folder `root` (resolved the same way). nullopt for a name holding a NUL (which
// would cut it) or another control character, a name or root on a drive that is not mapped, and a
// name whose real path lies outside. A part of the name that does not exist is taken as written.
std::optional<std::filesystem::path> realPathInside(std::string_view name, std::string_view root);
// A regular file whose name passed that check, open for reading (openFileInside()). The file is
// opened once, without following a link put in place of the checked path and without waiting (a
// pipe or a device is never opened for reading), and checked once more by where its descriptor
// leads; what is read or copied of it goes through that descriptor, never through the name again.
class FileInside {
public:
    FileInside(int fd, std::filesystem::path real);
    FileInside(FileInside&& other) noexcept;
    FileInside& operator=(FileInside&& other) noexcept;
    FileInside(const FileInside&) = delete;
    FileInside& operator=(const FileInside&) = delete;
    ~FileInside();
    // The real path that was checked.
    const std::filesystem::path& realPath() const { return real_; }
    // The whole content; nullopt when it cannot be read.
    std::optional<std::string> bytes() const;
    // Writes the content into `to` (a program name), replacing what it held; fails, leaving a
    // target held open elsewhere untouched, when the target cannot be written.
    bool copyTo(std::string_view to, std::error_code* ec = nullptr) const;

private:
    int fd_ = -1;
    std::filesystem::path real_;
};
// nullopt when realPathInside() refuses the name, or the file is missing, unreadable, not a
// regular file (a folder, pipe, device) or not the one checked (a link put in its place).
std::optional<FileInside> openFileInside(std::string_view name, std::string_view root);
// The real path of such a file when it opens as one (opened and closed again).
std::optional<std::filesystem::path> regularFileInside(std::string_view name, std::string_view root);
// The whole text of such a file, decoded as readTextFile() does; nullopt as openFileInside().
std::optional<std::string> readTextFileInside(std::string_view name, std::string_view root, cp::CodePage encoding);
// Copies such a file into `to` from the descriptor that was checked.
bool copyFileInside(std::string_view from, std::string_view root, std::string_view to, std::error_code* ec = nullptr);
// Test hook: run with the checked real path between the check and the open, where a test puts
// a link, a pipe or another file in its place. Returns the previous hook.
using InsideOpenHook = std::function<void(const std::filesystem::path& checked)>;
InsideOpenHook setInsideOpenHook(InsideOpenHook hook);

// ---- the program file ------------------------------------------------------------------------

// Path of the running executable.
std::filesystem::path programFilePath();
// Times of the running executable, whatever it is called.
std::optional<FileTimes> programFileTimes();
// The program's file name as the program compares it, upper case with extension ("QVRX.EXE"):
// the value set by setProgramFileName(), else the environment variable QVRX_PROGRAM_FILE, else
// the executable's own name upper-cased with ".EXE" added when it has no extension.
std::string programFileName();
void setProgramFileName(std::string name);  // "" returns to the default

}  // namespace qvrx::os
