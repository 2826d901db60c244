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
// The lines of a table held alone, whose appended records wait in the table's write-behind buffer,
// are gathered and written together, in one write, before the engine's next write of a table file
// (the buffer's write among them), so a save of many records costs few journal writes.
// The routine commits its tables and then the step: the journal is emptied (and named as idle until
// the writer's next step), and what it wrote stands. A step destroyed without its commit (an error
// broke the routine off) is taken back at once as a kill is: its journal is let go and taken up.
//
// A step is isolated. Every record lock a step's tables take is held until the outermost step
// commits or is taken back: an unlock, the release of a table's other locks by a plain lock or an
// append, and the close of a table inside a step keep the record's lock (a closed table's file
// stays open, parked with the step, and a table opened again inside the step takes it over). A
// commit gives back the locks unlocked inside the step; one still held lasts, as a record lock
// does until the next lock of its work area. A take-back leaves the workstation as it stood when
// the step began: it gives back every lock taken inside the step, held or not, and every lock a
// routine owned for it (own); every record lock this thread's open tables held before the step
// and did not own for it is held again by the same handle, also where the step let it go (an
// unlock, a plain lock, an append, an unlockAll: kept, never released, inside the step); and every
// handle of this thread on a table the step wrote, or whose change not written yet the take-back
// dropped, reads its current record again (nothing read ahead kept), so that no byte the step
// wrote stays in the workstation where the take-back wrote through a handle of its own. A table
// closed inside the step stays closed after a take-back (the engine opens no table again): the
// record locks its handle held, from before the step or not, stay parked with the step and go at
// its end, committed or taken back, as its close gives them back; a table it held alone is free
// from its close on. A routine that closes inside its step a table it held before opens it again
// itself after a give-up.
//
// A record appended is written marked deleted first and named in the journal with a checksum of
// those bytes, and every write of an appended record names the bytes it holds, so that a take-up
// empties only a record that still holds what the step wrote, never one another writer appended at
// that number after a kill. A table held alone (transfer table, change log, stamp store) is given
// back at the end of its save and taken back only by the records this step appended, cut back
// where they are the last of the table and emptied where other writers appended after them; a
// record of it the step changed is put back only while it holds what the step wrote. A workstation
// that takes a record's lock first takes up a step whose writer is gone and that touched the
// table, through its own handles and the locks it holds; the check costs a look at the journals'
// folder and one lock query per journal under way.
//
// A record this thread holds through one handle (a work area) and locks inside a step through a
// second handle of the same table is its own: no wait, no other workstation; the second handle
// claims it too (the lock byte stays with the first), and the record stays held while either
// handle claims it, also after the step. The one that lets go last gives it back (inside a step:
// the step keeps it until its end, as any lock). A handle closed while another claims a record
// through it hands its lock byte over to that handle (inside a step the file stays parked with the
// step, and at the step's end the lock goes to the handle that claims it). Outside a step two
// handles keep each other out as two workstations do (two windows of one clerk on one record).
//
// The take-up (at the next opening of any table of the folder, and at a record lock as above, by
// any workstation: a journal whose writer no longer holds its lock) takes the step back, newest
// line first, under the record locks, and puts back only what the step wrote, never what another
// workstation wrote since (writestep_takeup.cpp says record by record how). A record a living
// workstation holds is waited for two seconds: the rest is put back and the journal keeps that
// record's lines alone; it is taken up again only once it changed or such a record was let go (or
// by the lock of that record itself), never at every lock and opening of the folder. Only when
// nothing is left is the journal removed; a take-up killed in turn is made again, with the same
// result. A journal whose writer lives is left alone.
//
// The journals lie in the folder SCHRITTE of the data folder, one per step, named by process and
// step; the writer holds a lock on the journal's first byte while it lives, a take-up holds the
// second byte while it works. The journal's first line names the routine, the workstation (the
// program's computer name) and the process with its start, so that a wait for it can say who holds
// what, and names a process only where the journal is proven that process's own.
//
// This header is the one door the rest of the engine uses. The step's code lies in four files of
// one concept each, which share writestep_internal.h alone: the journal's format and its reading
// (writestep_journal.cpp), the step's life (writestep.cpp), the take-up with the readers of
// the journals under way (writestep_takeup.cpp) and the waits of steps for each other
// (writestep_wait.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace qvrx::os {
class File;
}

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

    // Everything the step wrote stands: the caller has committed its tables. The journal is emptied
    // and the record locks the step kept (unlocked inside it) are released; a destructor without
    // the commit takes the step back and gives back every lock taken inside it or owned for it.
    void commit();
    // A file about to be replaced whole, made or removed: its content (or that it is missing) is
    // kept once per step. Nothing for a file outside the folder.
    void saveFile(const std::filesystem::path& file);

    // True while a step is open on this thread (the engine asks before it reads a record again).
    static bool active();
    // True while a step open on this thread has written something (a routine's wait inside it
    // must be bounded, and its failure take the step back whole).
    static bool wroteAnything();
    // The engine's calls, before a record's bytes are written (`before`: as the file holds them,
    // deletion flag first; `after`: as they will be) and before an appended record's first write.
    // `count`: the table's record count before the write; `alone`: the table is held exclusively.
    static void beforeChange(const Table& t, bool alone, std::uint32_t count, std::uint32_t recno,
                             std::string_view before, std::string_view after);
    // Before an appended record's first write (held alone; or shared, under the append lock);
    // `bytes`: the record as its first write puts it (empty: written later, see writingAppended).
    static void beforeAppend(const Table& t, bool alone, std::uint32_t count, std::uint32_t recno,
                             std::string_view bytes = {});
    // An appended record about to be written (its first write of a table held alone, or any later
    // one): the journal names its bytes, so a take-up knows the record still holds the step's own.
    static void writingAppended(const Table& t, std::uint32_t recno, std::string_view bytes);
    // The engine's call before it writes a table's file (a record, a run of records, the header):
    // the journal lines held back for the records of tables held alone (they wait in the table's
    // buffers until such a write) are written first, all in one write.
    static void beforeTableWrite();
    // A pack or zap of a table (held alone) in a step, `count` records before it: where it held
    // records, they are numbered anew or gone, and the step no longer takes the table back (only
    // work copies are packed inside a step; a table emptied from none is cut back to none).
    static void reorganised(const Table& t, std::uint32_t count);
    // The engine's calls for the record locks of this thread's shared tables:
    // a record's lock let go by `t` (unlock, a plain lock or an append releasing the others,
    // unlockAll; the caller has taken it out of the handle's locks): its lock byte is released
    // unless a step open on this thread keeps it until its end, or another handle of this thread
    // claims the record through it (the byte is kept while that claim lasts);
    static void letGo(Table& t, std::uint32_t recno);
    // a record's lock refused to `t`: true when a step is open on this thread and another handle
    // of this thread holds it, or a file a close inside the step parked: `t` claims it too, through
    // that lock (the thread's own: no wait). False: another workstation holds it, or another handle
    // outside a step (what a wait of this thread's step then waits for);
    static bool heldThroughAnother(Table& t, std::uint32_t recno);
    // a shared table about to close: its claims through other handles go, and outside a step a
    // lock byte it holds that another handle of this thread claims is handed over to that handle;
    static void closing(Table& t);
    // (a step open on this thread, not a take-up:) a table about to close: true when the step took
    // its table file over (with its locks);
    static bool park(Table& t);
    // a table being opened: true when it took over the file a close inside this step parked;
    static bool adopt(Table& t, const std::filesystem::path& path, bool exclusive);
    // a record's lock just taken: a step whose writer is gone and that touched the record's table is
    // taken up first. False when a step that touched the record could not be taken back (the lock
    // is to be given back; whyRefused() says which step and workstation it waits for).
    static bool afterLock(Table& t, std::uint32_t recno);
    // An open table of this thread (shared) enters or leaves the list the take-up asks which
    // records this thread holds.
    static void opened(Table& t);
    static void closed(Table& t);

    // What a routine takes for a step, before it begins (so that a box can come first) or inside
    // it: the owner is the routine's scope (data/stephold.h). A record lock of `t` (held by `t`)
    // owned so counts as the step's from then on (givenBackAtEnd). When the outermost step of this
    // thread is taken back (an error, a give-up) it is given back with it, as every lock taken
    // inside the step is; when the step commits it stays held and is no longer the step's, until
    // its owners give it back or keep it (disown, keepOwned). Owning is of the lock as it is held
    // at that moment: once `t` lets go of it outside a step (or a step's end gives it back), it is
    // owned no longer, and a lock of the record taken again afterwards is nobody's to give back.
    // Each call is one owner more.
    static void own(Table& t, std::uint32_t recno);
    // One owner more of a lock owned already, that leaves whether it is the step's as it was (a
    // lock another owner took for a step, or kept past an earlier one).
    static void share(Table& t, std::uint32_t recno);
    // A table `t` opened alone for the step: counts as the step's until disowned (its owner
    // closes it; the engine closes no table).
    static void ownAlone(Table& t);
    // An owner lets go: true when the caller is to give the lock (or the table, recno 0) back — it
    // was still owned, by no other owner, and none of its owners kept it; false when others still
    // own it, one kept it, or a step's take-back gave it back already (or its table was closed).
    static bool disown(const Table& t, std::uint32_t recno);
    // An owner lets go keeping the lock: it lasts after its last owner let go (the routine holds it
    // as any lock).
    static void keepOwned(const Table& t, std::uint32_t recno);
    // True while the lock (or the table, recno 0) is owned so.
    static bool owned(const Table& t, std::uint32_t recno);
    // A lock byte of a file (a record's lock byte, a table's open byte).
    struct LockByte {
        std::filesystem::path file;
        std::uint64_t byte = 0;
        bool operator<(const LockByte& o) const { return std::tie(file, byte) < std::tie(o.file, o.byte); }
        bool operator==(const LockByte& o) const { return file == o.file && byte == o.byte; }
    };
    // Every lock the step open on this thread holds and gives back when it ends however it ends
    // (a take-back gives back no less): the record locks taken inside it (held, or unlocked and
    // kept for it), those of the tables a close inside it parked, the open byte of every table it
    // opened alone (a tracked save's transfer table, closed as its routine unwinds), and what a
    // routine owns for it (own, ownAlone: the table's open byte). A lock this thread held before
    // the step and did not own for it (a mask's own record, a table opened before the step) is not
    // the step's: the step's end does not give it back. Empty outside a step.
    static std::vector<LockByte> givenBackAtEnd();
    // True when `byte` of `file` is among them.
    static bool givesBackAtEnd(const std::filesystem::path& file, std::uint64_t byte);
    // What the last refused lock of this thread waited for ("" when none), the record named with its
    // table's words (tableNamed).
    static std::string whyRefused();
    // The same, when the last lock refused to this thread was `lockByte` of `tableFile` and nobody
    // held it — it waits for a take-up (afterLock) —, as said of the record ("wartet auf die
    // Rücknahme des unterbrochenen Arbeitsschritts …"); "" otherwise. For a wait's message, which
    // otherwise names where the lock is held.
    static std::string whyRefused(const std::filesystem::path& tableFile, std::uint64_t lockByte);

    // A wait of this thread's step for a lock another workstation holds (the bounded wait of
    // data/stepwait.h makes one once its first attempt failed, for as long as it waits). While it
    // lasts, a note in the journals' folder ("<journal>.wait", made whole and locked by its waiter
    // while it waits) says what the step waits for — a lock byte of a file: a record's lock, a
    // table's open byte, its append byte —, the step's age and when it began, its place in the line
    // of the lock's waiters, and every lock its process holds, each marked as the step's or not. A
    // lock is the step's when the step gives it back at its end: a record lock or a table the step
    // took (writestep_wait.cpp keeps them), a lock the step keeps or parks (but for one another
    // handle of this thread claims through a parked file from before the step: the take-back
    // hands it to that handle), a lock the routine owns for the step (owns), every table of a
    // step that holds its tables alone (Outer). A lock its workstation held before the step and
    // keeps after it (a record the clerk's mask holds, a table opened before) is not.
    //
    // From the notes every waiting step reads the same circles of steps, each waiting for what the
    // next one holds, and makes the same choice: as few steps as possible give way, so that no
    // circle is left, and only steps whose giving way frees what the step before them in the circle
    // waits for (what that step waits for is held by the step, not by its workstation outside it);
    // of such choices the one of the youngest steps (by their age, then process and journal). A
    // single circle so gives way at its youngest step; two circles through one step at that step.
    // A circle no such choice breaks is left to the bound.
    //
    // A step's age is when its save first began: a step that gave way keeps, for the next step of
    // the same routine (its name, as the routine's try again names it) on this thread, when it
    // began, as a database keeps a restarted transaction's first start, until a step of that
    // routine commits. So a save tried again after giving way is older than every step begun since
    // and does not give way to them again: no desk is kept from saving by colleagues saving again
    // and again. The note keeps the step's own start beside its age.
    //
    // The waiters for a lock wanted alone are served in the order they began to wait: each takes
    // the next place in the line of the notes waiting for that byte (the same order at every
    // workstation, whatever their clocks say), lets a waiter before it have the lock first
    // (othersFirst), and holds the file's wait byte (lockmap.h) shared while it waits. A record
    // lock taken anywhere (a step's or not, a waiter's or not) looks at the wait byte — one lock
    // query, nothing more while nobody waits — and, while a step waits for that record before
    // the taker in the line (any waiter comes before one who does not wait), gives it back at
    // once and is refused (olderWaiter): a workstation that lets a record go and takes it again
    // lets the waiter have it first.
    class Wait {
    public:
        // A step of this thread the engine does not keep, that holds its tables alone through its
        // folder's undo log (data::AloneStep), around the wait or around the write step waiting:
        // its folder (the data folder: the note goes into its journals' folder), its routine (the
        // name its age is carried by), when it began (nanoseconds of the wall clock) and the tables
        // it closes when it is given back.
        struct Outer {
            std::filesystem::path folder;
            std::string what;
            std::int64_t began = 0;
            std::vector<const Table*> tables;
        };
        // For the record lock last refused to this thread (by table file and lock byte).
        explicit Wait(const Outer* outer = nullptr);
        // For `byte` of `file`, wanted `alone` (every holder hinders it: a record lock, an open
        // alone, an append) or shared (only one holding it alone hinders it: an open beside others).
        // No note without a write step on this thread or `outer`.
        Wait(const std::filesystem::path& file, std::uint64_t byte, bool alone, const Outer* outer = nullptr);
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;
        // True when this step is one the choice above makes give way; its note is gone at once, so
        // that the others count it no more, and its routine's next step carries its age.
        // gaveWay() then says why for the message.
        bool givesWay();
        // True while a step before this one in the line waits for the same lock wanted alone: this
        // one lets it have the lock first and makes no attempt now. False without a note.
        bool othersFirst();

        // A lock a routine took for the step of this thread and gives back when that step ends,
        // though the engine did not take it inside the step (a lock taken before the step so that
        // a box could come first, a table held alone for the step): `byte` of `file` (a record's
        // lock byte, the open byte, the append byte) counts as the step's from this call until
        // disowns() with the same file and byte (each call one count). Outside a step it counts for
        // the step the thread begins next.
        static void owns(const std::filesystem::path& file, std::uint64_t byte);
        static void disowns(const std::filesystem::path& file, std::uint64_t byte);

        // A step of routine `what` committed (a write step's commit, an AloneStep's): the age its
        // tries carried goes, and its next step is as old as it is.
        static void stored(const std::string& what);

        // The engine's calls: a table opened (inside a write step it is the step's while it stays
        // open), a table about to close (a file the close parks with the step stays the step's),
        // a record lock taken (inside a write step it is the step's).
        static void tableOpened(const Table& t);
        static void tableClosing(const Table& t);
        static void recordLocked(const Table& t, std::uint32_t recno);
        // The lock of record `recno` just taken by `t` (shared, of a table whose steps' journals
        // lie in `folder`'s journals' folder): true when a step waits for it before this thread
        // in the line — the caller gives it back, and whyRefused() names that waiter. False at
        // once while nobody waits for a lock of the file.
        static bool olderWaiter(Table& t, std::uint32_t recno, const std::filesystem::path& folder);

    private:
        void publish(const std::filesystem::path& file, std::uint64_t byte, bool alone, const Outer* outer);
        void drop();
        int dirFd_ = -1;              // the journals' folder of the note
        std::string stem_;            // the note's name without its ending
        int fd_ = -1;                 // the note, locked while the wait lasts (-1: none made)
        std::uint64_t ino_ = 0;       // the note's file
        std::string text_;            // what the note says
        int markFd_ = -1;             // the waited file, its wait byte held shared (-1: none)
        std::int64_t age_ = 0;        // the step's age, as the note gives it
        std::vector<std::string> whats_;  // the routines of the steps waiting (write step, Outer)
    };
    // Why the last wait of this thread gave way (", und der Arbeitsschritt dort wartet …"), "" when
    // it did not; and how many steps waited in its circles then (2 for two steps waiting for each
    // other).
    static std::string gaveWay();
    static int gaveWayAmong();

    // The take-up the engine's open makes (`tableFile`: the table being opened): the journals of
    // the folder's SCHRITTE (the table's folder, or the one above a TTFL folder). Only in the
    // folders the program takes up its own work in (the undo log's scope, undolog.h): beside a
    // table of any other folder (one another office writes) no journal is listed, read, locked or
    // taken up, the journals' folder is named once, and false is returned (the table's record
    // locks then look at no journal either, and its indexes are never mended in place).
    static bool takeUpBeside(const std::filesystem::path& tableFile);
    // Takes up every journal of `folder` whose writer is gone; returns how many steps it took back.
    static int takeUp(const std::filesystem::path& folder);
    // The names of the steps this process took back since the last call (for the notice that the
    // routine shows once), emptied by the call.
    static std::vector<std::string> takenBack();
    // A step taken back: its name, the workstation whose step it was (as its journal names it,
    // "" where it names none) and when that step last wrote (its journal's time).
    struct TakenBackStep {
        std::string what, workstation;
        std::int64_t when = 0;  // seconds since 1970, 0 where not known
    };
    // The same with whose each step was and when, for the notice; emptied by the call as well.
    static std::vector<TakenBackStep> takenBackSteps();
    // The records of `tableFile` (a table held alone: a transfer table, a change log) that another
    // step not committed yet appended, whether its writer lives or is gone, as its journal names
    // them: they stand only once that step commits, and a reader that builds on the table's rows
    // (a completion of stamps from them) passes them over.
    static std::set<std::uint32_t> appendedUnderway(const std::filesystem::path& tableFile);
    // The same for an open table: its look (steplook.h) asked, no journal of another table read.
    static bool writtenUnderway(const Table& t);
    // True unless it is proven that no step under way in the folder of `tableFile` has written that
    // table: a journal under way (of another thread or workstation, its writer living or gone)
    // names the table, or one cannot be read, or the folder's journals are not this program's to
    // read (another office's folder). A journal names a table before the table's first byte of the
    // step reaches it, so a record read before this answered false held no byte of a step that was
    // under way then; a reader that read it again afterwards and found the same bytes read what
    // every step that wrote it left standing. For a count that builds on records another
    // workstation holds (a clerk in the record's mask holds its lock outside any step).
    static bool writtenUnderway(const std::filesystem::path& tableFile);
    // The records of some tables that steps under way (of other threads or workstations, their
    // writers living, or gone and their steps not taken up yet) have written, as the journals
    // name them. The look at the folder's steps (steplook.h) is asked first: a table no step under
    // way has written costs that look alone, and of the others only the journals of their steps
    // are read, each as far as it grew since this thread last read it.
    struct RecordsUnderway {
        // False when it is not known: a journal under way could not be read, one names a table
        // asked in a way no record can be told by (a table packed in its step, a record two steps
        // wrote whose order is not to be told), or the tables lie in a folder whose journals are
        // not this program's to read (another office's). Nothing below is to be believed then.
        bool known = true;
        // Per table asked (its file as given): each record a step under way has written, with its
        // bytes as they stood before that step (deletion flag first: the journal's before image
        // of the step's first write of it); none for a record a step under way appended (it does
        // not stand yet). A record no journal names holds what was committed, as far as the
        // journals read tell (a journal names a record before its bytes reach the table).
        std::map<std::string, std::map<std::uint32_t, std::optional<std::string>>> records;
        // Each table's state word in the look (its count of steps under way and its generation,
        // moved whenever one began writing it, ended or was taken up), and the journals of its
        // steps under way as they were read (each by its step, file and length); `settled` where
        // the answer may be compared with a later one (the look was had).
        std::string seen;
        bool settled = false;
        // True when, between `earlier` and this answer, no step began writing one of the tables,
        // ended or was taken up, and none wrote a line of its journal: everything written into the
        // tables meanwhile was written by a step both answers name, under the lines both read.
        bool sameAs(const RecordsUnderway& earlier) const { return earlier.settled && known && earlier.known && seen == earlier.seen; }
    };
    static RecordsUnderway recordsUnderway(const std::vector<std::filesystem::path>& tableFiles);
    // The same for open tables (shared; each by its file as it was opened): their looks asked.
    static RecordsUnderway recordsUnderway(const std::vector<const Table*>& tables);
    // A text of the tables' state words in the look that moves whenever a step begins writing one
    // of them, ends or is taken up ("?" for a table without a look: another office's, or none to be
    // had); a table held alone has none to move.
    static std::string stepsLook(const std::vector<const Table*>& tables);
    // True when a step under way in `folder` is written by a living workstation of that name (the
    // computer name its journal gives): a note that names a workstation saving is believed only
    // then, never after that workstation was killed.
    static bool stepUnderwayAt(const std::filesystem::path& folder, const std::string& workstation);

    // The folder of the journals of a data folder.
    static std::filesystem::path journalFolder(const std::filesystem::path& folder);

    // For tests: called when this thread has just made its journal file, before the file is
    // marked as its writer's (the moment another workstation's take-up may look at it); nullptr,
    // the default, calls nothing.
    // The words the engine's messages name a table by, as a sentence begins with them ("Die Tabelle
    // der Aufträge"): installed once by the layer that knows what the tables hold. The default
    // (none installed, or an empty function) is "Die Datei <file name>". Returns the previous one.
    using TableNamer = std::function<std::string(const std::filesystem::path& file)>;
    static TableNamer setTableNamer(TableNamer namer);
    // A table as the engine's messages name it inside a sentence ("die Tabelle der Aufträge").
    static std::string tableNamed(const std::filesystem::path& file);

    // Called on the thread of the outermost step once it has ended and let go of everything it
    // held (its commit, or its take-back when it is destroyed without one; `committed` says which):
    // the layer above tells there what it kept for after the step, and clears what it noted for a
    // step taken back. An error of the hook is dropped, after the commit as after the take-back:
    // the step's outcome stands either way.
    using StepEndedHook = void (*)(bool committed);
    static void setStepEndedHook(StepEndedHook hook);

    using JournalMadeHook = void (*)(const std::filesystem::path& journal);
    static void setJournalMadeHook(JournalMadeHook hook);
    // For tests: called when a take-up of another writer's journal begins (nullptr: nothing).
    using TakeUpHook = void (*)(const std::filesystem::path& journal);
    static void setTakeUpHook(TakeUpHook hook);

private:
    struct Watched {
        int id = 0;
        bool reorganised = false;
        std::set<std::uint32_t> appended;  // records this step appended
        std::uint32_t count = 0;           // the record count at the first write
        bool alone = false;
    };
    // A table file a close inside the step left open with its record locks.
    struct Parked;
    Watched* watch(const Table& t, bool alone, std::uint32_t count);
    // A journal line. `held`: it names a record of a table held alone, whose bytes reach the
    // table's file only through a write the engine announces (beforeTableWrite): the line is held
    // back and written with the next line or before that write.
    void add(std::string line, bool held = false);
    void writeHeld();
    void dropUnwritten();
    void dropUnflushed();
    bool open();
    void releaseKept();
    void takeBackNow();

public:
    // True when another handle of this thread holds the record's lock, or the step under way keeps
    // it: a take-up writes it through its own handle without locking it again.
    static bool heldByThisThread(const Table& t, std::uint32_t recno);
    // While a writer takes back its own step: its handle of `file` when it holds that table alone
    // (the take-up writes through it), else nullptr.
    static Table* ownAloneHandle(const std::filesystem::path& file);

private:

    std::filesystem::path folder_;
    std::string what_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t end_ = 0;
    int nextId_ = 1;
    std::map<std::string, Watched> tables_;  // by the table file's path
    std::string held_;                       // journal lines not written yet (see add)
    std::set<std::string> heldTables_;       // the table files they name
    std::set<std::string> files_;            // files saved whole
    std::vector<std::string> looked_;        // the tables the step is named for in the look (steplook.h)
    WriteStep* outer_ = nullptr;
    bool committed_ = false;
    bool wrote_ = false;
    std::set<Table*> keepers_;               // open tables holding locks kept for the step
    std::vector<std::unique_ptr<Parked>> parked_;
    // The record locks this thread's shared tables held when the outermost step began: a take-back
    // gives back every other lock they hold (taken inside the step), and leaves these as they were.
    std::map<const Table*, std::set<std::uint32_t>> lockedBefore_;
    // The tables this thread held alone when the outermost step began (the others it holds alone
    // were opened for the step).
    std::set<const Table*> aloneBefore_;
    // At a take-back: the locks taken inside the step and those owned for it go with the step,
    // and those held before it are held again.
    void giveBackTakenForStep();
    // At a take-back: the handles of this thread on the tables the step wrote, and those whose
    // change not written yet it dropped (`dropped`), read their current record again.
    void readWrittenAgain(const std::set<const Table*>& dropped);
    std::set<const Table*> dropped_;  // see readWrittenAgain
    // A file by its identity (device, inode).
    using FileKey = std::pair<std::uint64_t, std::uint64_t>;
    // The open shared table of this thread, other than `except`, whose file holds the lock byte of
    // record `recno` of file `id` (claiming it itself, or keeping it), nullptr when none; and
    // whether a file parked with the step open on this thread holds it.
    static Table* carrierOf(const FileKey& id, std::uint32_t recno, const Table* except);
    static bool parkedHolds(const FileKey& id, std::uint32_t recno);
    // An open table of this thread, other than `except`, that claims record `recno` of file `id`
    // through another handle's lock byte; nullptr when none.
    static Table* claimantThrough(const FileKey& id, std::uint32_t recno, const Table* except);
    // A lock byte `carrier`'s file holds and no claim of its own: kept while a step is open on this
    // thread or another handle claims it through it, else released.
    static void settleKept(Table& carrier, std::uint32_t recno);
    // The lock byte of `recno` that `from` (a file about to close) holds, handed to a handle that
    // claims it through it; where that handle cannot take it (another workstation took it in
    // between), no handle of this thread claims it any more.
    static void handToClaimant(os::File& from, const FileKey& id, std::uint32_t recno);

public:
    // The workstation whose step under way in the data folder of `tableFile` runs in process
    // `pid`, as its journal's first line names it: "<computer name> („<routine>“)"; "" when no
    // journal under way is that process's (or it names no workstation). For a wait's message.
    static std::string workstationOfProcess(const std::filesystem::path& tableFile, long pid);
};

}  // namespace qvrx::table
