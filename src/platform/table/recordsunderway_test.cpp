// The records steps under way have written, as their journals name them, with each record's bytes
// before its step: what a reader of committed records takes in place of a step's value.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>

#include "platform/table/killrun_testhelper.h"
#include "platform/table/table_testutil.h"
#include "platform/table/undolog.h"
#include "platform/table/writestep.h"

namespace qvrx::table {
namespace {

namespace fs = std::filesystem;
using testing::TempDirTest;
using Records = std::map<std::uint32_t, std::optional<std::string>>;

class RecordsUnderwayTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        brief = dir / "brief.dbf";
        log = dir / "log.dbf";
        Table::create(brief, {{"NAME", 'C', 10, 0}, {"SUMME", 'N', 8, 2}});
        auto b = Table::open(brief, OpenMode::Exclusive);
        for (auto [n, s] : {std::pair{"A", 1.0}, std::pair{"B", 2.0}, std::pair{"C", 3.0}}) {
            b->appendBlank();
            b->put("NAME", Value(std::string(n)));
            b->put("SUMME", Value(s));
        }
        b->close();
        Table::create(log, {{"ZEILE", 'C', 10, 0}});
        testing::ownStepIn(dir, log);
        stored_ = {storedOf(1), storedOf(2), storedOf(3)};
    }
    // Record `rec` of the letters as the file holds it, deletion flag first.
    std::string storedOf(std::uint32_t rec) {
        const SeeUnderway asWritten;
        auto b = Table::open(brief, OpenMode::Shared);
        b->goTo(rec);
        std::string out = std::string(b->deleted() ? "*" : " ") + std::string(b->fieldBytes());
        b->close();
        return out;
    }
    // What the journals under way say of the letters and the log.
    WriteStep::RecordsUnderway asked() { return WriteStep::recordsUnderway({brief, log}); }
    const Records& letters(const WriteStep::RecordsUnderway& u) { return u.records.at(brief.string()); }

    // Another workstation's step (a thread of its own): letter A changed twice (3.00 and then
    // 7.00), letter B deleted, a letter D appended; `at` is called with the step standing after
    // its writes, before its commit.
    void stepBeside(const std::function<void()>& at) {
        std::binary_semaphore written(0), goOn(0);
        std::thread other([&] {
            WriteStep step(dir, "Briefe buchen");
            auto b = Table::open(brief, OpenMode::Shared);
            b->lock(1);
            b->goTo(1);
            b->put("SUMME", Value(3.0));
            b->commit();
            b->put("SUMME", Value(7.0));
            b->commit();
            b->addLock(2);
            b->goTo(2);
            b->deleteRecord();
            b->commit();
            b->appendBlank();
            b->put("NAME", Value(std::string("D")));
            b->commit();
            written.release();
            goOn.acquire();
            b->close();
            step.commit();
        });
        written.acquire();
        at();
        goOn.release();
        other.join();
    }

    fs::path brief, log;
    std::vector<std::string> stored_;
};

// A living workstation's step names each record it wrote with its bytes before the step (the first
// write's, not the second's), the record it deleted as it stood, the record it appended with none;
// a table it did not write names nothing, and after its commit nothing is named.
TEST_F(RecordsUnderwayTest, AStepUnderWayNamesEachRecordItWroteWithItsBytesBefore) {
    EXPECT_TRUE(letters(asked()).empty());
    stepBeside([&] {
        const auto u = asked();
        ASSERT_TRUE(u.known);
        EXPECT_EQ(letters(u), (Records{{1, stored_[0]}, {2, stored_[1]}, {4, std::nullopt}}));
        EXPECT_TRUE(u.records.at(log.string()).empty());
        // What the file holds meanwhile is the step's: 7.00 and a deletion.
        EXPECT_NE(storedOf(1), stored_[0]);
        EXPECT_EQ(storedOf(2)[0], '*');
    });
    const auto after = asked();
    EXPECT_TRUE(after.known);
    EXPECT_TRUE(letters(after).empty());
}

// A step killed before its commit names its records until it is taken up; then nothing is named and
// the file holds the bytes named before.
TEST_F(RecordsUnderwayTest, AKilledStepNamesItsRecordsUntilItIsTakenUp) {
    ASSERT_TRUE(killrun::killedWithin([&] {
        WriteStep step(dir, "Brief speichern");
        auto b = Table::open(brief, OpenMode::Shared);
        b->lock(3);
        b->goTo(3);
        b->put("SUMME", Value(99.0));
        b->commit();
        killrun::killHere();
    }));
    const auto u = asked();
    ASSERT_TRUE(u.known);
    EXPECT_EQ(letters(u), (Records{{3, stored_[2]}}));
    EXPECT_EQ(WriteStep::takeUp(dir), 1);
    EXPECT_TRUE(letters(asked()).empty());
    EXPECT_EQ(storedOf(3), stored_[2]);
}

// Two steps under way that wrote one record without its lock, one after the other: the record as
// committed is the one before the first of them, whichever journal is read first.
TEST_F(RecordsUnderwayTest, ARecordTwoStepsWroteIsNamedWithItsBytesBeforeTheFirst) {
    std::binary_semaphore firstWrote(0), secondWrote(0), end(0);
    // A step that writes `amount` into letter A without its lock and stands until `end`.
    const auto writer = [&](const char* name, double amount, std::binary_semaphore& wrote) {
        return std::thread([&, name, amount] {
            WriteStep step(dir, name);
            auto b = Table::open(brief, OpenMode::Shared);
            b->goTo(1);
            b->put("SUMME", Value(amount));
            b->commit();
            wrote.release();
            end.acquire();
            b->close();
            step.commit();
        });
    };
    std::thread first = writer("Erster", 5.0, firstWrote);
    firstWrote.acquire();
    std::thread second = writer("Zweiter", 6.0, secondWrote);
    secondWrote.acquire();
    const auto u = asked();
    EXPECT_TRUE(u.known);
    EXPECT_EQ(letters(u), (Records{{1, stored_[0]}}));
    end.release();
    end.release();
    first.join();
    second.join();
}

// Where a journal under way cannot be read, nothing is known: a reader waits rather than take a
// record for committed.
TEST_F(RecordsUnderwayTest, AJournalThatCannotBeReadLeavesItUnknown) {
    fs::create_directories(WriteStep::journalFolder(dir) / "fremd.jnl");
    EXPECT_FALSE(asked().known);
    fs::remove(WriteStep::journalFolder(dir) / "fremd.jnl");
    EXPECT_TRUE(asked().known);
    // A table of a folder whose journals are not this program's (another office's): unknown.
    const fs::path elsewhere = dir.parent_path() / (dir.filename().string() + "_fremd");
    fs::create_directories(elsewhere);
    Table::create(elsewhere / "brief.dbf", {{"NAME", 'C', 10, 0}});
    UndoLog::limitTakeUpAtOpen({[&] { return std::vector<fs::path>{dir}; }, {}, {}});
    struct ScopeBack {
        ~ScopeBack() { UndoLog::limitTakeUpAtOpen({}); }
    } scopeBack;
    EXPECT_FALSE(WriteStep::recordsUnderway({elsewhere / "brief.dbf"}).known);
    EXPECT_FALSE(WriteStep::recordsUnderway({brief, elsewhere / "brief.dbf"}).known);
    EXPECT_TRUE(asked().known);
    fs::remove_all(elsewhere);
}

// Two answers tell whether anything of the steps under way changed between them: nothing when no
// step began, wrote or ended (the journals' folder set well behind the clock first, as it stands
// once a while has passed); a step's writes, its beginning and its end each count.
TEST_F(RecordsUnderwayTest, TwoAnswersTellWhetherAStepBeganWroteOrEndedBetweenThem) {
    const fs::path folder = WriteStep::journalFolder(dir);
    const auto settle = [&] {
        // The folder's time a second back: a change after it moves it (whatever the clock's tick).
        timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 1;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    };
    settle();
    const auto idle = asked();
    EXPECT_TRUE(idle.settled);
    EXPECT_TRUE(asked().sameAs(idle));

    std::binary_semaphore begun(0), wrote(0), toOther(0);
    std::thread other([&] {
        WriteStep step(dir, "Anderer");
        auto b = Table::open(brief, OpenMode::Shared);
        b->lock(1);
        begun.release();
        toOther.acquire();
        b->goTo(1);
        b->put("SUMME", Value(8.0));
        b->commit();
        wrote.release();
        toOther.acquire();
        b->close();
        step.commit();
    });
    begun.acquire();
    EXPECT_FALSE(asked().sameAs(idle)) << "der Beginn des Schritts";
    settle();
    const auto begunSeen = asked();
    EXPECT_TRUE(asked().sameAs(begunSeen));
    toOther.release();
    wrote.acquire();
    EXPECT_FALSE(asked().sameAs(begunSeen)) << "eine Zeile des Schritts";
    settle();
    const auto wroteSeen = asked();
    toOther.release();
    other.join();
    EXPECT_FALSE(asked().sameAs(wroteSeen)) << "das Ende des Schritts";
    // An answer whose folder had just changed proves nothing unchanged, even when it looks so.
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), nullptr, 0), 0);  // changed now
    const auto recent = asked();
    EXPECT_FALSE(recent.settled);
    EXPECT_FALSE(asked().sameAs(recent));
}

}  // namespace
}  // namespace qvrx::table
