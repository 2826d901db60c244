// What a reader that prints or stores a figure takes from shared tables: what was committed, never
// a value a write step under way has written (exchange/contract/kills.md, "A write step is
// isolated": which unlocked reads may show a step's write). Every list that prints or stores
// money reads through here.
//
// A list reads its records unlocked, while other workstations go on saving. A record that a step
// under way (its writer living, or killed and not taken up yet) has written holds that step's value
// in the file until the step commits or is taken back; the step's journal names the record, with
// its bytes before the step, before the step's first byte reaches the table. Every read of a record
// shows it as committed (table/table.h, "What a read shows"); a read of many records must also show
// one state, never part of a step. So a read here runs in passes:
//   - the look at the tables' steps is asked once (table::WriteStep::recordsUnderway of the open
//     tables): the records steps under way have written in the list's tables, each with its bytes
//     before its step (no journal read where no step under way wrote a table);
//   - the list walks its tables through CommittedWalk: a record a step under way wrote is shown
//     with its bytes before that step (Table::showStored), one a step under way appended is passed
//     over (it does not stand yet), and one whose key a step under way changed is met where its
//     bytes before put it; every record the walk stands on is noted as the file held it (its
//     number and a sum of its bytes);
//   - the look is asked again. Where nothing changed meanwhile (no step began writing a table,
//     ended or wrote a line: the tables' words in the look and the journals as they were), every
//     record the pass met was committed or shown as its step found it: proven. Otherwise the pass
//     shows one state only
//     when every record a step under way had written as it began is named so still, with the
//     same bytes before, in every table (none skipped): a step the pass showed as not yet made
//     that ended during it (committed, or taken back) may have written what the pass read after
//     it, a state that never stood, and the pass is made again. Then, where no byte reached any
//     of the tables during the pass, what it read stood when it began: proven. Else every walk of
//     every table is made again: each record must stand where it stood and hold what the pass
//     showed (one the journals name now and did not before must have held, when read, its bytes
//     before the new step; any other must hold the bytes read, so that a step that began and
//     committed during the pass was read wholly after it, or the pass is made again).
// So a list shows every save wholly or not at all, as a state that stood while it read.
// The list never waits for a save that is merely under way, whatever tables it writes (but see
// Saves::WaitedFor below, for a list that stores). It waits
// (bounded, with a notice naming where steps under way hold records of its tables) only where a
// journal under way cannot be read, or where its tables keep changing under its passes; past the
// bound it ends with its own line, never with a step's value. It takes no lock and holds nothing:
// nobody waits for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/stepwait.h"

namespace qvrx::table {
class Table;
struct KeptOrder;
}

namespace qvrx::data {

class CommittedRead;

// A walk over one of a committed read's tables, made inside the read (for one pass): in the
// table's controlling order (natural order without an index), or in a kept order made in the same
// pass (Table::recordsInKeyOrder). The table stands on the record the walk shows, its fields read
// as every reader reads them (Table::get, expressions); what it shows is the record as committed.
// Records deleted as committed are passed over, whatever the setting of deleted records (a step
// under way may have deleted one that stands); so are records a step under way appended.
//
// `key` is the leading part of the order the list depends on, as the record the table stands on
// gives it, in the text form the order's keys compare in ("  4711" for an order number right-
// aligned in six places, the key of a date): a record whose key a step under way changed is met
// at its key before the step, after the records of the walk with that key. A walk in natural
// order needs none. A walk's records must come in the order of their keys; a pass whose walk met
// them otherwise (a key changed under it) is made again. A pass that began with no step under way
// on its tables works out no key as it walks (it stands only where nothing was written into them
// meanwhile, so the index gave their order): key() works out the shown record's when asked.
//
// Without a read (nullptr) the walk reads the table as it stands: the same walk for a caller that
// holds the records it reads (a routine that holds its tables alone).
class CommittedWalk {
public:
    using Key = std::function<std::string(const table::Table&)>;
    CommittedWalk(CommittedRead* read, table::Table& t, Key key = {});
    CommittedWalk(CommittedRead* read, table::Table& t, const table::KeptOrder& order, Key key);
    ~CommittedWalk();
    CommittedWalk(const CommittedWalk&) = delete;
    CommittedWalk& operator=(const CommittedWalk&) = delete;

    // The first record of the walk.
    void goTop();
    // The first record whose key is `key` or after it (not in a kept order).
    void seek(const std::string& key);
    // The last record whose key is at most `key` (not in a kept order); eof() when there is none.
    // A point to read: the walk is placed again (goTop, seek) before it goes on.
    void seekLast(const std::string& key);
    // The next record; eof() after the last.
    void skip();
    bool eof() const;
    // The key of the record shown, as `key` gives it ("" without one); worked out on the first ask
    // where the walk did not need it.
    const std::string& key() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// One pass of a committed read: what the journals under way said when it began, and what its
// walks met. Made by readCommitted for each pass; a list makes its walks with it.
class CommittedRead {
public:
    // What a pass knows (committedread.cpp): only readCommitted makes one.
    struct Pass;
    explicit CommittedRead(Pass& pass) : pass_(pass) {}
    CommittedRead(const CommittedRead&) = delete;
    CommittedRead& operator=(const CommittedRead&) = delete;

private:
    friend class CommittedWalk;
    Pass& pass_;
};

// What a reader says where a save under way kept it from reading as committed within the bound:
// "<lead>: <what> wird gerade gespeichert." - with ", an Arbeitsplatz" and a line naming `holder`
// (stepsHolding, cut to `width`) when it is known - then `closing`. `what` as it stands within the
// sentence ("der Auftrag").
std::vector<std::string> notReadLines(const std::string& lead, const std::string& what, const std::string& holder,
                                      const std::string& closing, std::size_t width = 79);
// Such lines in one box on the text screen, for a reader that shows nothing else.
void showNotRead(const std::vector<std::string>& lines);

// The key of a record in an index led by the order number, as the index keys it (`zeroFilled`:
// data::zeroFilledOrderIndex of the table).
CommittedWalk::Key orderKeyOf(bool zeroFilled);

// The first record of order `nr` in `t` (its controlling index led by the order number) as
// committed: `t` stands on it and true, or false when the order has none.
bool committedOrderRecord(CommittedRead& read, table::Table& t, double nr);

// Each record of order `nr` in `t` as committed, `t` standing on it while `row` runs.
void committedOrderRecords(CommittedRead& read, table::Table& t, double nr, const std::function<void()>& row);

// The records of one order in some tables, read as committed in one state and kept: a print
// takes its figures from them, and what it records of the print (totals, the printed lines) from
// the same records, never from a second read that may find another state.
class CommittedOrder {
public:
    // Reads order `nr`'s records of each of `tables` (opened by the caller, shared): through its
    // controlling index where that index is led by the order number, else by a walk of the whole
    // table. False when they could not be read as committed within the bound (`seconds`, the
    // steps' bound without it): nothing is kept then, and holder() names where steps under way
    // hold records of the tables ("" when not known). `what` names what a save holds in the
    // wait's notice ("Der Auftrag 4711").
    bool read(const std::vector<table::Table*>& tables, double nr, const std::string& what,
              std::optional<double> seconds = std::nullopt);
    // Each kept record of `t` in its order, `t` standing on it and showing its committed bytes
    // (its fields read as every reader reads them); afterwards `t` shows what its file holds.
    void each(table::Table& t, const std::function<void()>& row) const;
    // How many records of `t` are kept; whether `t` was one of the tables read.
    std::size_t count(const table::Table& t) const;
    bool holds(const table::Table& t) const { return records_.count(&t) > 0; }
    const std::string& holder() const { return holder_; }

private:
    std::map<const table::Table*, std::vector<std::pair<std::uint32_t, std::string>>> records_;
    std::string holder_;
};

// A look at some tables (opened, shared) that tells later, cheaply, that nothing was written into
// them and no step began writing them or ended since the look was taken: their files (the table,
// its memo file, its open indexes) as they were, each settled then (its time well behind the
// clock: a write within the same tick of a coarse file system clock would not move it), and their
// words in the look at the steps under way (table::WriteStep::stepsLook). For a reader that read ahead as committed and reads again only
// where something may have changed meanwhile (a list after the clerk's pause between pages): what
// it read stands as long as unchanged() holds. A look at no table is never unchanged.
class TablesLook {
public:
    TablesLook() = default;
    explicit TablesLook(const std::vector<const table::Table*>& tables);
    bool unchanged() const;

private:
    std::vector<const table::Table*> tables_;
    std::string seen_;
    bool settled_ = false;
    static std::string lookAt(const std::vector<const table::Table*>& tables, bool* settled);
};

// The lines a print that could not read its order as committed tells the clerk, in one box
// (data::tellGaveUp, where the clerk looks): "<what> nicht gedruckt: der Auftrag wird gerade
// gespeichert, an Arbeitsplatz …", nothing printed or recorded, and to print again later.
void tellNotPrinted(const std::string& what, const std::string& holder);

// The workstations whose steps under way hold a record lock of one of `tables` (another process's),
// as their journals name them ("PC-A („Kassenbucheintrag speichern“)"), separated by ", "; "" when
// none is found (a lock held outside a step names nobody).
std::string stepsHolding(const std::vector<const table::Table*>& tables);

// Runs `read` until what it read is proven committed (above) and returns true. Each run of `read`
// starts afresh with a new CommittedRead and leaves its results where the caller keeps them: they
// stand as the last run left them. `tables` are every table `read` walks (opened by the caller,
// shared); their positions are left to the caller's next move, each showing the record the file
// holds. Where the journals under way cannot be read (or the tables keep changing under the
// passes), it waits, the notice saying "Bitte warten: <what> wird an Arbeitsplatz … gehalten"
// (stepsHolding), and false comes when `seconds` (without them: the steps' bound, stepWaitSeconds)
// have passed so: the last run's results are not
// proven then, and `holder` (when given) gets where steps under way hold records of the tables
// ("" when not known).
//
// A list that stores what it read (the cash book's day-ends) passes Saves::WaitedFor: while a save
// under way has written one of its tables it waits for that save to end (a killed one is taken up
// here), as its own store would be overtaken by that save's moves; then it reads as above.
enum class Saves { ReadBeside, WaitedFor };
bool readCommitted(const std::vector<table::Table*>& tables, const std::function<void(CommittedRead&)>& read,
                   const std::string& what, std::string* holder = nullptr, std::optional<double> seconds = std::nullopt,
                   Saves saves = Saves::ReadBeside);

// The points a committed read passes, for tests that make another workstation begin, commit or
// be taken up between them: after the journals were read the first time (nothing of the pass
// read yet), and after the pass's records were read (the journals not read again yet). nullptr,
// the default, calls nothing.
enum class CommittedReadPoint { JournalsRead, RecordsRead };
using CommittedReadHook = std::function<void(CommittedReadPoint)>;
CommittedReadHook setCommittedReadHook(CommittedReadHook hook);

}  // namespace qvrx::data
