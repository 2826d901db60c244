// Several processes on one table: counters under record locks, concurrent appends with an open
// index, and processes killed in the middle of writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <unistd.h>

#include <random>
#include <set>
#include <thread>

#include "platform/core/error.h"
#include "platform/os/programend.h"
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

// A shared writer killed after it wrote a changed record but before the record's entries were in
// leaves an index that files the record under its old key or lacks it; the next open refuses it,
// also after other handles changed the index in between, until the index is built anew.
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
    // The writer dies inside its change (the record write and the entries follow the change's
    // begin; which of them it reached makes no difference to the open).
    pid_t pid = spawn([&]() -> int {
        auto ix = NtxIndex::open(dir / "zlfd.ntx", false, false);
        ix->beginChange();
        _exit(0);  // killed: the change never ends
    });
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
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
        pid_t pid = spawn([&] {
            auto w = Table::open(dir / "u.dbf", OpenMode::Exclusive);
            w->addIndex(dir / "ulfd.ntx", lfdKey().eval);
            for (int i = 1; i <= 4; ++i) {
                if (!w->appendBlank()) return 1;
                w->put("LFD", i);
                if (i == 2) w->commit();
            }
            // record 4 is pending; record 3 is in the index and in the write buffer
            if (reachedTheTable) w->goTop();  // both reach the table
            _exit(0);  // killed: no commit, no close
        });
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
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
