// A record that a take-up under way is still to put back is never given to another workstation on
// the killed step's half: a take-up holds the journal's writer byte while it works, so a look at
// that byte alone would take the journal for a living writer's, and the lock of a record the
// take-up has not reached yet would be given with the killed step's value in it. The other
// workstation's lock is refused while the step still names the record; once the take-up is done
// the record holds what it held before the killed step.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/file.h"
#include "platform/os/lockmap.h"
#include "platform/table/faults.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table_testutil.h"
#include "platform/table/writestep.h"

namespace qvrx::table {
namespace {

namespace fs = std::filesystem;
using testing::TempDirTest;

// The take-up's pause: at its first write it tells the test and waits for its word.
int gPaused = -1, gGo = -1;
void pauseAtFirstWrite(const char*) {
    static bool paused = false;
    if (paused) return;
    paused = true;
    char c = 1;
    [[maybe_unused]] auto w = ::write(gPaused, &c, 1);
    [[maybe_unused]] auto r = ::read(gGo, &c, 1);
}

class TakeUpUnderwayTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Table::create(dir / "brief.dbf", {{"NAME", 'C', 10, 0}, {"SUMME", 'N', 8, 2}});
        auto b = Table::open(dir / "brief.dbf", OpenMode::Exclusive);
        for (auto [n, s] : {std::pair{"A", 1.0}, std::pair{"B", 2.0}}) {
            b->appendBlank();
            b->put("NAME", Value(std::string(n)));
            b->put("SUMME", Value(s));
        }
        b->close();
    }

    // Another workstation's step "Briefe buchen" adds 5.00 to letter A, then to letter B, each
    // under its lock, and is killed before its commit.
    bool killedAddingFiveToBothLetters() {
        return killrun::killedWithin([&] {
            auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
            WriteStep step(dir, "Briefe buchen");
            for (std::uint32_t rec : {1u, 2u}) {
                if (!b->addLock(rec)) throw std::runtime_error("gesperrt");
                b->goTo(rec);
                b->put("SUMME", Value(b->get("SUMME").num() + 5));
                b->commit();
            }
            killrun::killHere();
        });
    }
};

TEST_F(TakeUpUnderwayTest, ARecordATakeUpUnderWayIsStillToPutBackIsNeverGivenWithTheKilledStepsValue) {
    // This workstation has the letters open before anything happens.
    auto mine = Table::open(dir / "brief.dbf", OpenMode::Shared);
    ASSERT_TRUE(mine);
    // Another workstation's step adds 5.00 to letter A, then to letter B, each under its lock, and
    // is killed before its commit.
    ASSERT_TRUE(killedAddingFiveToBothLetters());
    // A third workstation takes the step up, newest change first: it puts letter B back and stands
    // still there, before it reaches letter A.
    int paused[2], go[2];
    ASSERT_EQ(::pipe(paused), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t taker = ::fork();
    ASSERT_GE(taker, 0);
    if (taker == 0) {
        gPaused = paused[1];
        gGo = go[0];
        faults::setStepHook(pauseAtFirstWrite);
        const int n = WriteStep::takeUp(dir);
        faults::setStepHook(nullptr);
        ::_exit(n == 1 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(paused[0], &c, 1), 1);
    // Meanwhile this workstation saves 3.00 to letter A: its lock is refused while the step still
    // names the letter; a lock given there would read the killed step's 6.00 and build on it.
    const bool given = mine->lock(1);
    double read = 0;
    const auto save = [&] {
        mine->goTo(1);
        read = mine->get("SUMME").num();
        mine->put("SUMME", Value(read + 3));
        mine->commit();
        mine->unlockAll();
    };
    if (given) save();
    [[maybe_unused]] auto w = ::write(go[1], &c, 1);
    int status = 0;
    ASSERT_EQ(::waitpid(taker, &status, 0), taker);
    for (int fd : {paused[0], paused[1], go[0], go[1]}) ::close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "die Aufnahme nahm den Schritt nicht zurück";
    EXPECT_FALSE(given) << "Satz 1 während der Aufnahme gesperrt, gelesen: " << read;
    EXPECT_NE(WriteStep::whyRefused(), "");
    // Once the take-up is done the save goes through: letter A holds its 1.00 and the 3.00 saved,
    // never the killed step's 5.00; letter B what it held before.
    if (!given) {
        ASSERT_TRUE(mine->lock(1));
        save();
    }
    EXPECT_DOUBLE_EQ(read, 1.0);
    mine->goTo(1);
    EXPECT_DOUBLE_EQ(mine->get("SUMME").num(), 4.0);
    mine->goTo(2);
    EXPECT_DOUBLE_EQ(mine->get("SUMME").num(), 2.0);
}

TEST_F(TakeUpUnderwayTest, ARecordATakeUpCouldNotPutBackStaysHeldBackAfterItsJournalIsWrittenAnew) {
    auto mine = Table::open(dir / "brief.dbf", OpenMode::Shared);
    ASSERT_TRUE(mine);
    // Another workstation's step adds 5.00 to letters A and B under their locks and is killed.
    ASSERT_TRUE(killedAddingFiveToBothLetters());
    // A clerk at a third workstation holds letter A meanwhile (its lock taken as a form takes it).
    os::File clerk;
    std::error_code ec;
    ASSERT_TRUE(clerk.open(dir / "brief.dbf", os::Access::ReadWrite, os::Share::Shared, os::Disposition::OpenExisting, ec));
    ASSERT_TRUE(clerk.tryLock(os::lockmap::recordByte(1), 1, os::LockKind::Exclusive));
    // This workstation locks letter B: it takes the step up first, puts B back and keeps the
    // journal for letter A alone, written anew.
    ASSERT_TRUE(mine->addLock(2));
    mine->goTo(2);
    EXPECT_DOUBLE_EQ(mine->get("SUMME").num(), 2.0);
    mine->unlockAll();
    // The clerk lets letter A go. Its lock is given once the rest of the step is taken back, and
    // never on the killed step's 6.00 (the journal this workstation looked at first is gone from
    // its name, the one written anew holds letter A back).
    clerk.unlock(os::lockmap::recordByte(1), 1);
    clerk.close();
    ASSERT_TRUE(mine->addLock(1)) << WriteStep::whyRefused();
    mine->goTo(1);
    EXPECT_DOUBLE_EQ(mine->get("SUMME").num(), 1.0);
    mine->unlockAll();
    // The step taken back is named for the notice this workstation shows.
    const std::vector<std::string> notes = WriteStep::takenBack();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "Briefe buchen"), notes.end());
}

// The take-ups of other writers' journals this process began.
int gTakeUps = 0;
void countTakeUp(const fs::path&) { ++gTakeUps; }

// A record a take-up could not put back (a clerk holds it) keeps its journal; the locks and
// openings of the folder's other records and tables meanwhile do not take that journal up again
// each (each would wait its two seconds for the clerk's record); once the clerk lets the record go,
// the next lock takes the step up whole.
TEST_F(TakeUpUnderwayTest, ATakeUpThatCouldNotFinishIsNotMadeAgainUntilTheRecordIsLetGo) {
    Table::create(dir / "kasse.dbf", {{"BETRAG", 'N', 8, 2}});
    {
        auto k = Table::open(dir / "kasse.dbf", OpenMode::Exclusive);
        for (int i = 0; i < 2; ++i) k->appendBlank();
        k->close();
    }
    auto mine = Table::open(dir / "brief.dbf", OpenMode::Shared);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(killedAddingFiveToBothLetters());
    os::File clerk;
    std::error_code ec;
    ASSERT_TRUE(clerk.open(dir / "brief.dbf", os::Access::ReadWrite, os::Share::Shared, os::Disposition::OpenExisting, ec));
    ASSERT_TRUE(clerk.tryLock(os::lockmap::recordByte(1), 1, os::LockKind::Exclusive));
    WriteStep::setTakeUpHook(countTakeUp);
    struct Unhook {
        ~Unhook() { WriteStep::setTakeUpHook(nullptr); }
    } unhook;
    gTakeUps = 0;
    // The first lock takes the step up: letter B put back, letter A kept for the clerk's record.
    ASSERT_TRUE(mine->addLock(2));
    mine->unlockAll();
    EXPECT_EQ(gTakeUps, 1);
    mine->goTo(2);
    EXPECT_DOUBLE_EQ(mine->get("SUMME").num(), 2.0);
    // Meanwhile: letter B locked again, the cash table opened and its records locked, the letters
    // opened again; none takes the journal up again. Letter A stays refused (the clerk holds it).
    const std::vector<std::pair<const char*, std::function<bool()>>> meanwhile = {
        {"Brief B gesperrt",
         [&] {
             const bool locked = mine->addLock(2);
             mine->unlockAll();
             return locked;
         }},
        {"Kasse geöffnet und gesperrt",
         [&] {
             auto k = Table::open(dir / "kasse.dbf", OpenMode::Shared);
             const bool locked = k && k->addLock(1) && k->addLock(2);
             if (k) k->close();
             return locked;
         }},
        {"Briefe noch einmal geöffnet", [&] { return Table::open(dir / "brief.dbf", OpenMode::Shared) != nullptr; }},
        {"Brief A beim Sachbearbeiter", [&] { return !mine->addLock(1); }},
    };
    for (const auto& [what, act] : meanwhile) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(act());
        EXPECT_EQ(gTakeUps, 1);
    }
    // The clerk lets letter A go: its next lock takes the step up whole, on letter A's 1.00.
    clerk.unlock(os::lockmap::recordByte(1), 1);
    clerk.close();
    ASSERT_TRUE(mine->addLock(1)) << WriteStep::whyRefused();
    EXPECT_EQ(gTakeUps, 2);
    mine->goTo(1);
    EXPECT_DOUBLE_EQ(mine->get("SUMME").num(), 1.0);
    mine->unlockAll();
    for (const auto& e : fs::directory_iterator(WriteStep::journalFolder(dir)))
        if (e.path().extension() == ".jnl" || e.path().extension() == ".idle") ADD_FAILURE() << "left: " << e.path();
    const std::vector<std::string> notes = WriteStep::takenBack();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "Briefe buchen"), 1);
}

}  // namespace
}  // namespace qvrx::table
