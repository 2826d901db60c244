// Several processes on one table: counters under record locks, concurrent appends with an open
// index, and processes killed in the middle of writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <thread>

#include "platform/core/error.h"
#include "platform/os/programend.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/ntx.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/table_testutil.h"

using namespace qvrx;
using namespace qvrx::table;
using namespace qvrx::table::testing;

namespace {

class ConcurrencyTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Table::create(dir / "z.dbf", {{"ZAEHLER", 'N', 10, 0}, {"WER", 'N', 3, 0}, {"LFD", 'N', 8, 0}, {"TEXT", 'M', 10, 0}});
        auto t = Table::open(dir / "z.dbf", OpenMode::Exclusive);
        t->appendBlank();
        t->put("ZAEHLER", 0);
        t->createIndex(dir / "zlfd.ntx", lfdKey());
        t->close();
    }
    static Expr lfdKey() {
        return Expr("str(wer,3)+str(lfd,8)", [] {
            char b[32];
            std::snprintf(b, sizeof b, "%3.0f%8.0f", contextTable()->get("WER").num(), contextTable()->get("LFD").num());
            return Value(std::string(b));
        });
    }
    // The table shared with its index, as the writers of these tests open it; nullptr when busy.
    std::unique_ptr<Table> openWithIndex() {
        auto t = Table::open(dir / "z.dbf", OpenMode::Shared);
        if (t) t->addIndex(dir / "zlfd.ntx", lfdKey().eval);
        return t;
    }
    // Starts `procs` writer processes; writer p (1-based) runs `work(table, p)` on the table
    // opened with its index and exits with its answer (0: done).
    template <class Work>
    std::vector<pid_t> spawnWriters(int procs, Work work) {
        std::vector<pid_t> pids;
        for (int p = 1; p <= procs; ++p) {
            pids.push_back(spawn([&, p] {
                auto t = openWithIndex();
                if (!t) return 1;
                int rc = work(*t, p);
                t->close();
                return rc;
            }));
        }
        return pids;
    }
    // Runs `body` in a child process; returns its pid.
    template <class F>
    pid_t spawn(F body) {
        pid_t pid = fork();
        if (pid == 0) {
            int rc = 0;
            try {
                rc = body();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child: %s\n", e.what());
                rc = 3;
            }
            _exit(rc);
        }
        return pid;
    }
};

TEST_F(ConcurrencyTest, CountersAndAppendsFromSeveralProcesses) {
    constexpr int kProcs = 4, kRounds = 150;
    auto pids = spawnWriters(kProcs, [](Table& t, int p) {
        for (int i = 1; i <= kRounds; ++i) {
            t.goTo(1);
            while (!t.lock(1)) sched_yield();  // the callers' retry loop
            t.put("ZAEHLER", t.get("ZAEHLER").num() + 1);
            t.unlockAll();
            if (!t.appendBlank()) return 2;
            t.put("WER", p);
            t.put("LFD", i);
            t.put("TEXT", "Prozess " + std::to_string(p) + " Satz " + std::to_string(i));
            t.unlockAll();
        }
        return 0;
    });
    for (pid_t pid : pids) {
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 0);
    }
    auto t = Table::open(dir / "z.dbf", OpenMode::Shared);
    t->addIndex(dir / "zlfd.ntx", lfdKey().eval);
    EXPECT_EQ(t->lastRec(), 1u + kProcs * kRounds);
    t->goTo(1);
    EXPECT_EQ(t->get("ZAEHLER").num(), kProcs * kRounds);
    std::set<std::pair<int, int>> seen;
    t->setOrder(0);
    for (t->goTo(2); !t->eof(); t->skip()) {
        int p = int(t->get("WER").num()), i = int(t->get("LFD").num());
        EXPECT_TRUE(seen.insert({p, i}).second) << "doubled " << p << "/" << i;
        EXPECT_EQ(t->get("TEXT").str(), "Prozess " + std::to_string(p) + " Satz " + std::to_string(i));
    }
    EXPECT_EQ(seen.size(), std::size_t(kProcs * kRounds));
    EXPECT_EQ(t->verifyIndexes(), "");
    // walking the index gives every record once in key order
    t->setOrder(1);
    int n = 0;
    std::string prev;
    for (t->goTop(); !t->eof(); t->skip()) {
        char b[32];
        std::snprintf(b, sizeof b, "%3.0f%8.0f", t->get("WER").num(), t->get("LFD").num());
        EXPECT_LT(prev, b);
        prev = b;
        ++n;
    }
    EXPECT_EQ(n, 1 + kProcs * kRounds);
}

// An appender is between its record and its index entries only while it holds the append
// byte, so an index opened meanwhile is never taken for one that a killed writer left behind.
TEST_F(ConcurrencyTest, IndexOpenedWhileOthersAppendIsNotRefused) {
    constexpr int kProcs = 2, kRounds = 300;
    auto pids = spawnWriters(kProcs, [](Table& t, int p) {
        for (int i = 1; i <= kRounds; ++i) {
            while (!t.appendBlank()) sched_yield();
            t.put("WER", p);
            t.put("LFD", i);
            t.unlockAll();
        }
        return 0;
    });
    int opens = 0, running = kProcs;
    while (running > 0) {
        auto t = Table::open(dir / "z.dbf", OpenMode::Shared, true);
        ASSERT_TRUE(t);
        try {
            t->addIndex(dir / "zlfd.ntx", lfdKey().eval);
            ++opens;
        } catch (const RuntimeError& e) {
            ADD_FAILURE() << "refused after " << opens << " opens: " << e.info().description;
            for (pid_t pid : pids) kill(pid, SIGKILL);
        }
        t->close();
        for (pid_t& pid : pids) {
            int st = 0;
            if (pid > 0 && waitpid(pid, &st, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
                pid = -1;
                --running;
            }
        }
    }
    EXPECT_GT(opens, 0);
    auto t = Table::open(dir / "z.dbf", OpenMode::Shared);
    t->addIndex(dir / "zlfd.ntx", lfdKey().eval);
    EXPECT_EQ(t->lastRec(), 1u + kProcs * kRounds);
    EXPECT_EQ(t->verifyIndexes(), "");
}

TEST_F(ConcurrencyTest, ThreadsOfOneProcessLockAgainstEachOther) {
    constexpr int kThreads = 4, kRounds = 100;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int p = 1; p <= kThreads; ++p) {
        threads.emplace_back([&, p] {
            try {
                auto t = Table::open(dir / "z.dbf", OpenMode::Shared);
                t->addIndex(dir / "zlfd.ntx", lfdKey().eval);
                for (int i = 1; i <= kRounds; ++i) {
                    t->goTo(1);
                    while (!t->lock(1)) std::this_thread::yield();
                    t->put("ZAEHLER", t->get("ZAEHLER").num() + 1);
                    t->unlockAll();
                    if (!t->appendBlank()) ++failures;
                    t->put("WER", p);
                    t->put("LFD", i);
                    t->unlockAll();
                }
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    auto t = Table::open(dir / "z.dbf", OpenMode::Shared);
    t->addIndex(dir / "zlfd.ntx", lfdKey().eval);
    t->setOrder(0);
    t->goTo(1);
    EXPECT_EQ(t->get("ZAEHLER").num(), kThreads * kRounds);
    EXPECT_EQ(t->lastRec(), 1u + kThreads * kRounds);
    EXPECT_EQ(t->verifyIndexes(), "");
}

TEST_F(ConcurrencyTest, KeyChangeOfOneHandleIsSeenByTheOthersIndexCache) {
    auto a = Table::open(dir / "z.dbf", OpenMode::Shared);
    auto b = Table::open(dir / "z.dbf", OpenMode::Shared);
    a->addIndex(dir / "zlfd.ntx", lfdKey().eval);
    b->addIndex(dir / "zlfd.ntx", lfdKey().eval);
    for (int i = 1; i <= 300; ++i) {  // enough for several pages
        a->appendBlank();
        a->put("WER", 1);
        a->put("LFD", i);
    }
    a->unlockAll();
    EXPECT_TRUE(b->seek("  1     150"));  // b caches the pages on its way
    ASSERT_TRUE(a->lock(b->recNo()));
    a->goTo(b->recNo());
    a->put("LFD", 9999);
    a->unlockAll();
    EXPECT_FALSE(b->seek("  1     150"));
    EXPECT_TRUE(b->seek("  1    9999"));
    EXPECT_EQ(b->get("LFD").num(), 9999);
}

TEST_F(ConcurrencyTest, KilledWriterLeavesEveryFinishedRecord) {
    std::mt19937 rng(7);
    int expectedMin = 0;
    std::set<std::uint32_t> reported;  // records the writers finished before they were killed
    int taken = 0, refused = 0;        // indexes the open after a kill took or refused
    for (int round = 0; round < 25; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = spawn([&] {
            close(fds[0]);
            auto t = openWithIndex();
            for (int i = 1;; ++i) {
                t->appendBlank();
                std::uint32_t r = t->recNo();
                t->put("WER", 9);
                t->put("LFD", double(r));
                t->put("TEXT", "Satz " + std::to_string(r));
                t->commit();
                if (write(fds[1], &r, sizeof r) != sizeof r) return 4;
            }
        });
        close(fds[1]);
        // let it write a random number of records, then kill it mid-way
        std::uint32_t last = 0, r;
        int want = 1 + int(rng() % 40);
        for (int k = 0; k < want && read(fds[0], &r, sizeof r) == sizeof r; ++k) {
            last = r;
            reported.insert(r);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(fds[0]);
        auto t = Table::open(dir / "z.dbf", OpenMode::Shared);
        ASSERT_TRUE(t);
        ASSERT_GE(t->lastRec(), last);
        ASSERT_GE(int(t->lastRec()), expectedMin);
        for (std::uint32_t k : reported) {
            t->goTo(k);
            ASSERT_EQ(t->get("LFD").num(), double(k)) << "round " << round;
            ASSERT_EQ(t->get("TEXT").str(), "Satz " + std::to_string(k));
        }
        expectedMin = int(last);
        // every other record is blank (killed between append and write) or complete, never torn
        for (std::uint32_t k = 2; k <= t->lastRec(); ++k) {
            t->goTo(k);
            double lfd = t->get("LFD").num();
            EXPECT_TRUE(lfd == 0 || lfd == double(k));
        }
        // the index may need the check run after a kill (then it is refused at open with the
        // message that asks for it), but the table itself is whole; an index that the open
        // takes holds every record with its key
        t->close();
        auto e = Table::open(dir / "z.dbf", OpenMode::Exclusive);
        try {
            e->addIndex(dir / "zlfd.ntx", lfdKey().eval);
            EXPECT_EQ(e->verifyIndexes(), "") << "round " << round << ": a stale index was taken";
            ++taken;
        } catch (const RuntimeError& err) {
            EXPECT_NE(err.info().description.find("bitte Prüflauf starten"), std::string::npos);
            ++refused;
        }
        e->clearIndexes();
        e->createIndex(dir / "zlfd.ntx", lfdKey());
        EXPECT_EQ(e->verifyIndexes(), "");
    }
    // both outcomes occur over the rounds, so the check above has looked at taken indexes
    EXPECT_GT(taken, 0);
    std::printf("indexes taken after a kill: %d, refused: %d\n", taken, refused);
}

// A shared writer killed inside a change that its header does not journal (nothing names the
// record) leaves an index that nothing can check; the next open refuses it, also after other
// handles changed the index in between, until the index is built anew. (Journaled changes, as
// the table makes them, are checked: KillAtEachStepTest.)
TEST_F(ConcurrencyTest, IndexOfAWriterKilledInsideAChangeIsRefusedAtOpen) {
    {
        auto w = openWithIndex();
        for (int i = 1; i <= 5; ++i) {
            ASSERT_TRUE(w->appendBlank());
            w->put("WER", 1);
            w->put("LFD", i);
        }
        w->commit();
    }
    auto expectRefused = [&](const char* when) {
        SCOPED_TRACE(when);
        auto r = Table::open(dir / "z.dbf", OpenMode::Shared);
        ASSERT_TRUE(r);
        try {
            r->addIndex(dir / "zlfd.ntx", lfdKey().eval);
            ADD_FAILURE() << "index accepted";
        } catch (const RuntimeError& e) {
            EXPECT_NE(e.info().description.find("nicht auf dem Stand der Tabelle - bitte Prüflauf starten"),
                      std::string::npos)
                << e.info().description;
        }
    };
    // A finished change leaves the index as the open takes it.
    {
        auto w = openWithIndex();
        ASSERT_TRUE(w->seek("  1       3"));
        ASSERT_TRUE(w->lock());
        w->put("LFD", 30);
        w->commit();
    }
    {
        auto r = openWithIndex();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->verifyIndexes(), "");
    }
    // A handle that has the index open from before the kill.
    auto keep = openWithIndex();
    ASSERT_TRUE(keep);
    // The writer dies inside a change it began without naming the record.
    std::unique_ptr<NtxIndex> begun;
    ASSERT_TRUE(killrun::killedAfter([&] {
        begun = NtxIndex::open(dir / "zlfd.ntx", false, false);
        begun->beginChange();  // killed: the change never ends
    }));
    expectRefused("after the kill");
    // The handle from before changes a key and finishes: the index stays refused.
    ASSERT_TRUE(keep->seek("  1       4"));
    ASSERT_TRUE(keep->lock());
    keep->put("LFD", 40);
    keep->commit();
    keep->close();
    expectRefused("after another handle's change");
    // Built anew, it is taken again and holds every record.
    {
        auto e = Table::open(dir / "z.dbf", OpenMode::Exclusive);
        e->createIndex(dir / "zlfd.ntx", lfdKey());
        EXPECT_EQ(e->verifyIndexes(), "");
    }
    auto r = openWithIndex();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->seek("  1      40"));
}

// A writer that works exclusively keeps the index header in memory until commit or close;
// killed in between, it leaves pages that the file's header does not describe.
TEST_F(ConcurrencyTest, IndexOfAKilledExclusiveWriterIsRefusedAtOpen) {
    for (bool reachedTheTable : {false, true}) {
        SCOPED_TRACE(reachedTheTable ? "records written" : "records still in the write buffer");
        for (const char* ext : {".dbf", ".dbt"})
            fs::copy_file(dir / ("z" + std::string(ext)), dir / ("u" + std::string(ext)), fs::copy_options::overwrite_existing);
        fs::copy_file(dir / "zlfd.ntx", dir / "ulfd.ntx", fs::copy_options::overwrite_existing);
        std::unique_ptr<Table> w;
        ASSERT_TRUE(killrun::killedAfter([&] {
            w = Table::open(dir / "u.dbf", OpenMode::Exclusive);
            w->addIndex(dir / "ulfd.ntx", lfdKey().eval);
            for (int i = 1; i <= 4; ++i) {
                if (!w->appendBlank()) throw std::runtime_error("no append");
                w->put("LFD", i);
                if (i == 2) w->commit();
            }
            // record 4 is pending; record 3 is in the index and in the write buffer
            if (reachedTheTable) w->goTop();  // both reach the table
        }));  // killed: no commit, no close
        auto r = Table::open(dir / "u.dbf", OpenMode::Shared);
        EXPECT_EQ(r->lastRec(), reachedTheTable ? 5u : 3u);
        try {
            r->addIndex(dir / "ulfd.ntx", lfdKey().eval);
            ADD_FAILURE() << "index accepted";
        } catch (const RuntimeError& e) {
            EXPECT_NE(e.info().description.find("nicht auf dem Stand der Tabelle - bitte Prüflauf starten"),
                      std::string::npos)
                << e.info().description;
        }
    }
}

// ---- a kill at each step (the kill harness: a sample of the steps, all with QVRX_KILL_ALL=1) ---

// Copies of the files of a table and its index, put back before each run.
struct Pristine {
    std::vector<fs::path> files;
    fs::path keep;
    void save(const fs::path& dir, const std::vector<std::string>& names) {
        keep = dir / "pristine";
        fs::create_directories(keep);
        for (const auto& n : names) {
            files.push_back(dir / n);
            fs::copy_file(dir / n, keep / n, fs::copy_options::overwrite_existing);
        }
    }
    void restore() const {
        for (const auto& f : files) fs::copy_file(keep / f.filename(), f, fs::copy_options::overwrite_existing);
    }
};

class KillAtEachStepTest : public ConcurrencyTest {
protected:
    // `work` as a child of the kill harness runs it: an answer other than 0 is a failure.
    template <class Work>
    static std::function<void()> asAct(Work& work) {
        return [&work] {
            if (work() != 0) throw std::runtime_error("work failed");
        };
    }
    // The names of the engine steps `work` makes from the pristine files, run whole in a child;
    // the files put back after it.
    template <class Work>
    std::vector<std::string> stepsOfWork(const Pristine& pristine, Work& work) {
        pristine.restore();
        auto names = killrun::stepNames(killrun::Steps::Engine, asAct(work));
        pristine.restore();
        return names;
    }
    // Runs `work` in a child killed just before its `step`th engine step; true when it was killed.
    template <class Work>
    bool killedAtStep(int step, Work& work) {
        return killrun::killedBefore(step, killrun::Steps::Engine, asAct(work));
    }
    // The steps a walk kills at out of `total`: a sample (the seed printed), all with QVRX_KILL_ALL=1.
    static std::vector<int> toTry(std::size_t total) {
        return killrun::stepsToTry(int(total), std::max(2, int(total) / 24), 6,
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The entries the index must hold, made from the table's records as the key says.
    std::vector<std::pair<std::string, std::uint32_t>> expectedEntries() {
        auto t = Table::open(dir / "z.dbf", OpenMode::Shared, true);
        std::vector<std::pair<std::string, std::uint32_t>> want;
        for (t->goTop(); !t->eof(); t->skip()) {
            const std::uint32_t r = t->recNo();
            char b[32];
            std::snprintf(b, sizeof b, "%3.0f%8.0f", t->get("WER").num(), t->get("LFD").num());
            want.emplace_back(b, r);
        }
        std::sort(want.begin(), want.end());
        return want;
    }
    // Whether the index file holds exactly those entries, read without the open's checks.
    bool indexWhole() {
        std::vector<std::pair<std::string, std::uint32_t>> got;
        try {
            auto ix = NtxIndex::open(dir / "zlfd.ntx", false, true);
            ix->forEach([&](std::string_view k, std::uint32_t r) { got.emplace_back(std::string(k), r); });
        } catch (const RuntimeError&) {
            return false;
        }
        return got == expectedEntries();
    }
    // Whether an open of the table takes the index (read-only, so that it settles nothing).
    bool indexTaken() {
        auto t = Table::open(dir / "z.dbf", OpenMode::Shared, true);
        try {
            t->addIndex(dir / "zlfd.ntx", lfdKey().eval);
            return true;
        } catch (const RuntimeError& e) {
            EXPECT_NE(e.info().description.find("bitte Prüflauf starten"), std::string::npos);
            return false;
        }
    }
};

// Shared appends and key changes, killed at each of their steps in turn (every write of the
// table, its memo and its index): the next open takes the index exactly when it holds every
// record under its key, and the table keeps every record whole. The index is deep enough for
// leaf and inner-page splits, and removals that take a replacement from a subtree.
TEST_F(KillAtEachStepTest, SharedAppendsAndChangesLeaveAnIndexTakenExactlyWhenWhole) {
    {
        auto t = openWithIndex();
        for (int i = 1; i <= 240; ++i) {
            ASSERT_TRUE(t->appendBlank());
            t->put("WER", 1);
            t->put("LFD", i * 10);
        }
        t->close();
    }
    Pristine pristine;
    pristine.save(dir, {"z.dbf", "z.dbt", "zlfd.ntx"});
    constexpr std::uint32_t kBefore = 241;
    // Appends (several fill a leaf), then keys changed across the whole tree.
    const auto work = [&] {
        auto t = openWithIndex();
        if (!t) return 1;
        for (int i = 1; i <= 12; ++i) {
            if (!t->appendBlank()) return 2;
            t->put("WER", 2);
            t->put("LFD", 1000 + i);
            t->unlockAll();  // written, without waiting for the disk
        }
        for (std::uint32_t r = 2; r <= kBefore; r += 19) {
            t->goTo(r);
            if (!t->lock()) return 2;
            t->put("LFD", t->get("LFD").num() + 5);
            t->unlockAll();
        }
        t->close();
        return 0;
    };
    int taken = 0, refused = 0;
    const auto steps = stepsOfWork(pristine, work);
    ASSERT_FALSE(steps.empty());
    for (const int step : toTry(steps.size())) {
        pristine.restore();
        ASSERT_TRUE(killedAtStep(step, work));
        SCOPED_TRACE("killed at step " + std::to_string(step) + " (" + steps[std::size_t(step - 1)] + ")");
        // The table: every record as before or as after its change, an appended one blank or whole.
        {
            auto t = Table::open(dir / "z.dbf", OpenMode::Shared, true);
            for (t->goTo(2); !t->eof(); t->skip()) {
                const std::uint32_t r = t->recNo();
                const double lfd = t->get("LFD").num();
                if (r <= kBefore) {
                    ASSERT_TRUE(lfd == (r - 1) * 10.0 || lfd == (r - 1) * 10.0 + 5) << "record " << r << ": " << lfd;
                } else {
                    ASSERT_TRUE(lfd == 0 || lfd == 1000.0 + (r - kBefore)) << "record " << r << ": " << lfd;
                }
            }
        }
        const bool whole = indexWhole();
        const bool takenNow = indexTaken();
        ASSERT_EQ(takenNow, whole) << (whole ? "a whole index was refused" : "a stale index was taken");
        if (!whole) {
            ++refused;
            continue;
        }
        ++taken;
        // A handle that may write brings the header up to the table; the index stays exact.
        auto w = openWithIndex();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->verifyIndexes(), "");
        ASSERT_TRUE(w->appendBlank());
        w->put("WER", 3);
        w->close();
        EXPECT_TRUE(indexTaken());
        EXPECT_TRUE(indexWhole());
    }
    // Both outcomes occurred: the check above looked at whole and at stale indexes.
    EXPECT_GT(taken, killrun::walkAll() ? 20 : 0);
    EXPECT_GT(refused, killrun::walkAll() ? 10 : 0);
    std::printf("kills: %d whole and taken, %d stale and refused\n", taken, refused);
}

// Inserts and removals of a shared index whose pages hold a few keys each (splits, new roots,
// removals that take a replacement from a subtree), on an index that has free pages from the
// start, killed at each of their steps in turn: the tree holds the entries as they were before
// the change in hand or as they are after it, no page is both free and in the tree, and a
// writer that goes on afterwards (taking pages from the free list) keeps the tree exact.
TEST_F(KillAtEachStepTest, ChangesTakingAndFreeingPagesLeaveNoPageFreeAndInTheTree) {
    NtxIndex::Info info;
    info.expression = "name";
    info.key = KeySpec{'C', 100, 0};
    const auto keyOf = [](int n) {
        std::string k = "K" + std::to_string(100000 + n);
        k.resize(100, ' ');
        return k;
    };
    using Entries = std::set<std::pair<std::string, std::uint32_t>>;
    // Keys 0..79 in, every third one out again: the index has free pages and sparse leaves.
    Entries start;
    {
        const auto none = [](NtxIndex::Entry&) { return false; };
        auto ix = NtxIndex::build(dir / "f.ntx", info, false, none);
        for (int n = 0; n < 80; ++n) {
            ix->insert(keyOf(n * 10), std::uint32_t(n + 1));
            start.emplace(keyOf(n * 10), std::uint32_t(n + 1));
        }
        for (int n = 0; n < 80; n += 3) {
            ASSERT_TRUE(ix->remove(keyOf(n * 10), std::uint32_t(n + 1)));
            start.erase({keyOf(n * 10), std::uint32_t(n + 1)});
        }
        ASSERT_EQ(ix->checkPages(), "");
    }
    Pristine pristine;
    pristine.save(dir, {"f.ntx"});
    // The changes: keys between the others (leaves split, the root too) and removals of keys
    // from every part of the tree (inner entries among them).
    struct Op {
        bool insert;
        int key;
        std::uint32_t recno;
    };
    std::vector<Op> ops;
    for (int n = 0; n < 16; ++n) ops.push_back({true, 200 + n * 3, std::uint32_t(100 + n)});
    for (int n = 1; n < 80; n += 4)
        if (n % 3) ops.push_back({false, n * 10, std::uint32_t(n + 1)});
    std::vector<Entries> after{start};
    for (const Op& op : ops) {
        Entries e = after.back();
        if (op.insert) e.emplace(keyOf(op.key), op.recno);
        else e.erase({keyOf(op.key), op.recno});
        after.push_back(e);
    }
    // The steps made when each change is done (recorded in this process, as the child makes them).
    std::vector<long> madeAfter;
    killrun::StepLog* log = nullptr;
    const auto work = [&] {
        auto ix = NtxIndex::open(dir / "f.ntx", false, false);
        for (const Op& op : ops) {
            if (op.insert) ix->insert(keyOf(op.key), op.recno);
            else if (!ix->remove(keyOf(op.key), op.recno)) return 1;
            if (log) madeAfter.push_back(log->made());
        }
        return 0;
    };
    {
        pristine.restore();
        killrun::StepLog here(killrun::Steps::Engine);
        log = &here;
        ASSERT_EQ(work(), 0);
        log = nullptr;
    }
    ASSERT_EQ(madeAfter.size(), ops.size());
    // The changes done before the `step`th step.
    const auto doneBefore = [&](int step) {
        return std::size_t(std::count_if(madeAfter.begin(), madeAfter.end(), [&](long m) { return m <= step - 1; }));
    };
    const auto entries = [&](NtxIndex& ix) {
        Entries got;
        ix.forEach([&](std::string_view k, std::uint32_t r) { got.emplace(std::string(k), r); });
        return got;
    };
    std::map<std::string, int> killedAt, stepsNamed;
    const auto names = stepsOfWork(pristine, work);
    const int steps = int(names.size());
    for (const auto& n : names) ++stepsNamed[n];
    for (const int step : toTry(names.size())) {
        pristine.restore();
        ASSERT_TRUE(killedAtStep(step, work));
        const std::string& at = names[std::size_t(step - 1)];
        const std::size_t done = std::min(doneBefore(step), ops.size() - 1);
        SCOPED_TRACE("killed at step " + std::to_string(step) + " (" + at + ") in change " + std::to_string(done));
        ++killedAt[at];
        Entries now;
        {
            auto ix = NtxIndex::open(dir / "f.ntx", false, true);
            now = entries(*ix);
            ASSERT_EQ(ix->checkPages(), "");
        }
        ASSERT_TRUE(now == after[done] || now == after[done + 1]) << "neither before nor after the change";
        // A writer goes on: new keys everywhere, their pages taken from the free list first.
        auto ix = NtxIndex::open(dir / "f.ntx", false, false);
        for (int n = 0; n < 40; ++n) {
            ix->insert(keyOf(n * 20 + 5), std::uint32_t(500 + n));
            now.emplace(keyOf(n * 20 + 5), std::uint32_t(500 + n));
        }
        ASSERT_EQ(entries(*ix), now);
        ASSERT_EQ(ix->checkPages(), "");
    }
    // The steps are pages taken from the list, pages put on it and the headers naming it, and the
    // kills fell on both kinds.
    EXPECT_GT(stepsNamed["index free list"], 10) << steps << " steps";
    EXPECT_GT(stepsNamed["index write"], 10);
    EXPECT_GT(killedAt["index free list"], killrun::walkAll() ? 10 : 0);
    EXPECT_GT(killedAt["index write"], killrun::walkAll() ? 10 : 0);
    std::printf("kills: %d steps, %d at the free list\n", steps, killedAt["index free list"]);
}

// A pack killed at each of its steps leaves the old table or the packed one, every record once;
// its index is taken only when it describes the table that is there.
TEST_F(KillAtEachStepTest, APackKilledAtAnyStepLeavesTheOldOrTheNewTable) {
    {
        auto t = openWithIndex();
        for (int i = 1; i <= 3000; ++i) {  // several of the pack's writes
            ASSERT_TRUE(t->appendBlank());
            t->put("WER", 1);
            t->put("LFD", i);
            t->put("TEXT", i % 500 == 0 ? "Memo " + std::to_string(i) : std::string());
            if (i % 3 == 0) t->deleteRecord();
        }
        t->close();
    }
    Pristine pristine;
    pristine.save(dir, {"z.dbf", "z.dbt", "zlfd.ntx"});
    // What each table holds: the numbers of its records, deleted ones marked by a minus.
    std::vector<int> before, after;
    before.push_back(0);  // the counter record
    after.push_back(0);
    for (int i = 1; i <= 3000; ++i) {
        before.push_back(i % 3 == 0 ? -i : i);
        if (i % 3 != 0) after.push_back(i);
    }
    const auto work = [&] {
        auto t = Table::open(dir / "z.dbf", OpenMode::Exclusive);
        if (!t) return 1;
        t->addIndex(dir / "zlfd.ntx", lfdKey().eval);
        t->pack();
        t->close();
        return 0;
    };
    int olds = 0, news = 0;
    const auto steps = stepsOfWork(pristine, work);
    for (const int step : toTry(steps.size())) {
        pristine.restore();
        ASSERT_TRUE(killedAtStep(step, work));
        SCOPED_TRACE("killed at step " + std::to_string(step) + " (" + steps[std::size_t(step - 1)] + ")");
        auto t = Table::open(dir / "z.dbf", OpenMode::Shared, true);
        ASSERT_TRUE(t);
        std::vector<int> have;
        for (t->goTop(); !t->eof(); t->skip()) {
            const int lfd = int(t->get("LFD").num());
            have.push_back(t->deleted() ? -lfd : lfd);
            if (lfd % 500 == 0 && lfd > 0) {
                ASSERT_EQ(t->get("TEXT").str(), "Memo " + std::to_string(lfd));
            }
        }
        ASSERT_TRUE(have == before || have == after) << have.size() << " records";
        (have == before ? olds : news) += 1;
        t->close();
        const bool whole = indexWhole();
        if (indexTaken()) {
            EXPECT_TRUE(whole) << "a stale index was taken";
        }
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
    // Finished, the table is the packed one with its index.
    pristine.restore();
    EXPECT_FALSE(killedAtStep(int(steps.size()) + 1, work));
    auto t = openWithIndex();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->lastRec(), after.size());
    EXPECT_EQ(t->verifyIndexes(), "");
    EXPECT_FALSE(fs::exists(dir / "z.dbf.pack"));
}

// The end of the program writes and closes the tables of every thread, also a pending change of
// a record that another thread has not written yet.
TEST_F(ConcurrencyTest, ProgramEndClosesEveryThreadsTables) {
    std::atomic<bool> opened{false}, release{false};
    std::thread worker([&] {
        areas().select(1);
        ASSERT_TRUE(areas().use((dir / "z.dbf").string(), {.alias = "Z", .mode = OpenMode::Shared}));
        areas().table()->goTop();
        areas().table()->put("WER", 42);  // left in the record buffer
        opened = true;
        while (!release) std::this_thread::yield();
        EXPECT_EQ(areas().table(), nullptr);  // closed by the program end
    });
    while (!opened) std::this_thread::yield();
    {
        os::ProgramEndCapture capture;
        EXPECT_THROW(os::endProgram(0), os::ProgramEnded);
        EXPECT_EQ(capture.calls(), 1);
    }
    release = true;
    worker.join();
    // Nobody holds the file open any more, and the change reached it.
    auto t = Table::open(dir / "z.dbf", OpenMode::Exclusive);
    ASSERT_NE(t, nullptr);
    t->goTop();
    EXPECT_EQ(t->get("WER").num(), 42);
}

}  // namespace
