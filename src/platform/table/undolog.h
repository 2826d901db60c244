// A log of the bytes the table engine's writes replace, so that several tables (and whole files
// beside them) change together: what a process killed between two commits wrote into them is put
// back at the next take-up, byte for byte as the last commit left it.
//
// While a log is open, every write the engine makes into a file of a table it watches (the table
// file, its memo file and its open index files) first appends to the log the bytes the write
// will replace, as the file held them at the last commit (a part of the file written over again
// before the next commit is kept once), and the file's length at the first write after a commit;
// a file saved whole (saveFile) keeps its content or that it was missing. A commit empties the log:
// what was written since stands. Each entry carries a checksum, so an entry a kill cut short is
// never taken; the bytes it names were not written yet, as an entry is whole on the disk before
// the write it protects. The take-up (recover) puts back the entries newest first: the bytes, the
// lengths (what grew is cut back) and the files saved whole, and empties the log.
//
// Log file: a head ("QXUH", the generation of the step under way as uint64, FNV-1a 32 of it), then
// entries one after the other, each "QXU1", kind (1 byte: 1 name, 2 length, 3 bytes, 4 whole
// file, 5 file missing), generation (uint64), file number (uint32), offset (uint64: the length for
// kind 2), size (uint32), the payload (kind 1: the file's path; 3 and 4: the bytes), FNV-1a 32 of
// the entry from the kind on. Only the entries of the head's generation count: a commit moves it
// on in one write of the head (the file is not shortened at each step). The log is held (a lock on
// its first byte) by its writer while it is open and by the take-up, so a take-up never runs
// beside a writer; a take-up also holds its second byte while it puts back, and every other
// take-up waits for that, each wait bounded (kLockWaitHundredths; UndoLogHeld after it).
//
// The take-up at a table's opening runs only in the folders the program names as its own
// (limitTakeUpAtOpen): a log found beside a table of any other folder (one another office writes)
// is never read, locked or written; it is named once and passed over. A take-up reads the log in
// pieces, the entries of the step under way only, and shortens the log to its head when done, so
// a long log costs one read of what it names, once.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvrx::os {
class File;
}

namespace qvrx::table {

class Table;

// A log that another program held past the wait's bound (its writer, or a take-up under way):
// the step that needed it is left for a later run.
class UndoLogHeld : public std::runtime_error {
public:
    explicit UndoLogHeld(const std::filesystem::path& log);
    const std::filesystem::path& log() const { return log_; }

private:
    std::filesystem::path log_;
};

// Where the take-up at a table's opening runs (set where the program starts): `folders` gives the
// folders the program writes its own work in, whose logs it takes up (each folder exactly, not the
// folders below it). A log found
// beside a table of any other folder is passed over unread, and `passedOver` is told of it once.
// The same scope holds for the write steps' journals (writestep.h): a folder of journals beside a
// table of any other folder is never listed, read, locked or taken up, and `journalsPassedOver`
// is told of it once.
struct TakeUpScope {
    std::function<std::vector<std::filesystem::path>()> folders;
    std::function<void(const std::filesystem::path& log)> passedOver;
    std::function<void(const std::filesystem::path& journals)> journalsPassedOver;
};

class UndoLog {
public:
    // The longest the writer and a take-up wait for a log another program holds (hundredths).
    static constexpr std::int64_t kLockWaitHundredths = 1000;

    // Opens the log at `path` (made as a regular file when missing, never through a link), waits
    // for another writer or a take-up that holds it (UndoLogHeld after kLockWaitHundredths), and
    // takes up what it still names. Runs on the calling thread:
    // the engine's writes of that thread are logged.
    explicit UndoLog(const std::filesystem::path& path);
    // Closes the log as it stands: what it names since the last commit is put back by the next
    // take-up; a log that names nothing is removed.
    ~UndoLog();
    UndoLog(const UndoLog&) = delete;
    UndoLog& operator=(const UndoLog&) = delete;

    // The table's files as they stand are watched from now on (the index files open now). Only
    // files inside the log's folder (or a folder below it) are watched: the log names them
    // relative to its folder, and its take-up never writes a file elsewhere. False when a file of
    // the table lies outside: its writes are not logged.
    bool watch(const Table& t);
    // Its writes from now on are not logged (what the log holds of it stays).
    void unwatch(const Table& t);
    // A file about to be replaced whole (or made): its content, or that it is missing, is kept
    // unless it was kept since the last commit. False (nothing kept) for a file outside the
    // log's folder.
    bool saveFile(const std::filesystem::path& file);
    // What was written since the last commit stands: the log is emptied.
    void commit();
    // True while the log names writes not committed yet (a step under way).
    bool pending() const;
    // The step under way is put back now, as a take-up after a kill would: for a writer that
    // breaks a step off with an error. The tables it wrote must be closed first (what they hold
    // in memory is not put back).
    void rollBack();

    // The take-up of a log a killed process left: puts back what it names and empties it. False
    // when it named nothing, and when its writer still holds it (nothing is touched then).
    // UndoLogHeld when another take-up holds it past the bound.
    static bool recover(const std::filesystem::path& path);

    // The log named `name` in a table's folder is taken up whenever a table of that folder is
    // opened (after the open's share lock is held, before anything of it is read): what a process
    // killed inside a step left is put back before another workstation reads it or writes beside
    // it. A take-up under way is waited for; a log its writer still holds is left alone (that
    // writer holds the tables it writes alone). Empty: no folder is looked at.
    static void takeUpAtOpen(const std::string& name);
    // Limits that take-up to the scope's folders and the folders this process writes a log of its
    // own in at the time (a merge into another folder, a routine's step); an empty scope: every
    // folder.
    static void limitTakeUpAtOpen(TakeUpScope scope);
    // The take-up of the log beside `tableFile`, as the engine's open makes it.
    static void takeUpBeside(const std::filesystem::path& tableFile);
    // True when `folder` is one the program takes up its own work in (the scope's folders, or one
    // this process writes a log in now; every folder while no scope is set).
    static bool ownFolder(const std::filesystem::path& folder);
    // A folder of write-step journals (`journals`) beside a table of a folder that is not the
    // program's own: nothing in it is looked at; the scope's journalsPassedOver is told of it once
    // (a folder whose journals come and go is the same folder). Nothing when no such folder stands
    // there.
    static void passOverJournals(const std::filesystem::path& journals);

    // Called by the engine before each write into a file and before it shortens one.
    static void beforeWrite(const os::File& f, std::uint64_t offset, std::size_t n);
    static void beforeTruncate(const os::File& f, std::uint64_t size);

private:
    struct Watched {
        std::uint32_t id = 0;
        std::string name;             // as the log names it: relative to its folder
        bool touched = false;         // named in the log since the last commit
        std::uint64_t length = 0;     // its length at the first write since the last commit
        std::map<std::uint64_t, std::uint64_t> kept;  // ranges [first, end) kept since the commit
    };
    // Logs what a write of [offset, end) of the file replaces, unless kept since the last commit.
    void save(const os::File& f, std::uint64_t offset, std::uint64_t end);
    // The file's name relative to the log's folder; nothing for a file outside it.
    std::optional<std::string> nameInside(const std::filesystem::path& file) const;
    void append(const std::string& entries);
    // Puts back what the log names for its step under way; the generation to go on with.
    static std::uint64_t takeUp(int fd, const std::filesystem::path& logPath, bool* restored);
    // Holds the log's lock byte, waiting at most kLockWaitHundredths for another holder.
    static void lockWithin(int fd, int byte, const std::filesystem::path& logPath);

    std::filesystem::path path_;
    std::filesystem::path folder_;  // the log's folder: every file it names lies inside
    int fd_ = -1;
    std::uint64_t end_ = 0;
    std::uint64_t gen_ = 1;  // the step under way
    std::uint32_t nextId_ = 1;
    std::map<std::string, Watched, std::less<>> watched_;  // by the file's path
    std::string entries_;                                    // the entries of one write, reused
    std::vector<std::pair<std::uint64_t, std::uint64_t>> added_;  // the ranges one write keeps
    std::set<std::string> saved_;  // files saved whole since the last commit
    UndoLog* outer_ = nullptr;
    // The identity of the folder it writes in, counted among this process's own folders.
    std::optional<std::pair<dev_t, ino_t>> writingIn_;           // the log open on this thread before this one
};

}  // namespace qvrx::table
