// The lines of an order's section as each save left them (table "abschnit" of the data
// directory): per section and stamp, the stamp of the section the writer held before its save and
// the rows the save sent. Two saves of one section made beside each other at two offices are
// merged against the lines both started from (see lineruns.cpp); this is where those lines are
// found. The table never travels: every office enters its own saves when it makes them and the
// saves of other offices when its merge first meets them, so every office holds the same entries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exchange/stamps.h"
#include "platform/core/value.h"
#include "platform/table/dbf.h"

namespace qvrx::table {
class Table;
}

namespace qvrx::exchange {

// A section save whose writer held no line of the section (no stamp of it, and none of its lines
// stored when the save began): its triples carry in the before record's TTDATUM nothing and in
// TTZEIT this text, where a save made on lines not known carries nothing in both. Offices of an
// earlier version read it as the empty stamp held.
inline constexpr const char* kHeldNoLineTime = "--:--:--";
inline Stamp heldNoLineStamp() { return Stamp{std::string(), kHeldNoLineTime, 0, std::string()}; }
inline bool heldNoLine(const Stamp& held) { return held.date.empty() && held.time == kHeldNoLineTime; }

class SectionHistory {
public:
    struct Entry {
        Stamp held;               // the section as the writer held it before the save (empty: none)
        std::vector<Value> rows;  // in the layout of the order-line table, as sent
        // The lines its writer held when it saved, where the save carried them or this office
        // kept them when it shortened the history (absent: the entry of `held` tells them).
        std::optional<std::vector<Value>> base;
    };
    // A section's saves up to a horizon, folded into the lines they left (see `shorten`), each
    // line with the save that put it there (the newest save folded, where not known).
    struct Start {
        Stamp upTo;
        std::vector<Value> rows;
        std::vector<Stamp> origins;
    };
    // Opens (and creates when missing) the table of `folder` (with a trailing backslash). Null when
    // another program holds it: nothing is entered then, and merges fall back as without an entry.
    static std::unique_ptr<SectionHistory> open(const std::string& folder);
    ~SectionHistory();
    SectionHistory(const SectionHistory&) = delete;
    SectionHistory& operator=(const SectionHistory&) = delete;

    // The entry of a section's save, or null. `sectionKey` as the stamp store writes it.
    const Entry* find(const std::string& sectionKey, const Stamp& save) const;
    // The entry of the save a writer held (its date and time; of two saves in one second the one
    // of `held`'s system, which receivers know as the writer's own, otherwise the lower system
    // number), or null (not entered, or the empty stamp: the writer held no save of the section).
    const Entry* findHeld(const std::string& sectionKey, const Stamp& held) const;
    // How many saves of a section entered share the date and time of `held` (a receiver tells the
    // save a writer held by those alone).
    std::size_t inSameSecond(const std::string& sectionKey, const Stamp& held) const;
    // The sections of an order ("0", "2", "A", ...) that hold a save entered.
    std::vector<std::string> sectionsOf(long order) const;
    // Every save of a section entered, oldest first (by `later`).
    std::vector<std::pair<Stamp, const Entry*>> saves(const std::string& sectionKey) const;
    // Enters a save (rows in `layout`); a save entered already keeps its first entry.
    void add(const std::string& sectionKey, const Stamp& save, const Stamp& held, const std::vector<Value>& rows,
             const table::Structure& layout);
    // The lines a save's writer held (carried by the save as its before lines); an entry that
    // has them keeps its first.
    void setBase(const std::string& sectionKey, const Stamp& save, const std::vector<Value>& rows,
                 const table::Structure& layout);
    // The lines this office's section holds as its last save or merge left them, or null when not
    // known here. Never travels: a save of this office sends them when they differ from the save
    // it held.
    const std::vector<Value>* holding(const std::string& sectionKey) const;
    void setHolding(const std::string& sectionKey, const std::vector<Value>& rows, const table::Structure& layout);
    // The folded start of a section's saves, or null (the fold starts from no line).
    const Start* start(const std::string& sectionKey) const;
    // Bounds the history: the saves `folded` (the oldest of the section) leave the table, the
    // lines they left (`rows`, up to `upTo`, each put there by the save of `origins`) become the
    // section's start, each kept save keeps the lines its writer held as `bases` gives them, and
    // of each office the newest save folded keeps its lines (see `foldedSave`).
    void shorten(const std::string& sectionKey, const Stamp& upTo, const std::vector<Value>& rows,
                 const std::vector<Stamp>& origins, const std::vector<Stamp>& folded,
                 const std::vector<std::pair<Stamp, std::vector<Value>>>& bases);
    // The lines of a save folded into the start that a writer held (`held` as `findHeld` takes
    // it), where it is the newest save of its office folded: a save of that office that arrives
    // after the fold, made on top of it, is taken against them. Null otherwise.
    const std::vector<Value>* foldedSave(const std::string& sectionKey, const Stamp& held) const;
    // The saves of a section more than this many days older than its newest save are folded
    // into its start. A function of the saves alone, so offices that have seen the same saves
    // fold the same ones; only a save taken in later than that after a newer one is laid onto
    // the start (against the lines its writer held) where other offices took it in its place.
    static constexpr int kHorizonDays = 30;
    // How many of `saves` (oldest first) lie beyond the horizon.
    static std::size_t beyondHorizon(const std::vector<std::pair<Stamp, const Entry*>>& saves);
    // The entries held, every section (for the bound's test; reads the whole table).
    std::size_t size() const;
    // Writes the sections that changed since the last write, and of them only the records whose
    // content differs from what their record holds (a record left over goes, a record more is
    // taken from those gone or appended), under a journal beside the table (`abschnjn`, kept open
    // while the history is), so that a program killed while it writes leaves the sections either
    // as they were or as they are now (the next open finishes the journal). Nothing changed:
    // nothing is written, the journal neither.
    // The rest of the table is not touched: a write costs what changed, not the history's size
    // nor the size of the sections it touches.
    void write();
    // A merge's step may leave the write to a later step while what changed since the last write
    // is only saves entered (with the lines their writers held) that nothing decided yet: no
    // section of them is decided, no stamp of them noted. `holdOver` says the write was left so;
    // the next write is then made before the stamp store's, so that no stamp is ever noted for a
    // save the history on the disk lacks (see the merge's checkpoint).
    bool onlySavesEntered() const;
    void holdOver() { heldOver_ = heldOver_ || !dirty_.empty(); }
    // Forgets the saves entered and not written: for a step broken off whose writes are put back.
    void discardUnwritten() {
        dirty_.clear();
        heldOver_ = false;
    }
    bool heldOver() const { return heldOver_; }

private:
    SectionHistory() = default;
    // Opens the table of `folder_` (made when missing), its index, and takes up a journal a write
    // broken off left; false when another program holds the table.
    bool attach();
    // The sections are read when first asked for, through the table's index on the section key
    // (`xabschn`, made when missing or out of step).
    // `read` false: only its records are found (the journal's sections, read from the journal).
    void load(const std::string& sectionKey, bool read = true) const;
    // Every section of an order.
    void loadOrder(long order) const;
    // Takes the current record of `t` into the maps; false for the record of no section.
    bool take(table::Table& t) const;
    // Where a section's record stands and what it holds, by the record's name (its key, stamp
    // and row number, which no other record of the section shares).
    struct Slot {
        std::uint32_t rec = 0;
        std::string image;  // its fields' bytes as stored; empty: not known (written again)
        std::string part;   // the part of the section it belongs to (see `dirty_`)
    };
    // A record to write (or, `gone`, to remove) at a write.
    struct Change {
        std::string section, name;
        std::string key, stamp, held;  // the record's own fields
        int nr = 0;
        const Value* row = nullptr;
        std::string image;
        bool gone = false;
    };
    // One record of the table as a section's state gives it.
    struct Record {
        std::string section, stamp, held;
        int nr = 0;
        const Value* row = nullptr;
    };
    // The records of a section's parts named (see `dirty_`).
    std::vector<Record> recordsOf(const std::string& sectionKey, const std::set<std::string>& parts) const;
    // The records of the sections' parts named that differ from what the table holds (all of
    // them where that is not known), and those the table holds and the parts no more.
    std::vector<Change> changesOf(const std::map<std::string, std::set<std::string>>& sections) const;
    // Writes them into the table, in the section's records by name.
    void writeChanges(const std::vector<Change>& changes);
    // A journal of changed records (its first `whole` records), written into the table by the
    // records' names; `reuse`: a record new may take a record its section left.
    void replayChanges(table::Table& journal, std::uint32_t whole, bool reuse);
    // The live records of a section as the table holds them now (through the index), and where
    // `spare` is given, the section's records deleted into it.
    std::map<std::string, Slot> scanSection(const std::string& key, std::vector<std::uint32_t>* spare) const;
    // After a write broken off by an error: the journal taken up (see write()).
    void recoverBrokenWrite();
    std::string folder_;
    std::unique_ptr<table::Table> table_;
    std::unique_ptr<table::Table> journal_;  // the journal of the writes, made at the first one
    mutable std::map<std::string, Entry> entries_;  // section key + stamp -> entry
    mutable std::map<std::string, std::vector<Value>> holding_;  // section key -> lines held here
    mutable std::map<std::string, Start> starts_;                // section key -> folded start
    // section key -> system -> the newest save of that office folded, with its lines
    mutable std::map<std::string, std::map<int, std::pair<Stamp, std::vector<Value>>>> foldedSaves_;
    mutable std::set<std::string> loaded_;              // sections read from the table
    mutable std::set<long> ordersLoaded_;               // orders whose every section is read
    mutable std::map<std::string, std::map<std::string, Slot>> slots_;  // section key -> its records
    mutable std::vector<std::uint32_t> free_;           // records of no section any more
    mutable bool allLoaded_ = false;
    // The sections changed since the last write, each with the parts of it changed: a save (by
    // its stamp as written), the lines held, the start, the folded saves, or the whole section;
    // a write looks at the records of those parts only.
    std::map<std::string, std::set<std::string>> dirty_;
    // A write left to a later step while only saves were entered (holdOver).
    bool heldOver_ = false;
    bool broken_ = false;          // a write broke off (an error thrown)
};

// The order-line table's layout as the history keeps rows.
const table::Structure& sectionHistoryLayout();
// Two lists of lines in that layout alike, line by line (texts as stored, the transfer's
// bookkeeping fields aside).
bool sameHistoryRows(const std::vector<Value>& a, const std::vector<Value>& b);

}  // namespace qvrx::exchange
