// One save of a tracked table as every writer records it for the other offices: the one way a
// triple enters a transfer table (contract/writers.md, "A save is a triple of its own, in every
// file at once", "A save's stamp").
//
//   - The transfer table "t" + table (work area 11), the change log of the save's order (area 21)
//     and the stamp store are held exclusively before anything is written.
//   - The save takes one stamp: now, or one second after this office's last save when the clock
//     has not gone past it. Every triple of the save carries it. Where this office holds a stamp
//     for the record (any field, any office) or the order's sections that is not before it, the
//     save is stamped one second after that one instead, whatever the clock says: a save is
//     always later than the values it replaces.
//   - Each save of a record is a triple of its own, appended: a later save of the same record is
//     never merged into a waiting triple, whoever wrote that. Its difference names the fields
//     this save changed.
//   - Every triple goes to the transfer table and to the change log alike (the end-of-block
//     triple and section III included), so the receivers and the writer date every change from
//     the same stamp.
//   - The stamps of the fields the save changed (a record sent whole: the record's stamp; an
//     order's section: the section's) are entered into the stamp store.
//   - An order line's new-row and empty-section triples carry in their before record's TTDATUM
//     and TTZEIT the stamp of the section as this office held it before the save, so that a
//     receiver can tell a save made on top of its own from one made beside it. Where this office
//     holds other lines than that save as it was sent (it merged saves of several offices), the
//     lines it held follow the save as triples that change nothing (contract/lines.md, "A save
//     carries the lines its writer held").
//     Where it holds neither a stamp of the section nor a line of it, the rows say so
//     (kHeldNoLineTime in TTZEIT, sectionhistory.h; contract/lines.md, "Lines alike and first
//     saves").
#pragma once

// Every save is one write step (table/writestep.h; contract/kills.md, "Which routines write one
// step"): the
// triples in the transfer table and the change log, the stamps, the section history, the note
// underway and, for a writer that holds the save while it writes its records (the invoice and
// statement saves, the payment batch), those records too: a kill anywhere leaves them as before
// the save, taken back at the next opening of a table of the data directory.

#include <cstdint>
#include <functional>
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
class WriteStep;
}

namespace qvrx::exchange {

class StampOverride;
class SectionHistory;

// The fields that name a record of a tracked table rather than hold its data ("vers", "best",
// "vv", "auftr"); never counted as changed, never stamped.
bool keyField(const std::string& tracked, const std::string& name);

class TrackedSave {
public:
    // `tracked`: "best", "vbest", "vv", "auftr", "vers"; `base`: the tracked table's layout, in
    // which the caller hands over its records.
    TrackedSave(std::string tracked, table::Structure base);
    ~TrackedSave();
    TrackedSave(const TrackedSave&) = delete;
    TrackedSave& operator=(const TrackedSave&) = delete;

    // Holds the transfer table, the change log of `order` and the stamp store, creating what is
    // missing, and takes the save's stamp. While another program holds one of them `tryAgain` is
    // asked: true tries again; false gives up, and then nothing is held and false is returned.
    // Outside a step that is asked before the save's step begins, of the files' locks alone
    // (waitForExchangeFiles); inside one a held file is waited for a bounded while without a
    // question, and then the step gives up (data/stepwait.h).
    // A workstation without a valid system number gets a run-time error before anything is held.
    // `prepare`, when given, runs with the transfer table held, before the change log is opened
    // (a writer's repair of the transfer table); false from it gives up as well.
    bool hold(double order, const std::function<bool()>& tryAgain,
              const std::function<bool(table::Table& transfer)>& prepare = {});
    // Whether the triples go to the transfer table (the invoice editors' lTrans); the change log
    // gets them always. Without the transfer table nothing is sent, and no stamp is entered.
    void setTransfer(bool on) { transfer_ = on; }
    // Asked instead of hold's `tryAgain` while another program holds the change log (a writer
    // that names that file in its own words).
    void setLogBusy(std::function<bool()> tryAgain) { logBusy_ = std::move(tryAgain); }
    // Records of the order-line table (work area 3) the writer stored for this save, before
    // holding it, into sections of which it held no line: they do not count as lines the section
    // held when the save began. Set before `hold`.
    void setStoredForSave(std::set<std::uint32_t> records) { storedForSave_ = std::move(records); }
    // A start-up recovery that takes its own killed triples back after its hold completes no
    // killed save's stamps (the start's completion does). Set before `hold`.
    void setCompleteKilled(bool on) { completeKilled_ = on; }

    // The tables held (for a writer's own repair or roll-back work).
    table::Table& transferTable();
    table::Table& changeLog();
    const Stamp& stamp() const { return stamp_; }

    // A record's change: before and after state in the base layout (a before state empty apart
    // from its key sends the record whole). Records nothing and returns false when no field
    // differs. The change log is the one of the record's order (switched to, waiting, when it is
    // another than the one held). A second change of the same record in one hold is a save of
    // its own: it takes the next stamp. The before state carries the after state's key, as every
    // writer's triple does, unless `keyInBefore` is false (a renumbered case's new number: its
    // before state stays empty throughout).
    bool change(const Value& before, const Value& after, bool keyInBefore = true);

    // A case renumbered: `before` the record under its old number, `after` under its new one. The
    // old number's deletion mark against `before` ("#" before both names), then the record whole
    // under the new number (its before state empty throughout); each triple goes to the change log
    // of its number, one stamp for both.
    void renumbering(const Value& before, const Value& after);

    // Order lines. A new-row triple: the line `after` whole (before state empty but for the key).
    void row(const Value& after);
    // The empty-section triple of a section left without lines: after state empty but for the
    // order and the section code; `before` as the writer has it (the last loaded row, or the
    // bare key).
    void emptySection(const Value& before, const Value& after);
    // The end-of-block triple (every field empty) that closes a section send.
    void endOfBlock();

    // Commits both tables, enters the stamps into the store and lets everything go. A save
    // destroyed without finishing enters no stamp (the writer takes its triples back).
    void finish();

private:
    void release();
    void append(table::Table& t, int area, const Value& values, int skip);
    void triple(const Value& before, const Value& after, const Value& diff, const std::optional<Stamp>& held);
    void useLogOf(double order);
    std::optional<Stamp> heldSection(const Value& line);

    std::string tracked_;
    table::Structure base_;
    // The save's write step (writestep.h): from the hold to the end of finish, the records,
    // triples, stamps, history and note it writes stand whole or are taken back after a kill.
    // A writer that writes its own records before or beside the save opens its step first
    // (beginDataStep); the save's step joins it.
    std::unique_ptr<table::WriteStep> step_;
    bool transfer_ = true;
    std::function<bool()> logBusy_;
    bool held_ = false;
    std::unique_ptr<StampStore> store_;
    std::unique_ptr<StampOverride> override_;
    Stamp stamp_;
    std::optional<double> logOrder_;
    double order_ = 0;  // the order held
    std::string user_, pc_;  // the user and the workstation saving, as the change log names them
    std::map<std::string, Stamp> sectionsHeld_;  // per section key, as held before the save
    // The sections this save sends, for the section history (sectionhistory.h): per section key
    // and stamp, the section held before and the rows sent.
    struct SentSection {
        std::string key;
        Stamp stamp, held;
        std::vector<Value> rows;
        std::optional<std::vector<Value>> base;  // the lines held, where they travel (history layout)
    };
    std::vector<SentSection> sentSections_;
    // The section history, while a save of order lines is held, and per section key the lines
    // this office held where they are not the save it held as that was sent: they travel after
    // the save (`sendHeldLines`).
    std::unique_ptr<SectionHistory> history_;
    bool historyOpened_ = false;
    std::map<std::string, std::vector<Value>> heldLines_;
    std::optional<Stamp> heldWithLines(const std::string& key, Stamp held);
    std::map<double, std::set<std::string>> linesStored_;  // per order, the section keys with lines stored
    std::set<std::uint32_t> storedForSave_;                 // see setStoredForSave
    const std::set<std::string>& linesStored(double order);
    void sendHeldLines();
    void noteSent(const Value& line, const std::optional<Stamp>& held, bool isRow);
    std::set<std::string> recorded_;             // record keys recorded with the current stamp
    std::optional<std::pair<std::string, Stamp>> deleted_;  // the case this save marked deleted
    std::optional<std::string> renumberedFrom_;             // the old number this save renumbered
    bool completeKilled_ = true;
    bool endNote_ = true;  // the note underway goes once the stamps are written (ownstamps.h)
    void nextStamp();
    void stampAfter(const Stamp& floor);
    void noteDeletionTakenBack(const std::string& key, const Value& before, const Value& after);
};

// Begins a write step in the data directory (table/writestep.h) for a routine that writes several
// records and files: every tracked save made while it lasts joins it, and the routine commits it
// once its tables are committed. `what` names the routine in the notice of a take-up.
// Outside a step, while tracking is on, the exchange files its saves will hold are waited for
// first (waitForExchangeFiles), each with the box of its table ("Ein anderer Auftrag wird jetzt
// gerade transferiert!" + "In 5 Sekunden OK klicken!"): a routine writes its own records first and
// its saves hold those files after them, inside the step, where nothing may ask (a file held again
// meanwhile gives the step up after a bounded wait, data/stepwait.h). `tracked`: the tracked
// tables its saves write ("best", "vbest", "vv", "auftr", "vers"), with their change logs for
// `order` where it is not negative; kNothingTracked for a routine that saves nothing tracked (a
// cash entry), which waits for none. Without `tracked` every transfer table and the stamp store
// are waited for: a routine that does not say what it holds waits before its step rather than
// giving the step up inside it.
inline const std::vector<std::string> kNothingTracked{};
std::unique_ptr<table::WriteStep> beginDataStep(const std::string& what);
std::unique_ptr<table::WriteStep> beginDataStep(const std::string& what, const std::vector<std::string>& tracked,
                                                double order = -1);
// The same step without the wait (the caller waited for the files its saves hold).
std::unique_ptr<table::WriteStep> beginStepNow(const std::string& what);
// Outside a step and while tracking is on: waits until nobody holds the transfer tables of
// `tracked`, their change logs for `order` (none for a negative order) and the stamp store (none
// of them when `tracked` is empty), asking `tryAgain` while one is held (false gives up: false is
// returned); without `tryAgain` a file's wait shows the box of its table (busyWait), the stamp
// store's that of the first table. Whether a file is held is asked of its lock alone (the engine's
// test of the open byte through a plain descriptor): no table is opened, no journal looked at,
// nothing taken up before the step. True at once inside a step, or with tracking off.
bool waitForExchangeFiles(const std::vector<std::string>& tracked, double order, const std::function<bool()>& tryAgain);
// The box of a busy transfer table: busyText(area) + "In 5 Sekunden OK klicken!", then true.
std::function<bool()> busyWait(int area);
// The wait for the stamp store while another program holds it, for StampStore::open: inside a step
// the bounded wait with its notice, and then the step gives up (`notSaved`: what is then not
// saved, in the clerk's words); outside a step none (the store's own box, "In 5 Sekunden OK
// klicken!").
std::function<bool()> stampStoreWaitInStep(const std::string& notSaved);
// Holds an exchange file (a transfer table, a change log, a repair log) alone in `area` and
// selects it: outside a step waiting with the box `busy` + "In 5 Sekunden OK klicken!"; inside a
// step a bounded wait with its notice, and then the step gives up (data::StepGaveUp).
table::Table& holdExchangeFile(int area, const std::string& path, const table::Structure& structure,
                               const std::string& busy);
// Shows once the steps a take-up of this workstation took back since the last notice (a routine
// killed on some workstation: what it wrote is taken back whole); inside a step once it has ended
// (data::tellAfterStep). Each in the words of takenBackText.
void noticeStepsTakenBack();
// The notice of one step taken back: whose step it was and when it last wrote (`workstation` as
// its journal names it, `when` in seconds since 1970, 0 where not known), what it was (`what`, the
// step's name), and what the clerk can do now. The record of a print ("Mahnung 4711 drucken",
// "Rechnung ... drucken", "Aufstellung ... drucken") or of a letter's note ("Vermerk zu Auftrag
// 4711 speichern") says what stands - the paper went out, what its record enters is not entered,
// where to enter it - and never asks for the print again; another workstation's step is named as
// that workstation's work, to be made again there, not here; only this workstation's own step is
// given to its clerk to check and run again.
std::string takenBackText(const std::string& what, const std::string& workstation, std::int64_t when);

// The deletion of a case with its letters and lines is one save across the tables: from here on,
// every tracked save of `order` takes one stamp, later than everything this office holds for the
// case, its letters and its sections, until the case's own save is finished (a save of another
// order ends it as well). Receivers tie the letters' marks and the emptied sections to the case's
// deletion by that stamp; each emptied section carries the lines it held (`lines`: per section key,
// in the order-line layout), so that a deletion that gives way gives them back. Nothing while
// tracking is off. The shared stamp is a mark of the deletion's step (data::clearWhenTakenBack):
// gone with a step taken back.
void shareCaseDeletionStamp(double order, const std::map<std::string, std::vector<Value>>& lines = {});

// Sends the sections `sections` (section classes as sectionOfCode gives them) of an order as its
// lines stand in work area 3 (in index order where the area has its order-line index): per
// section its lines as new-row triples, or its empty-section triple when it has none, then the
// end-of-block triple; in one save. Nothing while tracking is off. The order lines must be open
// in area 3. `storedForSave`: the records the caller stored for this send into sections of which
// it held no line before (a writer that stores its lines first and sends them then); they do not
// count as lines held when the save began (TrackedSave::setStoredForSave).
void sendSectionsAsTheyStand(double order, const std::vector<std::string>& sections,
                             std::set<std::uint32_t> storedForSave = {});

}  // namespace qvrx::exchange
