// Tables changed together under an undo log: a process killed before any write step of a step
// (a sample of them, every one with QVRX_KILL_ALL=1) leaves, once the log is taken up, every file
// byte for byte as the last commit left it; killed after the commit, the step stands whole.
#include "platform/table/undolog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/clock.h"
#include "platform/os/nowait_testhelper.h"
#include "platform/core/error.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table_testutil.h"
#include "platform/table/writestep.h"

using namespace qvrx;
using namespace qvrx::table;
using namespace qvrx::table::testing;

namespace {

class UndoLogTest : public TempDirTest {};

// Two tables, one with a memo file and an index, one with an index: a few records each.
void makeTables(const fs::path& dir) {
    Table::create(dir / "brief.dbf", {{"NAME", 'C', 20, 0}, {"BETRAG", 'N', 10, 2}, {"NOTIZ", 'M', 10, 0}});
    Table::create(dir / "stempel.dbf", {{"SCHLUESSEL", 'C', 12, 0}, {"ZEIT", 'C', 8, 0}});
    auto b = Table::open(dir / "brief.dbf", OpenMode::Exclusive);
    for (int i = 1; i <= 40; ++i) {
        b->appendBlank();
        b->put("NAME", Value("Brief" + std::to_string(i)));
        b->put("BETRAG", Value(double(i)));
        b->put("NOTIZ", Value("Notiz " + std::to_string(i)));
    }
    b->createIndex(dir / "xbrief.ntx", fieldKey("NAME"));
    b->close();
    auto s = Table::open(dir / "stempel.dbf", OpenMode::Exclusive);
    for (int i = 1; i <= 30; ++i) {
        s->appendBlank();
        s->put("SCHLUESSEL", Value("K" + std::to_string(i)));
        s->put("ZEIT", Value("10:00:00"));
    }
    s->createIndex(dir / "xstempel.ntx", fieldKey("SCHLUESSEL"));
    s->close();
}

std::unique_ptr<Table> openIndexed(const fs::path& dir, const char* name, const char* index) {
    auto t = Table::open(dir / (std::string(name) + ".dbf"), OpenMode::Exclusive);
    t->addIndex(dir / (std::string(index) + ".ntx"), fieldKey(name == std::string("brief") ? "NAME" : "SCHLUESSEL").eval);
    return t;
}

// One step as a merge makes it: amounts added, a key changed, a memo text written, records
// appended and one deleted in the first table, stamps changed and appended in the second, and a
// note beside them written anew.
void step(Table& b, Table& s, const fs::path& note, UndoLog& log, int round) {
    for (std::uint32_t r : {3u, 17u, 39u}) {
        b.goTo(r);
        b.put("BETRAG", Value(b.get("BETRAG").numOr(0) + 0.01));
    }
    b.goTo(5);
    b.put("NAME", Value("Anders" + std::to_string(round)));
    b.put("NOTIZ", Value(std::string(700, 'x') + std::to_string(round)));
    b.goTo(8);
    b.deleteRecord();
    for (int i = 0; i < 3; ++i) {
        b.appendBlank();
        b.put("NAME", Value("Neu" + std::to_string(round) + "_" + std::to_string(i)));
        b.put("NOTIZ", Value("neue Notiz"));
    }
    b.commit();
    for (std::uint32_t r : {2u, 11u}) {
        s.goTo(r);
        s.put("ZEIT", Value("11:0" + std::to_string(round) + ":00"));
    }
    for (int i = 0; i < 25; ++i) {
        s.appendBlank();
        s.put("SCHLUESSEL", Value("S" + std::to_string(round) + "_" + std::to_string(i)));
        s.put("ZEIT", Value("12:00:00"));
    }
    s.commit();
    log.saveFile(note);
    std::ofstream(note, std::ios::binary | std::ios::trunc) << "Runde " << round << "\r\n";
}

const std::vector<std::string> kFiles = {"brief.dbf", "brief.dbt", "xbrief.ntx", "stempel.dbf", "xstempel.ntx", "note.txt"};

std::map<std::string, std::string> filesOf(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& f : kFiles) out[f] = fs::exists(dir / f) ? bytesOf(dir / f) : std::string("<fehlt>");
    return out;
}

// One committed step, then the next, with the log's own closing: only the second step's write
// steps are counted (the kill falls among them), the first and the closing are left out.
void twoSteps(const fs::path& dir) {
    std::optional<UndoLog> log;
    std::unique_ptr<Table> b, s;
    killrun::uncounted([&] {
        log.emplace(dir / "stempel.und");
        b = openIndexed(dir, "brief", "xbrief");
        s = openIndexed(dir, "stempel", "xstempel");
        log->watch(*b);
        log->watch(*s);
        step(*b, *s, dir / "note.txt", *log, 1);
        log->commit();
    });
    step(*b, *s, dir / "note.txt", *log, 2);
    log->commit();
    // What closing writes (the indexes' headers) is done with a commit of its own.
    killrun::uncounted([&] {
        b->close();
        s->close();
        log->commit();
    });
}

// A process that makes both steps, killed before the `at`-th write step of the second. True when
// it was killed.
bool runKilledAt(const fs::path& dir, int at) {
    return killrun::killedBefore(at, killrun::Steps::Engine, [&] { twoSteps(dir); });
}

// The write steps of the second step, counted in a process that makes both whole (the folder is
// left as it leaves it).
int stepsOfTheSecond(const fs::path& dir) {
    return int(killrun::stepsOf(killrun::Steps::Engine, [&] { twoSteps(dir); }));
}

// The kills a test tries out of `total` (every one with QVRX_KILL_ALL=1).
std::vector<int> killsToTry(int total) {
    return killrun::stepsToTry(total, std::max(1, total / 12), 4,
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// The two tables made once and kept beside the folder, so that each run starts from them.
class KilledStepTest : public UndoLogTest {
protected:
    void SetUp() override {
        UndoLogTest::SetUp();
        makeTables(dir);
        kept = dir.parent_path() / (dir.filename().string() + "_kept");
        fs::remove_all(kept);
        fs::copy(dir, kept);
    }
    void TearDown() override {
        fs::remove_all(kept);
        UndoLogTest::TearDown();
    }
    // The folder as the tables were made.
    void fresh() {
        fs::remove_all(dir);
        fs::copy(kept, dir);
    }
    // The files after the first step alone, unkilled; the folder is left so.
    std::map<std::string, std::string> afterFirstStep() {
        fresh();
        UndoLog log(dir / "stempel.und");
        auto b = openIndexed(dir, "brief", "xbrief");
        auto s = openIndexed(dir, "stempel", "xstempel");
        log.watch(*b);
        log.watch(*s);
        step(*b, *s, dir / "note.txt", log, 1);
        log.commit();
        b->close();
        s->close();
        return filesOf(dir);
    }
    fs::path kept;
};

TEST_F(KilledStepTest, AStepKilledAtAnyWriteStepIsPutBackWholeAndACommittedStepStands) {
    // The files after the first step alone and after both, unkilled.
    std::map<std::string, std::string> afterFirst = afterFirstStep(), afterBoth;
    fresh();
    const int steps = stepsOfTheSecond(dir);
    afterBoth = filesOf(dir);
    // Every step done: no log is left in the folder.
    EXPECT_FALSE(fs::exists(dir / "stempel.und"));
    ASSERT_NE(afterFirst, afterBoth);
    EXPECT_GT(steps, 10);
    for (int at : killsToTry(steps)) {
        fresh();
        ASSERT_TRUE(runKilledAt(dir, at)) << "killed at step " << at;
        UndoLog::recover(dir / "stempel.und");
        const auto now = filesOf(dir);
        // Killed before the commit: everything as the first step left it; the commit's own step
        // is the last one, and a kill there leaves the log whole, taken up the same.
        EXPECT_EQ(now, afterFirst) << "killed at step " << at;
        // The tables open with their indexes in step, and read as the first step left them.
        auto b = openIndexed(dir, "brief", "xbrief");
        EXPECT_EQ(b->verifyIndexes(), "") << "killed at step " << at;
        b->goTo(3);
        EXPECT_DOUBLE_EQ(b->get("BETRAG").numOr(0), 3.01) << "killed at step " << at;
        b->close();
        // Taken up once: a second take-up finds nothing.
        EXPECT_FALSE(UndoLog::recover(dir / "stempel.und"));
    }
    // Past its last step the second step ends whole.
    fresh();
    EXPECT_FALSE(runKilledAt(dir, steps + 1));
    EXPECT_EQ(filesOf(dir), afterBoth);
}

// Another workstation opens a table of the folder after the writer was killed, before anything
// took the log up: the open puts the step back first, whichever table it opens, so what it reads
// (and what it writes then) lies on the last commit; a take-up under way is waited for.
class TakeUpAtOpenTest : public KilledStepTest {
protected:
    void SetUp() override {
        KilledStepTest::SetUp();
        UndoLog::takeUpAtOpen("stempel.und");
    }
    void TearDown() override {
        UndoLog::takeUpAtOpen("");
        KilledStepTest::TearDown();
    }
};

TEST_F(TakeUpAtOpenTest, ATableOpenedAfterAKillReadsTheLastCommit) {
    const auto afterFirst = afterFirstStep();
    fresh();
    const int steps = stepsOfTheSecond(dir);
    EXPECT_GT(steps, 10);
    for (int at : killsToTry(steps)) {
        fresh();
        ASSERT_TRUE(runKilledAt(dir, at)) << "killed at step " << at;
        // The table the step did not write through an index, opened shared: the step of both
        // tables is put back before it is read.
        auto s = Table::open(dir / "stempel.dbf", OpenMode::Shared);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->lastRec(), 55u) << "killed at step " << at;
        s->close();
        EXPECT_EQ(filesOf(dir), afterFirst) << "killed at step " << at;
        EXPECT_FALSE(UndoLog::recover(dir / "stempel.und")) << "killed at step " << at;
        if (HasFailure()) break;
    }
}

TEST_F(TakeUpAtOpenTest, AnOpenWaitsForATakeUpUnderWay) {
    const auto afterFirst = afterFirstStep();
    fresh();
    ASSERT_TRUE(runKilledAt(dir, 40));
    // A take-up under way holds the log's second byte: as another process's would.
    std::optional<os::HeldBytes> takeUp;
    takeUp.emplace(dir / "stempel.und", std::initializer_list<off_t>{1});
    ASSERT_TRUE(takeUp->held());
    std::atomic<bool> opened{false};
    std::thread other([&] {
        auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
        opened = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(opened.load());
    takeUp.reset();
    other.join();
    EXPECT_TRUE(opened.load());
    EXPECT_EQ(filesOf(dir), afterFirst);
}

// A log held by its writer is not taken up by another: nothing is put back beside a running step.
TEST_F(UndoLogTest, ALogHeldByItsWriterIsNotTakenUpBesideIt) {
    makeTables(dir);
    const auto before = filesOf(dir);
    UndoLog log(dir / "stempel.und");
    auto b = openIndexed(dir, "brief", "xbrief");
    log.watch(*b);
    b->goTo(1);
    b->put("BETRAG", Value(99.0));
    b->commit();
    const auto written = bytesOf(dir / "brief.dbf");
    ASSERT_NE(written, before.at("brief.dbf"));
    const pid_t child = ::fork();
    if (child == 0) ::_exit(UndoLog::recover(dir / "stempel.und") ? 1 : 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(bytesOf(dir / "brief.dbf"), written);
    // Nor by another workstation opening a table of the folder (the open goes on at once).
    UndoLog::takeUpAtOpen("stempel.und");
    const pid_t opener = ::fork();
    if (opener == 0) {
        auto s = Table::open(dir / "stempel.dbf", OpenMode::Shared);
        ::_exit(s ? 0 : 1);
    }
    ::waitpid(opener, &status, 0);
    UndoLog::takeUpAtOpen("");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(bytesOf(dir / "brief.dbf"), written);
    b->close();
}

// The log speaks only for files inside its own folder: a table outside it is not watched (its
// writes stand), and a log that names a file outside, or climbs out with "..", is never taken up
// for that file, however it came to lie in the folder.
TEST_F(UndoLogTest, ALogSpeaksOnlyForFilesInsideItsFolder) {
    makeTables(dir);
    fs::create_directories(dir / "filiale");
    {
        UndoLog log(dir / "filiale" / "stempel.und");
        auto b = openIndexed(dir, "brief", "xbrief");
        EXPECT_FALSE(log.watch(*b));
        EXPECT_FALSE(log.saveFile(dir / "note.txt"));
        b->goTo(1);
        b->put("BETRAG", Value(77.0));
        b->commit();
        b->close();
    }
    UndoLog::recover(dir / "filiale" / "stempel.und");
    {
        auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
        b->goTo(1);
        EXPECT_DOUBLE_EQ(b->get("BETRAG").numOr(0), 77.0);
    }

    // A log written as the format says, naming a file beside its folder in three ways.
    const auto sum = [](const std::string& b, std::size_t from) {
        std::uint32_t h = 2166136261u;
        for (std::size_t i = from; i < b.size(); ++i) {
            h ^= static_cast<unsigned char>(b[i]);
            h *= 16777619u;
        }
        return h;
    };
    const auto put = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto entry = [&](std::string& out, int kind, std::uint32_t file, std::uint64_t offset, const std::string& payload) {
        std::string e("QXU1");
        e.push_back(static_cast<char>(kind));
        put(e, 7, 8);
        put(e, file, 4);
        put(e, offset, 8);
        put(e, payload.size(), 4);
        e += payload;
        put(e, sum(e, 4), 4);
        out += e;
    };
    std::ofstream(dir / "opfer.txt", std::ios::binary) << "unberührt";
    std::string log("QXUH");
    put(log, 7, 8);
    put(log, sum(log, 4), 4);
    const std::vector<std::string> names = {"../opfer.txt", (dir / "opfer.txt").string(), "./../opfer.txt"};
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        entry(log, 1, i + 1, 0, names[i]);
        entry(log, 2, i + 1, 2, "");
        entry(log, 3, i + 1, 0, "XX");
    }
    std::ofstream(dir / "filiale" / "stempel.und", std::ios::binary) << log;
    UndoLog::recover(dir / "filiale" / "stempel.und");
    EXPECT_EQ(bytesOf(dir / "opfer.txt"), "unberührt");
}

// A take-up that cannot put a file back stops with an error and leaves the log as it was, so
// that the next take-up puts the whole step back.
TEST_F(KilledStepTest, ATakeUpThatCannotPutAFileBackKeepsTheLogForTheNext) {
    const auto afterFirst = afterFirstStep();
    fresh();
    ASSERT_TRUE(runKilledAt(dir, 40));
    // The table's name taken by a folder for a moment.
    fs::rename(dir / "brief.dbf", dir / "brief.beiseite");
    fs::create_directory(dir / "brief.dbf");
    EXPECT_THROW(UndoLog::recover(dir / "stempel.und"), std::system_error);
    fs::remove(dir / "brief.dbf");
    fs::rename(dir / "brief.beiseite", dir / "brief.dbf");
    EXPECT_TRUE(UndoLog::recover(dir / "stempel.und"));
    EXPECT_EQ(filesOf(dir), afterFirst);
}

// A write of the log that fails leaves the engine's write undone; its retry is logged as if it
// were the first, so a step broken off after it is put back whole.
TEST_F(UndoLogTest, AWriteRetriedAfterTheLogFailedIsLoggedAgain) {
    makeTables(dir);
    const std::string before = bytesOf(dir / "brief.dbf");
    {
        UndoLog log(dir / "stempel.und");
        auto b = openIndexed(dir, "brief", "xbrief");
        log.watch(*b);
        b->goTo(2);
        b->put("BETRAG", Value(55.0));
        // The log's first write fails (the disk full).
        EXPECT_THROW(killrun::failingAt(1, killrun::Steps::Engine, [&] { b->commit(); }, "undo write"),
                     std::runtime_error);
        b->commit();
        b->goTo(2);
        EXPECT_DOUBLE_EQ(b->get("BETRAG").numOr(0), 55.0);
        // Broken off here: the step is not done.
    }
    EXPECT_TRUE(UndoLog::recover(dir / "stempel.und"));
    EXPECT_EQ(bytesOf(dir / "brief.dbf"), before);
}

}  // namespace

// The take-up at an opening runs only in the folders the program names as its own: a log beside a
// table of another folder is not read, locked or written (the table reads as the killed step left
// it), and the program is told of it once; named as its own, the folder's log is taken up.
TEST_F(TakeUpAtOpenTest, ATakeUpRunsOnlyInTheFoldersNamedAsTheProgramsOwn) {
    const auto afterFirst = afterFirstStep();
    fresh();
    ASSERT_TRUE(runKilledAt(dir, 40));
    const auto killed = filesOf(dir);
    ASSERT_NE(killed, afterFirst);
    const std::string logBefore = bytesOf(dir / "stempel.und");
    fs::create_directories(dir / "eigen");
    std::vector<fs::path> told;
    fs::path own = dir / "eigen";
    UndoLog::limitTakeUpAtOpen({[&] { return std::vector<fs::path>{own}; }, [&](const fs::path& log) { told.push_back(log); }});
    for (int i = 0; i < 2; ++i) {
        auto s = Table::open(dir / "stempel.dbf", OpenMode::Shared);
        ASSERT_TRUE(s);
    }
    EXPECT_EQ(filesOf(dir), killed);
    EXPECT_EQ(bytesOf(dir / "stempel.und"), logBefore);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], dir / "stempel.und");
    // The folder named by another spelling of its name is the same folder.
    own = dir / "eigen" / ".." / ".";
    {
        auto s = Table::open(dir / "stempel.dbf", OpenMode::Shared);
        ASSERT_TRUE(s);
    }
    UndoLog::limitTakeUpAtOpen({});
    EXPECT_EQ(filesOf(dir), afterFirst);
    EXPECT_EQ(told.size(), 1u);
}

// A wait for a log another program holds ends after its bound: a take-up finding another take-up
// under way, an opening of a table beside it, and a writer finding another writer each stop with
// the log named and nothing touched; once let go, the take-up runs.
TEST_F(KilledStepTest, AWaitForAHeldLogEndsAfterItsBound) {
    const auto afterFirst = afterFirstStep();
    fresh();
    ASSERT_TRUE(runKilledAt(dir, 40));
    const auto killed = filesOf(dir);
    clock::setFake(Date{2460000}, 0);
    struct RealClock {
        ~RealClock() { clock::useRealClock(); }
    } realClock;
    std::optional<os::HeldBytes> held;
    held.emplace(dir / "stempel.und", std::initializer_list<off_t>{1});
    ASSERT_TRUE(held->held());
    const std::int64_t before = clock::hundredthsOfDay();
    try {
        UndoLog::recover(dir / "stempel.und");
        ADD_FAILURE() << "no bound";
    } catch (const UndoLogHeld& e) {
        EXPECT_EQ(e.log(), dir / "stempel.und");
    }
    EXPECT_GE(clock::hundredthsOfDay() - before, UndoLog::kLockWaitHundredths);
    EXPECT_EQ(filesOf(dir), killed);
    UndoLog::takeUpAtOpen("stempel.und");
    EXPECT_THROW(Table::open(dir / "brief.dbf", OpenMode::Shared), RuntimeError);
    UndoLog::takeUpAtOpen("");
    EXPECT_EQ(filesOf(dir), killed);
    held.emplace(dir / "stempel.und", std::initializer_list<off_t>{0});
    ASSERT_TRUE(held->held());
    EXPECT_THROW(UndoLog log(dir / "stempel.und"), UndoLogHeld);
    EXPECT_EQ(filesOf(dir), killed);
    held.reset();
    EXPECT_TRUE(UndoLog::recover(dir / "stempel.und"));
    EXPECT_EQ(filesOf(dir), afterFirst);
}

// A long log (its step followed by a hole of 64 MB, or a head alone before one) is read up to where
// its step ends and shortened to its head by the take-up: the step is put back, and the next
// take-up reads sixteen bytes.
TEST_F(KilledStepTest, ALongLogIsReadUpToItsStepAndShortened) {
    const auto afterFirst = afterFirstStep();
    fresh();
    ASSERT_TRUE(runKilledAt(dir, 40));
    const fs::path log = dir / "stempel.und";
    fs::resize_file(log, fs::file_size(log) + (64u << 20));
    EXPECT_TRUE(UndoLog::recover(log));
    EXPECT_EQ(filesOf(dir), afterFirst);
    EXPECT_EQ(fs::file_size(log), 16u);
    fs::resize_file(log, 64u << 20);
    EXPECT_FALSE(UndoLog::recover(log));
    EXPECT_EQ(fs::file_size(log), 16u);
    EXPECT_EQ(filesOf(dir), afterFirst);
}

namespace {

// Leaves the take-up's scope empty (every folder the program's own) however the test ends.
struct ScopeSet {
    ~ScopeSet() { UndoLog::limitTakeUpAtOpen({}); }
};

// A write step killed before its commit in `dir`: record 1 of brief.dbf changed under its lock,
// a record appended.
void killedWriteStep(const fs::path& dir) {
    const bool killed = killrun::killedWithin([&] {
        WriteStep step(dir, "Brief speichern");
        auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
        b->goTo(1);
        b->lock(1);
        b->put("SUMME", Value(5.0));
        b->commit();
        b->appendBlank();
        b->put("SUMME", Value(3.0));
        b->commit();
        killrun::killHere();
    });
    ASSERT_TRUE(killed);
}

}  // namespace

// A write step's journal follows the undo log's scope: beside a table of a folder that is not the
// program's own, neither the opening nor a record's lock looks into the journals' folder (the
// table reads as the killed step left it, the journal lies on as it was), and the program is told
// of the folder once; named as its own, the folder's step is taken back at the next opening.
TEST_F(UndoLogTest, AWriteStepIsTakenUpOnlyInTheFoldersNamedAsTheProgramsOwn) {
    WriteStep::takenBack();  // what earlier tests took back is not this one's
    Table::create(dir / "brief.dbf", {{"SUMME", 'N', 8, 2}});
    {
        auto b = Table::open(dir / "brief.dbf", OpenMode::Exclusive);
        b->appendBlank();
        b->put("SUMME", Value(1.0));
        b->close();
    }
    killedWriteStep(dir);
    const auto journalsNow = [&] {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(WriteStep::journalFolder(dir)))
            out[e.path().filename().string()] = bytesOf(e.path());
        return out;
    };
    const auto journals = journalsNow();
    ASSERT_FALSE(journals.empty());
    fs::create_directories(dir / "eigen");
    std::vector<fs::path> told;
    const ScopeSet scopeSet;
    UndoLog::limitTakeUpAtOpen({[&] { return std::vector<fs::path>{dir / "eigen"}; }, {},
                                [&](const fs::path& folder) { told.push_back(folder); }});
    for (int i = 0; i < 2; ++i) {
        auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->lock(1));
        b->goTo(1);
        EXPECT_DOUBLE_EQ(b->get("SUMME").num(), 5.0);
        EXPECT_EQ(b->lastRec(), 2u);
    }
    EXPECT_EQ(journalsNow(), journals);
    EXPECT_TRUE(WriteStep::takenBack().empty());
    EXPECT_EQ(told, std::vector<fs::path>{WriteStep::journalFolder(dir)});
    UndoLog::limitTakeUpAtOpen({[&] { return std::vector<fs::path>{dir}; }, {}, {}});
    {
        auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
        b->goTo(1);
        EXPECT_DOUBLE_EQ(b->get("SUMME").num(), 1.0);
        b->goTo(2);
        EXPECT_TRUE(b->deleted());
    }
    EXPECT_EQ(WriteStep::takenBack(), std::vector<std::string>{"Brief speichern"});
}

// An index a killed appender left behind its table (a record appended, its entry not written) is
// mended in place at its opening only in the program's own folders: beside a table of another
// folder it is refused as it lies, its file unchanged; named as its own, the same opening mends it.
TEST_F(UndoLogTest, AnIndexIsMendedInPlaceOnlyInTheFoldersNamedAsTheProgramsOwn) {
    makeTables(dir);
    {
        auto s = Table::open(dir / "stempel.dbf", OpenMode::Exclusive);
        s->appendBlank();
        s->put("SCHLUESSEL", Value(std::string("K99")));
        s->close();
    }
    const std::string index = bytesOf(dir / "xstempel.ntx");
    const ScopeSet scopeSet;
    UndoLog::limitTakeUpAtOpen({[&] { return std::vector<fs::path>{dir / "eigen"}; }, {}, {}});
    const auto openIndexedShared = [&] {
        auto s = Table::open(dir / "stempel.dbf", OpenMode::Shared);
        s->addIndex(dir / "xstempel.ntx", fieldKey("SCHLUESSEL").eval);
        return s;
    };
    EXPECT_THROW(openIndexedShared(), std::exception);
    EXPECT_EQ(bytesOf(dir / "xstempel.ntx"), index);
    UndoLog::limitTakeUpAtOpen({[&] { return std::vector<fs::path>{dir}; }, {}, {}});
    auto s = openIndexedShared();
    EXPECT_EQ(s->verifyIndexes(), "");
    EXPECT_NE(bytesOf(dir / "xstempel.ntx"), index);
}
