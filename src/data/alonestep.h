// One write step of a routine that holds every table it writes alone (opened exclusively): the
// pre-need move, the archive split, a widening with its T-file, the cash book's deletion of old
// entries, the year start. Such a step goes through the folder's undo log (table/undolog.h, the
// log the merge writes too, beside the stamp store): every write the table engine makes into a
// watched table, and every file the step makes or replaces whole (saved first), is put back by
// the next opening of any table of the folder when the process was killed before the step was
// done. A routine writes its own "done" mark inside the step, so the mark never stands without
// what it marks.
//
// The rules a routine keeps:
//   - the step begins before the routine opens its tables (what a killed step left is put back
//     first, never under an open table), and the tables it writes stay open, exclusively, until
//     the step is done (a table closed before would let another workstation write beside the
//     step, and a take-up after a kill would put back what it wrote);
//   - a table file is never saved whole or replaced by a rename inside a step: an opening of that
//     table takes a half step up while it holds the table file open, and a file put back whole
//     would take another file's place under it. A table changes in place (the engine's writes,
//     packInPlace, replaceInPlace); memo, index and other files may be saved whole;
//   - a step that is not done when it ends (an error broke it off) is put back at once, after
//     every work area of the thread was closed.
// A step begun inside another step of the same folder on the same thread is part of it: its
// commit leaves the outer step to commit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/table/dbf.h"

namespace qvrx {

namespace os {
class File;
}
namespace table {
class Table;
class UndoLog;
}

namespace data {

class AloneStep {
public:
    // Begins a step over the tables of `folder` (the data directory, or another folder of
    // tables, with its trailing backslash) for the routine `routine` ("Serie speichern"). Never
    // waits: nullptr, changing nothing, while another process holds the folder's log (another
    // routine's step, a merge, a take-up); the caller tells the user (aloneStepBusyText) and
    // stops. While the step holds the log, the routine and this workstation's name stand in a
    // note beside it, for the text another workstation is refused with.
    static std::unique_ptr<AloneStep> begin(const std::string& folder, const std::string& routine = {});
    ~AloneStep();
    AloneStep(const AloneStep&) = delete;
    AloneStep& operator=(const AloneStep&) = delete;

    // The table's files (and its index files open now) are watched from now on.
    void watch(const table::Table& t);
    // A file the step makes or replaces whole (not a table file): its content, or that it was
    // missing, is kept first. A file copied by os::copyFile passes through a name of its own
    // beside the target: copyFile keeps both.
    void saveFile(const std::string& file);
    bool copyFile(const std::string& from, const std::string& to);
    // A small file of the step's own (a mark) written whole, as os::replaceFile writes it.
    void writeFile(const std::string& file, const std::string& bytes);
    // The files of the table `tableFile` are watched through a short exclusive opening of it
    // (the log names them as the engine opens them); false when another holder has it open.
    bool watchTableFiles(const std::filesystem::path& tableFile);
    // A watched file written or cut short outside the engine (a table file given another
    // layout in place): what the write replaces is kept first.
    void writeAt(os::File& f, std::uint64_t offset, const char* bytes, std::size_t n);
    void truncate(os::File& f, std::uint64_t size);
    // What the step wrote stands: the log is emptied (a joined step leaves that to its outer step).
    void commit();
    bool pending() const;
    // When the outermost step of this one's folder began (nanoseconds of the wall clock; a joined
    // step: its outer step's), and the folder its log lies in (resolved). A wait inside the step
    // publishes both (stepwait.h).
    std::int64_t began() const { return began_; }
    std::filesystem::path folder() const { return path_.parent_path(); }
    // The routine of the outermost step (the name its age is carried by after it gave way).
    const std::string& routine() const { return routine_; }

private:
    AloneStep() = default;
    std::unique_ptr<table::UndoLog> own_;
    int noteFd_ = -1;  // the holder's note, locked while the step holds the log
    table::UndoLog* log_ = nullptr;
    AloneStep* outer_ = nullptr;
    std::filesystem::path path_;
    bool joined_ = false;
    bool committed_ = false;  // commit() was called (a step ended without it counts as taken back)
    std::int64_t began_ = 0;
    std::string routine_;
};

// The step under way on this thread; nullptr when there is none. A routine that opens a table it
// writes may be called inside a step: it hands the table to the step (watchInStep).
AloneStep* currentAloneStep();
void watchInStep(const table::Table& t);

// The message when the log of `folder` is held elsewhere: what holds it (the routine and the
// workstation of a step's note, or - without a current note - a merge or a take-up at another
// workstation), that `done` happened before (a sentence of what the routine changed before it
// was refused; "Es wurde nichts geändert." when empty), and to try again after its end. Its
// sentences are separated by ';' (the rows of a text-mode message or of an alert).
std::string aloneStepBusyText(const std::string& folder, const std::string& done = {});
// The same for the data directory.
std::string aloneStepBusyText();

// What holds the log of `folder` now, as the refusal names it: "Serie speichern an Arbeitsplatz
// PC2"; "" when no step's note is current (the log free, or held by a merge or a take-up).
std::string aloneStepHolder(const std::string& folder);

// The workstation of process `pid` where that process holds the log of the folder of `file` (or
// of the folder above it) in a step: "<workstation> („<routine>“)", as a wait names the holder of
// what it waits for; "" otherwise (and for this very process).
std::string aloneStepOfProcess(const std::filesystem::path& file, long pid);

// The one home of "begin a held-alone step, or tell the user and leave": the step, or nullptr
// after `tell` got aloneStepBusyText(folder, done).
std::unique_ptr<AloneStep> beginAloneStepOrTell(const std::string& folder, const std::string& routine,
                                                const std::function<void(const std::string&)>& tell,
                                                const std::string& done = {});

// A note beside the log of `folder` naming `routine` and this workstation as its holder, for a
// holder of the log other than a step (a merge): made when the holder has the log, locked while
// the object lives.
class LogHolderNote {
public:
    LogHolderNote(const std::string& folder, const std::string& routine);
    ~LogHolderNote();
    LogHolderNote(const LogHolderNote&) = delete;
    LogHolderNote& operator=(const LogHolderNote&) = delete;

private:
    int fd_ = -1;
};

// Makes the table file `path` of `folder` (with its trailing backslash) anew with the fields
// `fields` and fills it through `fill` (the table opened exclusively), in one step: a kill
// leaves the table whole or none at its name, never one cut short (the next run that misses it
// makes it). False, making nothing, while another process's merge holds the folder's log.
bool makeTableWhole(const std::string& folder, const std::filesystem::path& path, const table::Structure& fields,
                    const std::function<void(table::Table&)>& fill);

// Packs `t` (opened exclusively, its indexes open) in place: the records kept are written over
// the first places of the file and the file keeps its length, the rest marked as space kept (see
// Table::zapKeepingSpace), the notes of a memo field written anew. Every write is the engine's
// own, so a step's log puts a pack killed half way back whole.
void packInPlace(table::Table& t);

}  // namespace data
}  // namespace qvrx
