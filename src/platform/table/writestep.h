// One write step over tables that other workstations write at the same time: a record-level
// journal per writer, so that a routine writing several records and files ends, after a kill
// anywhere, as if it never ran (exchange/contract/kills.md, "A write step over shared tables ends
// never begun or whole", "A write step waits a bounded while, and never without a box").
//
// The byte-level undo log (undolog.h) is sound only for tables its writer holds alone: putting
// back bytes of a shared table would take back what other workstations wrote since. This journal
// works on records instead. While a step is open on a thread, the engine calls it before every
// record it writes into a table inside the step's folder (the data folder and the folders below
// it): before the record's bytes reach the file, the journal gets a line with the record's number
// and its bytes as the file holds them and as they are about to be written; an appended record
// gets a line with its number before its first bytes are written; the first write of a table in
// the step names the table (relative to the folder), whether the writer holds it alone, its
// record count then and its open indexes with their keys; a file replaced or made whole
// (saveFile) keeps its content or that it was missing. Each line ends with a checksum, so a line
// a kill cut short is never taken; it is written (one write call) before the write it protects.
// The routine commits its tables and then the step: the journal is emptied (and named as idle until
// the writer's next step), and what it wrote stands. A step destroyed without its commit (an error
// the routine takes back itself) empties its journal as well; kills are what the journal is for.
//
// The take-up (at the next opening of any table of the folder, by any workstation: a journal
// whose writer no longer holds its lock) takes the step back, newest line first, under the record
// locks: a field of a record is put back where it still holds what the step wrote (a field
// another workstation changed since keeps that change); a record the step appended to a shared
// table is emptied and marked deleted; a table the writer held alone is cut back to its record
// count before the step (nothing half written stays behind its count) and its indexes are built
// anew; a shared table is written through its indexes, and an index the engine refuses (out of
// step after the kill) is built anew before. Files saved whole get their content back. Only then
// is the journal removed; a take-up killed in turn is made again, with the same result. The
// take-up never waits without a limit: a journal another take-up holds is waited for a few
// seconds at most, a journal whose writer lives is left alone.
//
// The journals lie in the folder SCHRITTE of the data folder, one per step, named by process and
// step; the writer holds a lock on the journal's first byte while it lives, a take-up holds the
// second byte while it works.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qvrx::table {

class Table;

class WriteStep {
public:
    // Begins a step whose tables and files lie in `folder` (a resolved data folder) or below it;
    // `what` names the routine for the notice of a take-up ("Rechnung 123 speichern"). A step
    // begun while another is open on this thread joins it: only the outermost commits.
    WriteStep(const std::filesystem::path& folder, std::string what);
    ~WriteStep();
    WriteStep(const WriteStep&) = delete;
    WriteStep& operator=(const WriteStep&) = delete;

    // Everything the step wrote stands: the caller has committed its tables. The journal is emptied.
    void commit();
    // A file about to be replaced whole, made or removed: its content (or that it is missing) is
    // kept once per step. Nothing for a file outside the folder.
    void saveFile(const std::filesystem::path& file);

    // True while a step is open on this thread (the engine asks before it reads a record again).
    static bool active();
    // The engine's calls, before a record's bytes are written (`before`: as the file holds them,
    // deletion flag first; `after`: as they will be) and before an appended record's first write.
    // `count`: the table's record count before the write; `alone`: the table is held exclusively.
    static void beforeChange(const Table& t, bool alone, std::uint32_t count, std::uint32_t recno,
                             std::string_view before, std::string_view after);
    static void beforeAppend(const Table& t, bool alone, std::uint32_t count, std::uint32_t recno);
    // A pack or zap of a table (held alone) in a step, `count` records before it: where it held
    // records, they are numbered anew or gone, and the step no longer takes the table back (only
    // work copies are packed inside a step; a table emptied from none is cut back to none).
    static void reorganised(const Table& t, std::uint32_t count);

    // The take-up the engine's open makes (`tableFile`: the table being opened): the journals of
    // the folder's SCHRITTE (the table's folder, or the one above a TTFL folder).
    static void takeUpBeside(const std::filesystem::path& tableFile);
    // Takes up every journal of `folder` whose writer is gone; returns how many steps it took back.
    static int takeUp(const std::filesystem::path& folder);
    // The names of the steps this process took back since the last call (for the notice that the
    // routine shows once), emptied by the call.
    static std::vector<std::string> takenBack();

    // The folder of the journals of a data folder.
    static std::filesystem::path journalFolder(const std::filesystem::path& folder);

private:
    struct Watched {
        int id = 0;
        bool reorganised = false;
        std::set<std::uint32_t> appended;  // records this step appended (shared tables)
        std::uint32_t count = 0;           // the record count at the first write
        bool alone = false;
    };
    Watched* watch(const Table& t, bool alone, std::uint32_t count);
    void add(std::string line);
    bool open();

    std::filesystem::path folder_;
    std::string what_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t end_ = 0;
    int nextId_ = 1;
    std::map<std::string, Watched> tables_;  // by the table file's path
    std::set<std::string> files_;            // files saved whole
    WriteStep* outer_ = nullptr;
    bool committed_ = false;
};

}  // namespace qvrx::table
