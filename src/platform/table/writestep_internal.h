// The write step's own header, shared only by its four files (the rest of the engine uses
// writestep.h): the journal's format and reading (writestep_journal.cpp), the step's life
// (writestep.cpp), the take-up with the readers of journals under way (writestep_takeup.cpp) and
// the waits of steps for each other (writestep_wait.cpp).
// What it declares lies in qvrx::table::stepjournal: the journal's names and bytes, the lines of a
// journal as read, this thread's journal file and the thread's state the step and its take-up share.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/os/file.h"
#include "platform/table/expression.h"
#include "platform/table/writestep.h"

namespace qvrx::table {

class Table;

namespace stepjournal {

namespace fs = std::filesystem;

// The journals' folder in the data folder, and the bytes of a journal its writer (while it lives)
// and a take-up (while it works) hold locked.
inline constexpr const char* kFolderName = "SCHRITTE";
inline constexpr std::uint64_t kWriterByte = 0;
inline constexpr std::uint64_t kTakeUpByte = 1;

// ---- the journal's format (writestep_journal.cpp) ----------------------------------------------

// FNV-1a 32 (the checksum ending each line) and 64 (a record's bytes).
std::uint32_t fnv(std::string_view s);
std::uint64_t fnv64(std::string_view s);
// A 64-bit sum as sixteen hex digits, and read back (nullopt: not such a text).
std::string sumText(std::uint64_t v);
std::optional<std::uint64_t> sumOf(const std::string& s);
// Texts and bytes in hex ("-" for none), and read back (nullopt: not hex).
std::string hex(std::string_view s);
std::optional<std::string> unhex(std::string_view s);
// The name of `file` relative to `folder`, or "" when it lies outside.
std::string nameInside(const fs::path& folder, const fs::path& file);
// A name read from a journal: relative, without a way out of the folder.
bool plainRelative(const std::string& rel);

// ---- a journal as read (writestep_journal.cpp) -------------------------------------------------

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
    bool locked = false;        // R: written under the record's lock
    std::optional<std::uint64_t> sum;  // A, W: the record's bytes
    std::string raw;            // the line as the journal holds it
    bool bare = false;          // A: named by a journal of before, without its bytes
};

struct Parsed {
    std::string what, host, pid;
    std::string identity;  // the writer's process as processIdentity names it, "" in a journal of before
    std::uint64_t seq = 0;  // the step's number in its journal, 0 in a journal of before
    std::vector<std::string> head;  // the lines naming the step and its tables, as read
    std::map<int, TableEntry> tables;
    std::vector<Line> lines;
};

// What one journal under way says of one record: appended by its step, or its bytes before the
// step's first write of it and after the step's last.
struct RecordInJournal {
    bool appended = false;
    std::string before, after;
};
// What one journal says of one table: the records its step wrote, and whether it packed the table.
struct JournalTable {
    bool reorganised = false;
    std::map<std::uint32_t, RecordInJournal> records;
};


// The lines of a journal up to the first one a kill cut short or that does not read.
Parsed parse(const std::string& text);
// The same for a piece of a journal read further (its tables named before kept in `p`): the lines
// added to `p`, and how many bytes of `text` they took (the rest is read again once it is whole).
std::size_t parseInto(std::string_view text, Parsed& p);
// The records each table's lines in `p` name, added to what was gathered of the same journal.
void foldRecords(const Parsed& p, std::map<std::string, JournalTable>& into);
// The bytes a record stood with before the steps under way that wrote it, from what each journal
// says of it: none (the outer holding nullopt) for a record a step under way appended; the bytes
// before the only step that wrote it; of two or more steps that wrote it (a record written without
// its lock), the bytes before the one whose bytes before no other of them left behind it. nullopt
// where that does not single one out.
std::optional<std::optional<std::string>> committedOf(const std::vector<RecordInJournal>& said);
// Who wrote a journal, for a message: the routine, the workstation and the process.
std::string writerOf(const Parsed& p);
// Process `pid` of this computer as nobody else is: when it started, as the system counts it since
// the computer's start, and that run of the computer ("" when there is no such process). A
// process number is given again after its process ended, and another computer has its own; the
// three together are one process.
std::string processIdentity(long pid);
// The first line of a journal: the routine, the workstation and the process. The process is
// "<pid>:<identity>", which a reader of before takes as a process it never finds, never as another.
std::string headLine(const std::string& what, const std::string& host, long pid, std::uint64_t seq = 0);
// A key text read from a journal compiles as a text from a file.
Expr keyFromFile(const std::string& text);

// ---- this thread's journal and state (writestep.cpp) -------------------------------------------

// The journal file of this thread, kept from step to step: named "….jnl" while a step is under
// way and "….idle" between steps (a rename in the journal folder, whose change time tells an
// opening that it need look again).
struct ThreadJournal {
    os::File file;
    fs::path dir;
    std::string stem;  // the name without its ending
    int dirFd = -1;
    bool active = false;
    std::uint64_t seq = 0;  // the number of its step under way, or of its last one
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
    // The journal let go as a killed writer's is: its file closed (the writer's lock with it) and
    // left at its name for a take-up; the next step makes a journal anew.
    fs::path letGo() {
        const fs::path p = path();
        file.close();
        if (dirFd >= 0) ::close(dirFd);
        dirFd = -1;
        active = false;
        dir.clear();
        stem.clear();
        return p;
    }
    ~ThreadJournal() { drop(); }
};

extern thread_local ThreadJournal tJournal;
// True while this thread takes up a step (its writes are no step's).
extern thread_local bool tInTakeUp;
// The shared tables this thread has open (the take-up asks which records this thread holds).
extern thread_local std::vector<Table*> tOpenTables;
// What the last refused lock of this thread waited for ("wartet auf die Rücknahme …", said of the
// record), and the table file and record it was refused for (a take-up that could not take a step
// back that names the record).
extern thread_local std::string tWhyRefused;
extern thread_local std::string tWhyRefusedFile;
extern thread_local std::uint32_t tWhyRefusedRec;
// The last lock of this thread refused because another handle holds it: the file and the lock's
// byte ("" when the last lock was had); a wait of this thread's step publishes it (WriteStep::Wait).
extern thread_local std::string tRefusedFile;
extern thread_local std::uint64_t tRefusedByte;
// When this thread's outermost step began (nanoseconds of the wall clock) and its routine (the name
// its age is carried by), and why the last wait of this thread gave way to a step that waits for
// this one ("" when it did not).
extern thread_local std::int64_t tStepBegan;
extern thread_local std::string tStepWhat;
extern thread_local std::string tGaveWay;
// The record whose lock this thread just took (a take-up then writes it through its own handle),
// and whether this thread takes back its own step (the records its step kept are written so).
extern thread_local const Table* tTriggerTable;
extern thread_local std::uint32_t tTriggerRec;
extern thread_local bool tOwnTakeBack;

// Whether a journal's writer lives: it holds the writer's byte, and no take-up holds the take-up
// byte beside it (a take-up holds both while it works, and the journal counts as its writer's gone).
inline bool writerLives(const os::File& f) {
    return f.isLockedByOther(kWriterByte, 1, os::LockKind::Exclusive) &&
           !f.isLockedByOther(kTakeUpByte, 1, os::LockKind::Exclusive);
}

// The names of the steps this process took back, for the notice (WriteStep::takenBack).
extern std::mutex gNotesMutex;
std::vector<WriteStep::TakenBackStep>& notes();

// The folders whose journals are this program's own to read and take up: those of the undo log's
// scope (undolog.h, the folders the program takes up its own work in) and every folder this
// process made a journal of its own in (a step into another office's data folder in one process).
// Any other folder is one another office writes: its journals are data, never a step of this
// program's.
void noteOwnStepFolder(const fs::path& folder);
bool ownStepFolder(const fs::path& folder);

}  // namespace stepjournal
}  // namespace qvrx::table
