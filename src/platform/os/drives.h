// Drive letters, path resolution and the default directory.
//
// The program names its files the Windows way ("C:\XOTR\MWSTDAT.DBF", "T:\XOTR\E\OB\",
// "tbest.dbf"). Such names are kept as they are in the program's code and turned into real
// paths only at the file boundary, by resolvePath():
//
//   * "X:\a\b" or "X:/a/b"  - drive X's directory (from the drive map) + a/b
//   * "X:a\b"               - drive X's current directory + a/b
//   * "\a\b"                - the current drive's directory + a/b
//   * "/a/b"                - an ordinary absolute path, taken as it is
//   * "a\b", "b"            - the default directory + a/b
//
// Backslashes and slashes both separate components. Every component that already exists is
// matched without regard to case (an existing "mwstdat.dbf" is found as "MWSTDAT.DBF"; an exact
// match wins over a case-folded one); a component that does not exist keeps the spelling given,
// so new files are created with the program's own spelling. "." and ".." are handled lexically.
// As on Windows, trailing blanks and dots of every name are dropped (padded names from table
// fields work), and a name ends at a NUL character.
//
// Drive map configuration
// -----------------------
// A drive map file holds one drive per line:
//
//     # comment
//     C = /srv/qvrx/c
//     T: = /mnt/server/t
//
// (letter, optional colon, "=", directory; blanks around the parts are ignored; a relative
// directory is taken relative to the file's own folder). A line "removable = /media/anna" (one or
// more) names a folder where removable media (USB sticks) are mounted: every folder in it is a
// drive, on the letters D to R that the map leaves free, in the order of the roots and then of
// the folder names, as found at the moment of asking (a stick plugged in later appears then).
// loadDriveConfiguration() reads the file
// named by the environment variable QVRX_DRIVES_FILE, or else the file given by the caller; then
// the environment variable QVRX_DRIVES ("C=/srv/c;T=/mnt/t", entries separated by ';') adds or
// replaces single letters. An entry with an empty directory ("M=") removes the letter; a
// "removable=..." entry there replaces the file's removable roots.
//
// Drive readiness
// ---------------
// A drive is ready when its letter is mapped and its directory exists. Making a drive that is
// not ready the current drive fails with the run-time error "drive not ready": general code
// gen::Open, operating-system code kDriveNotReady (21).
//
// The default directory
// ---------------------
// Names without a drive and without a leading separator resolve against the default directory.
// Start-up sets it to the data directory; setDefaultDirectory() also makes it the process's
// working directory, so that third-party code that opens relative names sees the same files.
// When the default directory lies on a mapped drive, that drive becomes the current drive and
// the rest of the path its current directory.
//
// All state here is program-wide and guarded by a lock; any thread may use it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace qvrx::os {

// Operating-system error code for "device not ready".
inline constexpr int kDriveNotReady = 21;

// ---- the drive map ------------------------------------------------------------------------

// Maps a drive letter (either case) to a directory; replaces an earlier mapping of the letter.
// Throws std::invalid_argument for a character that is not a letter A-Z.
void setDrive(char letter, std::filesystem::path directory);
void removeDrive(char letter);
void clearDrives();  // also forgets the removable roots
// Directory of a mapped drive or removable medium; nullopt when the letter is not mapped.
std::optional<std::filesystem::path> driveDirectory(char letter);
// The whole configured map, upper-case letters (removable media not included).
std::map<char, std::filesystem::path> drives();

// Parses the drive map file format described above into a map (does not install it).
// Throws RuntimeError (gen::Open) when the file cannot be read, with a German description
// naming the bad line when a line cannot be parsed.
// "removable" lines go into `removable` when given.
std::map<char, std::filesystem::path> readDriveMapFile(const std::filesystem::path& file,
                                                       std::vector<std::filesystem::path>* removable = nullptr);
// Parses the QVRX_DRIVES form "C=/a;T=/b". An empty directory maps the letter to an empty path,
// which means "remove". Throws RuntimeError (gen::Arg) for a malformed entry.
std::map<char, std::filesystem::path> parseDriveList(std::string_view text,
                                                     std::vector<std::filesystem::path>* removable = nullptr);
// Folders where removable media are mounted (see above), and the letters they get right now.
void setRemovableRoots(std::vector<std::filesystem::path> roots);
std::vector<std::filesystem::path> removableRoots();
std::map<char, std::filesystem::path> removableDrives();
// Installs the configured map: the file of QVRX_DRIVES_FILE or else `defaultFile` (when given
// and present), then the single letters of QVRX_DRIVES. Replaces the whole current map.
void loadDriveConfiguration(const std::optional<std::filesystem::path>& defaultFile = std::nullopt);

// ---- readiness, current drive and directory ------------------------------------------------

bool isDriveReady(char letter);
// The error a not-ready drive raises (operation as given, e.g. "CURDRIVE").
ErrorInfo driveNotReadyError(char letter, std::string operation);

// Current drive as an upper-case letter, or '\0' when the default directory lies on no mapped
// drive.
char currentDrive();
// Makes `letter` the current drive; the default directory (and the process working directory)
// becomes that drive's current directory. A drive that is not ready raises driveNotReadyError
// through the error block: Retry tries again, Default returns false and changes nothing, Break
// throws RuntimeError.
bool setCurrentDrive(char letter);
// A drive's current directory without the drive and without a leading backslash, Windows
// spelling ("XOTR", "XOTR\OB", "" for the root). `letter` '\0' means the current drive. A drive
// that is not ready raises driveNotReadyError as setCurrentDrive does (Default returns "").
std::string currentDirectory(char letter = '\0');

// The directory that names without a directory resolve against. `path` may be a Windows or
// POSIX name; it is resolved first. Changes the process working directory too. Throws
// RuntimeError (gen::Open, osCode 21 for a drive that is not ready, else 3 "path not found")
// when the directory does not exist.
void setDefaultDirectory(std::string_view path);
std::filesystem::path defaultDirectory();

// ---- resolution ---------------------------------------------------------------------------

// Resolves a Windows, relative or POSIX name as described at the top. A name on a letter that is
// not mapped throws RuntimeError (driveNotReadyError, operation "RESOLVE") without consulting the
// error block: callers report file errors themselves. Use tryResolvePath to test quietly.
std::filesystem::path resolvePath(std::string_view name);
// As resolvePath, but nullopt for a name on an unmapped drive.
std::optional<std::filesystem::path> tryResolvePath(std::string_view name);

// The program's own name of a host file: the drive letter whose directory holds it
// ("C:\XOTR\BEST.DBF"), the deepest mapping first, removable media included. A file on no
// drive gives its bare file name: texts the user sees never show the host's directories. A name
// that is already a drive name (or has no directory) comes back as it is.
std::string programPathOf(std::string_view hostName);

// Case-insensitive equality of two file names as Windows compares them here: ASCII letters and
// the Latin-1 letters (Ä/ä, Ö/ö, Ü/ü, É/é, ...) fold to lower case; everything else must match.
bool sameNameIgnoringCase(std::string_view a, std::string_view b);
std::string foldNameCase(std::string_view name);

// ---- saving and restoring (tests, guarded steps) ------------------------------------------

struct DriveState {
    std::map<char, std::filesystem::path> drives;
    std::map<char, std::string> currentDirectories;
    char currentDrive = '\0';
    std::filesystem::path defaultDirectory;
    std::vector<std::filesystem::path> removableRoots;
};
DriveState saveDriveState();
// Puts everything back, including the process working directory when the saved default
// directory still exists.
void restoreDriveState(const DriveState& state);

// Restores the drive state of its construction when it goes out of scope.
class DriveStateScope {
public:
    DriveStateScope() : saved_(saveDriveState()) {}
    ~DriveStateScope() { restoreDriveState(saved_); }
    DriveStateScope(const DriveStateScope&) = delete;
    DriveStateScope& operator=(const DriveStateScope&) = delete;

private:
    DriveState saved_;
};

}  // namespace qvrx::os
