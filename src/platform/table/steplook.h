// The look at the steps under way of a data folder, per table: a small file in the journals'
// folder (SCHRITTE/TABELLEN.STD) that every write step keeps and every reader looks at without a
// lock, so that a read where no step is under way on its table costs what a plain read costs, and
// a step under way costs in proportion to what it wrote of the tables read.
//
// Per table (by its name relative to the data folder) the file holds a state word and the steps
// under way that wrote it, each as its journal's name and its step's number in that journal (the
// journal's first line names the number: a journal is used again from one step to the next). The
// state word holds the count of those steps, a mark set while a writer changes the list, and a
// generation that moves at every change: when a step first writes the table (before the table's
// first byte of the step), when it commits (after its journal was emptied), and when it is taken
// back or taken up (after its bytes were put back, before its journal goes or is written anew).
// A count may be too high (a writer killed after it named itself, before its journal named the
// table; a writer killed between its commit and its leave): a step named whose journal no longer
// stands at its name with that number has ended, and whoever meets it takes it out. It is never
// too low: a killed writer's bytes outlive its lock until its step is taken up, and its entry
// with them.
//
// A reader of one record reads the state word, reads the record's bytes, reads the word again:
// the same word with no step under way and no writer busy proves the bytes committed. Otherwise it
// reads the journals the table's entries name (each journal read once by this thread, and after
// that only as far as it grew: a per-table index of its lines), takes the record's bytes before the
// step that wrote it (or none, for a record a step appended), and keeps the answer only where the
// word did not move meanwhile; after a few tries it reads under the file's lock, which every change
// of a word takes.
//
// Only in folders the program takes up its own steps in (writestep.h): beside another office's
// tables no look is made or read, and every read is a plain one.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qvrx::table::steplook {

// The bits of a state word.
inline constexpr std::uint64_t kCountBits = 0x7F;
inline constexpr std::uint64_t kBusy = 0x80;
inline constexpr std::uint64_t kGenOne = 0x100;
// No step under way wrote the table, and no writer is changing its list.
inline bool quiet(std::uint64_t state) { return (state & 0xFF) == 0; }

class Look;

// What the steps under way say of one record.
struct Said {
    enum class Kind {
        Committed,  // no step under way names it: the file's bytes stand
        Before,     // a step under way wrote it: `before` is how it stood (deletion flag first)
        Appended,   // a step under way appended it: it does not stand yet
        Unknown,    // not to be told (a journal unread, a table packed in its step, two steps)
    } kind = Kind::Committed;
    std::string before;
};

// The records of one table steps under way have written, with their bytes before (none for an
// appended one); `known` false where that cannot be told.
struct TableSaid {
    bool known = true;
    std::map<std::uint32_t, std::optional<std::string>> records;
};

// One table as a reader watches it: its look, and its state word once it has one.
class Watch {
public:
    // Nothing watched: reads are plain (another office's folder, or no look to be had).
    Watch() = default;
    // The table at `tableFile` (its data folder's look, made when missing).
    static std::shared_ptr<Watch> of(const std::filesystem::path& tableFile);
    explicit operator bool() const { return look_ != nullptr; }

    // The table's state word now (read with acquire): while no step ever wrote the table, the
    // look's count of tables named (moved when one is named, so that the table's first entry is
    // seen).
    std::uint64_t state();
    // What the steps under way say of record `rec`: each journal its entries name read as far as
    // it grew, unless this thread read it after `since` (fill(), taken once the record's bytes were
    // read: they are judged by lines written before them).
    Said said(std::uint32_t rec, std::uint64_t since);
    // Every record steps under way wrote now.
    TableSaid all();
    // The journals read for the last answer, each with its step and how far it was read.
    std::string seen() const { return seen_; }
    // Reads under the look's lock: no word changes meanwhile. False when the lock was not had
    // within its bound.
    bool underLock(const std::function<void()>& read);

    // True when a step under way names the table (or a journal of one cannot be read).
    bool named();

    const std::string& name() const { return name_; }

private:
    std::shared_ptr<Look> look_;
    std::string name_;   // relative to the data folder, as the journals name it
    std::string place_;  // as its place in the look is named
    int slot_ = -1;
    std::uint64_t made_ = ~std::uint64_t(0);
    std::string seen_;
    void resolve();
    // What the steps under way say of the table's records, put together from their journals, for
    // the state word it was read at, the earliest reading of a journal it took (steplook::fill's
    // numbers) and the journals as read (`seen`).
    struct Merged {
        bool valid = false, known = true, named = false;
        std::uint64_t state = 0, readAt = 0;
        std::string seen;
        std::map<std::uint32_t, std::optional<std::string>> records;
        std::set<std::uint32_t> unsure;  // records two steps wrote in an order not to be told
    };
    Merged merged_;
    const Merged& merged(std::uint64_t since);
    friend std::shared_ptr<Watch> makeWatch(std::shared_ptr<Look>, std::string);
};
std::shared_ptr<Watch> makeWatch(std::shared_ptr<Look> look, std::string name);

// A number for bytes just read: a journal read after it is taken was read after those bytes.
std::uint64_t fill();

// The writer's calls, made by the write step (writestep.cpp, writestep_takeup.cpp). `folder` is
// the step's data folder, `stem` its journal's name without ending, `seq` the step's number.
// Before the step's first byte of table `rel`: the step is named for it. False where the look
// cannot be kept (no look file to be had): the step then writes without one.
bool enter(const std::filesystem::path& folder, const std::string& rel, const std::string& stem, std::uint64_t seq);
// The step has ended (committed: its journal emptied; taken back: its bytes put back): it is no
// longer named, and the generation of each table it was named for moves. `seq` 0: every step of
// that journal (a journal removed). `rels`: the tables the step named itself for, where known
// (without them every table's place is looked at).
void leave(const std::filesystem::path& folder, const std::string& stem, std::uint64_t seq,
           const std::vector<std::string>* rels = nullptr);
// Some of a step's bytes were put back and its journal is about to be written anew with fewer
// lines: the generation of each table it is named for moves.
void moved(const std::filesystem::path& folder, const std::string& stem, std::uint64_t seq,
           const std::vector<std::string>* rels = nullptr);

// The name of the look file in the journals' folder.
inline constexpr const char* kFileName = "TABELLEN.STD";

// True while reads of this thread see steps under way (table::SeeUnderway, a step of its own, a
// take-up).
bool readsRaw();

}  // namespace qvrx::table::steplook
