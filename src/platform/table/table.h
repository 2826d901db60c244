// One open DBF table with its DBT memo file and its open NTX indexes.
//
// A Table belongs to the thread that opened it (work areas are per thread); two threads that
// need the same file open it twice, and the two handles then behave like two workstations: the
// byte-range locks of the lock map (os/lockmap.h) hold between them.
//
// Record pointer. After open the pointer stands on the first visible record in the controlling
// order. Moving past the last record puts the table at EOF on the phantom record (record number
// lastRec()+1) whose fields read as the empty values of their types; moving before the first
// record sets BOF and leaves the pointer on the first visible record. A record is visible when it
// passes the program-wide deleted switch (settings below), the filter and the scope.
//
// Writing. put() changes the record buffer; the record is written when the pointer moves, on
// commit(), unlock, close, and before another record is locked or appended. Numbers are rounded
// to the field's decimals; a number too wide for its field raises a data-width error and changes
// nothing; a text longer than its field is cut to it. Writing in a shared table does not demand a
// lock (the program's callers lock where it matters); it does demand a handle that is not
// read-only.
//
// Errors are run-time errors (core/error.h, subsystem "DBFNTX") naming the file. A share
// conflict on open is not an error: open() answers nullptr and sets the network-error flag, as
// appendBlank() does when it cannot append.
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
#include <vector>

#include "platform/core/value.h"
#include "platform/os/file.h"
#include "platform/table/dbf.h"
#include "platform/table/expression.h"

namespace qvrx::table {

class NtxIndex;
struct KeySpec;
class RawFilter;
struct IndexCursor;
namespace steplook {
class Watch;
struct Said;
}

// ---- program-wide settings (set by the start-up, read by every thread) -----------------------
namespace sets {
void setDeletedHidden(bool on);  // SET DELETED: deleted records invisible to every movement
bool deletedHidden();
void setExclusiveDefault(bool on);  // SET EXCLUSIVE: Mode::Default opens exclusively
bool exclusiveDefault();
void setSoftSeek(bool on);  // SET SOFTSEEK: a failed seek stops at the next larger key
bool softSeek();
}  // namespace sets

// The network-error flag of the calling thread: set by a failed open or append, cleared by a
// successful one.
bool netErr();
void setNetErr(bool on);

enum class OpenMode { Default, Shared, Exclusive };

// What a read shows. A record read from a shared table outside the reader's own write step shows
// its committed bytes, whatever routine reads (a move, a seek, a walk in any order, a goto): a
// record another workstation's step under way (living, or killed and not taken up yet) has written
// shows its bytes before that step, one such a step appended is passed over by every walk (a goto
// to it shows a blank record marked deleted), and in an index order a record whose key that step
// changed is passed over at its new place. A read inside the reader's own step, and a read of a
// record this thread holds locked (through any of its handles), shows what the file holds. Where
// no step is under way on the table, such a read costs what a plain read costs (steplook.h).
// A change of a record shown so starts from the bytes the file holds, as a change always did.
//
// The few reads that must see steps under way say so with a SeeUnderway on their thread while they
// read: a check that a key is free (data::orderNumberTakenElsewhere), and a step's or a deletion's
// list of the rows it will lock (each read again under its lock before anything is built on it).
class SeeUnderway {
public:
    SeeUnderway();
    ~SeeUnderway();
    SeeUnderway(const SeeUnderway&) = delete;
    SeeUnderway& operator=(const SeeUnderway&) = delete;
};

struct IndexOptions {
    bool descending = false;
    bool unique = false;
    Expr condition;  // only records meeting it are indexed
};

// One index file to build (Table::createIndexes).
struct IndexRequest {
    std::filesystem::path path;
    Expr key;
    IndexOptions options;
};

// Which records a copy takes.
struct CopyOptions {
    std::vector<std::string> fields;  // empty: all fields
    Expr condition;                   // FOR
    std::optional<std::uint32_t> next;  // NEXT n records from the current one (else from the top)
};

enum class Change { Moved, RecordChanged, Appended, Reorganised, Closed };
using ChangeListener = std::function<void(Change)>;

// Records in the order of a key, kept in memory (Table::recordsInKeyOrder): their numbers in
// that order and, for a table small enough, the bytes of every record as the key pass read
// them (record r at (r - 1) * the record length; empty when not kept).
struct KeptOrder {
    std::vector<std::uint32_t> records;
    std::string bytes;
    std::uint64_t writes = 0;  // records written by this process when the bytes were read
    // The look at the table's steps before the bytes were read, whether it proved them committed,
    // and the number of that read (steplook.h).
    std::uint64_t look = 0;
    bool lookClean = true;
    std::uint64_t fill = 0;
    std::size_t size() const { return records.size(); }
    std::uint32_t operator[](std::size_t i) const { return records[i]; }
};

// Records the kept order holds the bytes of at most: 32 MB (the article table: about 6 MB).
inline constexpr std::size_t kKeptOrderBytes = std::size_t(32) << 20;

class Table {
public:
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Opens a table file (path already resolved). nullptr and netErr() on a share conflict;
    // run-time error when the file is missing or damaged. The memo file (same name, .dbt) is
    // opened with it when the table has memo fields. A table of a folder another office writes is
    // opened with os::Links::Refused: the table file, its memo file and every index opened for it
    // only as regular files of the folder, never through a link (the error's osCode then says
    // ELOOP, or ENOTSUP for a pipe or device, EISDIR for a folder).
    static std::unique_ptr<Table> open(const std::filesystem::path& path, OpenMode mode = OpenMode::Default,
                                       bool readOnly = false, os::Links links = os::Links::Followed);
    // Creates an empty table (and its .dbt when it has memo fields), replacing an existing one;
    // fails with a run-time error when the structure is invalid or the file is open elsewhere.
    static void create(const std::filesystem::path& path, const Structure& structure);

    void close();  // writes the pending record, releases every lock, closes indexes and files
    bool isOpen() const;
    const std::filesystem::path& path() const;
    // The files the table writes: the table file, its memo file and its open index files.
    std::vector<std::filesystem::path> filePaths() const;
    bool exclusive() const { return exclusive_; }
    bool readOnly() const { return readOnly_; }
    // The bytes the table file holds now (as the open file lies, whatever its name names since),
    // and the bytes its header and `records` records take: a reader of a file another office
    // writes reads no further than it counted.
    std::uint64_t fileBytes() const;
    std::uint64_t bytesFor(std::uint32_t records) const {
        return std::uint64_t(layout_.headerLen) + std::uint64_t(records) * layout_.recLen;
    }
    // The table file and its memo file as this handle holds them open (-1 for a memo file the
    // table has none of): the handle's own descriptors, valid while it is open and never closed by
    // the caller, for a reader of a file another office writes that reads what it held and counted,
    // whatever lies at the name since (table_heldfiles.cpp).
    int heldTableFile() const;
    int heldMemoFile() const;
    // The descriptors of the files filePaths() names, in its order: a look at what this handle
    // reads (its files' identity, length and time) without a walk of their names.
    std::vector<int> heldFiles() const;

    // ---- structure ----
    const Structure& structure() const { return layout_.fields; }
    int fieldCount() const { return static_cast<int>(layout_.fields.size()); }
    int fieldPos(std::string_view name) const;  // 1-based, case-insensitive; 0 when absent
    const FieldDef& field(int pos) const;       // 1-based

    // ---- position ----
    std::uint32_t recNo() const { return recno_; }
    std::uint32_t lastRec();  // records in the file, deleted ones included (re-reads the header)
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    bool found() const { return found_; }
    bool deleted() const;
    void goTop();
    void goBottom();
    void goTo(std::uint32_t recno);  // any number; outside 1..lastRec() gives the phantom record
    void skip(long n = 1);

    // ---- fields of the current record ----
    Value get(int pos) const;
    Value get(std::string_view name) const;  // unknown name: run-time error
    // The bytes a field of the current record holds as stored (code page 850; a memo field: its
    // block pointer), for checking what another program wrote before it is read as a value.
    std::string storedText(int pos) const;
    // The length of the text a memo field of the current record holds, read no further than
    // `limit` bytes, as get() would read it: nothing when its block pointer is damaged or lies
    // past the end of the memo file, or when the text runs on past `limit` bytes. Never raises:
    // for checking a table another program wrote before its memo texts are read.
    std::optional<std::size_t> memoLength(int pos, std::size_t limit) const;
    void put(int pos, const Value& v);
    void put(std::string_view name, const Value& v);
    // The fields of the current record as stored, without the deletion flag (code page 850), and
    // the fields of the current record set whole from such bytes: records copied between tables
    // of one structure without memo fields (a memo field, or bytes of another length, raise).
    std::string_view fieldBytes() const { return std::string_view(rec_).substr(1); }
    void putFieldBytes(std::string_view bytes);
    // The current record set whole as stored, deletion flag first and memo pointers included
    // (bytes this table held before: a write step's take-up, writestep.h).
    void putStoredRecord(std::string_view bytes);
    // The current record shows `bytes` (a whole record as stored, deletion flag first) as its
    // flag and field values until the next move, in place of what the file holds: for a reader of
    // a record as it stood before a write step under way (data/committedread.h). Nothing is
    // written, a walk in the controlling order goes on from where the record stands in the file,
    // and a change of the record while it shows them is refused (it would start from them).
    void showStored(std::string_view bytes);

    // ---- records ----
    // Appends a blank record, makes it current and keeps it locked (releasing the table's other
    // record locks). false and netErr() when the append could not be done.
    bool appendBlank();
    void deleteRecord();
    void recall();
    void commit();  // writes the pending record and flushes the files
    // Write-behind of records changed in place, for a table held exclusively (no effect on a
    // shared or read-only one; off by default). While on, a record written back without a
    // change of its index keys or memo texts is held in memory as long as the next such records
    // follow it in the file (record numbers one up each), and the run goes to the file in one
    // write: when the next record is not the following one, before any other write of this table
    // or of its index and memo files, before the file is read (other than from the records read
    // ahead for goTo() steps, which hold the run), and at commit, close, zap, pack, a lock or
    // unlock and when it is turned off. The table's writes reach its files in the order they
    // reach them without it; only a held record arrives later, never after the next commit.
    void collectInPlaceWrites(bool on);

    // ---- record locks (shared tables; an exclusive table counts every record as locked) ----
    // Inside a write step, a record this thread already holds through another handle of the same
    // table is its own: had at once, claimed by this handle too, and held while either handle claims
    // it (outside a step two handles keep each other out, as two workstations do).
    bool lock(std::uint32_t recno = 0);     // plain lock: releases the other locks first; 0 = current
    bool addLock(std::uint32_t recno = 0);  // added lock: keeps the others
    void unlock(std::uint32_t recno);
    void unlockAll();
    bool isLocked(std::uint32_t recno) const;  // by this handle
    std::vector<std::uint32_t> lockedRecords() const;

    // ---- filter, scope ----
    void setFilter(Expr filter);
    void clearFilter();
    bool hasFilter() const { return static_cast<bool>(filter_); }
    std::string filterText() const { return filterText_; }
    // The filter as set (text and evaluator), to be set again later.
    Expr filter() const { return Expr(filterText_, filter_); }
    // Scope on the controlling order: keys from top to bottom (prefix semantics). NIL = open end.
    void setScope(const Value& top, const Value& bottom);
    void clearScope();

    // ---- orders ----
    // Opens an index file into the order list (the first one opened controls). `key` overrides
    // the compiled header text (C++ keys). Run-time error when the file is missing or damaged,
    // when the key type or length that the key gives on this table differs from the file's, and
    // when the index is not in step with the table's record count (ntx.h); the last two with the
    // damaged-index message that asks for the check run.
    void addIndex(const std::filesystem::path& path, Evaluator key = {});
    void clearIndexes();
    int orderCount() const { return static_cast<int>(orders_.size()); }
    int order() const { return order_; }  // 0 = natural record order
    void setOrder(int n);                 // moves nothing
    std::string orderKey(int n = 0) const;  // key text of order n (0: controlling)
    bool orderDescending(int n = 0) const;
    // Builds an index file (replacing it) and opens it as the controlling order, keeping the
    // other open orders. Works on a shared table: the file is built while others keep using it.
    void createIndex(const std::filesystem::path& path, Expr key, const IndexOptions& opt = {});
    // Adds the index at `path`; one that is missing, or that this table refuses (out of step
    // with it after a kill inside one of its changes, of another key, damaged), is built anew
    // from the table. For indexes the program alone keeps and can always build again.
    void addIndexOrBuild(const std::filesystem::path& path, Expr key, const IndexOptions& opt = {});
    // Builds several index files as createIndex() one after the other would (the last one
    // controls), an exclusive table in one pass over its records. Every key is tried before
    // any file is touched.
    void createIndexes(const std::vector<IndexRequest>& list);
    void reindex();  // rebuilds every open index
    // The numbers of the table's records, deleted ones too, in the order an index on `key` would
    // hold them (the key's collation, records of equal keys by number): built in memory in one
    // pass over the file, with no index file, for a walk of one run in an order that no index
    // keeps (goToInOrder). Records appended later are not in it. The pointer stays where it was.
    // Up to `keepBytes` of records, the records' bytes that pass read are kept with the order, so
    // that the walk need not read them again.
    KeptOrder recordsInKeyOrder(Expr key, std::size_t keepBytes = kKeptOrderBytes);
    // goTo(order[i]) for a walk along such an order, leaving the state a goTo leaves. A record
    // whose bytes the order kept is taken from them, as it was at the key pass, as long as no
    // record has been written by this process since (a change by another workstation after
    // the key pass is not seen, as appended records are not). The others are read from the file
    // as they are now: where the next steps take records close to this one, a block of them is
    // read in one piece (used for a short while, and not after a write of this process), the
    // others are copied from a mapping of the file with a record a few places further on asked
    // for ahead. Past the end of the order: EOF.
    void goToInOrder(const KeptOrder& order, std::size_t i);
    // Seek in the controlling order. A shorter character key finds the first key that begins
    // with it. soft: nullopt = the program-wide switch. last: the last of the equal keys.
    bool seek(const Value& key, std::optional<bool> soft = std::nullopt, bool last = false);
    // Checks every open index against the table (every visible and invisible record once, in
    // order); returns "" or what disagrees.
    std::string verifyIndexes();

    // ---- search ----
    bool locate(Expr condition);  // from the top; found() and the pointer tell the result
    bool continueLocate();        // from the record after the current one

    // ---- exclusive maintenance ----
    void zap();
    // Every record gone as by zap(), the file keeping its length: the end mark over the first
    // record ends the table for every reader (the records behind it are never counted again), and
    // the next appends write over them. For a small table emptied and filled again many times
    // (a journal), where giving the space back would cost more than the records.
    void zapKeepingSpace();
    // The records behind `count` gone, the file cut back behind them (held exclusively; its
    // indexes are to be built anew): a write step's take-up of a table its writer held alone.
    void cutBackTo(std::uint32_t count);
    void pack();
    // The same, keeping the deleted records numbered in `keepDeleted` in their places among the
    // kept ones, still deleted: a deleted record is never visible on disk, at no step.
    void pack(const std::set<std::uint32_t>& keepDeleted);

    // ---- bulk work ----
    void copyStructure(const std::filesystem::path& target) const;
    // Writes the structure as a table with one record per field: FIELD_NAME C 10, FIELD_TYPE C 1,
    // FIELD_LEN N 3, FIELD_DEC N 3 (COPY STRUCTURE EXTENDED).
    void copyStructureExtended(const std::filesystem::path& target) const;
    // Creates a table (replacing it) from such a structure table; its deleted records are left out.
    static void createFrom(const std::filesystem::path& target, const std::filesystem::path& structureTable);
    // Copies the visible records (all from the top, or NEXT n from the current one) meeting the
    // condition into a new table; memo texts travel. Returns the number copied.
    std::uint32_t copyTo(const std::filesystem::path& target, const CopyOptions& opt = {});
    // Same, written in key order (ascending or descending).
    std::uint32_t sortTo(const std::filesystem::path& target, Expr key, bool descending = false,
                         const CopyOptions& opt = {});
    // Appends the records of another table file, fields matched by name (text cut, numbers
    // checked); the source's visible records meeting the condition (evaluated on the source).
    std::uint32_t appendFrom(const std::filesystem::path& source, Expr condition = {});
    // Visits every visible record meeting the condition from the top (DBEVAL); `action` may put().
    std::uint32_t evalFor(const std::function<void(Table&)>& action, Expr condition = {});

    // ---- change notification for browses ----
    int subscribe(ChangeListener l);
    void unsubscribe(int id);
    void suspendNotifications();
    void resumeNotifications();

    // For the expression layer: evaluates `e` with this table as the context table.
    Value evalHere(const Evaluator& e);

private:
    friend class WriteStep;  // a write step keeps the record locks its tables give up (writestep.h)
    Table();
    struct Order;


    // files
    void zap(bool shorten);
    void readHeaderInto(dbf::Layout& l);
    void refreshCount();
    void writeCountHeader(std::uint32_t count);
    // record buffer
    void loadRecord(std::uint32_t recno);
    void loadPhantom();
    bool readRecordRaw(std::uint32_t recno, std::string& out, bool sequential);
    void flush();
    void prepareChange();
    void checkWritable(const char* op) const;
    void checkChangeable(const char* op) const;  // checkWritable, and not a record shown (showStored)
    // memo
    std::string readMemo(std::uint32_t block) const;
    std::uint32_t writeMemo(std::string_view cp850);
    // visibility and navigation
    bool visible(bool inContext = false);  // inContext: the caller holds EvalContext(this)
    bool inScope(const std::string& key) const;
    std::optional<std::string> keyOf(Order& o);
    // The key of the current record under `keySpec` (`expression` names it in errors).
    std::optional<std::string> keyOf(Order& o, const KeySpec& keySpec, const std::string& expression);
    std::string currentKey(Order& o);
    bool stepRaw(int dir);
    bool stepOnCursor(Order& o, int dir);
    // Records read ahead for the next steps of a walk in index order or along a kept order: a few
    // spans of the file, each read in one piece, taken while fresh (readAheadFor).
    struct Span {
        std::string bytes;
        std::uint32_t first = 0, count = 0;
        std::int64_t time = 0;                  // steady clock, nanoseconds, when it was read
        std::uint64_t look = 0, fill = 0;       // the look before it was read, steplook::fill after
        bool clean = true;                      // the look proved it committed
        std::uint64_t writes = 0;               // records written by this process when it was read
        std::uint64_t used = 0;                 // when a step last took a record from it
        bool holds(std::uint32_t recno) const { return recno >= first && recno - first < count; }
        const char* record(std::uint32_t recno, std::size_t recLen) const {
            return bytes.data() + std::size_t(recno - first) * recLen;
        }
    };
    // The fresh span holding `recno` (nullptr: none).
    Span* spanWith(std::uint32_t recno, std::int64_t now, std::uint64_t writes);
    // `following(j)`: the record the walk takes j steps after this one (0: none). Answers the
    // fresh span holding `recno`, read now where the next steps take records close to it, or
    // nullptr where it is read alone.
    template <class Following>
    const Span* readAheadFor(std::uint32_t recno, std::int64_t now, const Following& following);
    void passRejected();
    void positionFromEntry(std::uint32_t recno, const std::string& key);
    void settleForward();
    // The first (top) or last record of the order within the scope, before the filter is
    // looked at; false at EOF and BOF when there is none.
    bool positionAtEnd(bool top, const char* routine);
    void settleBackward();
    void toEof();
    // indexes
    void insertKeys(std::uint32_t recno);
    Value onBlankRecord(const Evaluator& e);  // `e` evaluated on a blank record of this table
    void checkInStep(Order& o);
    void settleCount();
    struct KeyBuild;
    // `keep`: given, the bytes of every record read are appended to it in file order.
    void collectKeys(const std::vector<KeyBuild*>& builds, std::string* keep = nullptr);
    void buildOrders(const std::vector<Order*>& list);
    std::vector<Order*> allOrders();
    void notify(Change c) {
        if (suspended_ || listeners_.empty()) return;
        notifyListeners(c);
    }
    void notifyListeners(Change c);
    [[noreturn]] void fail(int gen, const std::string& what, const char* op) const;

    os::File dbf_;
    os::File dbt_;
    dbf::Layout layout_;
    std::vector<std::string> upperNames_;  // field names upper-cased, in field order
    std::vector<std::uint32_t> nameSlots_;  // hash slots: field position, 0 for an empty slot
    void indexFieldNames();
    bool exclusive_ = false;
    bool readOnly_ = false;
    os::Links links_ = os::Links::Followed;
    // The table lies in a folder whose write steps are this program's own (undolog.h, TakeUpScope):
    // only then are the journals there taken up, at the open and at a record's lock, and an index
    // of it mended in place.
    bool ownSteps_ = true;
    std::uint32_t count_ = 0;
    std::uint32_t recno_ = 0;
    bool eof_ = true, bof_ = false, found_ = false;
    std::string rec_;
    // What showStored() put in front of the file's record, and at which record (0: nothing):
    // while the current record still shows it, it is not written.
    std::string shown_;
    std::uint32_t shownRec_ = 0;
    // The look at the steps under way on this table (shared, in a folder whose steps are this
    // program's own; none otherwise: every read shows the file), and whether the current record
    // shows its committed bytes in place of the file's (`absent_`: one a step under way appended).
    std::shared_ptr<steplook::Watch> look_;
    bool viewed_ = false;
    bool absent_ = false;
    // The look's state word now (0 without a look).
    std::uint64_t lookNow() const;
    // The current record (recno_), its bytes just placed in rec_, read from the file after the
    // look showed `before` (`fill`: steplook::fill taken once they were read): shown as committed.
    // `clean`: the look proved them committed when they were read.
    void viewRecord(std::uint64_t before, std::uint64_t fill, bool clean);
    // The record read again from the file and shown as committed, the look unmoved meanwhile.
    void viewAfresh();
    // The current record shows what the steps under way say of it.
    void showSaid(const steplook::Said& said);
    // The file's bytes of the current record in rec_ again (a change starts from them).
    void rawAgain();
    // True when this thread holds record `rec` locked through this handle or another.
    bool heldByThisThread(std::uint32_t rec) const;
    // Where a view differs from the file in an index order: true when the record's committed key
    // is the key of its index entry (navKey_).
    bool viewInPlace();
    bool dirty_ = false;
    bool headerDirty_ = false;
    bool countDirty_ = false;  // exclusive: the header count is written at commit/close
    bool countKnown_ = false;  // exclusive: count_ is authoritative after open
    bool newRecord_ = false;   // exclusive: the current record is appended but not yet written
    std::string wbuf_;         // exclusive: appended records not yet written (consecutive)
    std::uint32_t wbufFirst_ = 0;
    // Writes the records changed in place that are held back (first), then the appended ones.
    void writeBehind();
    // exclusive, collectInPlaceWrites(true): records changed in place and not yet written, one
    // run of adjacent records from ipFirst_ on (never followed by an end mark: they lie in the
    // middle of the file)
    bool collectInPlace_ = false;
    std::string ipbuf_;
    std::uint32_t ipFirst_ = 0;
    void writeInPlaceRun();
    std::map<int, std::string> memoPending_;  // field index -> new text (code page 850)
    std::vector<std::optional<std::string>> oldKeys_;
    std::string navKey_;  // key of the current record in the controlling order
    bool navKeyValid_ = false;
    bool oldKeysValid_ = false;
    // read-ahead for forward walks in record order
    std::string ra_;
    std::uint32_t raFirst_ = 0, raCount_ = 0;
    std::uint64_t raLook_ = 0, raFill_ = 0;  // the look before it was read, steplook::fill after
    bool raClean_ = true;                    // the look proved it committed
    // records read ahead for goTo() steps from one record to the next on a table held
    // exclusively: nobody else writes its file, so they stay valid; a record this handle writes
    // is written into them too, appends lie behind them, pack and zap drop them
    std::string xc_;
    std::uint32_t xcFirst_ = 0, xcCount_ = 0, xcNext_ = 0;

    // Walks in index order take the next entries from a cursor filled one batch at a time; it
    // is only used for the position it was filled from, for a short while (a walk that waits
    // for the user between steps sees the index as it is now), while no handle of this process
    // has changed an index since, and it is dropped by every write of this handle and every
    // change of the orders. Other processes' changes are seen at the next batch.
    std::unique_ptr<IndexCursor> cursor_;
    int cursorOrder_ = 0;
    std::int64_t cursorTime_ = 0;  // steady clock, nanoseconds, when it was filled
    std::uint64_t cursorChanges_ = 0;  // NtxIndex::localChanges() when it was filled
    std::size_t cursorBatch_ = 0;      // entries it was filled with
    // records read ahead for the next steps of a walk in index order or along a kept order
    // (readAheadFor); dropped with the cursor, at a lock and where the file is cut back
    std::vector<Span> spans_;
    std::uint64_t spanUses_ = 0;
    std::size_t lastSpan_ = 0;  // the span a step took its record from last
    void dropSpans();
    void dropCursor();
    // A long walk in index order whose records lie scattered in the file reads them from a
    // mapping of the file (see mapFor): no read per record, and the pages it touches mapped in
    // groups as the system reads them around a first touch.
    const char* map_ = nullptr;
    std::uint64_t mapSize_ = 0;
    const char* mappedRecord(std::uint32_t recno);
    // Asks for the memory of a mapped record that a walk takes a few steps later
    // (prefetchDistance: as many steps ahead as keep about 32 cache lines on their way).
    void prefetchMapped(std::uint32_t recno) const;
    std::size_t prefetchDistance() const;
    void unmap();

    std::vector<std::unique_ptr<Order>> orders_;
    int order_ = 0;
    Evaluator filter_;
    std::unique_ptr<RawFilter> rawFilter_;  // the filter text read straight from the record bytes
    std::string filterText_;
    std::optional<std::string> scopeTop_, scopeBottom_;
    Value scopeTopValue_, scopeBottomValue_;
    Evaluator locateCond_;
    // The records this handle holds locked (its claims).
    std::set<std::uint32_t> locks_;
    // Those of them whose lock byte another handle of this thread holds (the same record locked
    // through a second work area of the table): the thread's own lock, claimed here too; the record
    // stays held while either handle claims it (writestep.h).
    std::set<std::uint32_t> viaOther_;
    // Lock bytes this handle's file holds for records it does not claim: given up inside a write
    // step and kept until the step ends, or claimed through it by another handle of this thread and
    // kept while that claim lasts (writestep.h).
    std::set<std::uint32_t> stepHeld_;
    // After a write step's take-back: the current record read again as the file holds it now, and
    // nothing read ahead kept (writestep.h).
    void readAgain();
    // Lets go of every record this handle holds locked (unlockAll, an append).
    void releaseAllLocks();
    std::map<int, ChangeListener> listeners_;
    int nextListener_ = 1;
    int suspended_ = 0;
};

}  // namespace qvrx::table
