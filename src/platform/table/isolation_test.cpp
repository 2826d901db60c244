// A write step is isolated: a living workstation beside a step that is killed (or broken off by an
// error) never builds on what the step has not committed, and the take-up never takes back what
// the living workstation wrote. Compared with the two runs made one after the other.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "platform/table/killrun_testhelper.h"
#include "platform/table/table_testutil.h"
#include "platform/table/writestep.h"

namespace qvrx::table {
namespace {

using testing::TempDirTest;
using testing::trimmed;

// What the letters and the log hold: the visible letters by name with their sums, and the visible
// log lines.
struct State {
    std::map<std::string, double> letters;
    std::multiset<std::string> log;
    std::string indexes;   // what the letters' index disagrees on ("" when it finds every record)
    std::string unfound;   // visible letters a seek by name does not find
};

// How the step ends before its n-th engine step: killed, or broken off by a write error there.
enum class End { Kill, Error };

class IsolationTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        prev_ = testing::compileKeysAsFieldNames();
        makeTables();
    }
    void TearDown() override {
        setExpressionCompiler(prev_);
        TempDirTest::TearDown();
    }
    void makeTables() {
        Table::create(dir / "brief.dbf", {{"NAME", 'C', 10, 0}, {"SUMME", 'N', 8, 2}});
        auto b = Table::open(dir / "brief.dbf", OpenMode::Exclusive);
        for (auto [n, s] : {std::pair{"A", 1.0}, std::pair{"B", 2.0}, std::pair{"X", 4.0}}) {
            b->appendBlank();
            b->put("NAME", Value(std::string(n)));
            b->put("SUMME", Value(s));
        }
        b->createIndex(dir / "xbrief.ntx", Expr("NAME"));
        b->close();
        Table::create(dir / "log.dbf", {{"ZEILE", 'C', 10, 0}});
        auto l = Table::open(dir / "log.dbf", OpenMode::Exclusive);
        l->appendBlank();
        l->put("ZEILE", Value(std::string("eins")));
        l->close();
    }
    std::unique_ptr<Table> letters() {
        auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
        if (b) b->addIndex(dir / "xbrief.ntx");
        return b;
    }
    static void add(Table& t, double amount) { t.put("SUMME", Value(t.get("SUMME").num() + amount)); }
    // A lock waited for a bounded while (another workstation's step may still end).
    static bool lockWithin(Table& t, std::uint32_t rec) {
        for (int i = 0; i < 250; ++i) {
            if (t.lock(rec)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    static void appendLetter(Table& t, const char* name, double sum) {
        if (!t.appendBlank()) throw std::runtime_error("Anhängen nicht möglich");
        t.put("NAME", Value(std::string(name)));
        t.put("SUMME", Value(sum));
        t.commit();
        t.unlockAll();
    }
    void appendLog(const char* line) {
        std::unique_ptr<Table> l;
        for (int i = 0; i < 250 && !(l = Table::open(dir / "log.dbf", OpenMode::Exclusive)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!l) throw std::runtime_error("Protokoll gehalten");
        l->appendBlank();
        l->put("ZEILE", Value(std::string(line)));
        l->close();
    }

    // The step: letter 1 changed under its lock, letter 3 locked by a plain lock (which gives the
    // lock of letter 1 up) and unlocked, letter 2 changed without a lock, a letter appended, the
    // letters closed; two log lines appended with the log held alone and given back; then, after
    // `pause` (the living workstation acts beside the step), the letters opened again and letter 1
    // changed once more before the commit.
    void theStep(const std::function<void()>& pause) {
        WriteStep step(dir, "Briefe buchen");
        auto b = letters();
        if (!b->lock(1)) throw std::runtime_error("Brief 1 gesperrt");
        b->goTo(1);
        add(*b, 4.0);
        b->commit();
        if (!b->lock(3)) throw std::runtime_error("Brief 3 gesperrt");
        b->goTo(3);
        add(*b, 2.0);
        b->commit();
        b->unlock(3);
        b->goTo(2);
        b->put("NAME", Value(std::string("Bneu")));
        b->commit();
        appendLetter(*b, "C", 3.0);
        b->close();
        auto l = Table::open(dir / "log.dbf", OpenMode::Exclusive);
        for (const char* z : {"zwei", "drei"}) {
            l->appendBlank();
            l->put("ZEILE", Value(std::string(z)));
        }
        l->close();
        pause();
        auto again = letters();
        if (!again->lock(1)) throw std::runtime_error("Brief 1 nicht mehr gehalten");
        again->goTo(1);
        add(*again, 0.5);
        again->commit();
        again->unlockAll();
        again->close();
        step.commit();
    }

    State state() {
        State s;
        auto b = letters();
        s.indexes = b->verifyIndexes();
        for (std::uint32_t r = 1; r <= b->lastRec(); ++r) {
            b->goTo(r);
            if (b->deleted()) continue;
            s.letters[trimmed(b->get("NAME"))] += b->get("SUMME").num();
        }
        for (const auto& [name, sum] : s.letters) {
            if (!b->seek(Value(name))) s.unfound += name + ' ';
        }
        auto l = Table::open(dir / "log.dbf", OpenMode::Shared);
        for (std::uint32_t r = 1; r <= l->lastRec(); ++r) {
            l->goTo(r);
            if (!l->deleted()) s.log.insert(trimmed(l->get("ZEILE")));
        }
        return s;
    }

    void walk(End how);

    ExpressionCompiler prev_;
};

// The living workstation's actions (its tables opened before the other's step begins).
struct Living {
    std::unique_ptr<Table> b;
};

void IsolationTest::walk(End how) {
    // The number of engine steps of the step, run whole with nobody beside it.
    const long total = killrun::stepsOf(killrun::Steps::Engine, [&] { theStep([] {}); });
    ASSERT_GT(total, 10);
    std::vector<int> tries = killrun::stepsToTry(int(total) + 1, 4, 3, how == End::Kill ? "Abbruch" : "Schreibfehler");
    for (int n : tries) {
        SCOPED_TRACE((how == End::Kill ? "Abbruch vor Schritt " : "Schreibfehler in Schritt ") + std::to_string(n));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        makeTables();

        // B: a workstation with the letters open before the step; C: a third one made after.
        Living living;
        auto letterTable = [&] { return letters(); };
        killrun::Workstation B(
            [&] { living.b = letterTable(); },
            {
                // 0, beside the living step: the records the step locked stay locked (also the
                // ones it unlocked or gave up), an append gets a number of its own, the log given
                // back is written, and letter 2 (written by the step without a lock) is locked and
                // changed, its save left under way.
                [&] {
                    if (living.b->lock(1) || living.b->lock(3)) throw std::runtime_error("Sperre des Schritts gebrochen");
                    appendLetter(*living.b, "D", 7.0);
                    appendLog("B1");
                    if (!living.b->lock(2)) throw std::runtime_error("Brief 2 nicht zu sperren");
                    living.b->goTo(2);
                    add(*living.b, 20.0);
                },
                // 1, after the step ended (killed or committed): the save of letter 2 ends, letter
                // 1 gets 20.00, and a letter is appended; the log gets a line.
                [&] {
                    if (!living.b->isLocked(2)) {
                        // The step was killed before B could act beside it: B acts now.
                        appendLetter(*living.b, "D", 7.0);
                        appendLog("B1");
                        if (!lockWithin(*living.b, 2)) throw std::runtime_error("Brief 2 nicht zu sperren");
                        living.b->goTo(2);
                        add(*living.b, 20.0);
                    }
                    living.b->commit();
                    living.b->unlockAll();
                    if (!lockWithin(*living.b, 1)) throw std::runtime_error("Brief 1 nicht zu sperren");
                    living.b->goTo(1);
                    add(*living.b, 20.0);
                    living.b->commit();
                    living.b->unlockAll();
                    appendLetter(*living.b, "E", 8.0);
                    appendLog("B2");
                },
                // 2, right after the step ended, before anything else: letter 3 (locked by the
                // step, its lock given up inside it) gets 10.00; the lock takes the step up first.
                [&] {
                    bool had = false;
                    for (int i = 0; i < 250 && !(had = living.b->addLock(3)); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (!had) throw std::runtime_error("Brief 3 nicht zu sperren");
                    living.b->goTo(3);
                    add(*living.b, 10.0);
                    living.b->commit();
                    living.b->unlock(3);
                },
            });
        ASSERT_TRUE(B.opened());

        // The step, killed before its n-th engine step, in a thread of this process that forks it;
        // this thread lets B act while the step pauses.
        int paused[2], go[2];
        ASSERT_EQ(::pipe(paused), 0);
        ASSERT_EQ(::pipe(go), 0);
        std::atomic<bool> ended{false};
        bool killed = false;
        std::thread killer([&] {
            const auto pause = [&] {
                char c = 1;
                [[maybe_unused]] auto w = ::write(paused[1], &c, 1);
                [[maybe_unused]] auto r = ::read(go[0], &c, 1);
            };
            if (how == End::Kill) {
                killed = killrun::killedBefore(n, killrun::Steps::Engine, [&] { theStep(pause); });
            } else {
                // In this process, on a thread of its own: the step's destructor takes it back.
                try {
                    killrun::failingAt(n, killrun::Steps::Engine, [&] { theStep(pause); });
                } catch (const std::exception&) {
                    killed = true;
                }
            }
            ended = true;
        });
        bool besideDone = false;
        while (!ended) {
            pollfd p{paused[0], POLLIN, 0};
            if (::poll(&p, 1, 20) == 1) {
                char c;
                [[maybe_unused]] auto r = ::read(paused[0], &c, 1);
                EXPECT_TRUE(B.run(0));
                besideDone = true;
                [[maybe_unused]] auto w = ::write(go[1], &c, 1);
            }
        }
        killer.join();
        for (int fd : {paused[0], paused[1], go[0], go[1]}) ::close(fd);

        EXPECT_TRUE(B.run(2));

        // C opens the tables while B's save of letter 2 is under way (a take-up that cannot lock
        // letter 2 puts the rest back and keeps that record named), then takes letter 2's lock
        // after B's save and adds to it.
        {
            std::unique_ptr<Table> cLetters;
            killrun::Workstation C([&] { cLetters = letterTable(); },
                                   {[&] {
                                       if (!lockWithin(*cLetters, 2)) throw std::runtime_error("Brief 2 nicht zu sperren");
                                       cLetters->goTo(2);
                                       add(*cLetters, 100.0);
                                       cLetters->commit();
                                       cLetters->unlockAll();
                                   }});
            ASSERT_TRUE(C.opened());
            EXPECT_TRUE(B.run(1));
            EXPECT_TRUE(C.run(0));
        }

        // The two runs one after the other, computed from the fixture: the step never begun (or
        // whole), then B's and C's saves.
        const bool whole = !killed;
        State want;
        want.letters = {{"A", (whole ? 5.5 : 1.0) + 20.0},
                        {whole ? "Bneu" : "B", 2.0 + 20.0 + 100.0},
                        {"X", (whole ? 6.0 : 4.0) + 10.0},
                        {"D", 7.0},
                        {"E", 8.0}};
        if (whole) want.letters["C"] = 3.0;
        want.log = {"eins", "B1", "B2"};
        if (whole) want.log.insert({"zwei", "drei"});
        const State got = state();
        EXPECT_EQ(got.letters, want.letters) << (besideDone ? "B arbeitete neben dem Schritt" : "");
        EXPECT_EQ(got.log, want.log);
        EXPECT_EQ(got.indexes, "");
        EXPECT_EQ(got.unfound, "");
        for (const auto& e : std::filesystem::directory_iterator(WriteStep::journalFolder(dir)))
            if (e.path().extension() == ".jnl") ADD_FAILURE() << "Journal übrig: " << e.path();
    }
}

TEST_F(IsolationTest, ALivingWorkstationNeverBuildsOnAKilledStepAndKeepsEverythingItWrote) { walk(End::Kill); }

// An error inside the step (the routine did not commit) is taken back as a kill is, by the writer
// itself, before the locks the step kept are given back.
TEST_F(IsolationTest, AStepBrokenOffByAnErrorIsTakenBackAsAKillIs) { walk(End::Error); }

}  // namespace
}  // namespace qvrx::table
