// NTX index files: one key per file, a B-tree of 1024-byte pages.
//
// Header (page 0)
// ---------------
//   0    uint16  signature 6
//   2    uint16  version: the low 16 bits of the change counter (see 1008)
//   4    uint32  file offset of the root page
//   8    uint32  file offset of the first page of the free list (0: none)
//   12   uint16  item size = key size + 8
//   14   uint16  key size
//   16   uint16  key decimals (numeric keys)
//   18   uint16  maximum items per page (even)
//   20   uint16  half page = maximum / 2
//   22   char[256] key expression text, exactly as given, NUL terminated
//   278  uint8   unique flag (1 = unique)
//   280  uint8   descending flag: 1 = the keys are kept in descending order
//   282  char[256] condition text ("" = none), NUL terminated
//   Spare fields this engine fills (zero in files of other origin):
//   1000 char[2] "QX"
//   1002 uint16  collation id the character keys were ordered by (collation::kCollationId)
//   1004 uint16  rule id of Str() without width the keys were built with (kStrRuleId)
//   1006 char    key type: C, N, D or L
//   1007 uint8   state of the record count at 1012: 0 none (files of earlier versions of this
//                engine), 1 kept, 2 the index may not describe the table and nothing tells how
//                (an exclusive handle has changes that its header does not describe yet: written
//                before its first change, cleared by its next header write; a pack between its
//                new table and the rebuild; a shared change begun while another one's journal
//                stands), 3 a shared handle is between a record's write and its entries and the
//                journal at 560 names the record and its keys before and after (beginChange)
//   1008 uint32  change counter: moves with every change of the index
//   1012 uint32  record count of the table that the index is in step with: every record up to
//                it has its entry. A rebuild sets it; an append moves it on by one only when it
//                was in step before, so a gap left by a killed writer (or by appends made while
//                the index was not open) stays visible.
//   560  uint32  journal (state 3): the record being changed
//   564  uint8   bit 0: its old key follows at 565, bit 1: its new key follows after it (each as
//                long as the key size; a key that is absent means the record is not indexed)
// An index whose spare fields are missing or name other rule ids is refused when opened, with a
// message that asks for the check run (which builds it anew). So is an index whose key type and
// length differ from what its expression gives on the table, and one that does not describe the
// table's records (Table::addIndex checks both). An index that keeps no count (state 0) opens
// as before, unchecked against the record count, until the check run builds it anew.
// Describing the table: the count at 1012 equals the table's record count, or lags behind it by
// records whose entries the index holds (a writer killed after its entry went in and before it
// wrote the count), each checked with a seek; and under state 3 the journal's record is filed
// under the key it has now and under none of the others the journal names. An opener that may
// write brings such a header up to the table (settle). State 2 is always refused.
//
// Pages
// -----
//   0    uint16  item count n
//   2    uint16[max+1] offsets of the items within the page
//   then the items, each: uint32 left child page offset (0 in a leaf), uint32 record number,
//   key bytes (key size). Item n carries only the rightmost child.
// Every key occurs once in the tree, in leaves and inner pages alike. Entries are ordered by key
// (descending indexes: key order reversed) and, among equal keys, by record number ascending.
// Pages emptied by deletions stay in the tree until the index is rebuilt.
//
// Free pages
// ----------
// Pages that a change replaced (below) form a list whose head the header names at 8; a change
// takes its new pages from there before it appends any to the file. A free page holds:
//   0    uint16  0xFFFF (no page of the tree has that many items: a tree link that reaches a
//                free page is reported as damage)
//   4    uint32  file offset of the next free page (0: the last)
// the rest zero. A list whose pages do not look like this (files of other origin) is not used;
// a rebuild starts without a list.
//
// Keys
// ----
//   C  the text in code page 850, blank padded to the key size; ordered by the German collation
//      (collation.h: one weight per byte, compared byte by byte)
//   N  the number with the key's decimals, zero padded to the key size; a negative number has
//      ',' first and the nine's complement of its digits after it, so keys sort by value with a
//      plain byte comparison
//   D  yyyymmdd, eight blanks for the empty date (before every date)
//   L  T or F
//
// Concurrency
// -----------
// Writers change an index only while holding its update byte (lockmap::kIndexUpdateByte)
// exclusively; readers of a shared index hold it shared for each operation. A walk takes the
// entries after its place a batch at a time in one operation (fetch), and goes on from the leaf
// where the batch ended while the counter has not moved. Every change moves the change counter;
// a handle drops its cached pages when it sees the counter moved.
//
// Crash safety: every change of the tree becomes visible in one page write. A page that splits
// is written as two fresh pages (taken from the free list or appended), and so is every page
// below the changed entry of a removal that takes a replacement from its subtree; only then is
// the one page above them (or, for a new root, the header) written in place to point at them.
// A process killed at any step therefore leaves the tree as it was before the change or as it
// is after it, and the count and journal of the header tell which (above). A shared writer takes
// a page from the free list by writing the header that names the next one before it writes into
// the page, and puts the replaced pages on the list only after the header that ends the change
// (with its moved change counter) is written: each is written as a free page, then the header
// names them. A kill between these steps leaves a page in neither the tree nor the list (unused
// until the next rebuild, as every replaced page was before), never in both. An exclusive
// writer, whose header says until flush that the file may not fit it, keeps the list's head in
// memory and writes it with the header at flush. A shared appender holds the table's append byte from its
// record write until its index entries are in, so an opener that finds the count behind the
// table looks again under that byte before it checks the records. A shared writer that changes
// a record's key journals the record and its keys (state 3) under its update byte from before
// the record write until the entries are in (beginChange).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/value.h"
#include "platform/os/file.h"
#include "platform/table/faults.h"
#include "platform/table/undolog.h"

namespace qvrx::table {

struct KeySpec {
    char type = 'C';
    int len = 0;
    int dec = 0;
};

// Key bytes of a value (full length) and a seek key (character keys: as long as given, cut to
// the key size, for prefix seeks). Return false when the value's type does not fit the key.
bool encodeKey(const Value& v, const KeySpec& keyType, std::string& out);
bool encodeSeekKey(const Value& v, const KeySpec& keyType, std::string& out);
// The key type of a key expression's value on the blank record.
KeySpec keySpecOf(const Value& sample);

// One entry of an index: key bytes and record number.
struct IndexEntry {
    std::string key;
    std::uint32_t recno = 0;
};

// A walk's place in the index: the entries following the last one it was given, fetched in
// one operation (one read lock, one header read) together with the way down to them, so
// that the next fetch goes on from that leaf without a descent from the root as long as the
// index's change counter has not moved.
struct IndexCursor {
    std::vector<IndexEntry> ahead;  // fetched and not yet given out, in walk order
    std::size_t next = 0;      // the next one to give out
    int dir = 0;               // +1 forward, -1 backward, 0 nothing fetched
    std::uint32_t counter = 0;  // the change counter the entries were fetched under
    // Pages and item places from the root down to where the last fetch stopped.
    std::vector<std::pair<std::uint32_t, int>> path;
    IndexEntry last;  // the last entry fetched
    void clear() {
        ahead.clear();
        next = 0;
        dir = 0;
        path.clear();
    }
    bool has() const { return next < ahead.size(); }
};

class NtxIndex {
public:
    static constexpr std::uint32_t kPageSize = 1024;

    struct Info {
        std::string expression;
        std::string condition;
        KeySpec key;
        bool descending = false;
        bool unique = false;
    };
    using Entry = IndexEntry;

    // Opens an existing index; throws RuntimeError naming the file when it is damaged or built
    // under other rules. `links` as for the table it belongs to (os/file.h).
    static std::unique_ptr<NtxIndex> open(const std::filesystem::path& path, bool exclusive, bool readOnly,
                                          os::Links links = os::Links::Followed);
    // Creates (replacing) an index from entries already sorted in index order.
    // `next` fills an entry and returns false at the end.
    template <class Next>
    static std::unique_ptr<NtxIndex> build(const std::filesystem::path& path, const Info& info,
                                           bool exclusive, Next&& next);

    const Info& info() const { return info_; }
    const std::filesystem::path& path() const { return file_.path(); }
    int nativeHandle() const { return file_.nativeHandle(); }
    bool exclusive() const { return exclusive_; }

    // Order of two entries in this index (<0, 0, >0).
    int compare(std::string_view keyA, std::uint32_t recA, std::string_view keyB, std::uint32_t recB) const;

    void insert(std::string_view key, std::uint32_t recno);
    bool remove(std::string_view key, std::uint32_t recno);
    // One change of a record's entries, from before its record is written until its entries are
    // in: a shared handle holds the update lock throughout and the header says meanwhile that
    // the index may not describe the table (state 2 at 1007), an exclusive handle writes that
    // state before its first change as for every change. A writer killed in between leaves that
    // state behind, and the next open refuses the index (inStepWith). The state stays once
    // written by a writer that did not finish: the next change of another handle keeps it, only
    // a rebuild clears it. insert() and remove() between the two calls take no lock of their own.
    // Handles that change several indexes at once begin them in the order of changeOrder().
    // `recno`, `oldKey` and `newKey` (nullptr: not indexed) are the journal of a shared change.
    void beginChange(std::uint32_t recno = 0, const std::string* oldKey = nullptr, const std::string* newKey = nullptr);
    void endChange();
    static bool changeOrder(const NtxIndex& a, const NtxIndex& b);
    // The entry of an appended record (none: the record is not indexed, e.g. by the condition);
    // moves the kept record count on to `recno` when it stood at recno - 1.
    void append(const std::string* key, std::uint32_t recno);

    // Open-time checks (Table::addIndex). Both refuse the index with the damaged-index message.
    void checkKey(const KeySpec& onTable) const;  // key type, length and decimals
    // Whether the index is in step with a table of `records` records (true when it keeps no count).
    bool inStepWith(std::uint32_t records) const;
    // The key record `recno` has in this index now (nullopt: the record is not indexed).
    using KeyOfRecord = std::function<std::optional<std::string>(std::uint32_t recno)>;
    // Whether an index that is not in step with a table of `records` records still describes it
    // (see the header above), checked under the update byte; a handle that may write then brings
    // the header up to the table, and first mends what a writer killed inside its change left
    // undone: the entries of the record the header journals, and those of records appended behind
    // the count. The caller holds the table's append byte.
    bool settle(std::uint32_t records, const KeyOfRecord& keyOf);
    // An index of a folder another office writes: settle() only checks it, never mends it in
    // place (what is not in step is refused).
    void mendNever() { mendsInPlace_ = false; }
    // Writes state 2 now: the index is to be built anew (a pack about to replace its table).
    void markUnsettled();
    [[noreturn]] void corrupt(const std::string& what) const;
    // The record count the index is in step with; call inside rebuild's `next` (or on an
    // exclusive handle before flush).
    void setRecordCount(std::uint32_t records);

    // Navigation. `key` of a target may be shorter than the key size (prefix).
    // First entry after (strict) or at-or-after the target; recno 0 stands before every entry
    // with that prefix, kAfterAll after every one.
    static constexpr std::uint64_t kAfterAll = 0x1'0000'0000ULL;
    bool findGE(std::string_view key, std::uint64_t recno, bool strict, Entry& out);
    bool findLE(std::string_view key, std::uint64_t recno, bool strict, Entry& out);
    bool first(Entry& out) { return findGE({}, 0, false, out); }
    bool last(Entry& out) { return findLE({}, kAfterAll, false, out); }
    using Cursor = IndexCursor;
    // Changes of indexes made by this process (any handle, any thread) so far: a walk's cursor
    // filled before the latest of them is filled again, so that handles of one process see each
    // other's changes at once, as before.
    static std::uint64_t localChanges();
    // Fills c.ahead with up to `max` entries strictly after (dir > 0) or before (dir < 0) the
    // entry (key, recno), in walk order; false when there is none.
    bool fetch(Cursor& c, std::string_view key, std::uint32_t recno, int dir, std::size_t max);

    // Prefix comparison of an entry's key with a seek key (direction applied): <0, 0, >0.
    int comparePrefix(std::string_view entryKey, std::string_view seekKey) const;

    // Drops every entry (zap) / rebuilds from sorted entries (pack, reindex).
    void clear();
    template <class Next>
    void rebuild(Next&& next);

    // Walks the whole index in order (checks, tests).
    template <class F>
    void forEach(F&& f);
    // Checks the pages (checks, tests): each page of the tree reached once, the free list's pages
    // marked free, inside the file, outside the tree and each once. "" or what is wrong.
    std::string checkPages();

    void flush();  // writes a pending header (exclusive handles)

    struct Node;
    ~NtxIndex();

private:
    // findGE (upward) and findLE (downward): the nearest entry at or past the target.
    bool findNear(std::string_view key, std::uint64_t recno, bool strict, bool upward, Entry& out);
    NtxIndex() = default;
    class Op;
    struct Split;
    struct BuildState;
    class Visits;

    void readHeader(bool validateRules);
    void writeHeader(bool changesPending = false);
    void writeHeaderAs(std::uint8_t state, const char* step = "index write");
    bool journalFits() const;
    bool holds(std::string_view key, std::uint32_t recno);
    void forget(std::uint32_t page);
    void insertEntry(std::string_view key, std::uint32_t recno);
    void beginOp(bool write);
    void endOp(bool write);
    const Node& load(std::uint32_t page);
    void decode(const unsigned char* buf, Node& node) const;
    void dropCache();
    void descendEdge(Cursor& c, std::uint32_t page, int dir, Visits& seen);
    void store(std::uint32_t page, const Node& n);
    void encode(const Node& n, unsigned char* page) const;
    std::uint32_t buildPage(BuildState& st, const Node& n);
    void writeBuilt(BuildState& st);
    std::uint32_t allocPage();
    std::uint32_t newPage();
    void release(std::uint32_t page);
    void freeReleased();
    // settle()'s mend, under the update byte: each unfinished record brought to the key it has now.
    void mendLeftovers(std::uint32_t records, const KeyOfRecord& keyOf);
    // A change made under the update byte held by settle() is made visible to every handle.
    void publishHeld();
    int cmpKeys(std::string_view a, std::string_view b) const;
    int cmpTarget(const Node& n, int i, std::string_view key, std::uint64_t recno) const;
    int itemsBefore(const Node& n, std::string_view key, std::uint64_t recno, bool equalBefore) const;
    std::optional<Split> insertAt(std::uint32_t page, std::string_view key, std::uint32_t recno, int depth,
                                  Visits& seen);
    bool removeAt(std::uint32_t page, std::string_view key, std::uint32_t recno, int depth, Visits& seen);
    bool takeMax(std::uint32_t page, Entry& out, std::uint32_t& copy, int depth, Visits& seen);
    void beginBuild(BuildState& st);
    void buildAdd(BuildState& st, std::string_view key, std::uint32_t recno, std::uint32_t child, std::size_t level);
    void finishBuild(BuildState& st);
    void writeFresh(const Info& info);
    // A build broken off by an error: the header goes on saying that the pages may not describe
    // the table, as after a kill, so that every opener refuses it until it is built anew (never
    // the header of a whole index over half its pages).
    void breakOffBuild();
    void startFresh(const Info& info);
    template <class F>
    void walk(std::uint32_t page, F& f, int depth, Visits& seen);

    os::File file_;
    Info info_;
    bool exclusive_ = false;
    bool readOnly_ = false;
    std::uint32_t root_ = 0;
    std::uint32_t counter_ = 0;
    std::uint32_t records_ = 0;
    std::uint8_t recordsState_ = 0;  // header byte 1007 as read or set
    std::uint8_t diskState_ = 0;     // header byte 1007 as the file has it now (read or written)
    std::uint32_t freeHead_ = 0;     // the first page of the free list (header 8), 0: none
    std::vector<std::uint32_t> released_;  // pages the change in hand replaced
    int maxItems_ = 0;
    int itemSize_ = 0;
    bool headerDirty_ = false;
    bool inChange_ = false;     // between beginChange() and endChange()
    bool held_ = false;         // settle() holds the update byte: operations take no lock of their own
    bool mendsInPlace_ = true;  // settle() may mend what a killed writer left (not in another office's folder)
    struct Journal {
        std::uint32_t recno = 0;
        std::optional<std::string> oldKey, newKey;
    } journal_;                 // state 3: the change the header names
    std::uint8_t changeState_ = 0;  // the header's state byte as this change found it
    std::unordered_map<std::uint32_t, std::unique_ptr<Node>> cache_;
    // Pages read ahead in file order during a fetch (a built index keeps its leaves in key order
    // one after the other); dropped with the cache.
    bool walking_ = false;
    std::string pageAhead_;
    std::uint32_t pageAheadFirst_ = 0;
    std::uint32_t pageAheadCount_ = 0;
};

// ---- templates ---------------------------------------------------------------------------

// The pages one operation descends into. In a sound tree every page has one parent, so no
// operation reaches a page twice; child links that name a page again (a cycle, or one subtree
// reached from several places) are damage, and reporting them at once keeps a walk from going
// round and round or over the same pages again and again.
class NtxIndex::Visits {
public:
    explicit Visits(const NtxIndex& ix) : ix_(ix) {}
    // Raises the damaged-index error when the page was reached before in this operation.
    void enter(std::uint32_t page);

private:
    const NtxIndex& ix_;
    // A seek's path fits here; a walk of the whole tree goes on in the set.
    std::uint32_t path_[72];
    int pathCount_ = 0;
    std::unordered_set<std::uint32_t> more_;
};

struct NtxIndex::Node {
    std::vector<std::uint32_t> child;  // n + 1
    std::vector<std::uint32_t> rec;    // n
    std::string keys;                  // n * key size
    int n() const { return static_cast<int>(rec.size()); }
};

struct NtxIndex::BuildState {
    std::vector<Node> levels;
    std::uint64_t count = 0;
    std::uint64_t next = 0;      // where the next page goes
    std::uint64_t outFirst = 0;  // where the pages in `out` go
    std::string out;             // pages built and not yet written
};

template <class Next>
std::unique_ptr<NtxIndex> NtxIndex::build(const std::filesystem::path& path, const Info& info, bool exclusive,
                                          Next&& next) {
    std::unique_ptr<NtxIndex> ix(new NtxIndex());
    ix->exclusive_ = exclusive;
    // Not truncated on open: another handle may be reading the old file; it is emptied under
    // the update lock, and the change counter goes on from the old one so that every cache of
    // it is dropped.
    ix->file_.open(path, os::Access::ReadWrite, exclusive ? os::Share::Exclusive : os::Share::Shared,
                   os::Disposition::OpenOrCreate);
    ix->startFresh(info);
    ix->rebuild(std::forward<Next>(next));
    return ix;
}

template <class Next>
void NtxIndex::rebuild(Next&& next) {
    beginOp(true);
    try {
        faults::step("index length");
        UndoLog::beforeTruncate(file_, kPageSize);
        file_.truncate(kPageSize);
        dropCache();
        freeHead_ = 0;  // every page but the header is gone
        released_.clear();
        BuildState st;
        beginBuild(st);
        Entry e;
        while (next(e)) buildAdd(st, e.key, e.recno, 0, 0);
        finishBuild(st);
    } catch (...) {
        breakOffBuild();
        endOp(true);
        throw;
    }
    endOp(true);
}

template <class F>
void NtxIndex::walk(std::uint32_t page, F& f, int depth, Visits& seen) {
    if (depth > 64) corrupt("Baum zu tief");
    seen.enter(page);
    Node n = load(page);  // copy: the cache may be trimmed while walking
    for (int i = 0; i <= n.n(); ++i) {
        if (n.child[i]) walk(n.child[i], f, depth + 1, seen);
        if (i < n.n()) f(std::string_view(n.keys).substr(std::size_t(i) * info_.key.len, info_.key.len), n.rec[i]);
    }
}

template <class F>
void NtxIndex::forEach(F&& f) {
    beginOp(false);
    try {
        Visits seen(*this);
        walk(root_, f, 0, seen);
    } catch (...) {
        endOp(false);
        throw;
    }
    endOp(false);
}

}  // namespace qvrx::table
