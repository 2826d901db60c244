// A read of shared tables proven committed: whatever another workstation's save does while a list
// reads — under way, begun, committed, killed, taken up — the list's figures are those of the
// records that stand, and it waits for nothing but a journal it cannot read.
#include "data/committedread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "data/committedread_testhelper.h"
#include "data/data_testhelper.h"
#include "data/opener_detail.h"
#include "data/ordernumber.h"
#include "data/stepunderway_testhelper.h"
#include "data/stepwait.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx::data {
namespace {

namespace fs = std::filesystem;

// The records of the table as the test sets them up: order number and amount.
struct Posten {
    double nr;
    double betrag;
    bool deleted = false;
};
const std::vector<Posten> kStanding = {{1001, 10}, {1002, 20}, {1003, 30}, {1003, 5}, {1005, 50}, {1002, 2}};
// The colleague's save: record 2 to 25.00, record 3 deleted, record 4 moved to order 1009 (out of
// the list's range), record 5 moved to order 1002 (into it), a record of 1004 with 40.00 appended.
std::vector<Posten> saved() {
    std::vector<Posten> out = kStanding;
    out[1].betrag = 25;
    out[2].deleted = true;
    out[3].nr = 1009;
    out[4].nr = 1002;
    out.push_back({1004, 40});
    return out;
}
// The sums per order of the live records from 1002 to 1004, as the list is to give them.
std::map<double, double> sumsOf(const std::vector<Posten>& records) {
    std::map<double, double> out;
    for (const Posten& p : records)
        if (!p.deleted && p.nr >= 1002 && p.nr <= 1004) out[p.nr] += p.betrag;
    return out;
}

class CommittedReadTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        fs::create_directories(xotr());
        table::Table::create(dbf(), {{"AUFTRNR", 'N', 6, 0}, {"BETRAG", 'N', 10, 2}});
        auto t = table::Table::open(dbf(), table::OpenMode::Exclusive);
        for (const Posten& p : kStanding) {
            t->appendBlank();
            t->put("AUFTRNR", Value(p.nr));
            t->put("BETRAG", Value(p.betrag));
        }
        t->createIndex(ntx(), table::Expr("str(auftrnr,6,0)"));
        t->close();
        pauses = passes = 0;
        notices.clear();
        opener_detail::setPauseObserver([this](std::int64_t) { ++pauses; });
        previousNotice_ = setStepWaitNotice([this](const std::string& text) {
            if (!text.empty()) notices.push_back(text);
        });
        previousHook_ = setCommittedReadHook([this](CommittedReadPoint point) {
            if (point == CommittedReadPoint::JournalsRead) ++passes;
            if (point == CommittedReadPoint::JournalsRead && passes == 1 && atFirstRead) atFirstRead();
            if (point == CommittedReadPoint::RecordsRead && passes == 1 && beforeFirstCheck) beforeFirstCheck();
        });
    }
    void TearDown() override {
        setCommittedReadHook(previousHook_);
        setStepWaitNotice(previousNotice_);
        opener_detail::setPauseObserver({});
        table::areas().closeAll();
        DriveCTest::TearDown();
    }
    fs::path dbf() const { return xotr() / "posten.dbf"; }
    fs::path ntx() const { return xotr() / "xposten.ntx"; }
    std::unique_ptr<table::Table> opened() {
        auto t = table::Table::open(dbf(), table::OpenMode::Shared);
        t->addIndex(ntx());
        return t;
    }

    // The colleague's save, through the table's index, in a step named so; in this thread.
    void save(table::Table& t) {
        t.lock(2);
        t.goTo(2);
        t.put("BETRAG", Value(25.0));
        t.commit();
        for (std::uint32_t rec : {3u, 4u, 5u}) {
            t.addLock(rec);
            t.goTo(rec);
            if (rec == 3) t.deleteRecord();
            if (rec == 4) t.put("AUFTRNR", Value(1009.0));
            if (rec == 5) t.put("AUFTRNR", Value(1002.0));
            t.commit();
        }
        t.appendBlank();
        t.put("AUFTRNR", Value(1004.0));
        t.put("BETRAG", Value(40.0));
        t.commit();
    }
    // A colleague (a thread of its own) whose save is under way once this returns, until
    // endTheSave() lets it commit.
    void colleagueSaving() {
        colleague_ = std::thread([this] {
            auto t = opened();
            table::WriteStep step(xotr(), "Posten buchen");
            save(*t);
            written_.release();
            goOn_.acquire();
            t->close();
            step.commit();
        });
        written_.acquire();
    }
    void endTheSave() {
        if (!colleague_.joinable()) return;
        goOn_.release();
        colleague_.join();
    }
    // A colleague's save begun, made and committed at once.
    void colleagueSavesWhole() {
        std::thread([this] {
            auto t = opened();
            table::WriteStep step(xotr(), "Posten buchen");
            save(*t);
            t->close();
            step.commit();
        }).join();
    }
    // A colleague's save killed inside its step (its journal left for a take-up).
    void colleagueKilledInside() {
        ASSERT_TRUE(table::killrun::killedWithin([this] {
            auto t = opened();
            table::WriteStep step(xotr(), "Posten buchen");
            save(*t);
            table::killrun::killHere();
        }));
    }

    // The list over `t`: the sums per order from 1002 to 1004, read as committed.
    bool list(table::Table& t, std::map<double, double>& sums, double seconds = kStepWaitSeconds) {
        const CommittedWalk::Key key = [](const table::Table& r) { return orderIndexKey(r.get("AUFTRNR").numOr()); };
        return readCommitted(
            {&t},
            [&](CommittedRead& read) {
                sums.clear();
                CommittedWalk walk(&read, t, key);
                for (walk.seek(orderIndexKey(1002)); !walk.eof(); walk.skip()) {
                    const double nr = t.get("AUFTRNR").numOr();
                    if (nr > 1004) break;
                    sums[nr] += t.get("BETRAG").numOr();
                }
            },
            "Die Posten", nullptr, seconds);
    }

    int pauses = 0, passes = 0;
    std::vector<std::string> notices;
    std::function<void()> atFirstRead, beforeFirstCheck;

private:
    std::thread colleague_;
    std::binary_semaphore written_{0}, goOn_{0};
    StepWaitNotice previousNotice_;
    CommittedReadHook previousHook_;
};

// Each order of events between the list's reads and a colleague's save gives the figures of the
// records that stand — the save's once it committed before the list's last pass, else those before
// it — in one pass, or in a second made at once where the first may have read the save's bytes or
// the save it showed as not yet made ended meanwhile; the list never pauses and tells nothing.
TEST_F(CommittedReadTest, EveryOrderOfASaveAndTheReadsGivesTheStandingFigures) {
    const auto before = sumsOf(kStanding), after = sumsOf(saved());
    ASSERT_NE(before, after);
    struct Case {
        const char* name;
        std::function<void()> arrange;  // before the list
        std::function<void()> atFirstRead, beforeFirstCheck;
        bool savedStands;  // the save committed before the pass the list's figures come from
        int passes;
    };
    const std::vector<Case> cases = {
        {"unter Weg, während die Liste liest",
         [this] { colleagueSaving(); }, {}, {}, false, 1},
        {"begonnen, nachdem die Liste die Journale las",
         {}, [this] { colleagueSaving(); }, {}, false, 2},
        {"gespeichert zwischen dem Lesen und der Prüfung",
         [this] { colleagueSaving(); }, {}, [this] { endTheSave(); }, true, 2},
        {"ganz gespeichert, während die Liste liest",
         {}, [this] { colleagueSavesWhole(); }, {}, true, 2},
        {"abgebrochen vor der Liste, nicht aufgenommen",
         [this] { colleagueKilledInside(); }, {}, {}, false, 1},
        {"abgebrochen, während die Liste liest",
         {}, [this] { colleagueKilledInside(); }, {}, false, 2},
        {"abgebrochen und aufgenommen, während die Liste liest",
         {}, [this] { colleagueKilledInside(); },
         [this] { EXPECT_EQ(table::WriteStep::takeUp(xotr()), 1); }, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto t = opened();  // open before the save: an opening takes a killed step up
        if (c.arrange) c.arrange();
        atFirstRead = c.atFirstRead;
        beforeFirstCheck = c.beforeFirstCheck;
        std::map<double, double> sums;
        ASSERT_TRUE(list(*t, sums));
        EXPECT_EQ(sums, c.savedStands ? after : before);
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(pauses, 0);
        EXPECT_TRUE(notices.empty()) << notices.front();
        endTheSave();
        // The table shows what its file holds once the read is over: nothing of it can be written
        // from the bytes shown.
        if (!t->eof()) {
            t->lock(t->recNo());
            t->put("BETRAG", t->get("BETRAG"));
            t->commit();
            t->unlockAll();
        }
    }
}

// A journal under way that cannot be read leaves the read unproven: the list waits its bound, its
// notice standing, and then says it could not read; nothing of the pass counts.
TEST_F(CommittedReadTest, AJournalThatCannotBeReadIsWaitedForWithinTheBound) {
    auto t = opened();
    std::map<double, double> sums;
    {
        const testing::UnreadableJournal unreadable(xotr());
        EXPECT_FALSE(list(*t, sums, 2));
    }
    EXPECT_GE(pauses, 3);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front().find("Bitte warten: Die Posten"), 0u) << notices.front();
    EXPECT_EQ(passes, 0);
    // Readable again, the next list reads at once.
    pauses = 0;
    EXPECT_TRUE(list(*t, sums, 2));
    EXPECT_EQ(sums, sumsOf(kStanding));
    EXPECT_EQ(pauses, 0);
}

// The last record at or before a key, as committed: a record a step under way moved there counts,
// one it appended there or moved away does not; without a read the same walk reads the table as
// it stands.
TEST_F(CommittedReadTest, TheLastRecordAtOrBeforeAKeyIsTheCommittedOne) {
    auto t = opened();
    const CommittedWalk::Key key = [](const table::Table& r) { return orderIndexKey(r.get("AUFTRNR").numOr()); };
    const auto lastThrough = [&](double nr, CommittedRead* read) {
        CommittedWalk walk(read, *t, key);
        walk.seekLast(orderIndexKey(nr));
        return walk.eof() ? std::make_pair(0.0, 0.0) : std::make_pair(t->get("AUFTRNR").numOr(), t->get("BETRAG").numOr());
    };
    colleagueSaving();
    std::map<double, std::pair<double, double>> committed, standing;
    ASSERT_TRUE(readCommitted({t.get()}, [&](CommittedRead& read) {
        for (const double nr : {1000.0, 1001.0, 1002.0, 1004.0, 1008.0, 1009.0}) committed[nr] = lastThrough(nr, &read);
    }, "Die Posten"));
    for (const double nr : {1000.0, 1001.0, 1002.0, 1004.0, 1008.0, 1009.0}) standing[nr] = lastThrough(nr, nullptr);
    endTheSave();
    // As committed: 1003 holds records 3 and 4 (30.00, 5.00), 1005 record 5; the last of an order
    // is the one last in the index.
    EXPECT_EQ(committed[1000], std::make_pair(0.0, 0.0));
    EXPECT_EQ(committed[1001], std::make_pair(1001.0, 10.0));
    EXPECT_EQ(committed[1002].first, 1002.0);
    EXPECT_EQ(committed[1004].first, 1003.0);
    EXPECT_EQ(committed[1008], std::make_pair(1005.0, 50.0));
    EXPECT_EQ(committed[1009], std::make_pair(1005.0, 50.0));
    // As the table stands in the save: 1004 appended, 1009 moved there.
    EXPECT_EQ(standing[1004], std::make_pair(1004.0, 40.0));
    EXPECT_EQ(standing[1008], std::make_pair(1004.0, 40.0));
    EXPECT_EQ(standing[1009], std::make_pair(1009.0, 5.0));
}


// A walk works out each record's key for the pass's proof only where that proof needs keys: a pass
// begun with nothing under way on its table takes none, and gives the key of the record it stands
// on when its caller asks; beside a save under way it takes them as it walks, and meets a record
// the save moved at its key before the save. Either way it shows the committed figures.
TEST_F(CommittedReadTest, AWalkWorksOutKeysOnlyWhereAStepIsUnderWayOrItsCallerAsks) {
    struct Case {
        const char* name;
        bool saving;      // a colleague's save under way while the list reads
        bool askKeys;     // the list asks the walk for each record's key
        bool keysTaken;   // the walk worked out keys
    };
    const std::vector<Case> cases = {
        {"nichts unterwegs, kein Schlüssel gefragt", false, false, false},
        {"nichts unterwegs, jeder Schlüssel gefragt", false, true, true},
        {"eine Speicherung unterwegs", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto t = opened();
        if (c.saving) colleagueSaving();
        int keysMade = 0;
        const CommittedWalk::Key key = [&keysMade](const table::Table& r) {
            ++keysMade;
            return orderIndexKey(r.get("AUFTRNR").numOr());
        };
        std::map<double, double> sums;
        std::vector<std::string> keysAsked, keysOfRecords;
        ASSERT_TRUE(readCommitted(
            {t.get()},
            [&](CommittedRead& read) {
                sums.clear();
                keysAsked.clear();
                keysOfRecords.clear();
                CommittedWalk walk(&read, *t, key);
                for (walk.seek(orderIndexKey(1002)); !walk.eof(); walk.skip()) {
                    const double nr = t->get("AUFTRNR").numOr();
                    if (c.askKeys) {
                        keysAsked.push_back(walk.key());
                        keysOfRecords.push_back(orderIndexKey(nr));
                    }
                    if (nr > 1004) break;
                    sums[nr] += t->get("BETRAG").numOr();
                }
            },
            "Die Posten"));
        endTheSave();
        EXPECT_EQ(sums, sumsOf(kStanding));
        EXPECT_EQ(passes, 1);
        EXPECT_EQ(keysMade > 0, c.keysTaken) << keysMade;
        EXPECT_EQ(keysAsked, keysOfRecords);
        if (c.askKeys) {
            EXPECT_FALSE(keysAsked.empty());
            // Each asked once, worked out once.
            EXPECT_EQ(keysMade, int(keysAsked.size()));
        }
    }
}

// Money read while a colleague's save spans the pass: an invoice line of +50.00 and a payment of
// 50.00 in one step, the order's balance 100.00 before and after it. Whatever the save writes
// before the pass, during it (between the invoices and the payments, or after the journals were
// read) and whenever it commits or is taken back, the balance read is 100.00: never a state in
// which part of the save stood. So for the invoice editor's own save, which supersedes the old
// lines first and appends the new ones after: the invoices of an order of 100.00 saved again sum
// to 100.00, never 200.00.
class CommittedMoneyTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        money.folder = xotr();
        money.make(2);
        passes = 0;
        previousHook_ = setCommittedReadHook([this](CommittedReadPoint point) {
            if (point == CommittedReadPoint::JournalsRead) ++passes;
            if (passes != 1) return;
            if (point == CommittedReadPoint::JournalsRead && atJournalsRead) atJournalsRead();
            if (point == CommittedReadPoint::RecordsRead && atRecordsRead) atRecordsRead();
        });
    }
    void TearDown() override {
        setCommittedReadHook(previousHook_);
        table::areas().closeAll();
        DriveCTest::TearDown();
    }
    qvrx::testing::MoneyTables money;
    int passes = 0;
    std::function<void()> atJournalsRead, atRecordsRead;

private:
    CommittedReadHook previousHook_;
};

TEST_F(CommittedMoneyTest, ASaveThatSpansThePassIsShownWholeOrNotAtAll) {
    using qvrx::testing::Desk;
    enum When { BeforePass, AtJournalsRead, BetweenTables, AtRecordsRead, Never };
    struct Case {
        const char* name;
        // The save's writes, each at its point of the list's first pass (BeforePass: before the
        // list), then its end (Never: still under way when the list is done).
        std::vector<std::pair<When, std::function<void(Desk&)>>> writes;
        When ends;
        bool takenBack;
        double invoices;  // order 1's invoices once the save has ended (committed after the list where it was
                          // still under way)
    };
    const auto invoice = [this](Desk& d) { money.raiseInvoice(d, 1, 50); };
    const auto payment = [this](Desk& d) { money.pay(d, 1, 50); };
    const auto supersede = [this](Desk& d) { money.supersedeInvoice(d, 1); };
    const auto again = [this](Desk& d) { money.appendInvoice(d, 1, 100); };
    const std::vector<Case> cases = {
        {"Rechnung vorher, Zahlung nach dem Lesen der Journale, gespeichert vor der Prüfung",
         {{BeforePass, invoice}, {AtJournalsRead, payment}}, AtRecordsRead, false, 150},
        {"Rechnung vorher, Zahlung zwischen den Tabellen, gespeichert vor der Prüfung",
         {{BeforePass, invoice}, {BetweenTables, payment}}, AtRecordsRead, false, 150},
        {"Zahlung vorher, Rechnung nach dem Lesen der Journale, gespeichert vor der Prüfung",
         {{BeforePass, payment}, {AtJournalsRead, invoice}}, AtRecordsRead, false, 150},
        {"Rechnung vorher, Zahlung zwischen den Tabellen, zurückgenommen vor der Prüfung",
         {{BeforePass, invoice}, {BetweenTables, payment}}, AtRecordsRead, true, 100},
        {"Rechnung und Zahlung vorher, gespeichert zwischen den Tabellen",
         {{BeforePass, invoice}, {BeforePass, payment}}, BetweenTables, false, 150},
        {"Rechnung und Zahlung vorher, noch unterwegs",
         {{BeforePass, invoice}, {BeforePass, payment}}, Never, false, 150},
        {"Rechnung und Zahlung zwischen den Tabellen, noch unterwegs",
         {{BetweenTables, invoice}, {BetweenTables, payment}}, Never, false, 150},
        {"die Rechnung neu gespeichert: alte Zeile vorher ersetzt, neue nach dem Lesen der Journale",
         {{BeforePass, supersede}, {AtJournalsRead, again}}, AtRecordsRead, false, 100},
        {"die Rechnung neu gespeichert: alte Zeile vorher ersetzt, neue zwischen den Tabellen",
         {{BeforePass, supersede}, {BetweenTables, again}}, AtRecordsRead, false, 100},
        {"die Rechnung neu gespeichert: noch unterwegs",
         {{BeforePass, supersede}, {BetweenTables, again}}, Never, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto invoices = money.open(money.invoices(), money.invoiceIndex());
        auto payments = money.open(money.payments(), money.paymentIndex());
        Desk desk;
        money.begin(desk);
        const auto at = [&](When when) {
            for (const auto& write : c.writes)
                if (write.first == when) desk.run([&] { write.second(desk); });
            if (c.ends == when) money.end(desk, c.takenBack);
            // What was written settles, as between saves at an office: a table the save wrote
            // before the pass and not during it then shows no move at all.
            money.age();
        };
        at(BeforePass);
        atJournalsRead = [&] { at(AtJournalsRead); };
        atRecordsRead = [&] { at(AtRecordsRead); };
        std::map<double, double> balances;
        ASSERT_TRUE(qvrx::testing::committedBalances(*invoices, *payments, balances, [&] {
            if (passes == 1) at(BetweenTables);
        }));
        EXPECT_EQ(balances, (std::map<double, double>{{1, 100}, {2, 100}}));
        atJournalsRead = atRecordsRead = nullptr;
        money.end(desk);
        // What stands in the end, read the same way: the save's invoice (and payment) or none.
        ASSERT_TRUE(qvrx::testing::committedBalances(*invoices, *payments, balances));
        EXPECT_EQ(balances[1], 100);
        double sum = 0;
        for (invoices->seek(Value(orderIndexKey(1)), false); !invoices->eof() && invoices->get("AUFTRNR").numOr() == 1;
             invoices->skip())
            if (!invoices->deleted()) sum += invoices->get("BETRAG").numOr();
        EXPECT_EQ(sum, c.invoices);
    }
}

// A colleague killed inside the save, after its invoice line and before its payment: its lock is
// gone with it and its bytes are not taken up yet (the tables were opened before). The list shows
// the order as before the save, 100.00, and so does the take-up's result afterwards.
TEST_F(CommittedMoneyTest, AColleagueKilledInsideTheSaveIsShownAsBeforeIt) {
    auto invoices = money.open(money.invoices(), money.invoiceIndex());
    auto payments = money.open(money.payments(), money.paymentIndex());
    ASSERT_TRUE(table::killrun::killedWithin([this] {
        auto t = money.open(money.invoices(), money.invoiceIndex());
        table::WriteStep step(xotr(), "Zahlung buchen");
        if (!qvrx::testing::MoneyTables::firstLiveLine(*t, 1)) return;
        t->put("BETRAG", Value(t->get("BETRAG").numOr() + 50));
        t->commit();
        table::killrun::killHere();
    }));
    {
        const table::SeeUnderway asWritten;
        invoices->seek(Value(orderIndexKey(1)), false);
        ASSERT_EQ(invoices->get("BETRAG").numOr(), 150) << "the killed save's bytes stand in the file";
    }
    // A plain read shows the order as committed, before the killed save.
    invoices->seek(Value(orderIndexKey(1)), false);
    EXPECT_EQ(invoices->get("BETRAG").numOr(), 100);
    std::map<double, double> balances;
    ASSERT_TRUE(qvrx::testing::committedBalances(*invoices, *payments, balances));
    EXPECT_EQ(balances, (std::map<double, double>{{1, 100}, {2, 100}}));
    EXPECT_EQ(table::WriteStep::takeUp(xotr()), 1);
    ASSERT_TRUE(qvrx::testing::committedBalances(*invoices, *payments, balances));
    EXPECT_EQ(balances, (std::map<double, double>{{1, 100}, {2, 100}}));
    invoices->seek(Value(orderIndexKey(1)), false);
    EXPECT_EQ(invoices->get("BETRAG").numOr(), 100);
}


// A look at the tables tells later that nothing changed since it was taken: it stands while nobody
// writes them and no step begins writing one of them or ends, and not after a colleague's step
// wrote one of them or ended; taken while the files were just written (not settled), it never
// stands.
TEST_F(CommittedMoneyTest, ALookStandsOnlyWhileNothingWasWrittenAndNoStepBeganOrEnded) {
    using qvrx::testing::Desk;
    auto invoices = money.open(money.invoices(), money.invoiceIndex());
    auto payments = money.open(money.payments(), money.paymentIndex());
    const std::vector<const table::Table*> tables{invoices.get(), payments.get()};
    struct Case {
        const char* name;
        std::function<void(Desk&)> before, after;  // before the look (then settled), after it
        bool stands;
    };
    const std::vector<Case> cases = {
        {"nichts geschehen", {}, {}, true},
        // A step begun that wrote neither table has changed nothing read; its first write does.
        {"ein Schritt begonnen, nichts geschrieben", {}, [this](Desk& d) { money.begin(d); }, true},
        {"ein Schritt begonnen und geschrieben", {}, [this](Desk& d) {
             money.begin(d);
             d.run([&] { money.pay(d, 1, 50); });
         }, false},
        {"eine Zahlung geschrieben", [this](Desk& d) { money.begin(d); },
         [this](Desk& d) { d.run([&] { money.pay(d, 1, 50); }); }, false},
        {"ein Schritt gespeichert", [this](Desk& d) {
             money.begin(d);
             d.run([&] { money.pay(d, 1, 50); });
         }, [this](Desk& d) { money.end(d); }, false},
        {"ein anderer Schritt nur unterwegs", [this](Desk& d) {
             money.begin(d);
             d.run([&] { money.pay(d, 1, 50); });
         }, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        if (c.before) c.before(desk);
        money.age();
        const TablesLook look(tables);
        if (c.after) c.after(desk);
        EXPECT_EQ(look.unchanged(), c.stands);
        money.end(desk, true);
    }
    // Just written, not settled: the look never stands.
    {
        Desk desk;
        money.begin(desk);
        desk.run([&] { money.pay(desk, 2, 10); });
        money.end(desk);
        EXPECT_FALSE(TablesLook(tables).unchanged());
    }
    EXPECT_FALSE(TablesLook().unchanged());
}

}  // namespace
}  // namespace qvrx::data
