// The parts of the merges (TTSERSAT, TTPRO5CS) that their files share: the target table, a
// triple as read from a transfer table, the decisions against the stamp store and the conflict
// log. Only the exchange folder includes this.
//
//   merge.cpp            walking a transfer table, the two merges
//   intake.cpp           the head office's intake of a branch's folder, the laptop transfer
//   intakecopies.cpp     a branch's loose tables held, counted and copied before the merge
//   recorddecisions.cpp  cases, contracts, letters and addresses: field by field
//   lineruns.cpp         order lines: section sends found in runs of triples
//   conflictlog.cpp      the conflict log
//   changelogs.cpp       reading the change logs back into transfer tables
//   intakechecks.cpp     rows refused whole before the merge writes them
//   stamps.cpp           the stamp store
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "exchange/merge.h"
#include "exchange/otherscopy.h"
#include "exchange/stamps.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace qvrx::exchange {
class SectionHistory;
}

namespace qvrx::exchange::merging {

constexpr int kBaseArea = 12;
constexpr int kServerTransferArea = 13;

// Texts compare as stored (trailing blanks do not count); NIL as the empty value.
bool sameValue(const Value& a, const Value& b);
// Records alike element by element.
bool sameRecords(const std::vector<Value>& a, const std::vector<Value>& b);

// One opened base table with its key index. The keys are read as they are asked for: through the
// table's own index on the order number (on the address key), one order (address) at a time, so
// that a merge reads what its triples touch, not the whole table. A table opened without such an
// index is read whole at once.
class Target {
public:
    Target(table::Table& t, std::string base);
    table::Table& table() { return t_; }
    const table::Table& table() const { return t_; }
    const std::string& base() const { return base_; }
    bool lines() const { return base_ == "auftr"; }
    bool cases() const { return base_ == "best" || base_ == "vbest"; }

    Value field(const Value& v, std::string_view name) const;
    void setField(const Value& v, std::string_view name, const Value& x) const;
    static std::string text(const Value& v);
    std::string orderText(const Value& v) const;
    // The record's key as the stamp store and the conflict log write it; empty without a key.
    std::string keyOf(const Value& v) const;
    long orderOf(const Value& v) const;
    std::string sectionOf(const Value& v) const;
    // True when every field is empty, or every field other than those named.
    bool allEmpty(const Value& v, const std::set<std::string>& except = {}) const;
    // True when every field other than the key fields is empty.
    bool emptyApartFromKey(const Value& v) const;
    // The name of field `i` (1-based) in capitals, and whether it is one of the tracking fields
    // (TTDATUM, TTZEIT, TTUSER, TTFLAG); read once from the table's header.
    const std::string& fieldName(int i) const { return names_[std::size_t(i - 1)]; }
    bool trackingField(int i) const { return tracking_[std::size_t(i - 1)] != 0; }
    // The position of ZEILE, 0 when the table has none.
    int rowField() const { return rowField_; }
    std::optional<std::uint32_t> find(const std::string& key) const;
    // A record of the key marked deleted in the table (a case or letter this office deleted and
    // has not packed away yet).
    std::optional<std::uint32_t> findDeleted(const std::string& key) const;
    // The keys beginning with `prefix`, deleted records' included.
    std::vector<std::string> keysUnder(const std::string& prefix) const;
    // Takes such a record back among the live ones.
    void recall(std::uint32_t rec);
    std::uint32_t append(const Value& after);
    // Writes the elements of `changed` that are not NIL into the record.
    void write(std::uint32_t rec, const Value& changed);
    // Writes a triple into an existing record: the fields in which before and after differ (a
    // before state empty apart from its key: every field).
    void change(std::uint32_t rec, const Value& before, const Value& after);
    // Lines of one order and section, in key order.
    std::vector<std::uint32_t> section(long order, const std::string& cls) const;
    void remove(std::uint32_t rec);

private:
    // How the index found for the lookups files a record: by Str(AUFTRNR, 6, 0) first, by
    // StrZero(AUFTRNR, 6, 0) first, or by the address key.
    enum class Filing { None, Str, StrZero, Text };
    // Takes a record into the key maps, as the table is read: a deleted one of a case or letter
    // among the deleted keys, an order line without any value removed.
    void take(std::uint32_t rec) const;
    // The same for the record the table stands on (read just now), and for a record read already.
    void takeCurrent(std::uint32_t rec) const;
    void takeRead(std::uint32_t rec, bool deleted, const Value& v) const;
    // Reads every record filed under the key's order (address) unless read already.
    void loadFor(const std::string& key) const;
    void loadAll() const;
    // The record the table stands on, as SATZGET reads it.
    Value current() const;
    void forget(std::uint32_t rec, std::multimap<std::string, std::uint32_t>& keys) const;

    table::Table& t_;
    std::string base_;
    std::vector<std::string> names_;  // the fields' names in capitals
    std::vector<char> keyField_;      // per field: a key field (not looked at by emptyApartFromKey)
    std::vector<char> tracking_;      // per field: a tracking field
    int rowField_ = 0;
    int order_ = 0;  // the index used for the lookups, 0: the table was read whole
    Filing filing_ = Filing::None;
    mutable bool all_ = false;
    mutable std::set<std::string> loaded_;    // orders (address keys) read
    mutable std::set<std::uint32_t> mapped_;  // records taken into the maps
    mutable std::multimap<std::string, std::uint32_t> keys_;
    mutable std::multimap<std::string, std::uint32_t> deletedKeys_;
    mutable std::map<std::uint32_t, std::string> keyOfRecord_;  // records in keys_ or deletedKeys_
};

struct Triple {
    std::uint32_t first = 0;
    Value before, after, diff;  // mapped onto the base table's fields
    std::string user, flag;
    Stamp stamp;  // the after record's: the save's
    Stamp held;   // the before record's TTDATUM and TTZEIT (see TrackedSave)
    // This office's own change lost with a restore from a backup and taken back: what was seen of
    // it stands under the table's "+" rows of the stamp store ("+vv"), so that the saves made here
    // since, noted under the table's own rows, do not hide it.
    bool returning = false;
};
// The stamp store's table under which what was seen of a triple's writer stands.
inline std::string seenTable(const std::string& table, bool returning) { return returning ? "+" + table : table; }

// The lines of the conflict log gathered during one merge; written at its end.
struct ConflictLog {
    std::string path;
    std::vector<std::string> lines;
    std::set<std::string> sectionLines;  // those of the lines that name a section of an order
    std::set<std::string> refusedLines;  // those of the lines that name a row refused whole
};
// One decided field or section: the value kept and the value lost, each with its stamp.
void logConflict(ConflictLog& log, const std::string& table, const std::string& key, const std::string& field,
                 const Stamp& winner, const Value& winnerValue, const Stamp& loser, const Value& loserValue);
// Adds the lines to the log file (a line already there is not written again); returns how many
// were new and of them how many name sections.
std::pair<int, int> writeConflictLog(const ConflictLog& log);

// Per writer (system number), key and field or section: the moment of that writer's last change of
// it in the walked transfer table. A change its own writer changed again later in the same table
// is no value that writer held against another office's: when it loses, it is not logged.
using LastWrites = std::map<std::tuple<int, std::string, std::string>, std::string>;

// What one merge decides with: the target folder's stamp store and its conflict log.
struct Decider {
    StampStore* store = nullptr;
    ConflictLog* log = nullptr;
    LastWrites lastWrites;
    // The target folder's section history (null: another program holds it; sections are then
    // decided as whole saves, the later one standing).
    SectionHistory* history = nullptr;
    // True when the writer of `s` changed the key's field or section again later in the walk.
    bool changedAgain(const std::string& key, const std::string& field, const Stamp& s) const {
        auto it = lastWrites.find({s.system, key, field});
        return it != lastWrites.end() && it->second > s.moment();
    }
    // A value held here that a change replaced which its writer changed again later in the walk:
    // the loss is logged against that writer's last change.
    struct Loss {
        Stamp stamp;
        Value value;
    };
    std::map<std::tuple<int, std::string, std::string>, Loss> pending;
    // The office whose hand-over folder is walked (handOverOffice), 0 for the workstation's own
    // folder: rows of any other writer are refused.
    int sender = 0;
    // The orders ("0123456") of the cases this office holds, read before the letters are walked.
    std::optional<std::set<std::string>> cases;
    // Set when the triple just walked was refused whole: it is neither applied nor passed on.
    bool refused = false;
    // A case's deletion waits for the next triple of the walk: the case whole under another
    // number in the same save makes it a renumbering (deletiondecisions.cpp).
    std::optional<Triple> deletion;
    // The cases met in this merge that carry a deletion: their letters and sections are decided
    // with them once every table is walked.
    std::set<long> deletedCases;
    // Called after each triple the walk applied or refused, with the receiving table written:
    // writes what the merge decided so far (contract/kills.md, "A merge broken off is taken up by
    // the next merge of the same folder"), so that a merge killed at any triple
    // leaves nothing decided that its stamps, its log lines or its losses waiting do not tell.
    std::function<void()> checkpoint;
    // Set by the walk of order lines while sends it entered into the section history wait for
    // their sections' decision (LineMerge): the history's write may wait for that decision.
    bool sendsUndecided = false;
    // The stamps (moment and system) of the folder walked that lie more than kFarAheadSeconds ahead
    // of this office's clock and continue a run of stamps taken here (runsAhead): they are taken.
    std::set<std::pair<std::string, int>> aheadInRun;
};

// Rows checked before the merge writes them (intakechecks.cpp). A triple is refused whole when
// its writer is not the office that handed it over, its stamp is no stamp (secondsOfStampTime) or
// lies far ahead of this office's clock, or a number of it cannot be stored as sent (not a plain
// number, too big for its field).
struct Refusal {
    std::string field;   // the field at fault, "*" for the row
    std::string reason;  // German, for the conflict log
    std::string value;   // the value as sent
};
// Reads the triple's records as stored (the one `walked` stands on as it stands) and may leave
// `walked` on any of them.
std::optional<Refusal> refusalOf(table::Table& walked, std::uint32_t first, const Target& target, const Triple& t,
                                 const Decider& d);
// The stamps of the transfer tables `tables` (held by the merge; those of `sender` alone where it is not
// 0) that lie more than kFarAheadSeconds ahead of this office's clock and are taken all the same:
// taken in stamp order, each at most kRunGapSeconds after the latest stamp taken before it, this
// set's and every office's latest noted in `store`, starting from the clock's hour. Notes in
// `store` the latest stamp taken of each other office (TABELLE "*", as an office's own last
// stamp), so that a run goes on in the next set. The tables are the office's own or the copies it
// made of another office's (a set, a branch's loose tables as counted).
std::set<std::pair<std::string, int>> runsAhead(const std::vector<table::Table*>& tables, int sender, StampStore& store);
// The longest memo text taken from another office: 64 KB, far more than any note typed or
// noted by the letter output; a longer one is taken for a damaged memo file.
inline constexpr std::size_t kLongestMemoText = 64 * 1024;
// Why the transfer table `t` (held by the merge: the office's own, or its copy of another office's)
// cannot be walked into the receiving table `base` (named `baseName`: "best", "vv", ...), or
// nothing when it can: its header misses or doubles a field, gives a field the receiving table has
// another type or a key field another length, or a memo text of it is damaged, names a block
// another record or field names, runs into the next text named or past kLongestMemoText (so the
// texts read from it are never more than its memo file holds). Never raises; leaves `t` on record 1.
// `pastBound` given: a text past kLongestMemoText alone (it ends within its room) refuses no table;
// its record is put there, and the walk refuses the triple that holds it (the start-up merge of the
// head office's sets, which an earlier version may have made with such a text).
// `textsChecked`: the memo texts were checked already (a branch's loose table, before the merge
// began): only the header is checked here.
std::optional<std::string> handOverTableFault(table::Table& t, const table::Table& base, const std::string& baseName,
                                              std::set<std::uint32_t>* pastBound = nullptr, bool textsChecked = false);
// The memo part of handOverTableFault() alone: for a transfer table of this office's own, checked
// as its receivers will check it (the distribution leaves out what they would refuse).
std::optional<std::string> memoTextsFault(table::Table& t, std::set<std::uint32_t>* pastBound = nullptr);
// Why a table of a folder another office writes, held now, is not read, or nothing: its header
// counts more records than the file holds as it lies, or the file is larger than `mostBytes`.
std::optional<std::string> othersTableBeyond(table::Table& t, std::uint64_t mostBytes);
// A branch's loose transfer tables read once, as counted (intakecopies.cpp).
// A table of another office's folder that office held past the bound: its intake ends here.
struct OthersTableHeld {
    std::string path;
};
// A table of another office's folder that is not read: held, it counts more than its file or the
// bound holds (one grown since it was counted), it is no regular file of its folder, or it cannot
// be copied. That office's intake ends here.
struct OthersTableBeyond {
    std::string path;
    std::string fault;
};
// Why another office's loose table is not read when it is no regular file of its folder.
inline constexpr const char* kNoPlainFile = "sie ist keine gewöhnliche Datei des Verzeichnisses";
// One loose table held alone and copied as counted: the table held (the intake's marks go into it,
// by record number within `records`), the copy the intake reads and walks, and what was counted.
struct LooseCopy {
    std::string name, base;  // "tbest", "best"
    std::string file;        // the branch's table, "T:\XOTR\DU\tbest.dbf"
    std::string copy;        // its copy, "T:\XOTR\TTFL\EINGANG\DU\LOSE\tbest.dbf"
    std::unique_ptr<table::Table> held;
    std::uint32_t records = 0;  // the table's count at the hold
    std::uint64_t bytes = 0;    // the bytes copied: the table's header and records, its texts named
    // Refused whole for this intake (it did not open; it was cut, changed or replaced while it was
    // copied; it holds a record that is none; its texts do not fit): let go, nothing written into it.
    std::string fault;
    bool changed = false;       // of them: cut, changed or replaced while it was held or copied
    bool textsChecked = false;  // the copy's memo texts were checked before the merge
    FileSeen tableSeen, memoSeen;  // the held files as they lay when they were copied
    // True while the held table still lies as it was copied: the marks go into it only then.
    bool unchanged() const;
    // True while the held table and its memo file are as long as when they were copied (the intake's
    // own marks change the rest).
    bool asLong() const;
};
struct LooseCopies {
    std::string work;
    std::vector<LooseCopy> tables;  // in the merge's order, up to the first one not copied
    // Why the next table was not copied (OthersTableHeld, OthersTableBeyond); the intake walks the
    // copies made, then ends with it.
    std::exception_ptr stop;
    LooseCopies() = default;
    LooseCopies(LooseCopies&&) = default;
    LooseCopies& operator=(LooseCopies&&) = default;
    ~LooseCopies();
    // Lets go of the tables still held.
    void release();
    // The same, and the copies' folder removed.
    void remove();
};
// Holds the loose transfer tables of another office's folder `from` one after the other (the merge's
// order; within the intake's one bound of its waits), counts each, and copies each as counted,
// through the descriptors of its hold, into the folder `work` of this office's own (made anew): its
// records checked and its texts named (copyOthersTable), within what `bound` leaves, and the copy's
// texts checked. A table refused for what it holds or for a change while it was copied is let go
// and named in its `fault`; the hold stops at the first table that cannot be held, that is no
// regular file of the folder or that is past the bound (`stop`).
LooseCopies holdAndCopyLoose(const std::string& from, const std::string& work, IntakeBound& bound);

// How a merge walks a folder (merge.cpp): TTSERSAT's and TTPRO5CS's.
struct MergeOptions {
    bool skipOwn = false;
    std::string ownSystem;
    OwnChangesLost ownLost;       // own changes taken in after all (an office restored from a backup)
    bool onlyPending = false;     // TTPRO5CS: only triples not yet sent
    bool markSent = false;        // mark applied triples "1" at the writer's position
    std::string serverTransfer;   // folder whose T-files receive the applied triples
    bool askMissingCase = false;  // ask the number under which a missing case is added
    int sender = 0;               // TTPRO5CS: the office whose hand-over folder it is (0: the own folder)
    // Another office's loose tables, held and copied by the caller before the merge (holdAndCopyLoose):
    // the merge walks their copies and marks the tables held. Null: the tables of the folder walked.
    LooseCopies* loose = nullptr;
    int progressRow = 10;
};
// Merges the transfer tables of `from` into the tables of `to` with its stamp store and conflict
// log, as `opt` says. The tables walked are held before anything of `to` is (their waits come
// first, never inside a step).
void mergeInto(const std::string& from, const std::string& to, const MergeOptions& opt);
// What the last merge decided (lastMergeReport()).
MergeReport& mergeReport();
// Called with true once a merge holds the receiving folder's stamp store and log, and with false
// once it let go of them (tests measure what is done while they are held).
extern std::function<void(bool holding)> mergeHolds;

// Logs a refused row with the office that sent it and marks the decider's `refused`.
void refuse(Decider& d, const Target& target, const Triple& t, const Refusal& r, const Value& held = Value());
// Logs a letter added for a case this office does not hold.
void logLetterWithoutCase(Decider& d, const Target& target, const Triple& t);
// Whether a sum of `field` of the target fits its field.
bool fitsField(const Target& target, const std::string& field, double value);
// How many of the log's refused lines are not in its file yet.
int newRefusals(const ConflictLog& log);

// Applies a triple of a case, contract, address or letter, field by field against the stamps.
void applyRecordTriple(Target& target, const Triple& t, Decider& d);
// The fields decided one by one (not the keys, not the tracking fields).
bool decidedField(const std::string& name);
// The field-by-field part of applyRecordTriple, for a triple that marks no deletion.
void applyRecordFields(Target& target, const Triple& t, Decider& d);

// Deletions of cases and contracts (deletiondecisions.cpp; what a deletion is: deletions.h).
// Where a case stands with respect to its deletion, from the stamps held here.
struct DeletionState {
    Stamp deleted;     // the latest deletion
    Stamp renumbered;  // the renumbering of this number (its user: the new number)
    Stamp lastEdit;    // the latest edit of the case apart from the deletion's own save
    bool inForce = false;
    // The value the conflict log shows for the deletion: "gelöscht", "umnummeriert in 0234567".
    std::string text() const;
};
DeletionState deletionState(Target& target, StampStore& store, const std::string& key);
// The same from the store alone (`tab`: "best" or "vbest"), with no table open.
DeletionState caseDeletionState(StampStore& store, const std::string& tab, const std::string& key);
// True when the save stamped `s` is part of the deletion of case `order` (the letters' marks and
// emptied sections of "Löschen ... Ja" share the case's deletion stamp).
bool partOfCaseDeletion(StampStore& store, long order, const Stamp& s);
// True when a section save of `order` is part of its case's deletion and that deletion gave way:
// the section history's rebuild passes it over.
bool passedOver(StampStore& store, long order, const Stamp& save);
// True while the deletion of a case or contract (`tab` "best", "vbest"), or the mark of a letter
// ("vv"), may still give way to an edit made elsewhere before it arrived there: the check run
// keeps such a record, marked or deleted as it is, until the deletion is older than the line
// merge's horizon. A letter marked with its case's deletion follows the case's deletion.
bool mayGiveWay(StampStore& store, const std::string& tab, const std::string& key);
// A letter's mark: kept with its own stamp, the rest of its save decided as an edit.
void takeLetterMark(Target& target, const Triple& t, Decider& d);
// After an edit of a letter that carries a mark: the mark settled (settleLetter), and the edit's
// values that a standing deletion of its case keeps away logged as lost.
void settleLetterAfterEdit(Target& target, const Triple& t, const std::string& key, Decider& d);
// A letter's mark written or taken away as it stands (see deletions.h); a letter this office
// deleted is taken back when its mark gives way.
void settleLetter(Target& target, const std::string& key, Decider& d);
// A case triple: decides the deletion waiting in the decider (a renumbering when `t` is the case
// whole under another number in the same save). True when `t` is a deletion itself and waits now.
bool takeDeletion(Target& target, const Triple& t, Decider& d);
// The end of a walk: the deletion waiting is decided as a deletion.
void finishDeletion(Target& target, Decider& d);
// After an edit of a case: the marks written or taken away as the deletion stands, the edit's
// values that a deletion in force keeps away and a deletion that gave way logged. `was`: the state
// before the edit; `rec`: the record, if this office holds it.
void settleAfterEdit(Target& target, const Triple& t, const std::string& key, const DeletionState& was,
                     std::optional<std::uint32_t> rec, Decider& d);
// Enters a triple's changes into the last writes of the walk (records; order lines by section).
void noteRecordWrite(const Target& target, const Triple& t, LastWrites& last);
void noteLineWrite(const Target& target, const Triple& t, LastWrites& last);

// A line triple applied as it stands: key missing - the after state appended; present - the
// fields that differ between before and after.
void applyOne(Target& target, const Triple& t);

// The order-line side of a transfer table walk, fed one triple at a time in table order.
class LineMerge {
public:
    LineMerge(Target& target, Decider& decider) : target_(target), decider_(decider) {}
    void take(const Triple& t);
    // Decides again the sections of an order in which its case's deletion emptied a section (the
    // deletion's fate may have changed since).
    void redecideDeletedSections(long order);
    // End of the table: a run without its end-of-block triple never removes a receiving line.
    void finish();
    // The walk broken off: what it took and has not decided yet (a run, section III's rows, the
    // sends whose sections wait to be decided) is left as if never walked. Their stamps are
    // noted only once their sections are decided, so the merge done again takes them.
    void breakOff();

private:
    struct Run {
        long order = 0;
        std::string user;
        std::vector<Triple> triples;
        std::string lastStamp;  // section III after an end-of-block triple: the last triple's moment
    };
    void flushRun();
    void finishTail();
    void applySend(const Run& run, bool* namesInvoice = nullptr);
    // A section a send names (its stamp, the section its writer held, its rows) enters the
    // section history; the section is decided with every save of it this office has seen once
    // the lines its writer held (sent after the save) are in (`foldPending`).
    void foldSaves(long order, const std::string& section, const Stamp& stamp, const std::optional<Stamp>& held,
                   const std::vector<Value>& rows);
    bool takeHeldLine(const Triple& t);
    void foldPending();
    void foldSection(long order, const std::string& section, const std::vector<Stamp>& sends);
    void applySingly(const Run& run);
    void applyLineLevel(const Triple& t);

    Target& target_;
    Decider& decider_;
    std::optional<Run> run_;
    std::optional<Run> tail_;
    // The lines of a loss waiting for its writer's last save (see Decider::pending).
    std::map<std::tuple<int, std::string, std::string>, std::vector<Value>> pendingRows_;
    // Sections entered into the history and not yet decided, with the sends that named them; the
    // lines the writers held, per section key and save stamp, as the sends carried them.
    std::map<std::pair<long, std::string>, std::vector<Stamp>> pendingFolds_;
    std::map<std::pair<std::string, std::string>, std::pair<Stamp, std::vector<Value>>> carried_;
};

// A merge broken off and done again (waitinglosses.cpp; contract/kills.md, "A merge broken off is
// taken up by the next merge of the same folder"): the losses
// waiting for their writer's last change in the set merged from folder `from` are kept in a note
// of the receiving folder `to` when the merge is broken off, taken up by the merge of the same
// folder done again, and taken off once a merge of that folder is done whole.
void keepWaitingLosses(const std::string& from, const std::string& to, const Decider& d);
// Called with the note's name before the note is written anew or removed (the merge keeps its
// content in its undo log, so that the note goes back with the step's tables).
extern std::function<void(const std::string& note)> beforeNoteWrite;
void takeUpWaitingLosses(const std::string& from, const std::string& to, Decider& d);
void dropWaitingLosses(const std::string& from, const std::string& to);

}  // namespace qvrx::exchange::merging
