// A head office and three branches converge. Users save through the program's own writers at any
// office (the case form, saving a case twice; the address dialog and the text-mode address screen;
// the insurance-letter editor and the text-mode letters; batch postings of payments; the invoice
// and statement editors; the text-mode write-back of section I), and the offices exchange in any
// order: a branch's start-up exchange and merge, the head office's intake of a branch and its
// distribution; some moves are cut short, some merges broken off and done again, and a branch is
// now and then restored from the backup it took at one of its exchanges (or before the first):
// what it saved after the backup and never handed over is gone with it, the rest comes back.
//
// A plain model of the exchange beside the real tables plays the same steps on lists of changes
// (the transfer tables, the exchange folders, the pickup folders) and says what each office must
// hold after every step and which conflicts each office must have logged, each shown on that
// office's conflict screen. After the last step every office exchanges until all have seen every
// change: then all four hold the same rows, every paid amount equals the sum of the payments
// posted, counted from the steps alone, and every value or line a user typed that the end holds
// nowhere, unless a later save replaced it seeing it, stands as lost on the conflict screen of
// each office that held it and let it go to another office's change.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "data/modelrun_testhelper.h"
#include "exchange/conflictlog.h"
#include "exchange/tfiles.h"
#include "exchange/converge_lines_testhelper.h"
#include "exchange/converge_losses_testhelper.h"
#include "exchange/converge_steps_testhelper.h"
#include "exchange/offices_testhelper.h"
#include "exchange/ownstamps.h"
#include "exchange/resume_testhelper.h"
#include "exchange/sets.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

using testing::lineAddedStep;
using testing::LineRow;
using testing::lostValueNotShown;
using testing::PaymentRow;
using testing::SectionLines;
using namespace convergesteps;

// ---- The model -----------------------------------------------------------------------------------

// One change as the transfer tables carry it: a field of a record, a paid amount (a sum) or an
// order's section. Changes of one triple share `triple`.
struct Change {
    int system = 0, moment = 0, triple = 0;
    std::string tfile, table, key, field;  // field: a field name, or the section ("0", "2", "A", "3")
    std::string before, after;             // values as stored (trailing blanks left out)
    double delta = 0;
    bool sum = false, section = false;
    std::vector<LineRow> rows;
    int held = -1;  // a section: the moment of the section the writer held, -1 none
};
using Files = std::map<std::string, std::vector<Change>>;  // T-file -> its changes in order
const std::vector<std::string>& walkOrder() {
    static const std::vector<std::string> w = {"tbest", "tvers", "tauftr", "tvv"};
    return w;
}

struct Stamped {
    int moment = -1, system = 0;
    bool empty() const { return moment < 0; }
};
bool laterThan(const Stamped& a, const Stamped& b) {
    if (a.empty()) return false;
    if (b.empty()) return true;
    return a.moment != b.moment ? a.moment > b.moment : a.system < b.system;
}

struct Office {
    std::map<std::string, std::string> value;                // table|key|field -> value
    std::map<std::string, double> sum;                       // table|key|field -> amount
    std::map<std::string, std::vector<LineRow>> lines;        // section -> rows
    std::map<std::string, std::map<int, int>> seen;          // table|key|field -> system -> moment
    std::set<std::string> log;
    std::map<std::string, int> origin;                        // table|key|field -> change whose value is held
    int last = -1;
    Files own;
    // A branch's sets, each merged on its own: made at a hand-over and kept in its outbox until
    // they reach its folder at the head office (`delivered`, until the head office takes them in).
    std::vector<Files> outbox, delivered;
    // The head office's sets at a branch: how many it merged, in their order (its own record); that
    // record as the head office last read it; the numbers lying whole in its pickup folder.
    int mergedHead = 0, recordAtHead = 0;
    std::set<int> pickup;
    // A branch restored from a backup: `restored` until its next exchange notices it; from then on
    // its own changes stamped before `lostBefore` are taken in when they come back.
    bool restored = false, mustBeTold = false;
    int lostBefore = -1;
    // The moments of the office's own saves its change logs hold, and per field the latest own
    // change taken back after a restore.
    std::set<int> ownMoments;
    std::map<std::string, int> takenBack;
    // Every set the branch made, in order: its record of everything it sent, which a replacement
    // of a set lost for good carries whole.
    std::vector<Files> made;
    // The head office's replacements in the branch's pickup folder: number -> how many of its sets
    // the replacement carries (it was made from its record of everything sent then).
    std::map<int, std::size_t> replacements;
    // The head office's sets lying in the branch's fetch folder, fetched and not merged yet (behind a
    // set that is missing): number -> what it carries (a replacement: how many sets; 0: the set).
    std::map<int, std::size_t> fetchHeld;
};

// A set lost for good where the branch's sets lie (its outbox, its folder at the head office): it
// holds this key alone until the branch replaces it.
const std::string kLostMark = "!verloren";
// Beside it: the replacement made in the outbox and not handed over yet (the set holds what it carries).
const std::string kReplacementMade = "!ersetzt";
bool lostMark(const Files& set) { return set.count(kLostMark) > 0; }
// What a replacement carries: the sets' changes one after the other, per transfer table.
Files wholeRecord(const std::vector<Files>& sets, std::size_t count) {
    Files all;
    for (std::size_t i = 0; i < count && i < sets.size(); ++i)
        for (const auto& [tfile, list] : sets[i]) all[tfile].insert(all[tfile].end(), list.begin(), list.end());
    return all;
}

// An office's own changes that have not left it: in its transfer tables and its outbox.
std::vector<Change> unsent(const Office& o) {
    std::vector<Change> out;
    for (const auto& [tfile, list] : o.own) out.insert(out.end(), list.begin(), list.end());
    for (const Files& set : o.outbox)
        for (const auto& [tfile, list] : set) out.insert(out.end(), list.begin(), list.end());
    return out;
}

class Model {
public:
    std::array<Office, 4> offices;
    std::map<int, std::vector<testing::GaveWay>> gaveWay;     // change -> where its value gave way
    std::vector<Files> headSets;                              // the head office's sets, number - 1
    std::set<int> lostHead;                                   // of them, those lost for good
    // The head office restored from a backup that knew its sets up to `headRestoredFrom`: until its
    // next intake or distribution (which recognises it), -1 else. `headIntaken`: the branches' sets
    // it took in so far.
    int headRestoredFrom = -1, headIntaken = 0;
    int nextTriple = 1;
    std::string date;

    Model(const std::string& day) : date(day) {
        for (auto& o : offices) {
            for (const auto& f : trackedFields())
                for (int r = 0; r < 2; ++r) o.value[std::string(f.table) + "|" + keyText(f.table, r) + "|" + f.field] = "Alt";
            for (int r = 0; r < 2; ++r) {
                o.sum["vv|" + keyText("vv", r) + "|BEZ_BETRAG"] = 0;
                o.sum["vv|" + keyText("vv", r) + "|BEZ_BETREU"] = 0;
                o.value["vv|" + keyText("vv", r) + "|BEZ_AM"] = "";
            }
            o.lines = {{"0", {{"Sarg", 900}, {"Urne", 300}}}, {"2", {{"Grab", 500}}}, {"A", {{"Blumen", 80}}},
                       {"3", {{"Friedhof", 200}}}};
        }
    }

    // The stamp of a save at `office` with the clock at `now`.
    int stampOf(int office, int now) {
        Office& o = offices[std::size_t(office)];
        o.last = std::max(now, o.last + 1);
        return o.last;
    }
    // A save's stamp `moment` raised before it writes a triple of the record (or an order's
    // sections) whose keys begin with `record` ("vv|0123456/01|"): later than every stamp the
    // office holds for it, whatever the clock says; the office's last stamp follows.
    int raisedFor(int office, int moment, const std::string& record) {
        Office& o = offices[std::size_t(office)];
        Stamped latest;
        for (const auto& [k, bySystem] : o.seen)
            if (k.rfind(record, 0) == 0)
                for (const auto& [system, m] : bySystem)
                    if (laterThan(Stamped{m, system}, latest)) latest = Stamped{m, system};
        if (!latest.empty() && !laterThan(Stamped{moment, systemOf(office)}, latest)) moment = latest.moment + 1;
        o.last = std::max(o.last, moment);
        return moment;
    }
    // The offices' numbers as in the fixture: the head office 1, E 19, DU 18, GE 17.
    static int systemOf(int office) {
        static const int systems[] = {1, 19, 18, 17};
        return systems[office];
    }

    // A save's change of a field at its own office.
    void ownField(int office, int moment, int triple, const std::string& tfile, const std::string& table,
                  const std::string& key, const std::string& field, const std::string& after) {
        Office& o = offices[std::size_t(office)];
        const std::string k = table + "|" + key + "|" + field;
        Change c{systemOf(office), moment, triple, tfile, table, key, field, o.value[k], after};
        takesPlace(office, k, c);
        o.value[k] = after;
        o.seen[k][c.system] = moment;
        o.ownMoments.insert(moment);
        o.own[tfile].push_back(c);
    }
    void ownSum(int office, int moment, int triple, const std::string& key, const std::string& field, double delta) {
        Office& o = offices[std::size_t(office)];
        const std::string k = "vv|" + key + "|" + field;
        Change c{systemOf(office), moment, triple, "tvv", "vv", key, field};
        c.sum = true;
        c.delta = delta;
        o.sum[k] += delta;
        o.seen[k][c.system] = moment;
        o.ownMoments.insert(moment);
        o.own["tvv"].push_back(c);
    }
    void ownSection(int office, int moment, int triple, const std::string& section, const std::vector<LineRow>& rows) {
        Office& o = offices[std::size_t(office)];
        const std::string k = "auftr|" + strZero(testing::kLineOrder, 7, 0) + "|" + section;
        Change c{systemOf(office), moment, triple, "tauftr", "auftr", strZero(testing::kLineOrder, 7, 0), section};
        c.section = true;
        c.rows = rows;
        c.held = current(o, k).moment;
        o.lines[section] = rows;
        o.seen[k][c.system] = moment;
        o.ownMoments.insert(moment);
        o.own["tauftr"].push_back(c);
    }

    // The value of change `c` takes the place of the value held at `office`.
    void takesPlace(int office, const std::string& k, const Change& c) {
        int& from = offices[std::size_t(office)].origin[k];
        if (from != c.triple) gaveWay[from].push_back({office, c.system, c.after});
        from = c.triple;
    }

    static Stamped current(const Office& o, const std::string& k) {
        Stamped best;
        auto it = o.seen.find(k);
        if (it == o.seen.end()) return best;
        for (const auto& [system, moment] : it->second) {
            const Stamped s{moment, system};
            if (laterThan(s, best)) best = s;
        }
        return best;
    }

    // One merge: the files walked in the merges' table order, this office's own triples left out
    // (the start-up merge). A merge broken off and done again decides what this one decides.
    // A restored branch takes its own changes stamped before `ownLostBefore` that none of its
    // change logs holds in after all (they went with the restore).
    void merge(int office, const Files& files, int skipSystem, int ownLostBefore = -1) {
        const Office& at = offices[std::size_t(office)];
        auto returning = [&](const Change& c) {
            return c.system == skipSystem && c.moment < ownLostBefore && !at.ownMoments.count(c.moment);
        };
        auto passedOver = [&](const Change& c) { return c.system == skipSystem && !returning(c); };
        std::map<std::tuple<int, std::string>, std::pair<Stamped, std::string>> pendingValue;
        std::map<std::tuple<int, std::string>, std::pair<Stamped, std::vector<LineRow>>> pendingRows;
        for (const auto& tfile : walkOrder()) {
            auto it = files.find(tfile);
            if (it == files.end()) continue;
            // Each writer's last change of each field or section in this table.
            std::map<std::tuple<int, std::string>, int> lastWrite;
            for (const auto& c : it->second) {
                if (passedOver(c)) continue;
                int& at = lastWrite.try_emplace({c.system, c.table + "|" + c.key + "|" + c.field}, c.moment).first->second;
                at = std::max(at, c.moment);
            }
            for (const auto& c : it->second) {
                if (passedOver(c)) continue;
                const std::string k = c.table + "|" + c.key + "|" + c.field;
                const bool again = lastWrite[{c.system, k}] > c.moment;
                apply(office, c, k, again, returning(c), pendingValue, pendingRows);
            }
        }
    }

    void logLine(Office& o, const Change& c, const std::string& field, const std::string& kept, const Stamped& keptBy,
                 const std::string& lost, const Stamped& lostBy) {
        o.log.insert(c.table + ";" + c.key + ";" + field + ";" + kept + ";" + std::to_string(keptBy.system) + ";" + date +
                     ";" + hms(keptBy.moment) + ";" + lost + ";" + std::to_string(lostBy.system) + ";" + date + ";" +
                     hms(lostBy.moment));
    }

    void apply(int office, const Change& c, const std::string& k, bool again, bool returning,
               std::map<std::tuple<int, std::string>, std::pair<Stamped, std::string>>& pendingValue,
               std::map<std::tuple<int, std::string>, std::pair<Stamped, std::vector<LineRow>>>& pendingRows) {
        Office& o = offices[std::size_t(office)];
        auto& seenBy = o.seen[k];
        // An own change taken back is told apart from the saves made here since.
        if (returning ? o.takenBack.count(k) && o.takenBack[k] >= c.moment
                      : seenBy.count(c.system) && seenBy[c.system] >= c.moment)
            return;
        auto noteSeen = [&] {
            seenBy[c.system] = std::max(seenBy.count(c.system) ? seenBy[c.system] : -1, c.moment);
            if (returning) o.takenBack[k] = c.moment;
        };
        const Stamped mine{c.moment, c.system};
        if (c.sum) {
            o.sum[k] += c.delta;
            noteSeen();
            return;
        }
        const Stamped cur = current(o, k);
        const bool wins = cur.empty() || laterThan(mine, cur);
        const auto waiting = std::make_tuple(c.system, k);
        if (c.section) {
            std::vector<LineRow>& held = o.lines[c.field];
            const bool logged = !cur.empty() && cur.system != c.system && held != c.rows;
            if (wins) {
                std::optional<std::pair<Stamped, std::vector<LineRow>>> lost;
                if (logged && c.held != cur.moment) lost = std::make_pair(cur, held);
                else if (pendingRows.count(waiting) && cur.system == c.system) lost = pendingRows[waiting];
                pendingRows.erase(waiting);
                if (lost && again) pendingRows[waiting] = *lost;
                else if (lost && lost->second != c.rows)
                    logLine(o, c, sectionTitle(c.field), rowsText(c.rows), mine, rowsText(lost->second), lost->first);
                held = c.rows;
            } else if (logged && !again) {
                logLine(o, c, sectionTitle(c.field), rowsText(held), cur, rowsText(c.rows), mine);
            }
        } else {
            std::string& held = o.value[k];
            const bool logged = !cur.empty() && cur.system != c.system && c.field != "BEZ_AM";
            // A value lost to this writer's earlier change in the walk waits for its last change,
            // whatever another office changed between; where another office's change started from
            // it, it was seen and is no loss.
            std::optional<std::pair<Stamped, std::string>> waited;
            if (auto it = pendingValue.find(waiting); it != pendingValue.end()) {
                waited = it->second;
                pendingValue.erase(it);
            }
            auto logLoss = [&](const Stamped& keptBy, const std::string& kept, const std::pair<Stamped, std::string>& l) {
                if (l.second != kept) logLine(o, c, c.field, kept, keptBy, l.second, l.first);
            };
            if (wins) {
                if (auto it = pendingValue.find({cur.system, k}); !cur.empty() && cur.system != c.system &&
                                                                  it != pendingValue.end() && it->second.second == c.before)
                    pendingValue.erase(it);
                std::optional<std::pair<Stamped, std::string>> lost;
                if (logged && held != c.before) lost = std::make_pair(cur, held);
                else if (waited) lost = std::exchange(waited, std::nullopt);
                if (lost && again) pendingValue[waiting] = *lost;
                else if (lost) logLoss(mine, c.after, *lost);
                if (waited && !(lost && !again && lost->second == waited->second)) logLoss(mine, c.after, *waited);
                takesPlace(office, k, c);
                held = c.after;
            } else {
                // Decided here on its arrival: this office gave it up for the value it holds.
                if (logged && held != c.after && !again) {
                    logLine(o, c, c.field, held, cur, c.after, mine);
                    gaveWay[c.triple].push_back({office, cur.system, held});
                }
                if (waited && again) pendingValue[waiting] = *waited;
                else if (waited) logLoss(cur, held, *waited);
            }
        }
        noteSeen();
    }
};

// The keys of the order's sections in the model.
std::string sectionsOf() { return "auftr|" + strZero(testing::kLineOrder, 7, 0) + "|"; }

// ---- The run ---------------------------------------------------------------------------------------

class ConvergeModelTest : public testing::ResumeOfficesTest {
protected:
    std::size_t step_ = 0;                   // the step being played
    int now_ = 0;                            // its second
    std::vector<testing::TypedField> typed_;  // every field value a user saved, in order
    std::optional<std::string> untold_;      // a restored branch its exchange did not tell
    std::set<int> restoredInRun_;            // branches restored from a backup in this run
    // Over all runs: sets lost for good (the head office's, a branch's), replacements merged by a
    // branch and handed over by a branch, stray folders put.
    struct Counts {
        int lostHead = 0, lostBranch = 0, headReplaced = 0, branchReplaced = 0, strays = 0;
        // The head office restored: played, recognised by its sets in the pickup folders, passed over.
        int headRestores = 0, headRecognised = 0, headRestoresPassedOver = 0;
    } counts_;

    // A branch's backup: its installation folder's copy, the model's office as it stood, where
    // values had given way then, and the step after which it was taken (-1: before the first).
    struct Backup {
        Office office;
        std::map<int, std::vector<testing::GaveWay>> gaveWay;
        long step = -1;
        std::filesystem::path copy;
    };

    static std::string code(int o) { return exchange::officeCode(std::to_string(Model::systemOf(o))); }
    // The conflict screen of an office as the administrator reads it.
    std::vector<testing::ShownDecision> screenAt(int o) {
        actAs(o);
        return testing::decisionsShown(exchange::dataDirectory() + std::string(exchange::kConflictLogName));
    }

    // Plays the steps from fresh offices; the first difference from the model, if any. An error
    // the program throws is one too, named with its step, so that the run is shortened like any.
    std::optional<std::string> run(const std::vector<Step>& steps) {
        step_ = 0;
        try {
            return playAll(steps);
        } catch (const std::exception& e) {
            table::areas().closeAll();
            return "in Schritt " + std::to_string(step_ + 1) + " (oder danach): " + e.what();
        }
    }

    std::optional<std::string> playAll(const std::vector<Step>& steps) {
        TearDown();
        SetUp();
        Model m(clockDate());
        int now = 0;
        std::map<int, double> paidDm, paidEur;  // counted from the steps alone
        std::vector<testing::SectionSaved> sectionSaves;  // what each save of a section saw and saved
        std::vector<testing::LineHeld> linesHeld;         // the lines each office held after each step
        typed_.clear();
        untold_.reset();
        std::map<int, Backup> backups;
        restoredInRun_.clear();
        for (int b = 1; b < kOffices; ++b)
            backups[b] = {m.offices[std::size_t(b)], m.gaveWay, -1, keepDrive(b, "b" + std::to_string(b))};
        // The head office's backup, with the number of sets it had made, of branch sets it had taken
        // in and of branch restores played when it was taken.
        struct HeadBackup {
            Backup at;
            std::size_t sets = 0;
            int intaken = 0, branchRestores = 0;
        } headBackup{{m.offices[0], m.gaveWay, -1, keepDrive(0, "zentrale")}, 0, 0, 0};
        int branchRestores = 0;
        std::map<int, std::size_t> stepOfTriple;  // the step that saved each change
        std::set<std::size_t> gone;               // steps whose saves a restore took away unsent
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            step_ = i;
            const std::string when = "nach Schritt " + std::to_string(i + 1);
            now = s.kind == Step::Restore || s.kind == Step::HeadRestore
                      ? std::max(now, m.offices[std::size_t(s.office)].last) + s.later
                      : now + s.later;
            now_ = now;
            setClock(now);
            const int firstTriple = m.nextTriple;
            auto saved = testing::sectionsSavedBy(s, i, now, linesAt(s.office));
            // A save killed after its records, before its stamp store's write: the store and the
            // sections' history (written after it) as they were before the save; or killed after
            // the store, before the history: the history as it was. The save's note underway left.
            const bool killed = s.kill && s.kind != Step::BranchExchange && s.kind != Step::HeadIntake &&
                                s.kind != Step::Distribute;
            if (killed && s.killAt == 1) {
                // The save's hold completes a save killed before it and writes that one's stamps and
                // history before its own records: done first here, so that the kill takes back this
                // save's history alone.
                actAs(s.office);
                exchange::completeOwnStamps(exchange::dataDirectory());
                table::areas().closeAll();
            }
            const auto store = killed && s.killAt == 0 ? keepStore(s.office) : std::map<std::filesystem::path, std::string>{};
            const auto history = killed ? keepHistory(s.office) : std::map<std::filesystem::path, std::string>{};
            if (auto d = play(s, m, now, paidDm, paidEur)) return when + ": " + *d;
            if (untold_) return when + ": " + *untold_;
            if (killed && s.killAt == 0) restoreStore(s.office, store);
            if (killed) restoreHistory(s.office, history);
            for (int t = firstTriple; t < m.nextTriple; ++t) stepOfTriple[t] = i;
            if (s.kind == Step::BranchExchange && s.backup)
                backups[s.office] = {m.offices[std::size_t(s.office)], m.gaveWay, long(i),
                                     keepDrive(s.office, "b" + std::to_string(s.office))};
            if (s.kind == Step::Distribute && s.backup && m.headRestoredFrom < 0) {
                table::areas().closeAll();
                headBackup = {{m.offices[0], m.gaveWay, long(i), keepDrive(0, "zentrale")},
                              m.headSets.size(), m.headIntaken, branchRestores};
            }
            // What an office saved after its backup and had not handed over is gone with its
            // restore: its values, payments and lines count as never typed; what it held and
            // decided since the backup is gone too; its saves handed over since come back.
            const auto takeAway = [&](int b, const Backup& bk) {
                Office& held = m.offices[std::size_t(b)];
                std::set<std::tuple<int, std::string, std::string, std::string>> keptInBackup;
                for (const Change& c : unsent(bk.office)) keptInBackup.insert({c.triple, c.tfile, c.key, c.field});
                std::set<int> goneTriples;
                for (const Change& c : unsent(held)) {
                    if (c.system != Model::systemOf(b) || keptInBackup.count({c.triple, c.tfile, c.key, c.field})) continue;
                    goneTriples.insert(c.triple);
                    if (c.sum) (c.field == "BEZ_BETRAG" ? paidDm : paidEur)[c.key == keyText("vv", 0) ? 0 : 1] -= c.delta;
                }
                for (int t : goneTriples) gone.insert(stepOfTriple[t]);
                std::erase_if(typed_, [&](const testing::TypedField& t) { return goneTriples.count(t.change) > 0; });
                std::erase_if(sectionSaves, [&](const testing::SectionSaved& k) { return gone.count(k.step) > 0; });
                std::erase_if(linesHeld, [&](const testing::LineHeld& h) { return h.office == b && long(h.step) > bk.step; });
                for (auto& k : sectionSaves)
                    if (k.office == b && long(k.step) > bk.step) k.restoredAway = true;
                for (auto& t : typed_)
                    if (t.office == b && long(t.step) > bk.step) t.restoredAway = true;
                for (auto& [change, list] : m.gaveWay)
                    std::erase_if(list, [&](const testing::GaveWay& g) { return g.office == b; });
                for (const auto& [change, list] : bk.gaveWay)
                    for (const auto& g : list)
                        if (g.office == b) m.gaveWay[change].push_back(g);
            };
            // The head office restored is played where the model can say what follows: every set
            // of its own made since the backup still lies whole in some pickup folder (its own
            // changes in a set no pickup folder holds stand only at the branches, which cannot be
            // brought back), it took in no branch's set since (those come again from the branches'
            // kept sets, which the model does not follow) and no branch was restored since.
            if (s.kind == Step::HeadRestore) {
                bool inPickups = m.headRestoredFrom < 0 && headBackup.intaken == m.headIntaken &&
                                 headBackup.branchRestores == branchRestores && m.lostHead.empty();
                // A backup that holds no numbers file yet (taken before the head office's first
                // set) reads as the file lost, not as a restore: its sets made since are counted,
                // its own changes in them are not taken in again.
                if (m.headSets.size() > headBackup.sets &&
                    !std::filesystem::exists(headBackup.at.copy / "TTFL" / "SAETZE.TXT"))
                    inPickups = false;
                for (std::size_t n = headBackup.sets + 1; inPickups && n <= m.headSets.size(); ++n) {
                    bool somewhere = false;
                    for (int b = 1; b < kOffices; ++b) somewhere = somewhere || m.offices[std::size_t(b)].pickup.count(int(n));
                    inPickups = somewhere;
                }
                if (!inPickups) {
                    ++counts_.headRestoresPassedOver;
                } else {
                    ++counts_.headRestores;
                    const Backup& bk = headBackup.at;
                    takeAway(0, bk);
                    Office back = bk.office;
                    back.last = m.offices[0].last;
                    m.offices[0] = std::move(back);
                    // Its sets made since lie in the pickup folders: its next intake or
                    // distribution takes its own changes from them in again.
                    if (m.headSets.size() > headBackup.sets) m.headRestoredFrom = int(headBackup.sets);
                    restoreHeadOffice(bk.copy);
                }
            }
            // A branch whose own set is lost for good and not handed over again is not restored: its
            // outbox and its record of what it sent are the only copies of that set, and a backup
            // from before it would take them away at every office (nothing could bring them back).
            const auto lossPending = [&](int b) {
                const Office& o = m.offices[std::size_t(b)];
                for (const auto* sets : {&o.delivered, &o.outbox})
                    for (const Files& set : *sets)
                        if (lostMark(set)) return true;
                return false;
            };
            if (s.kind == Step::Restore && !lossPending(s.office)) {
                const int b = s.office;
                const Backup& bk = backups[b];
                Office& held = m.offices[std::size_t(b)];
                takeAway(b, bk);
                ++branchRestores;
                // The branch as the backup holds it; what lies at the head office stays.
                Office back = bk.office;
                back.delivered = std::move(held.delivered);
                back.recordAtHead = held.recordAtHead;
                back.pickup = held.pickup;
                back.replacements = held.replacements;
                back.restored = true;
                // It merged head-office sets since the backup: its next exchange tells it so.
                back.mustBeTold = held.mergedHead > bk.office.mergedHead;
                held = std::move(back);
                restoreDrive(b, bk.copy);
                restoredInRun_.insert(b);
            }
            for (auto& k : saved) k.second = m.offices[std::size_t(s.office)].last;  // the save's stamp
            sectionSaves.insert(sectionSaves.end(), saved.begin(), saved.end());
            // The office that saved a section holds it as saved.
            for (const auto& k : saved)
                if (linesAt(k.office)[k.section] != k.rows) return when + ": " + officeName(k.office) + " hält nicht, was es sicherte";
            if (::testing::Test::HasFailure()) return when + ": " + describe(s) + " ist gescheitert";
            for (int o = 0; o < kOffices; ++o) {
                if (auto d = compare(o, m)) return when + ": " + *d;
                for (const auto& [section, rows] : linesAt(o))
                    for (const auto& line : rows) linesHeld.push_back({o, i, section, line});
            }
        }
        // Every office exchanges until every change has reached every office.
        for (int round = 0; round < 2; ++round) {
            for (int b = 1; b < kOffices; ++b) {
                exchangeAt(m, b);
                headIntakeOf(m, b);
            }
            distributeAll(m);
        }
        for (int b = 1; b < kOffices; ++b) exchangeAt(m, b);
        for (int o = 0; o < kOffices; ++o)
            if (auto d = compare(o, m)) return "am Ende: " + *d;
        for (const char* table : {"best", "vv", "vers", "auftr"}) {
            const auto head = tableAt(0, table);
            for (int o = 1; o < kOffices; ++o) {
                const auto other = tableAt(o, table);
                if (other.size() != head.size())
                    return std::string("am Ende: ") + table + " hat im " + officeName(o) + " " + std::to_string(other.size()) +
                           " Sätze, im Hauptbüro " + std::to_string(head.size());
                for (std::size_t r = 0; r < head.size(); ++r)
                    for (std::size_t f = 0; f < head[r].size(); ++f)
                        if (!head[r][f].identical(other[r][f]))
                            return std::string("am Ende: ") + table + " Satz " + std::to_string(r + 1) + " Feld " +
                                   std::to_string(f + 1) + " unterscheidet " + officeName(o) + " vom Hauptbüro";
            }
        }
        // A save a restore took away before it left its office counts as never made.
        std::vector<Step> made = steps;
        for (std::size_t i : gone) made[i] = Step{};
        if (auto lost = testing::typedLineLost(made, [&](int o) { return linesAt(o); })) return "am Ende: " + *lost;
        // Every value and line typed and lost stands on the conflict screen of each office that
        // decided its loss.
        std::vector<std::vector<testing::ShownDecision>> screens;
        for (int o = 0; o < kOffices; ++o) screens.push_back(screenAt(o));
        if (auto gone = testing::lineGoneUnseen(sectionSaves, linesAt(0), linesHeld, screens, officeName, code))
            return "am Ende: " + *gone;
        auto heldAtEnd = [&](const testing::TypedField& t) {
            return fieldAt(0, t.table, t.key == keyText(t.table, 0) ? 0 : 1, t.field);
        };
        if (auto lost = testing::fieldLossUnshown(typed_, heldAtEnd, m.gaveWay, screens, officeName, code))
            return "am Ende: " + *lost;
        // Every paid amount is the sum of the payments posted at every office.
        for (int o = 0; o < kOffices; ++o)
            for (int letter = 0; letter < 2; ++letter) {
                const double dm = numberAt(o, "vv", letter, "BEZ_BETRAG"), eur = numberAt(o, "vv", letter, "BEZ_BETREU");
                if (std::abs(dm - paidDm[letter]) > 0.001 || std::abs(eur - paidEur[letter]) > 0.001)
                    return "am Ende: " + officeName(o) + " Brief " + std::to_string(letter + 1) + " bezahlt " + money(dm) +
                           "/" + money(eur) + ", gebucht " + money(paidDm[letter]) + "/" + money(paidEur[letter]);
            }
        return std::nullopt;
    }

    std::optional<std::string> play(const Step& s, Model& m, int now, std::map<int, double>& paidDm,
                                    std::map<int, double>& paidEur) {
        const int o = s.office;
        switch (s.kind) {
        case Step::CaseSave:
        case Step::AddressSave:
        case Step::LetterSave: {
            const TrackedField& f = trackedFields()[std::size_t(s.field)];
            auto saveOne = [&](const TrackedField& field, const std::string& value) {
                const std::string k = std::string(field.table) + "|" + keyText(field.table, s.rec) + "|" + field.field;
                // A save that changes nothing records nothing: the model saves a changed value only.
                if (m.offices[std::size_t(o)].value[k] == value) return;
                typed_.push_back({step_, now, o, Model::systemOf(o), m.nextTriple, field.table, keyText(field.table, s.rec),
                                  field.field, value, m.offices[std::size_t(o)].value[k]});
                actAs(o);
                if (s.kind == Step::CaseSave) caseSave(s.rec, field.field, value);
                else if (s.kind == Step::AddressSave) addressSave(s.rec, field.field, value, s.gui);
                else letterSave(s.rec, field.field, value, s.gui);
                const std::string record = std::string(field.table) + "|" + keyText(field.table, s.rec) + "|";
                const int moment = m.raisedFor(o, m.stampOf(o, now), record);
                m.ownField(o, moment, m.nextTriple++, field.tfile, field.table, keyText(field.table, s.rec),
                           field.field, value);
            };
            saveOne(f, s.value);
            if (!s.value2.empty()) saveOne(trackedFields()[std::size_t(s.field + 1)], s.value2);
            return std::nullopt;
        }
        case Step::Payment: {
            actAs(o);
            postPayments(s.payments);
            int moment = m.stampOf(o, now);
            std::set<int> recorded;
            for (const auto& p : s.payments) {
                const std::string key = keyText("vv", p.letter);
                const std::string date = p.date.empty() ? clockDate() : p.date;
                Office& off = m.offices[std::size_t(o)];
                const bool dateChanged = off.value["vv|" + key + "|BEZ_AM"] != date;
                if (p.dm == 0 && p.eur == 0 && !dateChanged) continue;
                if (!recorded.insert(p.letter).second) {
                    moment = m.stampOf(o, now);
                    recorded = {p.letter};
                }
                moment = m.raisedFor(o, moment, "vv|" + key + "|");
                const int triple = m.nextTriple++;
                if (p.dm != 0) m.ownSum(o, moment, triple, key, "BEZ_BETRAG", p.dm);
                if (p.eur != 0) m.ownSum(o, moment, triple, key, "BEZ_BETREU", p.eur);
                if (dateChanged) m.ownField(o, moment, triple, "tvv", "vv", key, "BEZ_AM", date);
                paidDm[p.letter] += p.dm;
                paidEur[p.letter] += p.eur;
            }
            return std::nullopt;
        }
        case Step::Invoice: {
            actAs(o);
            invoiceSave(s.rows[0], s.rows[1], s.rows[2]);
            const int moment = m.raisedFor(o, m.stampOf(o, now), sectionsOf());
            const int triple = m.nextTriple++;
            m.ownSection(o, moment, triple, "0", s.rows[0]);
            m.ownSection(o, moment, triple, "2", s.rows[1]);
            if (!s.rows[2].empty() || !m.offices[std::size_t(o)].lines["A"].empty())
                m.ownSection(o, moment, triple, "A", s.rows[2]);
            return std::nullopt;
        }
        case Step::Statement: {
            actAs(o);
            statementSave(s.rows[0]);
            m.ownSection(o, m.raisedFor(o, m.stampOf(o, now), sectionsOf()), m.nextTriple++, "3", s.rows[0]);
            return std::nullopt;
        }
        case Step::WriteBack: {
            actAs(o);
            writeBack(s.rows[0]);
            m.ownSection(o, m.raisedFor(o, m.stampOf(o, now), sectionsOf()), m.nextTriple++, "0", s.rows[0]);
            return std::nullopt;
        }
        case Step::BranchExchange:
            // A set merged already, delivered once more: the merge takes it as done.
            if (s.again) deliverMergedSetAgain(o);
            if (!exchangeAt(m, o, s.cutFetch, s.cutHandOver, s.abandonAfter, s.kill)) return "der Austausch endete vorzeitig";
            return std::nullopt;
        case Step::HeadIntake: headIntakeOf(m, o, s.abandonAfter, s.swapSets); return std::nullopt;
        case Step::Restore:
        case Step::HeadRestore: return std::nullopt;  // the run puts the backup back
        case Step::NumbersLost: {
            // What the numbers file held is rebuilt by the head office's next intake or
            // distribution from the sets and records on both sides: the model goes on unchanged.
            table::areas().closeAll();
            const auto file = os::resolvePath("T:\\XOTR\\TTFL\\SAETZE.TXT");
            if (!std::filesystem::exists(file)) return std::nullopt;
            if (s.cutPercent < 0) std::filesystem::remove(file);
            else std::filesystem::resize_file(file, std::filesystem::file_size(file) * std::uintmax_t(s.cutPercent) / 100);
            return std::nullopt;
        }
        case Step::LoseSet: loseSet(m, o); return std::nullopt;
        case Step::StrayFolder: putStrayFolder(o, s.stray); return std::nullopt;
        case Step::Distribute: distributeAll(m, s.cutFor, s.cutPercent); return std::nullopt;
        case Step::AddLine: {
            std::vector<LineRow> rows = linesAt(o)["3"];
            rows.push_back(s.rows[0].front());
            actAs(o);
            statementSave(rows);
            m.ownSection(o, m.raisedFor(o, m.stampOf(o, now), sectionsOf()), m.nextTriple++, "3", rows);
            return std::nullopt;
        }
        }
        return std::nullopt;
    }

    // A branch's start-up exchange and merge, in the model as the program moves the files.
    bool exchangeAt(Model& m, int b, bool cutFetch = false, bool cutHandOver = false, int abandonAfter = 0,
                    bool killed = false) {
        Office& o = m.offices[std::size_t(b)];
        // The hand-over makes the branch's changes one set in its outbox and copies every set there
        // to its folder at the head office; a copy cut short delivers none of them this time (the
        // head office would wait for the missing one), and they are copied whole at the next
        // exchange.
        bool anyOwn = false;
        for (const auto& [tfile, list] : o.own) anyOwn = anyOwn || !list.empty();
        if (anyOwn) {
            o.outbox.push_back(o.own);
            o.made.push_back(o.own);
            o.own.clear();
        }
        // A set of its own lost for good is replaced by everything the branch sent (made once, at
        // the first exchange that finds it lost, and kept in the outbox); the replacement goes on
        // in its place unless the hand-over is cut short (it is copied first).
        bool replaced = false;
        for (auto* sets : {&o.delivered, &o.outbox})
            for (Files& set : *sets)
                if (!replaced && lostMark(set)) {
                    replaced = true;
                    if (!set.count(kReplacementMade)) {
                        set = wholeRecord(o.made, o.made.size());
                        set[kLostMark];
                        set[kReplacementMade];
                    }
                    if (!cutHandOver) {
                        ++counts_.branchReplaced;
                        set.erase(kLostMark);
                        set.erase(kReplacementMade);
                    }
                }
        if (!(cutHandOver && (!o.outbox.empty() || replaced))) {
            for (auto& set : o.outbox) o.delivered.push_back(std::move(set));
            o.outbox.clear();
        }
        // A restore is noticed at the branch's next exchange, at this moment.
        const bool tell = o.restored && o.mustBeTold;
        if (o.restored) {
            o.restored = o.mustBeTold = false;
            o.lostBefore = now_;
        }
        alerts.clear();
        // The fetch: the sets in the pickup folder after the last merged here that the fetch folder
        // does not hold yet are fetched; those following the last merged are merged on their own
        // in their order, and a missing one makes the later ones wait in the fetch folder.
        for (int n : o.pickup)
            if (n > o.mergedHead && !o.fetchHeld.count(n))
                o.fetchHeld[n] = o.replacements.count(n) ? o.replacements[n] : 0;
        std::vector<int> fetched;
        for (int n = o.mergedHead + 1; o.fetchHeld.count(n); ++n) fetched.push_back(n);
        // A merge broken off after any triple, the order lines' too (by an error, or the program
        // killed), and done again at the next start.
        if (abandonAfter > 0 && !cutFetch && !cutHandOver) {
            if (!(killed ? startKilled(b, abandonAfter) : startBrokenOff(b, abandonAfter))) return false;
            nextStart(b);
        } else if (!branchExchange(b, cutFetch, cutHandOver, abandonAfter)) {
            return false;
        }
        // A merge broken off and done again decides what the unbroken merge decides. The branch's
        // record of what it merged reaches the head office.
        for (int n : fetched) {
            if (const std::size_t carries = o.fetchHeld[n]; carries > 0) {
                ++counts_.headReplaced;
                m.merge(b, wholeRecord(m.headSets, carries), Model::systemOf(b), o.lostBefore);
            } else {
                m.merge(b, m.headSets[std::size_t(n - 1)], Model::systemOf(b), o.lostBefore);
            }
            o.mergedHead = n;
        }
        std::erase_if(o.fetchHeld, [&](const auto& held) { return held.first <= o.mergedHead; });
        o.recordAtHead = o.mergedHead;
        // Told in words that fit: where one record alone says so, that it was restored or the record
        // is wrong.
        const std::string told = "aus einer Datensicherung zurückgespielt";
        if (tell && std::none_of(alerts.begin(), alerts.end(), [&](const std::string& a) { return a.find(told) != std::string::npos; }))
            untold_ = officeName(b) + " wurde beim Austausch nicht gesagt, dass es zurückgespielt wurde";
        return true;
    }

    // `abandonAfter` > 0: the intake broken off after that many triples and done again at once;
    // `swapSets`: the first two set folders in the branch's folder swapped first. Neither changes
    // what the intake decides.
    void headIntakeOf(Model& m, int b, int abandonAfter = 0, bool swapSets = false) {
        if (swapSets) {
            const std::string folder = exchangeFolder(b);
            const auto sets = exchange::setsIn(folder);
            if (sets.size() >= 2) {
                const auto one = os::resolvePath(folder + exchange::setFolderName(sets[0]));
                const auto two = os::resolvePath(folder + exchange::setFolderName(sets[1]));
                std::filesystem::rename(one, one.parent_path() / "vertauscht");
                std::filesystem::rename(two, one);
                std::filesystem::rename(one.parent_path() / "vertauscht", two);
            }
        }
        Office& o = m.offices[std::size_t(b)];
        // The branch's sets one after the other; what each applied goes on to the head office's
        // transfer tables for the distribution.
        // A set lost for good makes it and the later ones wait.
        const bool recognising = recogniseHeadRestore(m);
        std::size_t taken = 0;
        for (Files& set : o.delivered) {
            if (lostMark(set)) break;
            m.merge(0, set, -1);
            for (const auto& tfile : std::vector<std::string>{"tbest", "tvers", "tauftr", "tvv"})
                for (const auto& c : set[tfile]) m.offices[0].own[tfile].push_back(c);
            ++taken;
        }
        o.delivered.erase(o.delivered.begin(), o.delivered.begin() + std::ptrdiff_t(taken));
        m.headIntaken += int(taken);
        if (abandonAfter > 0) intakeBrokenOff(b, abandonAfter);
        else headIntake(b);
        if (recognising) toldHeadRestore();
    }

    // The head office restored, at its next intake or distribution: it takes its own changes in
    // again from its sets made since the backup, which lie in the pickup folders, by the start-up
    // merge's rule for a restored office (its own changes stamped before now that none of its
    // change logs holds; the other offices' changes in them as any office's). True when it does.
    bool recogniseHeadRestore(Model& m) {
        if (m.headRestoredFrom < 0) return false;
        for (std::size_t n = std::size_t(m.headRestoredFrom) + 1; n <= m.headSets.size(); ++n)
            m.merge(0, m.headSets[n - 1], Model::systemOf(0), now_);
        m.headRestoredFrom = -1;
        ++counts_.headRecognised;
        notices.clear();
        return true;
    }
    // ... and says so.
    void toldHeadRestore() {
        const std::string told = "Die Zentrale wurde aus einer Datensicherung zurückgespielt!";
        if (std::none_of(notices.begin(), notices.end(), [&](const std::string& t) { return t.find(told) != std::string::npos; }))
            untold_ = "dem Hauptbüro wurde nicht gesagt, dass es zurückgespielt wurde";
    }

    // The distribution; `cutFor` > 0: the first copy into that branch's pickup folder is cut at
    // `cutPercent` of its first table, and it and the later sets stay at the head office until
    // the next distribution copies them whole.
    void distributeAll(Model& m, int cutFor = 0, int cutPercent = 0) {
        const bool recognising = recogniseHeadRestore(m);
        // The head office's transfer tables become its next set (none when they are empty).
        bool any = false;
        for (const auto& [tfile, list] : m.offices[0].own) any = any || !list.empty();
        if (any) m.headSets.push_back(m.offices[0].own);
        m.offices[0].own.clear();
        // Each pickup folder: the sets the branch recorded go; every set after its record is
        // copied there (a branch restored from a backup, whose record went back, gets them again).
        for (int b = 1; b < kOffices; ++b) {
            Office& o = m.offices[std::size_t(b)];
            std::erase_if(o.pickup, [&](int n) { return n <= o.recordAtHead; });
            // The first set after its record lost for good and not replaced there yet is replaced
            // by everything the head office sent; a cut copy into this pickup folder strikes the
            // replacement (written first), and the sets are copied after it.
            int lost = 0;
            for (int n = o.recordAtHead + 1; n <= int(m.headSets.size()) && !lost; ++n)
                if (m.lostHead.count(n) && !o.pickup.count(n)) lost = n;
            if (b == cutFor && !lost) continue;
            if (lost && b != cutFor) {
                o.pickup.insert(lost);
                o.replacements[lost] = m.headSets.size();
            }
            for (int n = o.recordAtHead + 1; n <= int(m.headSets.size()); ++n)
                if (!m.lostHead.count(n)) o.pickup.insert(n);
        }
        if (cutFor == 0) {
            distribute();
            if (recognising) toldHeadRestore();
            return;
        }
        const std::string where = "T:\\XOTR\\" + codeOf(cutFor) + "\\OB\\~S";
        bool struck = false;
        moveFault = [&](const std::string& file) {
            if (struck || upper(file).rfind(where, 0) != 0 || !upper(file).ends_with(".DBF")) return;
            struck = true;
            cutFile(file, std::filesystem::file_size(os::resolvePath(file)) * std::uintmax_t(cutPercent) / 100);
        };
        distribute(false);
        moveFault = nullptr;
        if (recognising) toldHeadRestore();
    }

    // A set lost for good (Step::LoseSet).
    void loseSet(Model& m, int office) {
        if (office == 0) {
            // The head office's next set a branch waits for, gone from its outbox and every pickup.
            int wanted = int(m.headSets.size()) + 1;
            for (int b = 1; b < kOffices; ++b) wanted = std::min(wanted, m.offices[std::size_t(b)].recordAtHead + 1);
            while (wanted <= int(m.headSets.size()) && m.lostHead.count(wanted)) ++wanted;
            if (wanted > int(m.headSets.size())) return;
            m.lostHead.insert(wanted);
            ++counts_.lostHead;
            const std::string name = exchange::setFolderName(wanted);
            std::filesystem::remove_all(os::resolvePath("T:\\XOTR\\AUSGANG\\" + name));
            for (int b = 1; b < kOffices; ++b) {
                m.offices[std::size_t(b)].pickup.erase(wanted);
                std::filesystem::remove_all(os::resolvePath(exchangeFolder(b) + "OB\\" + name));
            }
            return;
        }
        // The branch's next set the head office waits for, in its folder there (a branch restored
        // in this run is left alone: its outbox as the backup held it is not the model's).
        Office& o = m.offices[std::size_t(office)];
        if (restoredInRun_.count(office) || o.delivered.empty() || lostMark(o.delivered.front())) return;
        actAs(0);
        const int merged = exchange::readSetNumbers("T:\\XOTR\\").mergedOf(systemOf(office));
        int number = 0;
        std::string folder;
        for (int n : exchange::setsIn(exchangeFolder(office))) {
            const exchange::SetCheck check = exchange::checkSet(exchangeFolder(office) + exchange::setFolderName(n) + "\\");
            if (check.whole && check.number > merged && (number == 0 || check.number < number)) {
                number = check.number;
                folder = exchange::setFolderName(n);
            }
        }
        if (number == 0) return;
        std::filesystem::remove_all(os::resolvePath(exchangeFolder(office) + folder));
        actAs(office);
        std::filesystem::remove_all(os::resolvePath("C:\\XOTR\\AUSGANG\\" + exchange::setFolderName(number)));
        o.delivered.front() = Files{{kLostMark, {}}};
        ++counts_.lostBranch;
    }

    // A folder that is no set put into a branch's folder at the head office (Step::StrayFolder).
    void putStrayFolder(int office, int stray) {
        ++counts_.strays;
        actAs(0);
        const auto folder = os::resolvePath(exchangeFolder(office).substr(0, exchangeFolder(office).size() - 1));
        std::filesystem::create_directories(folder);
        if (stray == 0) {
            const auto sets = exchange::setsIn(exchangeFolder(office));
            if (sets.empty() || sets.back() >= exchange::kLastSetNumber) return;
            std::filesystem::remove_all(folder / "S999999");
            std::filesystem::copy(folder / exchange::setFolderName(sets.back()), folder / "S999999",
                                  std::filesystem::copy_options::recursive);
        } else {
            std::filesystem::create_directories(folder / (stray == 1 ? "S512345" : "S1000000"));
        }
    }

    // The last head-office set a branch merged, copied into its fetch folder once more.
    void deliverMergedSetAgain(int b) {
        actAs(b);
        const int merged = exchange::readSetNumbers("C:\\XOTR\\").mergedOf(exchange::kFromHeadOffice);
        if (merged <= 0) return;
        const std::string set = "T:\\XOTR\\AUSGANG\\" + exchange::setFolderName(merged) + "\\";
        if (!exchange::checkSet(set).whole) return;
        os::makeDirectory("C:\\XOTR\\OB");
        EXPECT_TRUE(exchange::copySet(set, "C:\\XOTR\\OB\\")) << set;
    }

    // What an office holds against what the model says.
    std::optional<std::string> compare(int o, Model& m) {
        Office& off = m.offices[std::size_t(o)];
        for (const auto& f : trackedFields())
            for (int r = 0; r < 2; ++r) {
                const std::string want = off.value[std::string(f.table) + "|" + keyText(f.table, r) + "|" + f.field];
                const std::string got = fieldAt(o, f.table, r, f.field);
                if (got != want)
                    return officeName(o) + " " + f.table + " Satz " + std::to_string(r + 1) + " " + f.field + " = \"" + got +
                           "\", das Modell sagt \"" + want + "\"";
            }
        for (int r = 0; r < 2; ++r) {
            const std::string key = "vv|" + keyText("vv", r) + "|";
            for (const char* field : {"BEZ_BETRAG", "BEZ_BETREU"})
                if (std::abs(numberAt(o, "vv", r, field) - off.sum[key + field]) > 0.001)
                    return officeName(o) + " Brief " + std::to_string(r + 1) + " " + field + " = " +
                           money(numberAt(o, "vv", r, field)) + ", das Modell sagt " + money(off.sum[key + field]);
            if (fieldAt(o, "vv", r, "BEZ_AM") != off.value[key + "BEZ_AM"])
                return officeName(o) + " Brief " + std::to_string(r + 1) + " BEZ_AM = \"" + fieldAt(o, "vv", r, "BEZ_AM") +
                       "\", das Modell sagt \"" + off.value[key + "BEZ_AM"] + "\"";
        }
        // Order sections are merged line by line against the lines each save started from: the
        // model does not predict them step by step; the run's end checks that every office holds
        // the same lines and that no typed line is lost (typedLineLost).
        auto fieldsOnly = [](std::set<std::string> lines) {
            for (auto it = lines.begin(); it != lines.end();)
                it = it->find(";Abschnitt ") != std::string::npos ? lines.erase(it) : std::next(it);
            return lines;
        };
        const auto logged = fieldsOnly(conflictsAt(o));  // (acting as that office from here)
        // Each loss the model says this office decided, as its conflict screen shows it.
        const auto screen = screenAt(o);
        if (auto missing = testing::loggedLineNotShown(fieldsOnly(off.log), screen, code(o))) {
            std::string text = "Konfliktbildschirm " + officeName(o) + " zeigt nicht: " + *missing + "\n  zeigt:";
            for (const auto& d : screen) text += "\n    " + testing::describeShown(d);
            return text;
        }
        if (const auto notShown = lostValueNotShown(exchange::dataDirectory() + std::string(exchange::kConflictLogName)))
            return "Konfliktbildschirm " + officeName(o) + ": " + *notShown;
        if (logged != fieldsOnly(off.log)) {
            std::string text = "Konfliktprotokoll " + officeName(o) + "\n  steht:";
            for (const auto& l : logged) text += "\n    " + l;
            text += "\n  erwartet:";
            for (const auto& l : fieldsOnly(off.log)) text += "\n    " + l;
            return text;
        }
        return std::nullopt;
    }

    void runRandom(std::uint64_t defaultSteps, std::uint64_t defaultSeed,
                   const std::function<std::vector<Step>(testing::ModelRandom&, std::uint64_t)>& draw =
                       [](testing::ModelRandom& rnd, std::uint64_t steps) { return randomSteps(rnd, steps); }) {
        const auto length = testing::modelRunLength(defaultSteps, defaultSeed);
        const std::string failure = testing::firstFailingRun<Step>(
            length, [&](testing::ModelRandom& rnd) { return draw(rnd, length.steps); },
            [&](const std::vector<Step>& s) { return run(s); }, describe, 150);
        if (!failure.empty()) ADD_FAILURE() << failure;
    }
};

TEST_F(ConvergeModelTest, FourOfficesHoldTheSameRowsAfterRandomSavesAndExchanges) { runRandom(45, 93); }

// The same, with the head office's numbers file (`TTFL\SAETZE.TXT`) now and then deleted or cut at a
// byte between the steps: its next intake or distribution rebuilds it from the sets and records on
// both sides, so nothing is merged twice that counts twice, no set waits for good, and the same
// end checks hold.
TEST_F(ConvergeModelTest, FourOfficesConvergeWhenTheHeadOfficesNumbersFileIsDeletedOrCut) { runRandom(45, 133, [](testing::ModelRandom& rnd, std::uint64_t steps) { return randomSteps(rnd, steps, true); }); }

// The same with sets lost for good (the head office's or a branch's next awaited set removed
// everywhere it lay) and stray folders in the branches' folders at the head office: each lost set
// is replaced by everything its sender sent, and the end checks hold as ever.
TEST_F(ConvergeModelTest, FourOfficesHoldTheSameRowsWhenSetsAreLostForGoodAndStrayFoldersLie) {
    runRandom(70, 133, [](testing::ModelRandom& rnd, std::uint64_t steps) { return randomStepsWithLosses(rnd, steps); });
    // The run of the default seed meets what it is about: both kinds of loss replaced, and a stray
    // folder (a run of another length or seed may meet none).
    if (!std::getenv("QVRX_MODEL_STEPS") && !std::getenv("QVRX_MODEL_RUNS") && !std::getenv("QVRX_MODEL_SEED")) {
        EXPECT_GT(counts_.headReplaced, 0);
        EXPECT_GT(counts_.branchReplaced, 0);
        EXPECT_GT(counts_.strays, 0);
    }
    std::printf("Verlorene Sätze: Hauptbüro %d, Filialen %d; Ersatz gemischt in Filialen %d, von Filialen übergeben %d; "
                "fremde Ordner %d\n",
                counts_.lostHead, counts_.lostBranch, counts_.headReplaced, counts_.branchReplaced, counts_.strays);
}

// The same with the head office restored from a backup (taken when the run began or after one of
// its distributions; the branches' exchange folders lie on as they are): what it saved after the
// backup and never distributed is gone with it, its own changes in its sets made since come back
// from the pickup folders at its next intake or distribution, which tells the user, and the end
// checks hold as ever. A restore is played only where every set it made since the backup still
// lies in some pickup folder (its own changes in a set that none holds any more stand only at the
// branches: they cannot be brought back), it took in no branch's set since the backup and no
// branch was restored since; elsewhere it is passed over and counted.
TEST_F(ConvergeModelTest, FourOfficesHoldTheSameRowsWhenTheHeadOfficeIsRestoredFromABackup) {
    runRandom(150, 105, [](testing::ModelRandom& rnd, std::uint64_t steps) { return randomStepsWithHeadRestores(rnd, steps); });
    // The run of the default seed meets what it is about: restores played, some recognised by the
    // head office's sets in the pickup folders (rarer under the limits above; a run of another
    // length or seed may meet none).
    if (!std::getenv("QVRX_MODEL_STEPS") && !std::getenv("QVRX_MODEL_RUNS") && !std::getenv("QVRX_MODEL_SEED")) {
        EXPECT_GT(counts_.headRestores, 0);
        EXPECT_GT(counts_.headRecognised, 0);
    }
    std::printf("Hauptbüro zurückgespielt: %d, davon an seinen Sätzen erkannt %d; übergangen %d\n", counts_.headRestores,
                counts_.headRecognised, counts_.headRestoresPassedOver);
}

// ---- Sequences kept as ordinary tests --------------------------------------------------------------

Step caseSaveAt(int office, int later, int field, const char* value, const char* value2 = "") {
    Step s;
    s.kind = Step::CaseSave;
    s.office = office;
    s.later = later;
    s.field = field;
    s.value = value;
    s.value2 = value2;
    return s;
}
Step exchangeOf(int office) {
    Step s;
    s.kind = Step::BranchExchange;
    s.office = office;
    return s;
}
Step intakeOf(int office) {
    Step s;
    s.kind = Step::HeadIntake;
    s.office = office;
    return s;
}
Step distribution() {
    Step s;
    s.kind = Step::Distribute;
    return s;
}

// The head office sets a case's first name to X, the branch to Y a second later, then the head
// office changes the surname; no exchange between, then two rounds. The branch's first name is the
// later change: it stands at both offices, the head office's X is in both logs.
TEST_F(ConvergeModelTest, FirstNameAtBothOfficesThenTheSurnameEndsWithTheLaterFirstNameEverywhere) {
    const std::vector<Step> steps = {caseSaveAt(0, 1, 1, "Dorn"), caseSaveAt(1, 1, 1, "Berg"),
                                     caseSaveAt(0, 1, 0, "Cramer"), exchangeOf(1), intakeOf(1), distribution(),
                                     exchangeOf(1), intakeOf(1), distribution(), exchangeOf(1)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    for (int o : {0, 1}) {
        EXPECT_EQ(fieldAt(o, "best", 0, "VORNAME"), "Berg") << officeName(o);
        EXPECT_EQ(fieldAt(o, "best", 0, "NAME"), "Cramer") << officeName(o);
        EXPECT_EQ(conflictsAt(o), (std::set<std::string>{"best;0123456;VORNAME;Berg;" + sys(1) + ";" + clockDate() + ";10:00:02;Dorn;1;" +
                                                         clockDate() + ";10:00:01"}))
            << officeName(o);
    }
}

// The mirror image: the branch first, the head office's first name later, then the branch's
// surname: the later correction stands everywhere.
TEST_F(ConvergeModelTest, TheMirrorImageKeepsTheLaterCorrectionEverywhere) {
    const std::vector<Step> steps = {caseSaveAt(1, 1, 1, "Berg"), caseSaveAt(0, 1, 1, "Dorn"), caseSaveAt(1, 1, 0, "Abel"),
                                     exchangeOf(1), intakeOf(1), distribution(), exchangeOf(1)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    for (int o : {0, 1}) {
        EXPECT_EQ(fieldAt(o, "best", 0, "VORNAME"), "Dorn") << officeName(o);
        EXPECT_EQ(fieldAt(o, "best", 0, "NAME"), "Abel") << officeName(o);
    }
}

// An older change of a branch taken in after the head office has passed a later one of another
// branch on and emptied its transfer tables: it loses at every office, the head office included,
// and each office that decided it logs it.
TEST_F(ConvergeModelTest, AnOlderChangeTakenInLateLosesAtEveryOfficeAndIsLoggedWhereDecided) {
    Step first = caseSaveAt(1, 1, 2, "Abel");    // branch E, 10:00:01
    Step second = caseSaveAt(2, 2, 2, "Cramer");  // branch DU, 10:00:03
    const std::vector<Step> steps = {first, second, exchangeOf(2), intakeOf(2), distribution(), exchangeOf(3),
                                     exchangeOf(1), intakeOf(1), distribution(), exchangeOf(1), exchangeOf(2),
                                     exchangeOf(3)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    const std::string line = "best;0123456;BERUF;Cramer;" + sys(2) + ";" + clockDate() + ";10:00:03;Abel;" + sys(1) + ";" + clockDate() + ";10:00:01";
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(fieldAt(o, "best", 0, "BERUF"), "Cramer") << officeName(o);
        EXPECT_EQ(conflictsAt(o).count(line), 1u) << officeName(o);
    }
}

// DU types an occupation and saves before it has fetched anything; GE changes it a second later,
// E a second after that, and GE again on top of its own value. The head office takes in GE, E and
// GE again and distributes; DU's merge walks GE's, E's and GE's second change in that order. DU's
// value gave way to GE's first change (whose writer changed it again in the same walk) and then
// E's change came between: DU, which held the value and decided its loss, shows it on its conflict
// screen against GE's last change, as every other office that decides it does.
TEST_F(ConvergeModelTest, AValueLostToAWriterThatChangedItAgainIsLoggedWhereItWasHeld) {
    const std::vector<Step> steps = {caseSaveAt(2, 1, 2, "Abel"), caseSaveAt(3, 1, 2, "Berg"), exchangeOf(3),
                                     intakeOf(3),                 caseSaveAt(1, 1, 2, "Cramer"), exchangeOf(1),
                                     intakeOf(1),                 caseSaveAt(3, 1, 2, "Dorn"), exchangeOf(3),
                                     intakeOf(3),                 distribution(),               exchangeOf(2)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    const std::string day = clockDate();
    const std::string lostHere = "best;0123456;BERUF;Dorn;" + sys(3) + ";" + day + ";10:00:04;Abel;" + sys(2) + ";" + day + ";10:00:01";
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(fieldAt(o, "best", 0, "BERUF"), "Dorn") << officeName(o);
        EXPECT_EQ(conflictsAt(o).count(lostHere), 1u) << officeName(o);
    }
    // DU's screen: GE's "Dorn" kept, DU's own "Abel" lost, decided at DU.
    const auto shown = screenAt(2);
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const testing::ShownDecision& d) {
                                return d.subject == "Fall 123456" && d.field == "BERUF" && d.decidedBy == "DU" &&
                                       d.kept.value == "Dorn" && d.kept.office == "GE" && d.lost.value == "Abel" &&
                                       d.lost.office == "DU" && d.lost.time == "10:00:01";
                            }),
              1);
}

// A 100 € part payment at the head office and a 50 € one at a branch before one exchange: 150 €
// at every office, each payment added once whatever the order and however often the sets move:
// the branch's hand-over is cut short once (its payments reach the head office twice), and a merge
// is broken off after the payments and done again.
TEST_F(ConvergeModelTest, PaymentsAtTwoOfficesAddUpEverywhereOnce) {
    Step head, branch;
    head.kind = branch.kind = Step::Payment;
    head.office = 0;
    head.later = 1;
    head.payments = {{0, 100, 50, "01.03.2025"}};
    branch.office = 2;
    branch.later = 1;
    branch.payments = {{0, 50, 25, "15.02.2025"}, {0, 0.5, 0.25, ""}};
    Step abandoned = exchangeOf(1);
    abandoned.abandonAfter = 4;  // the branch's case, its two payments, then the head office's one
    Step cut = exchangeOf(2);
    cut.cutHandOver = true;  // the case table is cut, the letters arrive: they go again next time
    cut.cutFetch = true;
    const std::vector<Step> steps = {head,          branch,         caseSaveAt(2, 1, 2, "Dorn"), cut,
                                     intakeOf(2),   exchangeOf(2),  intakeOf(2),                 distribution(),
                                     exchangeOf(2), abandoned,      exchangeOf(3)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    for (int o = 0; o < 4; ++o) {
        EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), 150.5) << officeName(o);
        EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETREU"), 75.25) << officeName(o);
        // The paid date of the later payment: the branch's second row, today.
        EXPECT_EQ(fieldAt(o, "vv", 0, "BEZ_AM"), clockDate()) << officeName(o);
        EXPECT_TRUE(conflictsAt(o).empty()) << officeName(o);
    }
}

// Branches E and DU each add a line to the statement before they exchange, with or without a save
// of the statement all offices had merged before, delivered in either order: both lines stand at
// every office, DU's (the later) numbered after E's, the same rows everywhere (the run's end
// compares every office's tables field by field), nothing logged.
TEST_F(ConvergeModelTest, LinesAddedAtTwoOfficesStandAtEveryOfficeInAnyOrder) {
    Step shared = caseSaveAt(0, 1, 0, "");
    shared.kind = Step::Statement;
    shared.rows[0] = {{"Friedhof", 200}, {"Kranz", 90}};
    for (bool sharedFirst : {false, true})
        for (bool eFirst : {true, false}) {
            SCOPED_TRACE(std::string(sharedFirst ? "after a shared save, " : "") + (eFirst ? "E first" : "DU first"));
            std::vector<Step> steps;
            if (sharedFirst)
                steps = {shared, distribution(), exchangeOf(1), exchangeOf(2), exchangeOf(3)};
            Step atE = lineAddedStep(exchangeOf(1), 40), atDu = lineAddedStep(exchangeOf(2), 41);
            atE.later = atDu.later = 1;
            steps.insert(steps.end(), {atE, atDu});
            const int first = eFirst ? 1 : 2, second = eFirst ? 2 : 1;
            for (int b : {first, second}) {
                steps.push_back(exchangeOf(b));
                steps.push_back(intakeOf(b));
                steps.push_back(distribution());
            }
            EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
            std::vector<LineRow> expected = sharedFirst ? shared.rows[0] : std::vector<LineRow>{{"Friedhof", 200}};
            expected.push_back(atE.rows[0].front());
            expected.push_back(atDu.rows[0].front());
            for (int o = 0; o < 4; ++o) {
                EXPECT_EQ(linesAt(o)["3"], expected) << officeName(o);
                EXPECT_TRUE(conflictsAt(o).empty()) << officeName(o);
            }
        }
}

// Branch E adds a line to the statement, the head office saves the statement a second later without
// having seen it; the head office merges E's save, GE takes in both and then saves the statement
// without E's line (it removes a line that came in by the merge). Every office ends with GE's
// statement, E's line removed everywhere (GE's user saw it), nothing logged.
TEST_F(ConvergeModelTest, ALineRemovedAfterAMergeOfTwoSavesIsRemovedAtEveryOffice) {
    Step atE = lineAddedStep(Step{}, 41);
    atE.office = 1;
    atE.later = 1;
    Step head;
    head.kind = Step::Statement;
    head.office = 0;
    head.later = 1;
    head.rows[0] = {{"Friedhof", 200}, {"Kranz", 90}};
    Step atGe = head;
    atGe.office = 3;
    const std::vector<Step> steps = {atE, head, exchangeOf(1), intakeOf(1), distribution(), exchangeOf(3), atGe};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(linesAt(o)["3"], head.rows[0]) << officeName(o);
        EXPECT_TRUE(conflictsAt(o).empty()) << officeName(o);
    }
}

// The head office saves the statement with a grave, which DU takes in; then the head office turns
// that line into a wreath, DU a second later into a newspaper notice, neither having seen the
// other's save; then everyone exchanges. DU's change
// stands everywhere; every office decided that the wreath lost (it held it and took DU's save in,
// or took the head office's save in after DU's) and shows it on its own conflict screen: the
// line lost whole in its row, DU's line kept.
TEST_F(ConvergeModelTest, ALineChangedAtTwoOfficesIsShownLostOnEveryOfficesConflictScreen) {
    Step shared, head, du;
    shared.kind = head.kind = du.kind = Step::Statement;
    shared.office = head.office = 0;
    du.office = 2;
    shared.later = head.later = du.later = 1;
    shared.rows[0] = {{"Grab", 500}};
    head.rows[0] = {{"Kranz", 90}};
    du.rows[0] = {{"Zeitung", 60}};
    EXPECT_EQ(run({shared, distribution(), exchangeOf(2), head, du}).value_or("gleich"), "gleich");
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(linesAt(o)["3"], du.rows[0]) << officeName(o);
        const auto shown = screenAt(o);
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                [&](const testing::ShownDecision& d) {
                                    return d.subject == "Rechnung 123456" && d.field == "Abschnitt 3" &&
                                           d.decidedBy == code(o) && d.kept.office == "DU" &&
                                           d.kept.lines == std::vector<std::string>{"Zeitung"} && d.lost.office == "1" &&
                                           d.lost.lines == std::vector<std::string>{"Kranz"};
                                }),
                  1)
            << officeName(o);
    }
}

// The head office saves its invoice (section II: flowers) and distributes; GE takes it in and
// saves its invoice with section II emptied; the head office, without GE's save, turns its flowers
// into a grave; DU, having taken in nothing, saves section II with an urn in the same second (the
// head office's save counts as the later). DU's urn was typed in a save that held no line, so it
// is a line added, never a change of the flowers it shares a row number with: when GE's save
// reaches the head office and DU, the grave (the flowers changed, their removal at GE
// notwithstanding) stands beside the urn at every office, and no line is shown as lost.
TEST_F(ConvergeModelTest, ALineTypedWithoutAStampStandsBesideAChangeOfALineAnotherOfficeRemoved) {
    auto invoice = [](int office, int later, std::vector<LineRow> first, std::vector<LineRow> second,
                      std::vector<LineRow> third) {
        Step s;
        s.kind = Step::Invoice;
        s.office = office;
        s.later = later;
        s.rows[0] = std::move(first);
        s.rows[1] = std::move(second);
        s.rows[2] = std::move(third);
        return s;
    };
    const std::vector<Step> steps = {
        invoice(0, 2, {{"Blumen", 80}, {"Blumen", 80}}, {{"Blumen", 80}}, {{"Kissen", 40}}), distribution(), exchangeOf(3),
        invoice(3, 1, {{"Kissen", 40}, {"Grab", 500}}, {}, {{"Blumen", 80}, {"Grab", 500}}),
        invoice(0, 2, {{"Zeitung", 60}, {"Urne", 300}}, {{"Grab", 500}}, {}),
        invoice(2, 0, {{"Sarg", 900}, {"Sarg", 900}}, {{"Urne", 300}}, {{"Zeitung", 60}})};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    for (int o = 0; o < kOffices; ++o) {
        EXPECT_EQ(linesAt(o)["2"], (std::vector<LineRow>{{"Urne", 300}, {"Grab", 500}})) << officeName(o);
        const auto shown = screenAt(o);
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                [&](const testing::ShownDecision& d) {
                                    return d.subject == "Rechnung 123456" && d.field == "Abschnitt II";
                                }),
                  0)
            << officeName(o);
    }
}

// The head office removes the grave-site section and saves, the branch saves its invoice with it
// later, the head office saves again adding a line in section I (its section III stays empty and
// is not sent again). Both offices end alike: section I as the head office saved it last, section
// III with the branch's grave site; no line anyone typed was lost, so neither log names one.
TEST_F(ConvergeModelTest, TheGraveSiteSectionEndsTheSameAtBothOffices) {
    Step removed, branchSave, added;
    removed.kind = branchSave.kind = added.kind = Step::Invoice;
    removed.office = 0;
    removed.later = 1;
    removed.rows[0] = {{"Sarg", 900}};
    branchSave.office = 1;
    branchSave.later = 1;
    branchSave.rows[0] = {{"Sarg", 900}};
    branchSave.rows[2] = {{"Grabstelle", 300}};
    added.office = 0;
    added.later = 1;
    added.rows[0] = {{"Sarg", 900}, {"Kissen", 40}};
    const std::vector<Step> steps = {removed, branchSave, added, exchangeOf(1), intakeOf(1), distribution(), exchangeOf(1)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    for (int o : {0, 1}) {
        const auto lines = linesAt(o);
        EXPECT_EQ(lines.at("A"), (std::vector<LineRow>{{"Grabstelle", 300}})) << officeName(o);
        EXPECT_EQ(lines.at("0"), (std::vector<LineRow>{{"Sarg", 900}, {"Kissen", 40}})) << officeName(o);
        EXPECT_TRUE(conflictsAt(o).empty()) << officeName(o);
    }
}

// Branch E adds a line to section I of the invoice and saves; the save is killed after its lines
// and triples, before its stamp store (its sections' history, written after the store, is not
// written either), or after the store, before the history. E exchanges, the head office takes it
// in, adds a line of its own on top of E's and distributes; E merges. Every office holds E's and
// the head office's line (E's own invoice included), nothing is logged.
TEST_F(ConvergeModelTest, AnInvoiceSaveKilledBeforeItsHistoryKeepsItsLinesAtTheOfficeThatSavedIt) {
    auto invoice = [](int office, std::vector<LineRow> first) {
        Step s;
        s.kind = Step::Invoice;
        s.office = office;
        s.later = 1;
        s.rows[0] = std::move(first);
        s.rows[1] = {{"Sargdecke", 120}};
        s.rows[2] = {{"Grabstelle", 300}};
        return s;
    };
    const std::vector<LineRow> atE = {{"Ueberfuehrung", 400}, {"E1", 10}};
    const std::vector<LineRow> atHead = {{"Ueberfuehrung", 400}, {"E1", 10}, {"H1", 20}};
    for (int killAt : {0, 1}) {
        SCOPED_TRACE(killAt == 0 ? "vor den Stempeln" : "vor der Abschnittsgeschichte");
        Step killed = invoice(1, atE);
        killed.kill = true;
        killed.killAt = killAt;
        const std::vector<Step> steps = {killed, exchangeOf(1), intakeOf(1), invoice(0, atHead), distribution(),
                                         exchangeOf(1)};
        EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
        for (int o = 0; o < kOffices; ++o) {
            EXPECT_EQ(linesAt(o)["0"], atHead) << officeName(o);
            EXPECT_EQ(linesAt(o)["2"], (std::vector<LineRow>{{"Sargdecke", 120}})) << officeName(o);
            EXPECT_EQ(linesAt(o)["A"], (std::vector<LineRow>{{"Grabstelle", 300}})) << officeName(o);
            EXPECT_TRUE(conflictsAt(o).empty()) << officeName(o);
        }
    }
}

// The head office saves an invoice and distributes; branch E, which has never merged anything
// (its stamp store is made by this first merge), is killed at any triple of that merge, with or
// without the set delivered once more. Its next start opens the store and merges the rest: the
// same rows at every office, no error.
TEST_F(ConvergeModelTest, AFirstMergeKilledAtAnyTripleLeavesAStoreTheNextStartOpens) {
    Step invoice;
    invoice.kind = Step::Invoice;
    invoice.office = 0;
    invoice.later = 2;
    invoice.rows[0] = {{"Zeitung", 60}};
    invoice.rows[2] = {{"Kissen", 40}, {"Grab", 500}};
    for (int after = 1; after <= 6; ++after)
        for (bool again : {false, true}) {
            Step killed = exchangeOf(1);
            killed.abandonAfter = after;
            killed.kill = true;
            killed.again = again;
            EXPECT_EQ(run({invoice, distribution(), killed}).value_or("gleich"), "gleich")
                << "nach " << after << " Dreiergruppen" << (again ? ", Satz noch einmal geliefert" : "");
        }
}

// The head office books a payment and distributes (the copy into DU's pickup folder cut short),
// backs up, saves a letter's street and distributes again (the copy into GE's pickup folder cut
// short: set 2 lies whole at E and DU only), and is then restored from its backup, which knows its
// set 1 alone. Its next intake or distribution finds set 2 in the pickup folders, takes its street
// in again, says so, and puts set 2 back into its outbox, so that GE, whose copy was cut, still
// gets it: every office ends with the street and one payment.
TEST_F(ConvergeModelTest, TheHeadOfficeRestoredStillSendsItsSetsMadeSinceToABranchWhoseCopyWasCut) {
    Step payment;
    payment.kind = Step::Payment;
    payment.payments = {{1, 10, 5, "01.03.2025"}};
    Step cutForDu = distribution();
    cutForDu.cutFor = 2;
    cutForDu.cutPercent = 97;
    cutForDu.backup = true;
    Step street;
    street.kind = Step::LetterSave;
    street.later = 3;
    street.field = 6;
    street.rec = 0;
    street.value = "Abel";
    Step cutForGe = distribution();
    cutForGe.cutFor = 3;
    cutForGe.cutPercent = 21;
    Step restore;
    restore.kind = Step::HeadRestore;
    restore.later = 60;
    ASSERT_EQ(trackedFields()[6].field, std::string("STRASSE"));
    EXPECT_EQ(run({payment, cutForDu, street, cutForGe, restore}).value_or("gleich"), "gleich");
    EXPECT_EQ(counts_.headRecognised, 1);
    for (int o = 0; o < kOffices; ++o) {
        EXPECT_EQ(fieldAt(o, "vv", 0, "STRASSE"), "Abel") << officeName(o);
        EXPECT_DOUBLE_EQ(numberAt(o, "vv", 1, "BEZ_BETREU") - numberAt(0, "vv", 1, "BEZ_BETREU"), 0) << officeName(o);
    }
}

}  // namespace
}  // namespace qvrx

