// The kill harness itself: a child killed before its n-th step has made exactly n-1 of them, the
// steps counted are the ones a run never killed makes, and a snapshot tells every file apart; the
// steps' names, a part left out of the count, a kill after the work, a failing step and the
// steps recorded in this process.
#include "platform/table/killrun_testhelper.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/os/files.h"
#include "platform/table/table_testutil.h"

using namespace qvrx;
using namespace qvrx::table;
using namespace qvrx::table::testing;

namespace {

class KillRunTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Table::create(dir / "liste.dbf", {{"NAME", 'C', 10, 0}});
    }
    // Three records appended one after the other, then a note written whole beside the table.
    void act() const {
        auto t = Table::open(dir / "liste.dbf", OpenMode::Shared);
        for (int i = 1; i <= 3; ++i) {
            t->appendBlank();
            t->put("NAME", Value("Satz" + std::to_string(i)));
            t->commit();
        }
        t->close();
        os::replaceFile((dir / "fertig.txt").string(), "fertig");
    }
    std::uint32_t records() const {
        auto t = Table::open(dir / "liste.dbf", OpenMode::Shared);
        return t->lastRec();
    }
};

TEST_F(KillRunTest, AChildKilledBeforeEachStepLeavesWhatTheStepsBeforeItWrote) {
    const fs::path start = dir / "anfang";
    fs::create_directories(start);
    fs::copy_file(dir / "liste.dbf", start / "liste.dbf");
    const auto before = killrun::snapshot(dir, [](const std::string& n) { return n.rfind("anfang/", 0) == 0; });

    const long engine = killrun::stepsOf(killrun::Steps::Engine, [&] { act(); });
    ASSERT_GT(engine, 3);  // at least one write a record
    const auto whole = killrun::snapshot(dir, [](const std::string& n) { return n.rfind("anfang/", 0) == 0; });
    EXPECT_EQ(killrun::differences(whole, whole), "");
    EXPECT_NE(killrun::differences(before, whole), "");
    ASSERT_EQ(os::readTextFile((dir / "fertig.txt").string(), cp::CodePage::Cp1252).value_or(""), "fertig");

    // Killed before its first engine step: the table as it was, no note.
    fs::remove(dir / "fertig.txt");
    fs::copy_file(start / "liste.dbf", dir / "liste.dbf", fs::copy_options::overwrite_existing);
    EXPECT_TRUE(killrun::killedBefore(1, killrun::Steps::Engine, [&] { act(); }));
    EXPECT_EQ(killrun::differences(before, killrun::snapshot(dir, [](const std::string& n) {
                                       return n.rfind("anfang/", 0) == 0;
                                   })),
              "");

    // The note is two file steps (written under a temporary name, renamed): killed before either,
    // every record stands and the note is not at its name.
    fs::copy_file(start / "liste.dbf", dir / "liste.dbf", fs::copy_options::overwrite_existing);
    EXPECT_EQ(killrun::stepsOf(killrun::Steps::File, [&] { act(); }), 2);
    for (long n : {1, 2}) {
        SCOPED_TRACE(n);
        fs::remove(dir / "fertig.txt");
        fs::copy_file(start / "liste.dbf", dir / "liste.dbf", fs::copy_options::overwrite_existing);
        EXPECT_TRUE(killrun::killedBefore(n, killrun::Steps::File, [&] { act(); }));
        EXPECT_EQ(records(), 3u);
        EXPECT_FALSE(fs::exists(dir / "fertig.txt"));
    }

    // Past the last step nothing is killed: the walk is over.
    fs::copy_file(start / "liste.dbf", dir / "liste.dbf", fs::copy_options::overwrite_existing);
    EXPECT_FALSE(killrun::killedBefore(engine + 1, killrun::Steps::Engine, [&] { act(); }));
    EXPECT_EQ(records(), 3u);
    EXPECT_EQ(killrun::stepsOf(killrun::Steps::Both, [&] {}), 0);
}

TEST_F(KillRunTest, TheSampleHoldsTheEndsAndEveryKthStep) {
    const auto steps = killrun::stepsToTry(50, 10, 3, "Probe");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), 1);
    EXPECT_EQ(steps.back(), 50);
    for (int k : {10, 20, 30, 40}) EXPECT_TRUE(std::count(steps.begin(), steps.end(), k)) << k;
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    if (!killrun::walkAll()) EXPECT_LE(steps.size(), 6u + 3u);
    else EXPECT_EQ(steps.size(), 50u);
    EXPECT_EQ(killrun::stepsToTry(4, 1, 0).size(), 4u);
    EXPECT_TRUE(killrun::stepsToTry(0, 10, 3).empty());
}

// The names of the steps line up with the kills: the engine's steps are the steps of both kinds
// but the note's two file steps; killed before each step in turn, the records stand one after
// the other. A part left uncounted moves no step and is never killed in; a child killed after its
// work ends without running what a normal end runs.
TEST_F(KillRunTest, StepNamesAnUncountedPartAndAKillAfterTheWork) {
    const fs::path start = dir / "anfang";
    fs::create_directories(start);
    fs::copy_file(dir / "liste.dbf", start / "liste.dbf");
    const auto fresh = [&] {
        fs::remove(dir / "fertig.txt");
        fs::copy_file(start / "liste.dbf", dir / "liste.dbf", fs::copy_options::overwrite_existing);
    };
    const auto both = killrun::stepNames(killrun::Steps::Both, [&] { act(); });
    fresh();
    const auto engine = killrun::stepNames(killrun::Steps::Engine, [&] { act(); });
    fresh();
    ASSERT_EQ(long(both.size()), killrun::stepsOf(killrun::Steps::Both, [&] { act(); }));
    ASSERT_EQ(engine.size() + 2, both.size());
    EXPECT_TRUE(std::equal(engine.begin(), engine.end(), both.begin()));
    EXPECT_TRUE(std::count(engine.begin(), engine.end(), "table write") >= 3);
    std::uint32_t last = 0;
    for (long n = 1; n <= long(engine.size()); ++n) {
        SCOPED_TRACE(n);
        fresh();
        ASSERT_TRUE(killrun::killedBefore(n, killrun::Steps::Engine, [&] { act(); }));
        const std::uint32_t now = records();
        EXPECT_GE(now, last);
        EXPECT_LE(now, 3u);
        last = now;
    }
    EXPECT_GE(last, 2u);

    // The first record appended uncounted: the count stays that of the rest; killed before the
    // first counted step, that record stands and nothing after it.
    const auto firstUncounted = [&] {
        killrun::uncounted([&] {
            auto t = Table::open(dir / "liste.dbf", OpenMode::Shared);
            t->appendBlank();
            t->put("NAME", Value("vorab"));
            t->commit();
            t->close();
        });
        act();
    };
    fresh();
    const long counted = killrun::stepsOf(killrun::Steps::Both, firstUncounted);
    EXPECT_EQ(records(), 4u);
    EXPECT_EQ(counted, long(both.size()));
    fresh();
    ASSERT_TRUE(killrun::killedBefore(1, killrun::Steps::Both, firstUncounted));
    EXPECT_EQ(records(), 1u);

    // Killed after its work: what an end runs (here a note written at the end of a scope that
    // reaches past the work) is never run; ended by itself, it is. A work that throws is not killed.
    struct AtTheEnd {
        explicit AtTheEnd(fs::path f) : file(std::move(f)) {}
        AtTheEnd(const AtTheEnd&) = delete;
        fs::path file;
        ~AtTheEnd() { os::replaceFile(file.string(), "Ende"); }
    };
    std::optional<AtTheEnd> end;
    const auto work = [&] { end.emplace(dir / "ende.txt"); };
    EXPECT_TRUE(killrun::killedAfter(work));
    EXPECT_FALSE(fs::exists(dir / "ende.txt"));
    EXPECT_EQ(killrun::stepsOf(killrun::Steps::File, [&] {
                  work();
                  end.reset();
              }),
              2);
    EXPECT_TRUE(fs::exists(dir / "ende.txt"));
    EXPECT_FALSE(killrun::killedAfter([] { throw std::runtime_error("nein"); }));
    // Killed from within by a hook of its own: what came before the kill stands, nothing after.
    fs::remove(dir / "ende.txt");
    EXPECT_TRUE(killrun::killedWithin([&] {
        os::replaceFile((dir / "ende.txt").string(), "vorher");
        killrun::killHere();
        os::replaceFile((dir / "ende.txt").string(), "nachher");
    }));
    EXPECT_EQ(os::readTextFile((dir / "ende.txt").string(), cp::CodePage::Cp1252).value_or(""), "vorher");
    EXPECT_FALSE(killrun::killedWithin([] {}));
}

// A step made to fail throws before it changes anything, and the hook is gone afterwards; the
// steps made in this process are recorded by name while the log lives, as a child reports them.
TEST_F(KillRunTest, AFailingStepAndTheStepsRecordedHere) {
    const fs::path start = dir / "anfang";
    fs::create_directories(start);
    fs::copy_file(dir / "liste.dbf", start / "liste.dbf");
    const auto inChild = killrun::stepNames(killrun::Steps::Both, [&] { act(); });
    fs::remove(dir / "fertig.txt");
    fs::copy_file(start / "liste.dbf", dir / "liste.dbf", fs::copy_options::overwrite_existing);
    std::vector<std::string> made;
    {
        killrun::StepLog log(killrun::Steps::Both);
        EXPECT_EQ(log.made(), 0);
        act();
        EXPECT_EQ(log.made(), long(inChild.size()));
        EXPECT_EQ(log.count("table write"), std::count(inChild.begin(), inChild.end(), "table write"));
        made = log.names();
        EXPECT_EQ(log.count(), long(made.size()));
    }
    EXPECT_EQ(made, inChild);
    EXPECT_EQ(records(), 3u);

    // The first step fails: the error reaches the caller, the file as it was; then, the hook gone,
    // the same work goes through.
    EXPECT_THROW(killrun::failingAt(1, killrun::Steps::Engine, [&] { act(); }), std::runtime_error);
    table::areas().closeAll();
    EXPECT_EQ(records(), 3u);
    act();
    EXPECT_EQ(records(), 6u);
    // The second step named "table write" fails: the files as when the step at its place among
    // all the steps fails, and not as before.
    long second = 0;
    for (long i = 0, seen = 0; i < long(made.size()) && !second; ++i)
        if (made[std::size_t(i)] == "table write" && ++seen == 2) second = i + 1;
    ASSERT_GT(second, 0);
    const fs::path keep = dir / "vorher.dbf";
    fs::copy_file(dir / "liste.dbf", keep, fs::copy_options::overwrite_existing);
    const auto tableBytes = [&] { return killrun::snapshot(dir, [](const std::string& n) { return n != "liste.dbf"; }); };
    const auto before = tableBytes();
    EXPECT_THROW(killrun::failingAt(2, killrun::Steps::Both, [&] { act(); }, "table write"), std::runtime_error);
    table::areas().closeAll();
    const auto byName = tableBytes();
    fs::copy_file(keep, dir / "liste.dbf", fs::copy_options::overwrite_existing);
    EXPECT_THROW(killrun::failingAt(second, killrun::Steps::Both, [&] { act(); }), std::runtime_error);
    table::areas().closeAll();
    EXPECT_EQ(killrun::differences(byName, tableBytes()), "");
    EXPECT_NE(killrun::differences(before, byName), "");
    fs::copy_file(keep, dir / "liste.dbf", fs::copy_options::overwrite_existing);
    // A step past the last never fails.
    EXPECT_NO_THROW(killrun::failingAt(long(made.size()) + 1, killrun::Steps::Both, [&] { act(); }));
    EXPECT_EQ(records(), 9u);
    // A part left uncounted inside a failing run moves no step, and the run goes on failing after
    // it (not counting towards a kill): the first counted step after it fails.
    EXPECT_THROW(killrun::failingAt(1, killrun::Steps::Both,
                                    [&] {
                                        killrun::uncounted([&] { act(); });
                                        act();
                                    }),
                 std::runtime_error);
    table::areas().closeAll();
    EXPECT_EQ(records(), 12u);
}

// A child that never ends (a lock its copy of this process took for ever) is killed at the bound
// the test sets, and the run fails saying what it waited for, instead of the suite waiting for
// the test runner's own bound: a killed run's child, a traced child, a workstation's action.
TEST_F(KillRunTest, AChildThatNeverEndsIsKilledAtTheBoundAndTheRunFailsSayingSo) {
    struct Bound {
        std::chrono::milliseconds was = killrun::childBound;
        ~Bound() { killrun::childBound = was; }
    } bound;
    killrun::childBound = std::chrono::milliseconds(500);
    const auto forEver = [] {
        for (;;) ::pause();
    };
    const std::pair<const char*, std::function<void()>> waits[] = {
        {"sagte seine Schritte", [&] { killrun::killedWithin(forEver); }},
        {"endete unter seinem Verfolger", [&] { killrun::callsOf(forEver); }},
        {"beendete seine Aktion",
         [&] {
             killrun::Workstation w([] {}, {forEver});
             ASSERT_TRUE(w.opened());
             w.run(0);
         }},
    };
    for (const auto& [what, run] : waits) {
        SCOPED_TRACE(what);
        const auto start = std::chrono::steady_clock::now();
        try {
            run();
            ADD_FAILURE() << "kein Fehler";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("getötet"), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
    // No child is left behind.
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

}  // namespace
