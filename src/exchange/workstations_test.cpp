// Eight workstations saving beside each other on one data folder, killed (SIGKILL) at random
// moments inside their saves and replaced by new ones, lose nothing: every save a workstation
// reported as committed stands exactly once, with its transfer triple, its change-log rows and
// its stamp; a save killed before its report stands whole or not at all; no take-up takes back
// another workstation's work; every index finds every record.
//
// Each workstation has the letters open and saves in a loop, each save one write step with its
// tracked save: an amount added to the letter all of them share, an amount added to one of the two
// letters of its own slot (which its successor takes over after a kill), or a new letter appended.
// It tells the test what it begins and what it committed. The kills fall where the test's random
// generator puts them; QVRX_STRESS_SEED=<seed> plays a run again (the moments of the kills within a
// save are as the machine runs them, so the checks hold for every interleaving).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/catalogue.h"
#include "data/stepwait.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/stamps.h"
#include "exchange/tracking.h"
#include "exchange/trackedsave.h"
#include "exchange/ui.h"
#include "exchange/ownstamps.h"
#include "exchange/sets.h"
#include "billing/killstate_testhelper.h"
#include "exchange/workstations_testhelper.h"
#include "maintenance/checkrun.h"
#include "maintenance/common.h"
#include "platform/core/clock.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "state/session.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/expr/vars.h"
#include "platform/os/identity.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using testing::workstations::Fleet;
using testing::workstations::Link;
using testing::workstations::Report;

constexpr int kLetters = 2;             // the letters' work area, as the letter form has it
constexpr std::size_t kStations = 8;    // workstations saving at once
constexpr int kKills = 100;             // kills over the run
constexpr int kSharedOrder = 1000;      // the letter every workstation saves: 1000/01
constexpr int kOwnOrder = 1000;         // a slot's own letters: (1000 + slot)/01 and /02
constexpr int kAppendedOrder = 200000;  // letters appended by workstation n: (200000 + n)/01 ...
constexpr int kHangSeconds = 120;       // no report for this long: a workstation hangs

std::uint64_t stressSeed() {
    static const std::uint64_t s = [] {
        if (const char* e = std::getenv("QVRX_STRESS_SEED"); e && *e) return std::uint64_t(std::strtoull(e, nullptr, 10));
        return std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    return s;
}

std::string keyOf(int order, int bb) { return std::to_string(order) + "/" + strZero(double(bb), 2); }
long long cents(double amount) { return std::llround(amount * 100); }

// The letters open in their work area with their index, as a workstation has them.
void openLetters() {
    table::areas().select(kLetters);
    table::UseOptions opt;
    opt.mode = table::OpenMode::Shared;
    for (const auto& ix : data::indexesOf("vv")) opt.indexes.push_back("C:\\XOTR\\" + ix.file);
    if (!table::areas().use("C:\\XOTR\\vv", opt)) throw std::runtime_error("Briefe nicht zu öffnen");
}

// A letter's record lock, tried until it is had: a clerk's form waits for it before the save
// begins (another workstation saves the letter, or a killed one's step is taken up first).
void lockLetter(table::Table& vv, std::uint32_t rec) {
    for (int tries = 0; !vv.addLock(rec); ++tries) {
        if (tries > 20000) throw std::runtime_error("Brief " + std::to_string(rec) + " bleibt gesperrt");
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// A letter's save: locked, `amount` added to its paid amount (twice that in the other currency),
// stored and recorded for the other offices in one step. Returns the paid amount stored.
double saveLetter(int order, int bb, double amount) {
    table::areas().select(kLetters);
    table::Table& vv = *table::areas().table(kLetters);
    if (!vv.seek(Value(str(double(order), 6, 0) + strZero(double(bb), 2)), false)) throw std::runtime_error("Brief nicht gefunden");
    const std::uint32_t rec = vv.recNo();
    lockLetter(vv, rec);
    vv.goTo(rec);
    auto step = exchange::beginRecordSave(kLetters);
    const Value before = SATZGET(kLetters, rec);
    const double paid = vv.get("BEZ_BETREU").numOr(0) + amount;
    vv.put("BEZ_BETREU", Value(paid));
    vv.put("BEZ_BETRAG", Value(vv.get("BEZ_BETRAG").numOr(0) + 2 * amount));
    vv.commit();
    if (!TRCKNG(kLetters, rec, before)) throw std::runtime_error("Speichern nicht aufgezeichnet");
    step->commit();
    vv.unlock(rec);
    return paid;
}

// A new letter appended with its first paid amount, stored and recorded in one step.
void appendLetter(int order, int bb, double amount) {
    table::areas().select(kLetters);
    table::Table& vv = *table::areas().table(kLetters);
    auto step = exchange::beginDataStep("Versicherungsbrief anlegen");
    if (!vv.appendBlank()) throw std::runtime_error("Brief nicht anzufügen");
    const std::uint32_t rec = vv.recNo();
    vv.put("AUFTRNR", Value(order));
    vv.put("BB", Value(strZero(double(bb), 2)));
    vv.put("VERSKZ", Value("AOK"));
    const Value before = SATZGET(kLetters, rec);  // the new letter: its key alone
    vv.put("BEZ_BETREU", Value(amount));
    vv.put("BEZ_BETRAG", Value(2 * amount));
    vv.commit();
    if (!TRCKNG(kLetters, rec, before)) throw std::runtime_error("Speichern nicht aufgezeichnet");
    step->commit();
    vv.unlock(rec);
}

// A workstation's life: the letters open, then saves until the test asks it to close: to the
// shared letter, to one of its slot's two letters, or a new letter, each with a random amount.
void workstationLife(const Link& link, int slot, int incarnation) {
    // A workstation's clock and waits are real ones (the fixture's clock stands still, and its
    // waits for a file held elsewhere would pass at once).
    clock::useRealClock();
    os::setComputerName("PLATZ-" + std::to_string(incarnation));
    // The session's workstation name, where an earlier test of this process assigned one, would
    // stand for every workstation forked from it.
    session().cPCName.set("PLATZ-" + std::to_string(incarnation));
    exchange::exchangeUi().notice = [](const std::string&) {};
    data::setStepWaitNotice([](const std::string&) {});
    openLetters();
    std::mt19937_64 rng(stressSeed() ^ (std::uint64_t(incarnation) * 0x9E3779B97F4A7C15ull));
    int appended = 0;
    bool told = false;
    while (!link.closeAsked()) {
        Report r;
        r.kind = Report::Begun;
        r.cents = int(rng() % 999) + 1;
        const int pick = int(rng() % 20);
        if (pick < 8) {
            r.order = kSharedOrder;
            r.bb = 1;
        } else if (pick < 15 || appended >= 99) {
            r.order = kOwnOrder + 1 + slot;
            r.bb = 1 + int(rng() % 2);
        } else {
            r.order = kAppendedOrder + incarnation;
            r.bb = ++appended;
            r.appended = 1;
        }
        link.tell(r);
        try {
            if (r.appended) {
                appendLetter(r.order, r.bb, r.cents / 100.0);
                r.afterCents = r.cents;
            } else {
                r.afterCents = int(cents(saveLetter(r.order, r.bb, r.cents / 100.0)));
            }
            r.kind = Report::Committed;
        } catch (const std::exception& e) {
            // Given up (a file held too long elsewhere): the step is taken back whole.
            if (!told) std::cerr << "Arbeitsplatz " << incarnation << ": " << e.what() << '\n';
            told = true;
            r.kind = Report::Failed;
        }
        link.tell(r);
    }
    table::areas().closeAll();
    Report closed;
    closed.kind = Report::Closed;
    link.tell(closed);
}

// One save as the test heard of it.
struct Save {
    int incarnation = 0;
    std::string key;
    int cents = 0;
    int afterCents = 0;  // committed: as stored
    bool appended = false;
    enum State { Underway, Committed, Failed, Killed } state = Underway;  // Killed: begun, never told
};

// What the run heard: every save begun, in the order heard.
struct Ledger {
    std::vector<Save> saves;
    std::map<int, std::size_t> underway;  // per incarnation, its save under way
    int committed = 0, failed = 0, killed = 0;

    std::string hear(int incarnation, const Report& r) {
        if (r.kind == Report::Begun) {
            if (underway.count(incarnation)) return "zwei Speicherungen zugleich begonnen";
            underway[incarnation] = saves.size();
            saves.push_back(Save{incarnation, keyOf(r.order, r.bb), r.cents, 0, r.appended != 0, Save::Underway});
            return {};
        }
        if (r.kind == Report::Committed || r.kind == Report::Failed) {
            auto it = underway.find(incarnation);
            if (it == underway.end()) return "Ende einer Speicherung ohne Beginn";
            Save& s = saves[it->second];
            underway.erase(it);
            if (s.key != keyOf(r.order, r.bb) || s.cents != r.cents) return "Ende einer anderen Speicherung";
            s.afterCents = r.afterCents;
            s.state = r.kind == Report::Committed ? Save::Committed : Save::Failed;
            ++(r.kind == Report::Committed ? committed : failed);
        }
        return {};
    }
    // The workstation was killed: its save under way, if any, may stand or not.
    void killedAt(int incarnation) {
        if (auto it = underway.find(incarnation); it != underway.end()) {
            saves[it->second].state = Save::Killed;
            ++killed;
            underway.erase(it);
        }
    }
};

// One triple of a transfer table or change log, read from its after and before rows.
struct Triple {
    std::string key;
    long long before = 0, after = 0;  // the paid amounts (BEZ_BETREU) in cents
    long long beforeOther = 0, afterOther = 0;  // the other currency (BEZ_BETRAG)
    exchange::Stamp stamp;
    std::string pc;  // the change log's workstation
    std::uint32_t rec = 0;
};

class WorkstationsTest : public testing::ExchangeTest {
protected:
    void TearDown() override {
        table::WriteStep::takenBack();  // the notices of the steps taken up here are no other test's
        ExchangeTest::TearDown();
    }
    void SetUp() override {
        ExchangeTest::SetUp();
        // The shared letter and each slot's two letters, nothing paid yet.
        std::vector<std::pair<int, int>> letters = {{kSharedOrder, 1}};
        for (std::size_t slot = 0; slot < kStations; ++slot)
            for (int bb : {1, 2}) letters.emplace_back(kOwnOrder + 1 + int(slot), bb);
        for (auto [order, bb] : letters) {
            addRecord("vv", {{"AUFTRNR", Value(order)}, {"BB", Value(strZero(double(bb), 2))}, {"VERSKZ", Value("AOK")},
                             {"BEZ_BETREU", Value(0.0)}, {"BEZ_BETRAG", Value(0.0)}});
            initial[keyOf(order, bb)] = 0;
        }
        table::areas().closeAll();
    }

    // The letters as stored: paid amounts (both currencies) by key; letters present twice and
    // letters of nobody's save are named in `problems`.
    std::map<std::string, std::pair<long long, long long>> letters(std::string& problems) {
        std::map<std::string, std::pair<long long, long long>> out;
        auto vv = table::Table::open(xotr() / "vv.dbf", table::OpenMode::Shared, true);
        for (std::uint32_t r = 1; r <= vv->lastRec(); ++r) {
            vv->goTo(r);
            if (vv->deleted()) continue;
            const std::string key = keyOf(int(vv->get("AUFTRNR").numOr(0)), int(val(vv->get("BB").strOr()).value));
            const auto paid = std::pair{cents(vv->get("BEZ_BETREU").numOr(0)), cents(vv->get("BEZ_BETRAG").numOr(0))};
            if (!out.emplace(key, paid).second) problems += "Brief " + key + " steht zweimal (Satz " + std::to_string(r) + ")\n";
        }
        return out;
    }

    // The triples of a transfer table or change log, in the order they stand, read from its
    // records not deleted (a step taken back empties and marks the records it appended).
    std::vector<Triple> triples(const fs::path& file, std::string& problems) {
        std::vector<Triple> out;
        if (!fs::exists(file)) return out;
        auto t = table::Table::open(file, table::OpenMode::Shared, true);
        std::vector<std::uint32_t> recs;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            if (!t->deleted()) recs.push_back(r);
        }
        if (recs.size() % 3 != 0)
            problems += file.filename().string() + ": " + std::to_string(recs.size()) + " Sätze, keine ganzen Tripel\n";
        const bool log = t->fieldPos("PCNAME") > 0;
        for (std::size_t i = 0; i + 2 < recs.size(); i += 3) {
            Triple x;
            t->goTo(recs[i]);
            x.before = cents(t->get("BEZ_BETREU").numOr(0));
            x.beforeOther = cents(t->get("BEZ_BETRAG").numOr(0));
            const std::string beforeKey = keyOf(int(t->get("AUFTRNR").numOr(0)), int(val(t->get("BB").strOr()).value));
            t->goTo(recs[i + 1]);
            x.key = keyOf(int(t->get("AUFTRNR").numOr(0)), int(val(t->get("BB").strOr()).value));
            x.after = cents(t->get("BEZ_BETREU").numOr(0));
            x.afterOther = cents(t->get("BEZ_BETRAG").numOr(0));
            x.stamp = exchange::stampOf(t->get("TTDATUM"), t->get("TTZEIT"), t->get("TTUSER"));
            if (log) x.pc = allTrim(t->get("PCNAME").strOr());
            x.rec = recs[i + 1];
            t->goTo(recs[i + 2]);
            const std::string diffKey = keyOf(int(t->get("AUFTRNR").numOr(0)), int(val(t->get("BB").strOr()).value));
            if (beforeKey != x.key || diffKey != x.key)
                problems += file.filename().string() + " Satz " + std::to_string(recs[i]) + ": Tripel aus verschiedenen Briefen (" +
                            beforeKey + ", " + x.key + ", " + diffKey + ")\n";
            out.push_back(x);
        }
        return out;
    }

    // The saves a file's triples hold, checked against what the workstations told: per letter
    // the triples follow each other (each one's before is the one before it's after, the first
    // starts at the letter's first amount, the last ends at the letter's stored amount), each is
    // one save begun (its amount) and never one given up, each committed save is there exactly
    // once, the two currencies agree. Returns, per letter, its triples in order.
    std::map<std::string, std::vector<Triple>> checkTriples(const std::string& name, const std::vector<Triple>& all,
                                                            const Ledger& ledger,
                                                            const std::map<std::string, std::pair<long long, long long>>& stored,
                                                            std::string& problems) {
        std::map<std::string, std::vector<Triple>> byKey;
        for (const Triple& t : all) byKey[t.key].push_back(t);
        // The saves heard of, by letter.
        std::map<std::string, std::vector<const Save*>> saves;
        for (const Save& s : ledger.saves) saves[s.key].push_back(&s);
        for (const auto& [key, list] : saves) {
            const auto st = stored.find(key);
            const auto triplesOf = byKey.find(key);
            const std::vector<Triple> none;
            const std::vector<Triple>& ts = triplesOf == byKey.end() ? none : triplesOf->second;
            long long at = initial.count(key) ? initial.at(key) : 0;
            const bool append = !list.empty() && list.front()->appended;
            // Each triple matched with a save: a committed one by the amount it stored, else one
            // killed under way by its amount.
            std::vector<bool> used(list.size(), false);
            for (std::size_t i = 0; i < ts.size(); ++i) {
                const Triple& t = ts[i];
                const std::string where = name + " Satz " + std::to_string(t.rec) + " (" + key + ")";
                if (t.before != (append ? 0 : at))
                    problems += where + ": beginnt bei " + std::to_string(t.before) + " statt bei " +
                                std::to_string(append ? 0 : at) + " Cent\n";
                if (t.afterOther != 2 * t.after || (!append && t.beforeOther != 2 * t.before))
                    problems += where + ": die beiden Beträge passen nicht zusammen\n";
                long long amount = t.after - t.before;
                std::size_t match = list.size();
                for (std::size_t k = 0; k < list.size() && match == list.size(); ++k)
                    if (!used[k] && list[k]->state == Save::Committed && list[k]->afterCents == t.after &&
                        list[k]->cents == amount)
                        match = k;
                for (std::size_t k = 0; k < list.size() && match == list.size(); ++k)
                    if (!used[k] && list[k]->state == Save::Killed && list[k]->cents == amount) match = k;
                if (match == list.size()) {
                    problems += where + ": " + std::to_string(amount) +
                                " Cent, die keine begonnene Speicherung hinzufügte (oder doppelt)\n";
                } else {
                    used[match] = true;
                    if (!t.pc.empty() && t.pc != "PLATZ-" + std::to_string(list[match]->incarnation))
                        problems += where + ": gespeichert von " + t.pc + ", doch gemeldet von PLATZ-" +
                                    std::to_string(list[match]->incarnation) + "\n";
                }
                at = t.after;
                if (i > 0 && !exchange::later(t.stamp, ts[i - 1].stamp))
                    problems += where + ": Stempel " + t.stamp.moment() + " nicht nach dem vorigen " +
                                ts[i - 1].stamp.moment() + "\n";
            }
            for (std::size_t k = 0; k < list.size(); ++k)
                if (!used[k] && list[k]->state == Save::Committed)
                    problems += name + ": die gemeldete Speicherung von " + std::to_string(list[k]->cents) + " Cent an " +
                                key + " (auf " + std::to_string(list[k]->afterCents) + ") durch PLATZ-" +
                                std::to_string(list[k]->incarnation) + " fehlt\n";
            // The letter as stored ends where its triples end.
            if (st == stored.end()) {
                if (!ts.empty() || !append) problems += name + ": Brief " + key + " fehlt, hat aber Tripel\n";
            } else if (st->second.first != at) {
                problems += name + ": Brief " + key + " steht auf " + std::to_string(st->second.first) +
                            " Cent, seine Tripel enden bei " + std::to_string(at) + "\n";
            }
        }
        for (const auto& [key, ts] : byKey)
            if (!saves.count(key)) problems += name + ": Tripel für " + key + ", das keiner speicherte\n";
        return byKey;
    }

    // The walks of a save killed at its steps: the shared letter saved once (1.00), the folder
    // kept at `to` to start each kill from; the save they kill adds 2.00 to it.
    void savedOnceAndKeptAt(const fs::path& to) {
        openLetters();
        saveLetter(kSharedOrder, 1, 1.00);
        table::areas().closeAll();
        testing::killstate::backup(xotr(), to);
    }
    static void saveTwoEuros() {
        table::killrun::uncounted(openLetters);
        saveLetter(kSharedOrder, 1, 2.00);
    }

    std::map<std::string, long long> initial;  // the letters' first paid amounts, in cents
};

// A save killed after its change log's triple and before its stamps leaves its note underway, and
// the next save or start completes the stamp store from the change logs. Until the killed save's
// step is taken up (another workstation holds the transfer table it names, as a send or a save
// does, so the take-up waits), its rows are no save of the office: the completion passes them
// over. Once the step is taken up, the stamp store holds the letter's committed save, never a
// stamp of the save taken back. Killed at each step of the save.
TEST_F(WorkstationsTest, AStampCompletionPassesOverTheRowsOfASaveWhoseStepIsNotTakenUpYet) {
    const fs::path before = driveC() / "vorher";
    savedOnceAndKeptAt(before);
    const long total = table::killrun::stepsOf(table::killrun::Steps::Both, saveTwoEuros);
    ASSERT_GT(total, 0);
    const std::string key = exchange::recordKeyText("vv", [](std::string_view f) {
        return f == "AUFTRNR" ? Value(double(kSharedOrder)) : f == "BB" ? Value("01") : Value();
    });
    for (int n : table::killrun::stepsToTry(int(total), 3, 6, "Speicherung vor ihren Stempeln")) {
        SCOPED_TRACE("abgebrochen vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        testing::killstate::restore(xotr(), before);
        ASSERT_TRUE(table::killrun::killedBefore(n, table::killrun::Steps::Both, saveTwoEuros));
        {
            // Another workstation holds the transfer table alone meanwhile; this one completes the
            // stamps as a start does.
            os::File held;
            std::error_code ec;
            ASSERT_TRUE(held.open(xotr() / "tvv.dbf", os::Access::ReadWrite, os::Share::Exclusive,
                                  os::Disposition::OpenExisting, ec));
            exchange::completeOwnStamps("C:\\XOTR\\");
            table::areas().closeAll();
        }
        table::WriteStep::takeUp(xotr());
        EXPECT_EQ(testing::killstate::journalsLeft(xotr()), std::vector<std::string>{});
        std::string problems;
        const auto logged = triples(xotr() / "tvv.dbf", problems);
        EXPECT_EQ(problems, "");
        ASSERT_FALSE(logged.empty());
        auto store = exchange::StampStore::open("C:\\XOTR\\");
        ASSERT_TRUE(store);
        const exchange::Stamp held = store->latestUnder("vv", key);
        EXPECT_TRUE(exchange::sameChange(held, logged.back().stamp))
            << "die Stempelablage hält " << held.moment() << ", die letzte Speicherung trägt " << logged.back().stamp.moment()
            << " (" << logged.size() << " Speicherungen)";
        store.reset();
        table::areas().closeAll();
    }
}

// The hand-over makes a set of the office's transfer tables for the other offices. A save killed
// inside its step leaves its triple in the transfer table until its step is taken up (a take-up
// runs when a table of the folder is opened, and waits while another workstation holds one of the
// step's files): a set made meanwhile is not made, and the next one carries the committed saves
// alone, never a triple that is then taken back. Killed at each step of the save.
TEST_F(WorkstationsTest, NoSetCarriesATripleOfASaveWhoseStepIsNotCommitted) {
    const fs::path before = driveC() / "vorher";
    savedOnceAndKeptAt(before);
    const long total = table::killrun::stepsOf(table::killrun::Steps::Both, saveTwoEuros);
    ASSERT_GT(total, 0);
    const std::string parent = "C:\\SAETZE\\";
    int refused = 0, refusedAt = 0;
    for (int n : table::killrun::stepsToTry(int(total), 3, 6, "Speicherung vor der Übergabe")) {
        SCOPED_TRACE("abgebrochen vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        testing::killstate::restore(xotr(), before);
        fs::remove_all(os::resolvePath(parent));
        fs::create_directories(os::resolvePath(parent));
        ASSERT_TRUE(table::killrun::killedBefore(n, table::killrun::Steps::Both, saveTwoEuros));
        // Nothing of the folder opened since the kill: the step is not taken up yet.
        const bool made = exchange::makeSet("C:\\XOTR\\", parent, 7, 3);
        if (!made) {
            ++refused;
            refusedAt = n;
            EXPECT_EQ(exchange::setsIn(parent), std::vector<int>{});
            table::WriteStep::takeUp(xotr());
            ASSERT_TRUE(exchange::makeSet("C:\\XOTR\\", parent, 8, 3));
        }
        // The set holds the committed save alone: one triple, 0.00 to 1.00.
        std::string problems;
        const auto sent = triples(os::resolvePath(parent + exchange::setFolderName(made ? 7 : 8) + "\\tvv.dbf"), problems);
        EXPECT_EQ(problems, "");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].before, 0);
        EXPECT_EQ(sent[0].after, 100);
        table::WriteStep::takeUp(xotr());
        table::areas().closeAll();
    }
    // The kill fell between the triple and the commit at some of the steps tried.
    ASSERT_GT(refused, 0);

    // A save begun while the set's files are being copied, killed there after its triple: the set
    // is not placed either.
    testing::killstate::restore(xotr(), before);
    fs::remove_all(os::resolvePath(parent));
    fs::create_directories(os::resolvePath(parent));
    bool killed = false;
    exchange::afterSetFileWritten = [&](const std::string&) {
        if (!killed) killed = table::killrun::killedBefore(refusedAt, table::killrun::Steps::Both, saveTwoEuros);
    };
    const bool made = exchange::makeSet("C:\\XOTR\\", parent, 7, 3);
    exchange::afterSetFileWritten = nullptr;
    ASSERT_TRUE(killed);
    EXPECT_FALSE(made);
    EXPECT_EQ(exchange::setsIn(parent), std::vector<int>{});
    table::WriteStep::takeUp(xotr());
    ASSERT_TRUE(exchange::makeSet("C:\\XOTR\\", parent, 8, 3));
    std::string problems;
    const auto sent = triples(os::resolvePath(parent + exchange::setFolderName(8) + "\\tvv.dbf"), problems);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(WorkstationsTest, EightWorkstationsKilledAtRandomInsideTheirSavesLoseNothingAndTakeNothingBack) {
    const std::uint64_t seed = stressSeed();
    std::cerr << "QVRX_STRESS_SEED=" << seed << " spielt diesen Lauf wieder\n";
    SCOPED_TRACE("QVRX_STRESS_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);

    Ledger ledger;
    std::string heard;  // what the reports said that made no sense
    const auto hear = [&](int incarnation, const Report& r) {
        if (std::string e = ledger.hear(incarnation, r); !e.empty())
            heard += "PLATZ-" + std::to_string(incarnation) + ": " + e + "\n";
    };
    Fleet fleet([](const Link& link, int slot, int incarnation) { workstationLife(link, slot, incarnation); });
    for (std::size_t slot = 0; slot < kStations; ++slot) fleet.start(slot);

    // The kills: a workstation that told a save begun is killed one time in three, at once or after
    // a short random delay (somewhere inside that save, or just after it), and replaced.
    int kills = 0;
    while (kills < kKills) {
        const auto n = fleet.next(kHangSeconds);
        ASSERT_TRUE(n) << "seit " << kHangSeconds << " Sekunden keine Meldung eines Arbeitsplatzes";
        hear(n->incarnation, n->report);
        for (std::size_t s = 0; s < kStations; ++s)
            ASSERT_FALSE(fleet.ended(s)) << "PLATZ-" << fleet.incarnation(s) << " ging ungefragt zu Ende";
        if (n->report.kind != Report::Begun || rng() % 3 != 0) continue;
        const int delayMicros = rng() % 4 == 0 ? 0 : int(rng() % 30000);
        if (delayMicros) std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
        for (const Report& r : fleet.kill(n->slot)) hear(n->incarnation, r);
        ledger.killedAt(n->incarnation);
        ++kills;
        fleet.start(n->slot);
    }
    // The last ones save a little more, then finish their saves under way and close.
    std::vector<int> doneSince(kStations, 0);
    while (*std::min_element(doneSince.begin(), doneSince.end()) < 3) {
        const auto n = fleet.next(kHangSeconds);
        ASSERT_TRUE(n) << "seit " << kHangSeconds << " Sekunden keine Meldung eines Arbeitsplatzes";
        hear(n->incarnation, n->report);
        for (std::size_t s = 0; s < kStations; ++s)
            ASSERT_FALSE(fleet.ended(s)) << "PLATZ-" << fleet.incarnation(s) << " ging ungefragt zu Ende";
        if (n->report.kind == Report::Committed || n->report.kind == Report::Failed) ++doneSince[n->slot];
    }
    for (std::size_t s = 0; s < kStations; ++s) fleet.askToClose(s);
    for (std::size_t s = 0; s < kStations; ++s) {
        const int incarnation = fleet.incarnation(s);
        auto [status, left] = fleet.finished(s);
        bool closed = false;
        for (const Report& r : left) {
            hear(incarnation, r);
            closed = closed || r.kind == Report::Closed;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && closed)
            << "PLATZ-" << incarnation << " schloss nicht ordentlich (Status " << status << ")";
    }
    EXPECT_EQ(heard, "");
    EXPECT_TRUE(ledger.underway.empty()) << "Speicherungen ohne Ende";
    std::cerr << fleet.started() << " Arbeitsplätze, " << kills << " abgebrochen; " << ledger.committed
              << " Speicherungen gemeldet, " << ledger.failed << " aufgegeben, " << ledger.killed
              << " im Abbruch offen\n";
    // A run that saved next to nothing proves nothing.
    EXPECT_GT(ledger.committed, kKills);

    // A fresh opening takes up what the killed steps left.
    table::areas().closeAll();
    {
        table::areas().select(kLetters);
        openLetters();
        table::areas().closeAll();
    }
    std::vector<std::string> journals;
    if (const fs::path folder = table::WriteStep::journalFolder(xotr()); fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".jnl") journals.push_back(e.path().filename().string());
    EXPECT_EQ(journals, std::vector<std::string>{}) << "Schritte, die keiner aufnahm";

    std::string problems;
    const auto stored = letters(problems);
    // Every letter appended by a committed save stands; every letter stands that a save began.
    std::set<std::string> begun;
    for (const Save& s : ledger.saves) begun.insert(s.key);
    for (const auto& [key, paid] : stored) {
        if (!begun.count(key) && !initial.count(key)) problems += "Brief " + key + ", den keiner anlegte\n";
        if (paid.second != 2 * paid.first)
            problems += "Brief " + key + ": " + std::to_string(paid.first) + " und " + std::to_string(paid.second) +
                        " Cent passen nicht zusammen (halb gespeichert)\n";
    }
    for (const auto& [key, amount] : initial)
        if (!stored.count(key)) problems += "Brief " + key + " fehlt\n";
    // Each letter's amount is the sum of the amounts committed to it, computed here, and of some of
    // the saves killed under way (each whole or not at all), never of a save given up.
    std::map<std::string, long long> committedSum;
    std::map<std::string, std::vector<int>> killedUnderway;
    for (const Save& s : ledger.saves) {
        if (s.state == Save::Committed) committedSum[s.key] += s.cents;
        if (s.state == Save::Killed) killedUnderway[s.key].push_back(s.cents);
    }
    for (const auto& [key, sum] : committedSum) {
        const auto st = stored.find(key);
        if (st == stored.end()) {
            problems += "Brief " + key + " einer gemeldeten Speicherung fehlt\n";
            continue;
        }
        const long long extra = st->second.first - (initial.count(key) ? initial.at(key) : 0) - sum;
        // The sums some of the killed saves make.
        std::set<long long> reachable = {0};
        for (int c : killedUnderway[key]) {
            std::set<long long> more = reachable;
            for (long long r : reachable) more.insert(r + c);
            reachable.swap(more);
        }
        if (!reachable.count(extra))
            problems += "Brief " + key + ": " + std::to_string(st->second.first) + " Cent gespeichert, gemeldet " +
                        std::to_string(sum) + " Cent; " + std::to_string(extra) +
                        " Cent sind keine Summe abgebrochener Speicherungen\n";
    }

    // The transfer table and the change logs: every save that stands is one triple there.
    const auto transfer = triples(xotr() / "tvv.dbf", problems);
    const auto byKey = checkTriples("tvv", transfer, ledger, stored, problems);
    for (std::size_t i = 1; i < transfer.size(); ++i)
        if (!exchange::later(transfer[i].stamp, transfer[i - 1].stamp))
            problems += "tvv Satz " + std::to_string(transfer[i].rec) + ": Stempel " + transfer[i].stamp.moment() +
                        " nicht nach dem vorigen " + transfer[i - 1].stamp.moment() + "\n";
    std::vector<Triple> logged;
    if (fs::exists(xotr() / "TTFL"))
        for (const auto& e : fs::directory_iterator(xotr() / "TTFL")) {
            const std::string name = upper(e.path().filename().string());
            if (name.size() > 6 && name.starts_with("F") && name.ends_with("VV.DBF")) {
                auto t = triples(e.path(), problems);
                logged.insert(logged.end(), t.begin(), t.end());
            }
        }
    const auto loggedByKey = checkTriples("Änderungsprotokoll", logged, ledger, stored, problems);
    // The change log holds each save with the stamp the transfer table gives it.
    for (const auto& [key, ts] : byKey) {
        const auto it = loggedByKey.find(key);
        if (it == loggedByKey.end() || it->second.size() != ts.size()) continue;  // told above
        for (std::size_t i = 0; i < ts.size(); ++i)
            if (!exchange::sameChange(ts[i].stamp, it->second[i].stamp))
                problems += "Brief " + key + ": Stempel " + ts[i].stamp.moment() + " in tvv, " +
                            it->second[i].stamp.moment() + " im Änderungsprotokoll\n";
    }
    // The stamp store holds each letter's last save.
    {
        auto store = exchange::StampStore::open("C:\\XOTR\\");
        ASSERT_TRUE(store);
        for (const auto& [key, ts] : byKey) {
            const auto slash = key.find('/');
            const Value order(double(std::stoi(key.substr(0, slash))));
            const Value bb(key.substr(slash + 1));
            const std::string k = exchange::recordKeyText("vv", [&](std::string_view f) {
                return f == "AUFTRNR" ? order : f == "BB" ? bb : Value();
            });
            const exchange::Stamp held = store->latestUnder("vv", k);
            if (!exchange::sameChange(held, ts.back().stamp))
                problems += "Stempelablage: " + key + " hält " + held.moment() + ", die letzte Speicherung trägt " +
                            ts.back().stamp.moment() + "\n";
        }
    }
    table::areas().closeAll();

    // Every index finds every record: the letters' and the stamp store's as the engine left them.
    const auto verify = [&](const std::string& when) {
        auto vv = table::Table::open(xotr() / "vv.dbf", table::OpenMode::Shared, true);
        for (const auto& ix : data::indexesOf("vv")) vv->addIndex(xotr() / (ix.file + ".ntx"));
        if (const std::string v = vv->verifyIndexes(); !v.empty()) problems += when + ", Index der Briefe: " + v + "\n";
        for (const auto& [key, paid] : stored) {
            const auto slash = key.find('/');
            const std::string k = str(double(std::stoi(key.substr(0, slash))), 6, 0) + key.substr(slash + 1);
            if (!vv->seek(Value(k), false)) problems += when + ": Brief " + key + " im Index nicht gefunden\n";
        }
        const auto& ix = data::stampStoreIndex();
        if (fs::exists(xotr() / (ix.table + ".dbf"))) {
            auto s = table::Table::open(xotr() / (ix.table + ".dbf"), table::OpenMode::Shared, true);
            s->addIndex(xotr() / (ix.file + ".ntx"));
            if (const std::string v = s->verifyIndexes(); !v.empty())
                problems += when + ", Index der Stempelablage: " + v + "\n";
        }
    };
    verify("nach den Abbrüchen");

    // The check run over the folder: it packs and builds every index anew; the letters stay as
    // they were, and its indexes find them all.
    {
        const auto kept = vars::find("cDatver");
        vars::setPublic("cDatver", Value(settings().cDatver.get()));
        std::vector<std::string> said;
        const auto previous = maintenance::setMessageHook([&](const std::string& text) { said.push_back(text); });
        EXPECT_TRUE(maintenance::checkRunMain());
        maintenance::setMessageHook(previous);
        if (kept) vars::setPublic("cDatver", *kept);
        else vars::release("cDatver");
        table::areas().closeAll();
        EXPECT_EQ(said, std::vector<std::string>{});
        std::string after;
        EXPECT_EQ(letters(after), stored) << "die Briefe nach dem Prüflauf";
        problems += after;
        verify("nach dem Prüflauf");
    }
    EXPECT_EQ(problems, "");
}

}  // namespace
}  // namespace qvrx
