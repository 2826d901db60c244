// The write step's journal: a step killed half way is taken back at the next opening of a table
// of its folder, field by field where another workstation wrote beside it; a committed step stands.
#include "platform/table/writestep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <semaphore>
#include <thread>

#include "platform/os/lockmap.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table_testutil.h"

namespace qvrx::table {
namespace {

using testing::bytesOf;
using testing::TempDirTest;
using testing::trimmed;

// Key texts as the expression layer would compile them: a field name.
class WriteStepTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        prev_ = testing::compileKeysAsFieldNames();
        makeTables();
    }
    void makeTables() {
        Table::create(dir / "brief.dbf", {{"NAME", 'C', 10, 0}, {"SUMME", 'N', 8, 2}});
        auto b = Table::open(dir / "brief.dbf", OpenMode::Exclusive);
        for (auto [n, s] : {std::pair{"A", 1.0}, std::pair{"B", 2.0}}) {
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
        std::ofstream(dir / "note.txt") << "alt";
    }
    void TearDown() override {
        setExpressionCompiler(prev_);
        TempDirTest::TearDown();
    }

    // A process that changes record 1, appends a letter, appends two log lines and replaces the
    // note inside one step; killed before its commit unless `commit`.
    void runStep(bool commit) {
        const bool killed = killrun::killedWithin([&] {
            {
                WriteStep step(dir, "Brief speichern");
                auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
                b->addIndex(dir / "xbrief.ntx");
                b->goTo(1);
                b->lock(1);
                b->put("SUMME", Value(5.0));
                b->commit();
                b->appendBlank();
                b->put("NAME", Value(std::string("C")));
                b->put("SUMME", Value(3.0));
                b->commit();
                auto l = Table::open(dir / "log.dbf", OpenMode::Exclusive);
                for (const char* z : {"zwei", "drei"}) {
                    l->appendBlank();
                    l->put("ZEILE", Value(std::string(z)));
                }
                l->commit();
                step.saveFile(dir / "note.txt");
                std::ofstream(dir / "note.txt", std::ios::trunc) << "neu";
                if (!commit) killrun::killHere();
                b->close();
                l->close();
                step.commit();
            }
        });  // ended by itself: _exit, nothing of the program's end run
        ASSERT_EQ(killed, !commit);
    }

    ExpressionCompiler prev_;
};

TEST_F(WriteStepTest, KilledStepIsTakenBackKeepingWhatAnotherWorkstationWroteBeside) {
    // Another workstation holds the letters open while the step is killed, and writes a field of
    // record 1 the step also wrote into after the kill, without taking its lock, before anything
    // of the folder is opened.
    auto other = Table::open(dir / "brief.dbf", OpenMode::Shared);
    other->addIndex(dir / "xbrief.ntx");
    runStep(false);
    other->goTo(1);
    // An unlocked read shows the record as committed; the file holds the half step.
    EXPECT_DOUBLE_EQ(other->get("SUMME").num(), 1.0);
    {
        const SeeUnderway asWritten;
        other->goTo(1);
        EXPECT_DOUBLE_EQ(other->get("SUMME").num(), 5.0);
    }
    other->goTo(1);
    // A change without the lock starts from the file's bytes; the take-up keeps the field it wrote.
    other->put("NAME", Value(std::string("A2")));
    other->commit();
    other->close();
    EXPECT_TRUE(WriteStep::takenBack().empty());

    // The next opening of a table of the folder takes the step back.
    auto log = Table::open(dir / "log.dbf", OpenMode::Shared);
    EXPECT_EQ(log->lastRec(), 1u);
    log->close();
    auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
    b->addIndex(dir / "xbrief.ntx");
    EXPECT_EQ(b->verifyIndexes(), "");
    b->goTo(1);
    EXPECT_EQ(trimmed(b->get("NAME")), "A2");
    EXPECT_DOUBLE_EQ(b->get("SUMME").num(), 1.0);
    ASSERT_EQ(b->lastRec(), 3u);
    b->goTo(3);
    EXPECT_TRUE(b->deleted());
    EXPECT_EQ(trimmed(b->get("NAME")), "");
    EXPECT_EQ(bytesOf(dir / "note.txt"), "alt");
    EXPECT_EQ(WriteStep::takenBack(), std::vector<std::string>{"Brief speichern"});
    for (const auto& e : std::filesystem::directory_iterator(WriteStep::journalFolder(dir)))
        if (e.path().extension() == ".jnl") ADD_FAILURE() << "journal left: " << e.path();
}

// A workstation that had the letters open before the kill locks a record the killed step wrote:
// the step is taken up first, through that workstation's own handle and lock, so it never builds
// on the half step; the lock stands and reads the record as it was.
TEST_F(WriteStepTest, AKilledStepIsTakenUpBeforeAnotherWorkstationLocksARecordItWrote) {
    auto other = Table::open(dir / "brief.dbf", OpenMode::Shared);
    other->addIndex(dir / "xbrief.ntx");
    runStep(false);
    ASSERT_TRUE(other->lock(1));
    other->goTo(1);
    EXPECT_DOUBLE_EQ(other->get("SUMME").num(), 1.0);
    EXPECT_EQ(WriteStep::takenBack(), std::vector<std::string>{"Brief speichern"});
    other->put("SUMME", Value(other->get("SUMME").num() + 20.0));
    other->commit();
    other->unlockAll();
    EXPECT_EQ(other->verifyIndexes(), "");
    other->close();
    auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
    b->goTo(1);
    EXPECT_DOUBLE_EQ(b->get("SUMME").num(), 21.0);
    b->goTo(3);
    EXPECT_TRUE(b->deleted());
    auto log = Table::open(dir / "log.dbf", OpenMode::Shared);
    EXPECT_EQ(log->lastRec(), 1u);
    EXPECT_EQ(bytesOf(dir / "note.txt"), "alt");
}

// A writer killed between two steps leaves an idle journal: the next writer's first step in the
// folder removes it.
TEST_F(WriteStepTest, IdleJournalsOfWritersGoneAreRemoved) {
    runStep(true);  // ended by _exit: its idle journal stays behind
    std::size_t idle = 0;
    for (const auto& e : std::filesystem::directory_iterator(WriteStep::journalFolder(dir))) idle += e.path().extension() == ".idle";
    ASSERT_EQ(idle, 1u);
    {
        WriteStep step(dir, "Nächster");
        step.commit();
    }
    std::size_t left = 0;
    for (const auto& e : std::filesystem::directory_iterator(WriteStep::journalFolder(dir)))
        left += e.path().extension() == ".idle" || e.path().extension() == ".jnl";
    EXPECT_EQ(left, 1u);  // this thread's own
}

// Another workstation's take-up that looks at the folder in the moment this one has made its
// journal but not yet marked it as its own finds an idle journal nobody holds and removes it. The
// step is begun all the same on a journal made anew (not refused for a journal gone), its record
// stands, and the journal it then holds is left alone by the next take-up.
TEST_F(WriteStepTest, AJournalRemovedByAnotherTakeUpBeforeItIsMarkedIsMadeAnew) {
    static std::filesystem::path folder;
    static int made = 0;
    static bool removedByOther = false;
    folder = dir;
    made = 0;
    removedByOther = false;
    struct Unhook {
        ~Unhook() { WriteStep::setJournalMadeHook(nullptr); }
    } unhook;
    WriteStep::setJournalMadeHook([](const std::filesystem::path& journal) {
        if (made++ > 0) return;
        // The other workstation's take-up, run to its end in that moment.
        std::thread([] { WriteStep::takeUp(folder); }).join();
        removedByOther = !std::filesystem::exists(journal);
    });
    {
        WriteStep step(dir, "Brief speichern");
        auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
        b->goTo(1);
        ASSERT_TRUE(b->lock(1));
        b->put("SUMME", Value(5.0));
        b->commit();
        b->close();
        step.commit();
    }
    WriteStep::setJournalMadeHook(nullptr);
    ASSERT_TRUE(removedByOther);  // the sequence happened
    EXPECT_EQ(made, 2);
    auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
    b->goTo(1);
    EXPECT_DOUBLE_EQ(b->get("SUMME").num(), 5.0);
    b->close();
    std::thread([] { WriteStep::takeUp(folder); }).join();
    std::size_t journals = 0;
    for (const auto& e : std::filesystem::directory_iterator(WriteStep::journalFolder(dir))) journals += e.path().extension() == ".idle";
    EXPECT_EQ(journals, 1u);  // this thread's own, held
    {
        WriteStep next(dir, "Nächster");
        next.commit();
    }
    EXPECT_TRUE(WriteStep::takenBack().empty());
}

TEST_F(WriteStepTest, CommittedStepStands) {
    runStep(true);
    auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
    b->goTo(1);
    EXPECT_DOUBLE_EQ(b->get("SUMME").num(), 5.0);
    ASSERT_EQ(b->lastRec(), 3u);
    b->goTo(3);
    EXPECT_FALSE(b->deleted());
    EXPECT_EQ(trimmed(b->get("NAME")), "C");
    auto l = Table::open(dir / "log.dbf", OpenMode::Shared);
    EXPECT_EQ(l->lastRec(), 3u);
    EXPECT_EQ(bytesOf(dir / "note.txt"), "neu");
    EXPECT_TRUE(WriteStep::takenBack().empty());
}

// Whether a step under way has written a table, as its journal names it: another workstation's
// step (a thread of its own) counts for a table once it has written it, not before, not for a
// table it has not written, and no more after its commit; a killed writer's step counts for every
// table it wrote until it is taken up.
TEST_F(WriteStepTest, AStepUnderWayCountsForTheTablesItHasWritten) {
    const std::filesystem::path brief = dir / "brief.dbf", log = dir / "log.dbf";
    testing::ownStepIn(dir, log);
    EXPECT_FALSE(WriteStep::writtenUnderway(brief));
    std::binary_semaphore toTest(0), toOther(0);
    std::thread other([&] {
        WriteStep step(dir, "Anderer");
        auto b = Table::open(brief, OpenMode::Shared);
        b->goTo(1);
        b->lock(1);
        toTest.release();  // begun, nothing written
        toOther.acquire();
        b->put("SUMME", Value(7.0));
        b->commit();
        toTest.release();  // the letters written
        toOther.acquire();
        b->close();
        step.commit();
        toTest.release();  // committed
    });
    toTest.acquire();
    EXPECT_FALSE(WriteStep::writtenUnderway(brief));
    toOther.release();
    toTest.acquire();
    EXPECT_TRUE(WriteStep::writtenUnderway(brief));
    EXPECT_FALSE(WriteStep::writtenUnderway(log));
    toOther.release();
    toTest.acquire();
    other.join();
    EXPECT_FALSE(WriteStep::writtenUnderway(brief));

    runStep(false);
    EXPECT_TRUE(WriteStep::writtenUnderway(brief));
    EXPECT_TRUE(WriteStep::writtenUnderway(log));
    EXPECT_EQ(WriteStep::takeUp(dir), 1);
    EXPECT_FALSE(WriteStep::writtenUnderway(brief));
    EXPECT_FALSE(WriteStep::writtenUnderway(log));
    EXPECT_EQ(WriteStep::takenBack(), std::vector<std::string>{"Brief speichern"});
}

// A data folder removed and made anew at its name (as a test's is) gets a journal of its own: the
// next step of the same thread neither writes into the journal that went nor fails.
TEST_F(WriteStepTest, AFolderMadeAnewGetsANewJournal) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            WriteStep step(dir, "Runde");
            auto l = Table::open(dir / "log.dbf", OpenMode::Exclusive);
            l->appendBlank();
            l->put("ZEILE", Value(std::string("neu")));
            l->close();
            step.commit();
        }
        auto l = Table::open(dir / "log.dbf", OpenMode::Shared);
        EXPECT_EQ(l->lastRec(), 2u);
        l->close();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        makeTables();
    }
}

// What a step takes is given back with it. Four records of one table, as a routine holds them: the
// first locked before the step and not for it (a mask's own record), the second locked before it
// for it (owned, as a routine's hold owns it), the third locked inside it and held, the fourth
// locked inside it and unlocked there. Taken back (an error, a give-up), the step frees every lock
// but the first for another workstation at once; committed, the lock taken inside it stays as a
// lock of the area does, the owned one stays its owner's, and only the one unlocked inside goes.
// What the step counts as its own while it is open is exactly what its end gives back.
TEST_F(WriteStepTest, AStepGivesBackEveryLockTakenForItAndNothingHeldBeforeIt) {
    Table::create(dir / "rows.dbf", {{"NAME", 'C', 10, 0}});
    {
        auto r = Table::open(dir / "rows.dbf", OpenMode::Exclusive);
        for (int i = 0; i < 4; ++i) r->appendBlank();
        r->close();
    }
    // Whether another workstation can lock each record now (a handle of its own in another thread).
    const auto freeForAnother = [this] {
        std::vector<bool> free;
        std::thread([&] {
            auto other = Table::open(dir / "rows.dbf", OpenMode::Shared);
            for (std::uint32_t rec = 1; rec <= 4; ++rec) {
                free.push_back(other->addLock(rec));
                other->unlockAll();
            }
            other->close();
        }).join();
        return free;
    };
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "taken back");
        auto t = Table::open(dir / "rows.dbf", OpenMode::Shared);
        ASSERT_TRUE(t->addLock(1));
        ASSERT_TRUE(t->addLock(2));
        WriteStep::own(*t, 2);
        // A table held alone from before the step, and one opened alone for it.
        auto before = Table::open(dir / "log.dbf", OpenMode::Exclusive);
        std::vector<std::uint64_t> counted;
        std::vector<std::filesystem::path> countedAlone;
        {
            WriteStep step(dir, "Zeilen speichern");
            auto inside = Table::open(dir / "brief.dbf", OpenMode::Exclusive);
            ASSERT_TRUE(t->addLock(3));
            ASSERT_TRUE(t->addLock(4));
            t->goTo(4);
            t->put("NAME", Value(std::string("neu")));
            t->commit();
            t->unlock(4);
            for (const WriteStep::LockByte& b : WriteStep::givenBackAtEnd()) {
                if (b.file == t->path()) counted.push_back(b.byte);
                else if (b.byte == os::lockmap::kOpenByte) countedAlone.push_back(b.file);
            }
            inside->close();
            if (commit) step.commit();
        }
        before->close();
        EXPECT_EQ(countedAlone, std::vector<std::filesystem::path>{dir / "brief.dbf"});
        EXPECT_EQ(counted, (std::vector<std::uint64_t>{os::lockmap::recordByte(2), os::lockmap::recordByte(3),
                                                       os::lockmap::recordByte(4)}));
        EXPECT_TRUE(WriteStep::givenBackAtEnd().empty());
        if (commit) {
            EXPECT_EQ(freeForAnother(), (std::vector<bool>{false, false, false, true}));
            EXPECT_TRUE(WriteStep::disown(*t, 2));  // still its owner's to give back
        } else {
            EXPECT_EQ(freeForAnother(), (std::vector<bool>{false, true, true, true}));
            EXPECT_FALSE(WriteStep::disown(*t, 2));  // the take-back gave it back already
            EXPECT_TRUE(t->isLocked(1));
            EXPECT_FALSE(t->isLocked(3));
        }
        t->close();
    }
}

// A step killed after it made one file and replaced another in a folder below the data folder, and
// replaced a third one beside its tables: before the take-up, the folder on the way is swapped for
// a link into a folder outside, and the third file for a link to a file outside. The take-up
// removes and writes nothing through either link: the files outside keep every byte, the link at
// the folder's name stays a link, and the file whose name was a link gets its content back as a
// regular file of the data folder, the link itself gone.
TEST_F(WriteStepTest, ATakeUpRemovesAndWritesNothingThroughALink) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "alt.txt") << "alt";
    std::ofstream(dir / "eigen.txt") << "eigen";
    const bool killed = killrun::killedWithin([&] {
        WriteStep step(dir, "Dateien ersetzen");
        auto l = Table::open(dir / "log.dbf", OpenMode::Exclusive);
        l->appendBlank();
        l->put("ZEILE", Value(std::string("neu")));
        l->commit();
        step.saveFile(dir / "sub" / "neu.txt");
        std::ofstream(dir / "sub" / "neu.txt") << "vom Schritt";
        step.saveFile(dir / "sub" / "alt.txt");
        std::ofstream(dir / "sub" / "alt.txt", std::ios::trunc) << "vom Schritt";
        step.saveFile(dir / "eigen.txt");
        std::ofstream(dir / "eigen.txt", std::ios::trunc) << "vom Schritt";
        killrun::killHere();
    });
    ASSERT_TRUE(killed);
    // Elsewhere: files of the same names the take-up must not reach.
    const fs::path outside = dir.parent_path() / (dir.filename().string() + "_fremd");
    fs::create_directories(outside);
    std::ofstream(outside / "neu.txt") << "fremd neu";
    std::ofstream(outside / "alt.txt") << "fremd alt";
    std::ofstream(outside / "eigen.txt") << "fremd eigen";
    fs::remove_all(dir / "sub");
    fs::create_directory_symlink(outside, dir / "sub");
    fs::remove(dir / "eigen.txt");
    fs::create_symlink(outside / "eigen.txt", dir / "eigen.txt");

    // The next opening of a table of the folder takes the step up.
    auto l = Table::open(dir / "log.dbf", OpenMode::Shared);
    EXPECT_EQ(l->lastRec(), 1u);
    l->close();
    EXPECT_EQ(WriteStep::takenBack(), std::vector<std::string>{"Dateien ersetzen"});
    EXPECT_EQ(bytesOf(outside / "neu.txt"), "fremd neu");
    EXPECT_EQ(bytesOf(outside / "alt.txt"), "fremd alt");
    EXPECT_EQ(bytesOf(outside / "eigen.txt"), "fremd eigen");
    EXPECT_EQ(fs::symlink_status(dir / "sub").type(), fs::file_type::symlink);
    EXPECT_EQ(fs::symlink_status(dir / "eigen.txt").type(), fs::file_type::regular);
    EXPECT_EQ(bytesOf(dir / "eigen.txt"), "eigen");
    fs::remove_all(outside);
}

}  // namespace
}  // namespace qvrx::table
