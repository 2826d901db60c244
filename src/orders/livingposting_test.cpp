// The batch posting of received invoices killed (or broken off by a write error) at sampled
// engine steps while a second workstation lives beside it: a process of its own with the order
// lines open before the posting begins, which then saves a statement line of an order the posting
// sends, a line of another order, and appends a line of its own, each through its tracked save.
// Afterwards the office holds what the two runs made one after the other hold: no line posted
// twice, no amount of the living workstation lost, every triple, change-log row and stamp of its
// saves present, every index finding every record; the batch stands as never posted or posted
// whole. QVRX_KILL_ALL=1 walks every step.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "billing/killstate_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "masterdata/masterdata_testhelper.h"
#include "orders/batchinvoices.h"
#include "orders/routines.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/identity.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace killrun = table::killrun;
namespace killstate = testing::killstate;
using killstate::describe;
using killstate::End;

constexpr int kLines = 3;
constexpr int kBatch = 14;

class LivingPostingTest : public testing::DialogsTest {
protected:
    std::optional<killstate::BranchWorkstation> workstation_;

    void SetUp() override {
        DialogsTest::SetUp();
        registerOrderRoutines();
        vars::setPublic("b_g", Value("betrageu"));
        vars::setPublic("b_gh", Value("betrag"));
        workstation_.emplace();
        previousNotice_ = exchange::exchangeUi().notice;
        exchange::exchangeUi().notice = [](const std::string&) {};
        // Order 4711 with a statement line (50.00) and a line of another section (900.00), order
        // 4712 with a statement line (100.00).
        auto auftr = created(xotr() / "auftr.dbf", "auftr");
        struct L {
            double order;
            const char *rn, *kennz, *zeile, *art, *text;
            double eur;
        };
        for (const L& l : {L{4711, "3", "2", " 1", "1234", "Blumen", 50}, L{4711, " ", "1", " 1", "1000", "Sarg", 900},
                           L{4712, "3", "2", " 1", "2000", "Anzeige", 100}}) {
            auftr->appendBlank();
            auftr->put("AUFTRNR", Value(l.order));
            auftr->put("RN", Value(l.rn));
            auftr->put("KENNZ", Value(l.kennz));
            auftr->put("ZEILE", Value(l.zeile));
            auftr->put("ZUGR_Z_ST", Value(l.art));
            auftr->put("BEZEICHF1", Value(l.text));
            auftr->put("BETRAGEU", Value(l.eur));
            auftr->put("BETRAG", Value(l.eur * 2));
        }
        auftr->createIndex(xotr() / "xaufauf.ntx", table::Expr("str(auftrnr,6,0) + rn + kennz + zeile"));
        const table::Structure layout = auftr->structure();
        auftr->close();
        // The batch the clerk typed: two rows for order 4711 (60.00 and 40.00), one for order 4713
        // (80.00).
        table::Table::create(xotr() / "auf5kill.dbf", layout);
        auto b = table::Table::open(xotr() / "auf5kill.dbf", table::OpenMode::Exclusive);
        struct R {
            double order;
            const char *art, *text;
            double eur;
        };
        for (const R& r : {R{4711, "1234", "Kranz", 60}, R{4713, "2000", "Anzeige", 80}, R{4711, "", "Trauerkarten", 40}}) {
            b->appendBlank();
            b->put("AUFTRNR", Value(r.order));
            b->put("RN", Value("3"));
            b->put("KENNZ", Value("2"));
            b->put("ZUGR_Z_ST", Value(r.art));
            b->put("BEZEICHF1", Value(r.text));
            b->put("BETRAGEU", Value(r.eur));
            b->put("BETRAG", Value(r.eur * 2));
        }
        b->close();
        table::areas().closeAll();
    }
    void TearDown() override {
        batch_detail::afterRowsShown = nullptr;
        table::areas().closeAll();
        exchange::exchangeUi().notice = previousNotice_;
        workstation_.reset();
        DialogsTest::TearDown();
    }

    // The order lines open in their work area, as a workstation has them.
    static void openLines() {
        table::areas().select(kLines);
        if (!table::areas().use("C:\\XOTR\\auftr", {.indexes = {"C:\\XOTR\\xaufauf"}}))
            throw std::runtime_error("Auftragszeilen nicht zu öffnen");
    }

    // A line's save at a workstation: locked, `eur` added to its amount (twice that in the other
    // currency), stored and recorded for the other offices (its section sent) in one step.
    static void saveLine(double order, const char* rn, const char* kennz, const char* zeile, double eur) {
        killstate::trackedAdd(kLines, Value(str(order, 6, 0) + rn + kennz + zeile), "BETRAGEU", "BETRAG", eur);
    }
    // A line appended at a workstation: the statement of order 4714 gets its first line (25.00),
    // stored and its section sent in one step.
    static void appendLine() {
        table::areas().select(kLines);
        table::Table& t = *table::areas().table(kLines);
        auto step = exchange::beginDataStep("Zeile anfügen");
        exchange::appendBlankOrFail(t);
        const std::uint32_t rec = t.recNo();
        t.put("AUFTRNR", Value(4714));
        t.put("RN", Value("3"));
        t.put("KENNZ", Value("2"));
        t.put("ZEILE", Value(" 1"));
        t.put("BEZEICHF1", Value("Urne"));
        t.put("BETRAGEU", Value(25));
        t.put("BETRAG", Value(50));
        t.commit();
        exchange::sendSectionsAsTheyStand(4714, {"3"}, {rec});
        step->commit();
        t.unlock(rec);
    }
    // The living workstation's saves: 7.00 to order 4711's statement line, which the posting
    // sends again with its new rows; 3.00 to order 4712's line, which it leaves; a line appended.
    static void livingSaves() {
        saveLine(4711, "3", "2", " 1", 7);
        saveLine(4712, "3", "2", " 1", 3);
        appendLine();
    }

    // The clerk's batch opened for the posting (its steps not counted), and the posting.
    static void prepare() {
        openLines();
        table::areas().select(kBatch);
        if (!table::areas().use("C:\\XOTR\\auf5kill", {.mode = table::OpenMode::Exclusive}))
            throw std::runtime_error("Stapel nicht zu öffnen");
    }
    static void post() {
        const auto r = batch_detail::postInvoiceRows();
        if (r.rows != 3 || !r.refused.empty()) throw std::runtime_error("Stapel nicht ganz gebucht");
    }

    // What the user and the other offices get: the order lines, the batch's rows still to post,
    // the transfer triples, the change logs' rows and the stamp store by the fields that say what
    // they are (without the stamps a later run takes anew), how many stamps they carry; the sums
    // and line counts by order, counted here; whether the indexes find every record; a posting
    // marker or a journal left behind.
    killstate::State state() {
        table::areas().closeAll();
        killstate::State out;
        const std::vector<std::string> names = {"AUFTRNR",  "RN",       "KENNZ",   "ZEILE",      "ZUGR_Z_ST", "BEZEICHF1",
                                                "BETRAGEU", "BETRAG",   "TTFLAG",  "TABELLE",    "SCHLUESSEL", "FELD"};
        auto dump = [&](const fs::path& file, const std::string& key, bool liveOnly) {
            killstate::addRows(out, file, key, names, liveOnly);
        };
        for (const char* t : {"auftr", "tauftr", "stempel"}) dump(xotr() / (std::string(t) + ".dbf"), t, false);
        dump(xotr() / "auf5kill.dbf", "Stapel", true);
        if (fs::exists(xotr() / "TTFL"))
            for (const auto& e : fs::directory_iterator(xotr() / "TTFL"))
                if (upper(e.path().extension().string()) == ".DBF") dump(e.path(), "TTFL/" + e.path().filename().string(), false);
        auto auftr = table::Table::open(xotr() / "auftr.dbf", table::OpenMode::Shared, true);
        std::map<long, std::pair<double, int>> byOrder;
        for (std::uint32_t r = 1; r <= auftr->lastRec(); ++r) {
            auftr->goTo(r);
            if (auftr->deleted()) continue;
            auto& [sum, count] = byOrder[long(auftr->get("AUFTRNR").numOr(0))];
            sum += auftr->get("BETRAGEU").numOr(0);
            ++count;
        }
        for (const auto& [order, s] : byOrder)
            out["Summen"].push_back(std::to_string(order) + " " + allTrim(str(s.first, 10, 2)) + " in " +
                                    std::to_string(s.second) + " Zeilen");
        auftr->addIndex(xotr() / "xaufauf.ntx");
        out["Index Zeilen"] = {auftr->verifyIndexes()};
        auftr.reset();
        if (fs::exists(xotr() / "stempel.dbf") && fs::exists(xotr() / "xstempel.ntx")) {
            auto s = table::Table::open(xotr() / "stempel.dbf", table::OpenMode::Shared, true);
            s->addIndex(xotr() / "xstempel.ntx");
            out["Index Stempel"] = {s->verifyIndexes()};
        }
        if (fs::exists(xotr() / "STAPBUCH.MRK")) out["Buchungsmarke"] = {"liegt"};
        out["Journale"] = killstate::journalsLeft(xotr());
        return out;
    }

    void walk(End how);

private:
    decltype(exchange::ExchangeUi::notice) previousNotice_;
};

// The posting ended before its n-th engine step (killed, or broken off by a write error there)
// while the living workstation had the order lines open, the living workstation's saves after
// it, the posting made again from the batch as it stands when it left it unposted: the office
// holds what the two runs made one after the other hold, in the order they took.
void LivingPostingTest::walk(End how) {
    auto w = killstate::livingWalkIn(xotr(), driveC() / "vorher", [this] { return state(); });
    w.what = "Rechnungen buchen";
    w.prepare = [] { prepare(); };
    w.run = [] { post(); };
    w.openLiving = [] { openLines(); };
    w.livingSaves = [] { livingSaves(); };
    ASSERT_NO_FATAL_FAILURE(killstate::runOneAfterTheOther(w));
    const auto& postingThenLiving = w.routineThenLiving;
    const auto& livingThenPosting = w.livingThenRoutine;
    // Every value of both counted once, computed here: 4711's statement 50.00 + 7.00 + 60.00 +
    // 40.00 and its other line 900.00; 4712 100.00 + 3.00; 4713 80.00 posted; 4714 25.00 appended.
    const std::vector<std::string> sums = {"4711 1057.00 in 4 Zeilen", "4712 103.00 in 1 Zeilen",
                                           "4713 80.00 in 1 Zeilen", "4714 25.00 in 1 Zeilen"};
    ASSERT_EQ(postingThenLiving.at("Summen"), sums) << describe(postingThenLiving);
    ASSERT_EQ(livingThenPosting.at("Summen"), sums) << describe(livingThenPosting);
    // Nothing left to post, no marker, no journal, the indexes whole.
    for (const auto* s : {&postingThenLiving, &livingThenPosting}) {
        EXPECT_EQ(s->count("Stapel"), 0u) << describe(*s);
        EXPECT_EQ(s->count("Buchungsmarke"), 0u) << describe(*s);
        EXPECT_TRUE(s->at("Journale").empty()) << describe(*s);
        EXPECT_EQ(s->at("Index Zeilen"), std::vector<std::string>{""}) << describe(*s);
    }

    w.leftUnbegun = [](const killstate::State& after) {
        // Left unposted: the batch stands whole, nothing of it in the order lines.
        EXPECT_EQ(after.count("Stapel") ? after.at("Stapel").size() : 0u, 3u) << killstate::describe(after);
    };
    w.doneAgain = "wieder gebucht";
    killstate::walkBesideALivingWorkstation(w, how);
}

TEST_F(LivingPostingTest, APostingKilledInsideItsStepLosesNothingOfALivingWorkstationAndPostsNoLineTwice) {
    walk(End::Kill);
}

TEST_F(LivingPostingTest, APostingBrokenOffByAWriteErrorLosesNothingOfALivingWorkstationAndPostsNoLineTwice) {
    walk(End::Error);
}

// The posting gives up its new lines' locks (unlockAll) before its batch rows go and its step
// commits: until the commit no other workstation gets a new line's lock (nor the lock of the
// statement line it sent), so none saves over a line the posting may still take back; after the
// commit it gets every one.
TEST_F(LivingPostingTest, ThePostingsLinesStayLockedUntilItsStepCommits) {
    // The other workstation's attempt at every line of orders 4711 and 4713 but the other
    // section's: how many of those locks it got (each given back at once).
    static int got = -1;
    const auto tryLines = [] {
        table::Table& t = *table::areas().table(kLines);
        const table::SeeUnderway asWritten;  // the rows it will lock, the posting's new ones included
        got = 0;
        int tried = 0;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            const double order = t.get("AUFTRNR").numOr(0);
            if ((order != 4711 && order != 4713) || t.get("RN").strOr() != "3") continue;
            ++tried;
            if (t.addLock(r)) {
                ++got;
                t.unlock(r);
            }
        }
        if (tried != 4) throw std::runtime_error("nicht alle Zeilen zu sehen: " + std::to_string(tried));
    };
    killrun::Workstation other(
        [] {
            exchange::exchangeUi().notice = [](const std::string&) {};
            openLines();
        },
        {[&tryLines] {
             tryLines();
             if (got != 0) throw std::runtime_error("gesperrt bekommen: " + std::to_string(got));
         },
         [&tryLines] {
             tryLines();
             if (got != 4) throw std::runtime_error("nur gesperrt bekommen: " + std::to_string(got));
         }});
    ASSERT_TRUE(other.opened());
    prepare();
    int asked = 0;
    batch_detail::afterRowsShown = [&] {
        ++asked;
        EXPECT_TRUE(other.run(0)) << "vor dem Ende des Schritts";
    };
    const auto result = batch_detail::postInvoiceRows();
    batch_detail::afterRowsShown = nullptr;
    EXPECT_EQ(result.rows, 3);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(other.run(1)) << "nach dem Ende des Schritts";
    table::areas().closeAll();
    const auto after = state();
    EXPECT_EQ(after.at("Summen"),
              (std::vector<std::string>{"4711 1050.00 in 4 Zeilen", "4712 100.00 in 1 Zeilen", "4713 80.00 in 1 Zeilen"}));
}

// A statement line another workstation has stored in its save's step and not committed: the
// posting never sends it with that workstation's values. While that workstation lives and holds
// the line, the order is refused as one being edited (its rows stay in the batch); once it is
// gone, the posting's lock on the line takes its step back first and sends the line as it was.
// Either way, after that workstation's end no office is sent the 7.00 it never committed.
TEST_F(LivingPostingTest, AStatementLineAnotherWorkstationHasStoredButNotCommittedIsNeverSent) {
    struct Case {
        const char* name;
        bool goneBeforePosting;  // the other workstation is killed before the posting runs
        int rows;                // rows posted
        std::vector<std::string> refused;
        std::vector<std::string> batchLeft;  // the batch's rows left to post
    };
    const Case cases[] = {
        {"die andere speichert noch", false, 1, {"Auftrag 4711: wird gerade bearbeitet"},
         {"-|4711.00|3|2||1234|Kranz|60.00|120.00", "-|4711.00|3|2|||Trauerkarten|40.00|80.00"}},
        {"die andere ist abgebrochen", true, 3, {}, {}},
    };
    // A workstation ended inside its save leaves its pipe closed behind it.
    struct IgnorePipe {
        void (*was)(int) = ::signal(SIGPIPE, SIG_IGN);
        ~IgnorePipe() { ::signal(SIGPIPE, was); }
    } ignorePipe;
    const fs::path saved = driveC() / "vorher";
    killstate::backup(xotr(), saved);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        killstate::restore(xotr(), saved);
        batch::PostingResult result;
        {
            // The other workstation: line 4711's statement row stored with 7.00 more in its
            // save's step, which it neither commits nor takes back (its action returns inside it).
            static std::unique_ptr<table::WriteStep> open;
            killrun::Workstation other(
                [] {
                    exchange::exchangeUi().notice = [](const std::string&) {};
                    openLines();
                },
                {[] {
                     table::Table& t = *table::areas().table(kLines);
                     if (!t.seek(Value(str(4711, 6, 0) + "32 1"), false) || !t.addLock(t.recNo()))
                         throw std::runtime_error("Zeile nicht zu sperren");
                     open = exchange::beginRecordSave(kLines);
                     t.put("BETRAGEU", Value(t.get("BETRAGEU").numOr(0) + 7));
                     t.commit();
                 },
                 [] { killrun::killHere(); }});
            ASSERT_TRUE(other.opened());
            prepare();
            ASSERT_TRUE(other.run(0));
            if (c.goneBeforePosting) {
                EXPECT_FALSE(other.run(1));
            }
            result = batch_detail::postInvoiceRows();
            table::areas().closeAll();
            if (!c.goneBeforePosting) {
                EXPECT_FALSE(other.run(1));
            }
        }
        EXPECT_EQ(result.rows, c.rows);
        EXPECT_EQ(result.refused, c.refused);
        const auto after = state();
        table::WriteStep::takenBack();
        // The line as the office holds it, and as every triple of the posting sends it.
        EXPECT_EQ(after.at("Summen").front(), c.goneBeforePosting ? "4711 1050.00 in 4 Zeilen" : "4711 950.00 in 2 Zeilen")
            << describe(after);
        int sentBlumen = 0;
        for (const std::string& row : after.count("tauftr") ? after.at("tauftr") : std::vector<std::string>{}) {
            EXPECT_EQ(row.find("|Blumen|57.00"), std::string::npos) << describe(after);
            sentBlumen += row.find("|Blumen|50.00") != std::string::npos;
        }
        // Sent as it stands (its before state empty but for the key, then twice its after state)
        // where the order was posted; not at all where it was refused.
        EXPECT_EQ(sentBlumen, c.goneBeforePosting ? 2 : 0) << describe(after);
        EXPECT_EQ(after.count("Stapel") ? after.at("Stapel") : std::vector<std::string>{}, c.batchLeft)
            << describe(after);
        EXPECT_EQ(after.at("Index Zeilen"), std::vector<std::string>{""});
        EXPECT_TRUE(after.at("Journale").empty()) << describe(after);
    }
    killstate::restore(xotr(), saved);
}

}  // namespace
}  // namespace qvrx
