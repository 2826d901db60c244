#include "exchange/merge.h"
#include "exchange/numberrepair.h"
#include "exchange/pickupfolders.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <map>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include <sys/stat.h>

#include "data/alonestep.h"
#include "data/catalogue.h"
#include "data/opener.h"
#include "data/packing.h"
#include "exchange/deletions.h"
#include "exchange/lostsets.h"
#include "exchange/merge_detail.h"
#include "exchange/ownstamps.h"
#include "exchange/sectionhistory.h"
#include "exchange/sets.h"
#include "exchange/snapshot.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "exchange/told.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/syncbatch.h"
#include "platform/table/undolog.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace exchange {

std::function<void(const std::string& table)> afterMergedTriple;
std::function<void()> betweenDecidedWrites;
std::function<void(const std::string& file)> beforeOthersTableOpened;
std::function<void(bool holding)> merging::mergeHolds;

std::string localSystemNumber() {
    auto path = os::tryResolvePath("C:\\XOTR\\MWSTDAT.DBF");
    if (!path || !os::exists("C:\\XOTR\\MWSTDAT.DBF")) return {};
    std::string out;
    auto err = guardedStep([&] {
        auto t = table::Table::open(*path, table::OpenMode::Shared, true);
        if (!t || t->fieldPos("SYSTEM") == 0) return;
        t->goTop();
        out = allTrim(t->get("SYSTEM").strOr());
        t->close();
    });
    (void)err;
    return out;
}

const std::vector<std::pair<std::string, std::string>>& mergePairs() {
    static const std::vector<std::pair<std::string, std::string>> pairs = {
        {"tbest", "best"}, {"tvbest", "vbest"}, {"tvers", "vers"}, {"tauftr", "auftr"}, {"tvv", "vv"}};
    return pairs;
}

}  // namespace exchange

namespace {

using namespace exchange;
using namespace exchange::merging;

using Options = MergeOptions;

// A record of the walked table as SATZGET reads it, its memo texts left out (NIL): a text past the
// bound of the texts taken is never read.
Value recordWithoutMemos(table::Table& tf, std::uint32_t rec) {
    tf.goTo(rec);
    ArrayData out(std::size_t(std::max(tf.fieldCount(), 0)));
    for (int i = 1; i <= tf.fieldCount(); ++i)
        if (tf.field(i).type != 'M') out[std::size_t(i - 1)] = tf.get(i);
    return Value::array(std::move(out));
}

// Reads the triple whose first record is `first`; false when it is to be passed over (marked
// deleted, closed, this office's own in the start-up merge, sent already in the laptop transfer).
// `withMemos` false: its memo texts are left out (a triple refused for a text past the bound).
bool readTriple(table::Table& tf, std::uint32_t first, const Target& target, const Options& opt, Triple& t,
                bool withMemos = true) {
    const table::Structure& tStructure = tf.structure();
    const table::Structure& bStructure = target.table().structure();
    t.first = first;
    bool deleted = false;
    // Each record read once (SATZGET leaves the walked table on it); the tracking fields taken
    // from what it read.
    Value raw[3];
    for (int i = 0; i < 3; ++i) {
        raw[i] = withMemos ? SATZGET(kTransferArea, first + std::uint32_t(i)) : recordWithoutMemos(tf, first + std::uint32_t(i));
        if (tf.recNo() != first + std::uint32_t(i)) tf.goTo(first + std::uint32_t(i));
        deleted = deleted || tf.deleted();
    }
    const auto fieldOf = [&](const Value& record, std::string_view name) {
        const int pos = tf.fieldPos(name);
        return pos > 0 && std::size_t(pos) <= record.arrayLen() ? record.at(std::size_t(pos)) : Value();
    };
    t.held = stampOf(fieldOf(raw[0], "TTDATUM"), fieldOf(raw[0], "TTZEIT"), fieldOf(raw[0], "TTUSER"));
    t.user = allTrim(fieldOf(raw[1], "TTUSER").strOr());
    t.flag = fieldOf(raw[1], "TTFLAG").strOr();
    t.stamp = stampOf(fieldOf(raw[1], "TTDATUM"), fieldOf(raw[1], "TTZEIT"), fieldOf(raw[1], "TTUSER"));
    if (deleted || flagClosed(t.flag)) return false;
    // This office's own change is held here, unless it went with a restore from a backup: then it
    // is taken back, told apart from the saves made here since.
    if (opt.skipOwn && !opt.ownSystem.empty() && t.user == opt.ownSystem) {
        if (!opt.ownLost.holds(t.stamp.moment())) return false;
        t.returning = true;
    }
    if (opt.onlyPending && flagAt(t.flag, t.user) == kSent) return false;
    t.before = mapByName(std::move(raw[0]), tStructure, bStructure);
    t.after = mapByName(std::move(raw[1]), tStructure, bStructure);
    t.diff = mapByName(std::move(raw[2]), tStructure, bStructure);
    return true;
}

// A refused triple is closed for good in the walked table ("2"), so that it is never taken in.
void closeRefused(table::Table& tf, std::uint32_t first, const Triple& t) {
    const int pos = t.stamp.system >= 1 && t.stamp.system <= 20 ? t.stamp.system : 1;
    for (std::uint32_t i = 0; i < 3; ++i) {
        tf.goTo(first + i);
        tf.put("TTFLAG", Value(stampFlag(tf.get("TTFLAG").strOr(), pos, std::string(1, kClosed))));
    }
    tf.commit();
}

// The orders of the cases a folder holds.
std::set<std::string> caseOrders(const std::string& folder) {
    std::set<std::string> out;
    // A folder without a case table (one that receives order lines only) holds no case to check against.
    if (!os::exists(folder + "best.dbf")) return out;
    auto t = table::Table::open(os::resolvePath(folder + "best.dbf"), table::OpenMode::Shared, true);
    if (!t) return out;
    const std::uint32_t count = t->lastRec();
    for (std::uint32_t r = 1; r <= count; ++r) {
        t->goTo(r);
        if (!t->deleted()) out.insert(strZero(t->get("AUFTRNR").numOr(0), 7, 0));
    }
    t->close();
    return out;
}

// Whether a record of the triple beginning at `first` holds a memo text past the bound (the walk
// refuses that triple).
bool holdsTextPastBound(const std::set<std::uint32_t>& pastBound, std::uint32_t first) {
    return !pastBound.empty() && (pastBound.count(first) || pastBound.count(first + 1) || pastBound.count(first + 2));
}

// Each writer's last change of each key and field (order lines: section) in the walked table.
LastWrites lastWritesOf(table::Table& tf, const Target& target, const Options& opt,
                        const std::set<std::uint32_t>& pastBound) {
    LastWrites last;
    const std::uint32_t count = tf.lastRec() - tf.lastRec() % 3;
    for (std::uint32_t first = 1; first + 2 <= count; first += 3) {
        Triple t;
        if (holdsTextPastBound(pastBound, first) || !readTriple(tf, first, target, opt, t)) continue;
        if (target.lines()) noteLineWrite(target, t, last);
        else noteRecordWrite(target, t, last);
    }
    return last;
}

// The log of what the running merge wrote since its last decided step (see merge()): the tables
// it opens are watched by it.
table::UndoLog* mergeUndo = nullptr;

// The undo log of a run that writes the office's exchange tables, beside its stamp store: while it
// lives, the tables openBase opens and the note of the waiting losses are watched by it, and each
// step is done with its commit. Once the run holds the log, the run and this workstation stand in
// the note beside it, so that a routine refused meanwhile at another workstation is told what holds
// the data and where.
struct MergeLog {
    table::UndoLog log;
    data::LogHolderNote note;
    MergeLog(const std::string& to, const std::string& routine)
        : log(StampStore::undoLogPath(to)), note(to, routine) {
        mergeUndo = &log;
        beforeNoteWrite = [this](const std::string& note) { log.saveFile(os::resolvePath(note)); };
    }
    ~MergeLog() {
        mergeUndo = nullptr;
        beforeNoteWrite = nullptr;
    }
    MergeLog(const MergeLog&) = delete;
    MergeLog& operator=(const MergeLog&) = delete;
};

// Writes the stamp store and the section history as decided so far, and with the store's write
// the step is done: what the receiving tables, the store, the conflict log and the note of the
// waiting losses took since the last step stands together (the undo log is emptied), and a
// program killed before that leaves all of them as the last step did. The store goes first: a
// program killed between the two leaves stamps noted for sections the history on the disk holds
// the saves of, and the merge done again decides them from those saves. Where the history held
// back saves entered and not decided then (SectionHistory::holdOver), it goes first, so that no
// stamp is noted for a save it lacks on the disk; a save entered again changes nothing then.
void writeDecided(StampStore& store, SectionHistory* history) {
    if (history && history->heldOver()) {
        history->write();
        if (betweenDecidedWrites) betweenDecidedWrites();
        store.write();
        if (mergeUndo) mergeUndo->commit();
        return;
    }
    store.write();
    if (mergeUndo) mergeUndo->commit();
    if (betweenDecidedWrites) betweenDecidedWrites();
    if (history) history->write();
}

// Walks one transfer table and applies its triples. Returns the first record numbers of the
// triples applied. `marks`: the table the triples refused are closed in (the walked one, or the
// branch's loose table the walked copy was made of).
// `marksLogged`: the marks' writes are under the step's undo log (it lies in the receiving
// office's folder). `pastBound`: the records that hold a memo text past the bound
// (handOverTableFault): the triples they belong to are refused, their texts never read.
std::vector<std::uint32_t> applyTransferTable(table::Table& tf, table::Table& marks, Target& target, const Options& opt,
                                              std::map<long, long>& renumbered, Decider& decider, bool marksLogged,
                                              const std::set<std::uint32_t>& pastBound) {
    std::vector<std::uint32_t> applied;
    const std::uint32_t count = tf.lastRec() - tf.lastRec() % 3;
    decider.lastWrites = lastWritesOf(tf, target, opt, pastBound);
    LineMerge lines(target, decider);
    auto& ui = exchangeUi();
    // Broken off: the order lines taken and not decided yet are left for the merge done again.
    struct BreakOff {
        LineMerge& lines;
        int uncaught = std::uncaught_exceptions();
        ~BreakOff() {
            if (std::uncaught_exceptions() > uncaught) lines.breakOff();
        }
    } breakOff{lines};
    for (std::uint32_t first = 1; first + 2 <= count; first += 3) {
        if ((first - 1) % 150 == 0) ui.say(opt.progressRow, 5, target.base() + ": " + std::to_string((first + 2) / 3));
        Triple t;
        const bool textPastBound = holdsTextPastBound(pastBound, first);
        if (!readTriple(tf, first, target, opt, t, !textPastBound)) {
            // This office's own save of a case, come back with the others' (passed over): where it
            // took the case's deletion back, its letters and sections are decided with it here too.
            if (target.base() == "best" && opt.skipOwn && t.user == opt.ownSystem && t.after.isNil())
                decider.deletedCases.insert(long(
                    target.field(mapByName(textPastBound ? recordWithoutMemos(tf, first + 1) : SATZGET(kTransferArea, first + 1),
                                           tf.structure(), target.table().structure()),
                                 "AUFTRNR")
                        .numOr(0)));
            continue;
        }
        // A row that cannot be stored as sent, or that another office than the sender's wrote, or
        // whose stamp lies far ahead, is refused whole and never taken in again.
        decider.refused = false;
        // What the walk decided so far is written after each triple, before the next is walked.
        const auto checkpoint = [&] {
            target.table().commit();
            if (decider.checkpoint) decider.checkpoint();
        };
        // A refused triple is closed in the walked table with its step; where the log does not
        // hold the walked table, once the step is done (a kill between the two leaves the triple
        // to be refused again, never closed for a step put back).
        const auto closeRefusedWithStep = [&] {
            if (!marksLogged) checkpoint();
            // A branch's table held that its office cut meanwhile refuses the mark: it takes none
            // (the walk finds it changed at its end and sets no mark in it).
            if (opt.markSent) {
                if (&marks == &tf) closeRefused(marks, first, t);
                else guardedStep([&] { closeRefused(marks, first, t); });
            }
            if (marksLogged) checkpoint();
        };
        // A memo text past the bound is not taken (the head office's set of an earlier version
        // holding one): the triple is refused and logged with its sender, the rest of the table
        // merged.
        if (textPastBound) {
            std::string field = "*";
            for (std::uint32_t r = first; r < first + 3; ++r)
                if (pastBound.count(r)) {
                    tf.goTo(r);
                    for (int i = 1; i <= tf.fieldCount() && field == "*"; ++i)
                        if (tf.field(i).type == 'M' && !tf.memoLength(i, kLongestMemoText)) field = upper(tf.field(i).name);
                }
            refuse(decider, target, t,
                   Refusal{field, "Memotext länger als " + std::to_string(kLongestMemoText / 1024) + " KB", ""});
            closeRefusedWithStep();
            continue;
        }
        if (auto r = refusalOf(tf, first, target, t, decider)) {
            refuse(decider, target, t, *r);
            closeRefusedWithStep();
            continue;
        }
        // A case added under another number takes its letters and lines along.
        if (target.base() != "vers") {
            long order = long(target.field(t.after, "AUFTRNR").numOr(0));
            auto it = renumbered.find(order);
            if (it != renumbered.end()) {
                for (Value* v : {&t.before, &t.after, &t.diff}) target.setField(*v, "AUFTRNR", Value(it->second));
            } else if (opt.askMissingCase && target.cases() && order > 0 && !target.find(target.keyOf(t.after))) {
                long chosen = ui.askOrderNumber(order);
                if (chosen <= 0) continue;
                if (chosen != order) {
                    renumbered[order] = chosen;
                    for (Value* v : {&t.before, &t.after, &t.diff}) target.setField(*v, "AUFTRNR", Value(chosen));
                }
            }
        }
        if (target.lines()) lines.take(t);
        else if (!(target.keyOf(t.after).empty() && target.emptyApartFromKey(t.after))) applyRecordTriple(target, t, decider);
        if (decider.refused) {
            closeRefusedWithStep();
            continue;
        }
        applied.push_back(first);
        checkpoint();
        if (afterMergedTriple) afterMergedTriple(target.base());
    }
    lines.finish();
    finishDeletion(target, decider);
    ui.say(opt.progressRow, 5, target.base() + ": " + std::to_string(count / 3) + " fertig");
    return applied;
}

// Opens a table of `folder` exclusively through the opener into `area` with the catalogue's
// index files that lie beside it; natural order.
table::Table* openBase(int area, const std::string& folder, const std::string& base, bool indexes = true) {
    if (!os::exists(folder + base + ".dbf")) return nullptr;
    table::areas().select(area);
    DBAUFMACHEN(folder + base, std::nullopt, std::string_view("E"));
    table::Table* t = table::areas().table(area);
    if (!t) return nullptr;
    // An index found out of step with its table (a program killed inside one of its changes) is
    // built anew here, where the merge holds the table alone: the merge done again is never held
    // up behind it.
    for (const auto& ix : indexes ? data::indexesOf(base) : std::vector<data::IndexDef>{}) {
        std::string file = folder + ix.file + ".ntx";
        if (!os::exists(file)) continue;
        table::IndexOptions options;
        options.descending = ix.descending;
        t->addIndexOrBuild(os::resolvePath(file), table::Expr(ix.key), options);
    }
    t->setOrder(0);
    if (mergeUndo) mergeUndo->watch(*t);
    return t;
}

// Cases this office holds unmarked whose sections a deletion of theirs emptied that has given way
// since: a deletion this office took back by a save of its own, of a case that holds no letter to
// tell it (its own save never comes back to the head office's merges). The sections' history tells
// them: a save of the case's deletion that emptied a section.
void addTakenBackWithoutLetters(const std::string& to, Decider& decider, bool indexes, std::set<long>& orders) {
    table::Table* cases = openBase(kBaseArea, to, "best", indexes);
    if (!cases) return;
    const int order = cases->fieldPos("AUFTRNR"), name = cases->fieldPos(kMarkedNames[0]);
    for (std::uint32_t r = 1; order > 0 && name > 0 && r <= cases->lastRec(); ++r) {
        cases->goTo(r);
        if (cases->deleted() || markedName(cases->get(name))) continue;
        const long o = long(cases->get(order).numOr(0));
        if (o <= 0 || orders.count(o)) continue;
        // A case whose deletion was never seen here has no save of it (and its history is not
        // read for it: the store answers at once).
        if (decider.store->stamps("best", strZero(double(o), 7, 0), std::string(kDeletionField)).empty()) continue;
        bool emptied = false;
        for (const std::string& section : decider.history->sectionsOf(o))
            for (const auto& [stamp, entry] : decider.history->saves(sectionKeyText(double(o), section)))
                emptied = emptied || (entry->rows.empty() && partOfCaseDeletion(*decider.store, o, stamp));
        if (emptied && !caseDeletionState(*decider.store, "best", strZero(double(o), 7, 0)).inForce) orders.insert(o);
    }
    table::areas().close(kBaseArea);
}

// The letters and sections of the cases met in this merge that carry a deletion are decided with
// it: its fate may have changed since they arrived (a later edit, the deletion itself).
// `indexes` false: the tables are opened without their index files (the check run, which builds
// them anew afterwards).
void settleDeletedCases(const std::string& to, Decider& decider, bool indexes = true) {
    std::set<long> orders;
    for (const long order : decider.deletedCases)
        if (!decider.store->current("best", strZero(double(order), 7, 0), std::string(kDeletionField)).empty())
            orders.insert(order);
    decider.deletedCases.clear();
    if (table::Table* vv = openBase(kBaseArea, to, "vv", indexes)) {
        Target target(*vv, "vv");
        // Letters still marked for a case's deletion that has given way: where this office took
        // the deletion back itself, its own save never comes back to its merges.
        const int mark = vv->fieldPos(kLetterMark);
        for (const auto& key : target.keysUnder("")) {
            const auto live = target.find(key);
            const auto rec = live ? live : target.findDeleted(key);
            if (!rec || mark <= 0 || (live && !markedName(SATZGET(kBaseArea, *rec).at(std::size_t(mark))))) continue;
            const long order = long(val(key.substr(0, key.find('/'))).value);
            const Stamp tied = decider.store->current("vv", key, std::string(kDeletionField));
            if (partOfCaseDeletion(*decider.store, order, tied) &&
                !caseDeletionState(*decider.store, "best", strZero(double(order), 7, 0)).inForce)
                orders.insert(order);
        }
        for (const long order : orders)
            for (const auto& key : target.keysUnder(strZero(double(order), 7, 0) + "/")) settleLetter(target, key, decider);
        vv->commit();
        table::areas().close(kBaseArea);
    }
    if (decider.history) addTakenBackWithoutLetters(to, decider, indexes, orders);
    if (orders.empty()) return;
    if (decider.history)
        if (table::Table* lines = openBase(kBaseArea, to, "auftr", indexes)) {
            Target target(*lines, "auftr");
            LineMerge merge(target, decider);
            for (const long order : orders) merge.redecideDeletedSections(order);
            lines->commit();
            table::areas().close(kBaseArea);
            decider.history->write();
        }
    decider.store->write();
}

// One transfer table a merge walks, held before the merge takes anything of the receiving folder:
// its own (the laptop transfer's, a fetched set's copy, held alone, its box before the step), or
// the copy this office made of another office's (a branch's loose table, or its set's).
struct Walked {
    std::string name, base;  // "tbest", "best"
    std::unique_ptr<table::Table> table;
    LooseCopy* copy = nullptr;  // a branch's loose table: the table held for its marks, as counted
    std::string fault;          // refused whole: its notice says why
    bool changed = false;       // refused because it was changed while it was held or copied
};

// Holds the transfer tables of `from` the merge walks, in the merge's order. Another office's loose
// tables were held and copied by the caller (holdAndCopyLoose): their copies are opened; a table
// refused there is named here with its fault. The office's own tables are held alone, waiting with
// the busy box for another program that holds one: before the merge's step begins, never inside it.
std::vector<Walked> holdWalked(const std::string& from, const std::string& to, const Options& opt) {
    std::vector<Walked> out;
    std::size_t next = 0;  // the next loose copy
    for (const auto& [tname, base] : mergePairs()) {
        Walked w;
        w.name = tname;
        w.base = base;
        if (opt.loose) {
            if (next >= opt.loose->tables.size() || opt.loose->tables[next].name != tname) continue;
            w.copy = &opt.loose->tables[next++];
            if (!w.copy->fault.empty()) {
                w.fault = w.copy->fault;
                w.changed = w.copy->changed;
                out.push_back(std::move(w));
                continue;
            }
            // The copy, in this office's own folder, held alone for its walk.
            if (const auto error = guardedStep([&] {
                    const auto path = os::tryResolvePath(w.copy->copy);
                    if (path) w.table = table::Table::open(*path, table::OpenMode::Exclusive);
                });
                error || !w.table)
                w.fault = "beschädigt: " + (error ? error->description : std::string("die Kopie ist nicht zu öffnen"));
            out.push_back(std::move(w));
            continue;
        }
        // Only a table the merge walks: its receiving table lies in the folder merged into.
        if (!os::exists(from + tname + ".dbf") || !os::exists(to + base + ".dbf")) continue;
        // Held in the walk's own area (whatever stood there is let go, as the walk always did),
        // then taken out of it until its turn.
        const int selected = table::areas().selected();
        openExclusiveWaiting(kTransferArea, from + tname, {}, busyText(1));
        w.table = table::areas().detach(kTransferArea);
        table::areas().select(selected);
        out.push_back(std::move(w));
    }
    return out;
}

// The applied triples go over to this office's own transfer table (`opt.serverTransfer`), as they
// are stored where both tables are of one structure without memo fields.
void handOverApplied(table::Table& tf, const std::string& tname, const Options& opt,
                     const std::vector<std::uint32_t>& applied) {
    table::Table& st = openExclusiveWaiting(kServerTransferArea, opt.serverTransfer + tname, tf.structure(), busyText(1),
                                            "SERVER_" + tname);
    if (mergeUndo) mergeUndo->watch(st);
    // Of one structure without memo fields, the records go over as they are stored.
    const bool alike = tf.structure() == st.structure() &&
                       std::none_of(st.structure().begin(), st.structure().end(),
                                    [](const table::FieldDef& f) { return f.type == 'M'; });
    for (auto first : applied) {
        for (std::uint32_t i = 0; i < 3; ++i) {
            if (alike) {
                tf.goTo(first + i);
                st.appendBlank();
                st.putFieldBytes(tf.fieldBytes());
                continue;
            }
            Value v = SATZGET(kTransferArea, first + i);
            Value mapped = mapByName(v, tf.structure(), st.structure());
            st.appendBlank();
            for (int f = 1; f <= st.fieldCount(); ++f)
                if (!mapped.at(std::size_t(f)).isNil()) st.put(f, mapped.at(std::size_t(f)));
        }
    }
    st.commit();
    table::areas().close(kServerTransferArea);
}

// The marks of the applied triples ("1" at the writer's position the walked triple names, its
// sender's) in `marks`: triples lying one after the other go to the file in one write each run;
// nothing else is written in between, and the commit writes the last run. A fault on the way writes
// the runs held before it goes on (as if written one by one).
void markApplied(table::Table& tf, table::Table& marks, const std::vector<std::uint32_t>& applied) {
    marks.collectInPlaceWrites(true);
    try {
        for (auto first : applied) {
            for (std::uint32_t i = 0; i < 3; ++i) {
                tf.goTo(first + i);
                const int pos = int(val(allTrim(tf.get("TTUSER").strOr())).value);
                if (&marks != &tf) marks.goTo(first + i);
                marks.put("TTFLAG", Value(stampFlag(marks.get("TTFLAG").strOr(), pos, std::string(1, kSent))));
            }
        }
        marks.commit();
    } catch (...) {
        try {
            marks.collectInPlaceWrites(false);
        } catch (...) {
        }
        throw;
    }
    marks.collectInPlaceWrites(false);
}

void mergeFolder(const std::string& from, const std::string& to, const Options& opt, Decider& decider,
                 std::vector<Walked>& walked) {
    std::map<long, long> renumbered;
    // Stamps a burst of saves ran past the sender's clock are taken where they continue a run.
    std::vector<table::Table*> tables;
    for (const Walked& w : walked) tables.push_back(w.table.get());
    decider.aheadInRun = runsAhead(tables, decider.sender, *decider.store);
    for (Walked& w : walked) {
        const std::string& tname = w.name;
        const std::string& base = w.base;
        LooseCopy* copy = w.copy;
        // Lets go of the branch's table once its walk is done (or refused).
        struct Release {
            LooseCopy* copy;
            ~Release() {
                if (copy && copy->held) guardedStep([this] { copy->held.reset(); });
            }
        } release{copy};
        table::Table* bt = openBase(kBaseArea, to, base);
        if (!bt) continue;
        // A table whose header does not fit the receiving table, or that is damaged, is refused
        // whole; the rest of the set goes on. It is checked while it is held, so that what is
        // walked is what was checked.
        const auto refusedWhole = [&](const std::string& fault) {
            tellPassedOver("Die Übertragungsdatei " + from + tname + " hat nicht den Aufbau einer Übertragungsdatei (" +
                               fault + ") und wird übergangen!",
                           {}, "Aufbau");
            table::areas().close(kTransferArea);
            table::areas().close(kBaseArea);
        };
        if (!w.fault.empty() && w.changed) {
            // Cut, changed or replaced by its office while it was held: nothing of it is taken.
            tellPassedOver("Die Übertragungsdatei " + from + tname + ".dbf wurde geändert, während sie übernommen "
                               "wurde (" + w.fault + "); sie wird bei dieser Übernahme übergangen, nichts davon wird "
                               "übernommen.",
                           {}, "geändert");
            table::areas().close(kBaseArea);
            continue;
        }
        if (!w.fault.empty()) {
            refusedWhole(w.fault);
            continue;
        }
        table::areas().select(kTransferArea);
        table::areas().attach(std::move(w.table), upper(tname));
        table::Table& tf = *table::areas().table(kTransferArea);
        // The marks of the triples taken and refused: into the branch's table held, by record
        // number (the copy holds its records of the count, numbered as there).
        table::Table& marks = copy ? *copy->held : tf;
        // The start-up merge takes a set of the head office that an earlier version made with a
        // memo text past the bound: the triples holding such a text are refused, the rest merged.
        std::set<std::uint32_t> pastBound;
        if (const auto fault = handOverTableFault(tf, *bt, base, opt.skipOwn ? &pastBound : nullptr,
                                                  copy && copy->textsChecked)) {
            refusedWhole(*fault);
            continue;
        }
        // The cases held here, for the letters walked (read only where a letter is walked).
        if (base == "vv") decider.cases = tf.lastRec() >= 3 ? caseOrders(to) : std::set<std::string>();
        Target target(*bt, base);
        tf.goTo(1);
        // A branch's table changed since it was copied takes no mark: the triples taken come again at
        // the next intake and are passed over by their stamps there.
        bool marksDue = !copy || copy->unchanged();
        // The triples refused and closed are closed with their step.
        const bool marksLogged = !mergeUndo || mergeUndo->watch(marks);
        Options walkOpt = opt;
        walkOpt.markSent = opt.markSent && marksDue;
        std::vector<std::uint32_t> applied =
            applyTransferTable(tf, marks, target, walkOpt, renumbered, decider, marksLogged, pastBound);
        bt->commit();
        if (copy) {
            // Looked at again once the walk is done (the marks of the triples refused changed it
            // since, but not its length): a table its office cut meanwhile takes no mark.
            marksDue = !guardedStep([&] { marks.commit(); }) && marksDue && copy->asLong();
        } else {
            marks.commit();
        }
        writeDecided(*decider.store, decider.history);
        // The triples applied go over to this office's own transfer table and are marked sent in
        // the walked one as one more step: a kill on the way puts back both (a triple half
        // appended would shift every triple behind it), and the merge done again walks the same
        // triples, passes over what their stamps say is here, and hands them over whole.
        const bool handOver = !opt.serverTransfer.empty() && !applied.empty();
        if (handOver) {
            handOverApplied(tf, tname, opt, applied);
            // Marks the log cannot put back are set only once the hand-over stands: a kill
            // between the two hands the triples over again, which every receiver passes over
            // by their stamps.
            if (mergeUndo && !marksLogged) mergeUndo->commit();
        }
        if (opt.markSent && marksDue && !applied.empty()) {
            // A branch's table held may be cut or changed by the branch meanwhile: a mark that cannot
            // be written puts the step back, the hand-over is made again on its own, and the table
            // takes no mark at this intake.
            const auto error = copy ? guardedStep([&] { markApplied(tf, marks, applied); })
                                    : (markApplied(tf, marks, applied), std::optional<ErrorInfo>());
            if (error) {
                guardedStep([&] { copy->held.reset(); });
                copy->held.reset();
                table::areas().close(kServerTransferArea);
                if (mergeUndo) {
                    mergeUndo->rollBack();
                    // A hand-over the log held went back with the marks: it is made again on its own
                    // (one the log did not hold was done already).
                    if (handOver && marksLogged) handOverApplied(tf, tname, opt, applied);
                }
                tellPassedOver("Die Übertragungsdatei " + from + tname + ".dbf wurde während der Übernahme geändert (" +
                               error->description + "); ihre übernommenen Änderungen werden bei der nächsten "
                               "Übernahme erneut gelesen.");
            }
        } else if (opt.markSent && !marksDue && !applied.empty()) {
            tellPassedOver("Die Übertragungsdatei " + from + tname +
                           ".dbf wurde während der Übernahme geändert; ihre übernommenen Änderungen werden bei der "
                           "nächsten Übernahme erneut gelesen.");
        }
        if (mergeUndo) {
            mergeUndo->commit();
            if (copy && copy->held) mergeUndo->unwatch(marks);
            else if (!copy) mergeUndo->unwatch(marks);
        }
        table::areas().close(kTransferArea);
        table::areas().close(kBaseArea);
    }
    settleDeletedCases(to, decider);
}

// The triples a merge walks between two waits for the disk.
constexpr int kTriplesPerSync = 200;

}  // namespace

MergeReport& merging::mergeReport() {
    static MergeReport r;
    return r;
}

namespace {

MergeReport& report() { return mergeReport(); }

}  // namespace

// Merges one folder into another with the target's stamp store and conflict log. A merge broken
// off keeps what it decided (contract/kills.md, "A merge broken off is taken up by the next merge
// of the same folder"): the stamps of what it applied, the sections' history,
// the conflicts it met and the losses waiting for their writer's last change are written at the
// end of each step, and the step an error breaks off is put back whole, so that the merge of the
// same folder done again applies nothing twice and logs what the unbroken merge would have.
// The tables it walks are held first, before the merge's log and its stamp store: nothing of the
// receiving folder is held while it waits for them.
void merging::mergeInto(const std::string& from, const std::string& to, const MergeOptions& opt) {
    ConflictLog log{to + std::string(kConflictLogName), {}, {}};
    report() = MergeReport{0, log.path, 0};
    std::vector<Walked> walked = holdWalked(from, to, opt);
    // The log's lines are written as the merge goes (a line already in the file is not written
    // again); the box after the merge counts them all.
    int added = 0, sections = 0, refused = 0;
    auto writeLog = [&] {
        refused += newRefusals(log);
        const auto [a, s] = writeConflictLog(log);
        added += a;
        sections += s;
        log.lines.clear();
        log.sectionLines.clear();
        log.refusedLines.clear();
    };
    auto finish = [&] {
        table::areas().closeAll();
        walked.clear();
        writeLog();
        report() = MergeReport{added, log.path, sections, refused};
    };
    std::unique_ptr<StampStore> store;
    std::unique_ptr<SectionHistory> history;
    Decider decider{nullptr, &log};
    // What each step writes reaches the system at once, so that a program killed at any triple
    // leaves it; the wait until it is on the disk is made once for a batch of triples (and at
    // the merge's end), not for every file of every triple.
    os::DeferredSyncs syncs;
    int sinceSync = 0;
    // The losses waiting and the conflict log's lines of a step are written before its stamps:
    // the note of the losses is put back with the step's tables when a kill comes before the
    // step is done, and a line written again by the merge done again is not added twice.
    decider.checkpoint = [&] {
        keepWaitingLosses(from, to, decider);
        writeLog();
        // While the walk of order lines waits for the decision of sends it entered into the
        // history and nothing else changed (no stamp noted, no section decided), the history's
        // write waits for the step that decides them: one write for a save instead of two.
        if (history && decider.sendsUndecided && !store->unwritten() && history->onlySavesEntered())
            history->holdOver();
        else
            writeDecided(*store, history.get());
        if (++sinceSync >= kTriplesPerSync) {
            syncs.syncNow();
            sinceSync = 0;
        }
    };
    // What a step of the merge writes into the receiving tables and the stamp store is logged
    // until the step is done (writeDecided): a program killed inside a step leaves its tables as
    // the step before left them once the log is taken up (here, or where the store is opened
    // next), and the merge done again takes the step as if it had never begun.
    std::optional<MergeLog> undo;
    try {
        undo.emplace(to, "Abgleich mit den anderen Geschäftsstellen");
        store = StampStore::open(to);
        if (mergeHolds) mergeHolds(true);
        store->watchWrites(undo->log);
        history = SectionHistory::open(to);
        // A save of this office killed before its store's write is known before anything is decided.
        completeBeforeMerge(*store, to, history.get());
        decider.store = store.get();
        decider.history = history.get();
        decider.sender = opt.sender;
        takeUpWaitingLosses(from, to, decider);
        mergeFolder(from, to, opt, decider, walked);
        writeLog();
        dropWaitingLosses(from, to);
        writeDecided(*store, history.get());
        // What closing the tables writes (their indexes' headers) stands too: the log is left empty.
        table::areas().closeAll();
        walked.clear();
        undo->log.commit();
    } catch (...) {
        if (store) {
            // Broken off by an error: every step done was written at its end; the step under way
            // (an error may come from inside an index change) is put back whole, as after a kill,
            // with what it decided in memory, and the merge done again takes it as if it had
            // never begun.
            store->discardUnwritten();
            if (history) history->discardUnwritten();
            log.lines.clear();
            log.sectionLines.clear();
            log.refusedLines.clear();
            table::areas().closeAll();
            walked.clear();
            if (opt.loose) opt.loose->release();
            try {
                undo->log.rollBack();
            } catch (...) {
                // Left in the log for its take-up at the next opening of a table here.
            }
        }
        // Let go in the order they were taken back to front: the log (removed when it names
        // nothing), the history, the store.
        const bool held = store != nullptr;
        undo.reset();
        history.reset();
        store.reset();
        if (held && mergeHolds) mergeHolds(false);
        finish();
        throw;
    }
    undo.reset();
    history.reset();
    store.reset();
    if (mergeHolds) mergeHolds(false);
    finish();
    syncs.syncNow();
}

namespace {

}  // namespace

const MergeReport& exchange::lastMergeReport() { return mergeReport(); }

void exchange::settleTakenBackDeletions(const std::string& folder) {
    // One step, as a merge's: the letters, the order lines and the stamps that settle them stand
    // together or, after a kill, are put back together.
    MergeLog undo(folder, "Prüflauf");
    std::unique_ptr<StampStore> store = StampStore::open(folder);
    if (!store) return;
    store->watchWrites(undo.log);
    std::unique_ptr<SectionHistory> history = SectionHistory::open(folder);
    Decider decider{store.get(), nullptr};
    decider.history = history.get();
    settleDeletedCases(folder, decider, false);
    table::areas().close(kBaseArea);
    if (history) history->write();
    store->write();
    store.reset();
    undo.log.commit();
}

std::set<std::uint32_t> exchange::deletionsStillOpen(const std::string& folder, table::Table& t, const std::string& base) {
    std::set<std::uint32_t> kept;
    std::unique_ptr<StampStore> store = StampStore::open(folder);
    if (!store) return kept;
    const bool letters = base == "vv";
    for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
        t.goTo(r);
        bool marked = true;
        for (const std::string_view name : letters ? std::vector<std::string_view>{kLetterMark}
                                                   : std::vector<std::string_view>(std::begin(kMarkedNames), std::end(kMarkedNames)))
            marked = marked && markedName(t.get(name));
        if (!marked && !t.deleted()) continue;
        const std::string key = recordKeyText(letters ? "vv" : "best", [&](std::string_view f) { return t.get(f); });
        if (mayGiveWay(*store, base, key)) kept.insert(r);
    }
    return kept;
}

void exchange::keepOpenDeletionsInPacks() { data::setOpenDeletions(&deletionsStillOpen); }

bool OwnChangesLost::holds(const std::string& moment) const {
    if (before_.empty() || moment >= before_) return false;
    if (!held_->read) {
        held_->moments = ownSaveMoments(folder_);
        held_->read = true;
    }
    return held_->moments && !held_->moments->count(moment);
}

void TTSERSAT(std::string_view cFrom, std::string_view cTo, const OwnChangesLost& lost) {
    RoutineFrame frame("TTSERSAT");
    std::string from = allTrim(cFrom).empty() ? dataDirectory() : withBackslash(allTrim(cFrom));
    std::string to = allTrim(cTo).empty() ? std::string("C:\\XOTR\\") : withBackslash(allTrim(cTo));
    Options opt;
    opt.skipOwn = true;
    opt.ownSystem = localSystemNumber();
    opt.ownLost = lost;
    mergeInto(from, to, opt);
}

}  // namespace qvrx
