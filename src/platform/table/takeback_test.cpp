// A step taken back leaves the workstation as it stood when the step began: every record lock its
// tables held before the step is held again, however the step let it go (a plain lock, an append,
// an unlockAll, an unlock), and every handle of the thread reads what is committed, never the
// step's own bytes. A record held through one work area and locked inside a step through a second
// one is the thread's own: had at once, and held while either area claims it.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/table/table_testutil.h"
#include "platform/table/writestep.h"

namespace qvrx::table {
namespace {

namespace fs = std::filesystem;
using testing::TempDirTest;
using testing::trimmed;

class TakeBackTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Table::create(file(), {{"NAME", 'C', 10, 0}});
        auto t = Table::open(file(), OpenMode::Exclusive);
        for (const char* n : {"A", "B", "C", "D"}) {
            t->appendBlank();
            t->put("NAME", Value(std::string(n)));
        }
        t->close();
        Table::create(dir / "log.dbf", {{"ZEILE", 'C', 10, 0}});
        auto l = Table::open(dir / "log.dbf", OpenMode::Exclusive);
        l->appendBlank();
        l->put("ZEILE", Value(std::string("eins")));
        l->close();
    }
    fs::path file() const { return dir / "rows.dbf"; }
    // Which records another workstation (a handle of its own in another thread) can lock now, as
    // "1234" with a dot for one held here.
    std::string freeForAnother() const {
        std::string free;
        std::thread([&] {
            auto other = Table::open(file(), OpenMode::Shared);
            for (std::uint32_t rec = 1; rec <= other->lastRec(); ++rec) {
                free += other->addLock(rec) ? char('0' + rec) : '.';
                other->unlockAll();
            }
            other->close();
        }).join();
        return free;
    }
    // A step of `body`, committed or broken off by an error (taken back as after a give-up).
    void step(bool commit, const std::function<void()>& body) {
        try {
            WriteStep s(dir, "Zeilen speichern");
            body();
            if (!commit) throw std::runtime_error("aufgegeben");
            s.commit();
        } catch (const std::runtime_error&) {
        }
        ASSERT_FALSE(WriteStep::active());
    }
};

// The records 1 and 3 are held before the step (a mask's own record, a window's letters); the step
// lets them go in each way a routine does and locks what it writes.
TEST_F(TakeBackTest, EveryLockOfBeforeTheStepIsHeldAgainAfterItsTakeBackWhateverLetItGo) {
    struct Case {
        const char* name;
        std::function<void(Table&)> inside;
        std::vector<std::uint32_t> lockedCommitted;
        const char* freeCommitted;
        const char* freeTakenBack;
    };
    const Case cases[] = {
        {"a plain lock of another record",
         [](Table& t) {
             t.goTo(2);
             ASSERT_TRUE(t.lock(2));
             t.put("NAME", Value(std::string("neu")));
             t.commit();
         },
         {2}, "1.34", ".2.4"},
        {"an append",
         [](Table& t) {
             ASSERT_TRUE(t.appendBlank());
             t.put("NAME", Value(std::string("E")));
             t.commit();
         },
         {5}, "1234.", ".2.45"},
        {"every lock let go (unlockAll)", [](Table& t) { t.unlockAll(); }, {}, "1234", ".2.4"},
        {"the mask's record unlocked by hand",
         [](Table& t) {
             t.goTo(1);
             t.put("NAME", Value(std::string("neu")));
             t.commit();
             t.unlock(1);
         },
         {3}, "12.4", ".2.4"},
    };
    for (const Case& c : cases) {
        for (const bool commit : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (commit ? ", committed" : ", taken back"));
            auto t = Table::open(file(), OpenMode::Shared);
            t->goTo(1);
            ASSERT_TRUE(t->addLock(1));
            ASSERT_TRUE(t->addLock(3));
            step(commit, [&] { c.inside(*t); });
            if (commit) {
                EXPECT_EQ(t->lockedRecords(), c.lockedCommitted);
                EXPECT_EQ(freeForAnother(), c.freeCommitted);
            } else {
                EXPECT_EQ(t->lockedRecords(), (std::vector<std::uint32_t>{1, 3}));
                EXPECT_EQ(freeForAnother(), c.freeTakenBack);
                // Nothing of the step stands, and the handle shows what stands.
                t->goTo(1);
                EXPECT_EQ(trimmed(t->get("NAME")), "A");
            }
            t->close();
            // Put back as made, the appended record gone.
            TearDown();
            SetUp();
        }
    }
}

// After a take-back every handle of the thread on a table the step wrote reads the record as the
// file holds it: the handle that wrote (the take-back wrote through a handle of its own), another
// area standing on the record, a forward walk that had read ahead over it, the record the step
// appended (emptied), a table held alone whose appended record was cut off, and a change not
// written yet that the take-back dropped.
TEST_F(TakeBackTest, AfterATakeBackEveryHandleOfTheThreadReadsWhatIsCommitted) {
    auto writer = Table::open(file(), OpenMode::Shared);
    auto shown = Table::open(file(), OpenMode::Shared);
    auto walk = Table::open(file(), OpenMode::Shared);
    auto typed = Table::open(file(), OpenMode::Shared);
    auto log = Table::open(dir / "log.dbf", OpenMode::Exclusive);
    typed->goTo(4);
    ASSERT_TRUE(typed->addLock(4));
    step(false, [&] {
        writer->goTo(2);
        ASSERT_TRUE(writer->lock(2));
        writer->put("NAME", Value(std::string("neu")));
        writer->commit();
        shown->goTo(2);
        ASSERT_EQ(trimmed(shown->get("NAME")), "neu");
        // Back at the first record, the records after it read ahead with the step's bytes.
        walk->goTop();
        walk->skip(1);
        walk->skip(-1);
        ASSERT_EQ(walk->recNo(), 1u);
        ASSERT_TRUE(writer->appendBlank());
        writer->put("NAME", Value(std::string("E")));
        writer->commit();
        log->appendBlank();
        log->put("ZEILE", Value(std::string("zwei")));
        log->commit();
        typed->put("NAME", Value(std::string("getippt")));
        writer->goTo(2);
        ASSERT_EQ(trimmed(writer->get("NAME")), "neu");
    });
    EXPECT_EQ(trimmed(writer->get("NAME")), "B");
    EXPECT_EQ(trimmed(shown->get("NAME")), "B");
    walk->skip(1);
    EXPECT_EQ(walk->recNo(), 2u);
    EXPECT_EQ(trimmed(walk->get("NAME")), "B");
    writer->goTo(5);
    EXPECT_TRUE(writer->deleted());
    EXPECT_EQ(trimmed(writer->get("NAME")), "");
    EXPECT_TRUE(log->eof());
    EXPECT_EQ(log->lastRec(), 1u);
    EXPECT_EQ(trimmed(typed->get("NAME")), "D");
    EXPECT_TRUE(typed->isLocked(4));
}

// The same record through two work areas of one table: outside a step they keep each other out as
// two workstations do; inside one the second area has it at once, and it stays held (for another
// workstation) while either area claims it, whichever lets go first, across a close of the first
// area, a commit and a take-back.
TEST_F(TakeBackTest, TheSameRecordThroughASecondWorkAreaInsideAStepIsTheThreadsOwn) {
    auto first = Table::open(file(), OpenMode::Shared);
    auto second = Table::open(file(), OpenMode::Shared);
    ASSERT_TRUE(first->addLock(1));
    EXPECT_FALSE(second->addLock(1));
    struct Case {
        const char* name;
        bool commit;
        std::function<void()> inside, after;
        const char* freeBetween;  // after the step, before the last let go
    };
    const Case cases[] = {
        {"the second area lets go first", true, [] {},
         [&] {
             second->unlock(1);
             EXPECT_EQ(freeForAnother(), ".234");
             first->unlock(1);
         },
         ".234"},
        {"the first area lets go first", true, [] {},
         [&] {
             first->unlock(1);
             EXPECT_EQ(freeForAnother(), ".234");
             second->unlock(1);
         },
         ".234"},
        {"the first area lets go inside the step", true, [&] { first->unlock(1); },
         [&] {
             EXPECT_FALSE(first->isLocked(1));
             second->unlock(1);
         },
         ".234"},
        {"the first area closed after the step", true, [] {},
         [&] {
             first->close();
             EXPECT_EQ(freeForAnother(), ".234");
             second->unlock(1);
         },
         ".234"},
        {"the first area closed inside the step", true, [&] { first->close(); }, [&] { second->unlock(1); }, ".234"},
        {"taken back", false, [] {},
         [&] {
             EXPECT_FALSE(second->isLocked(1));
             first->unlock(1);
         },
         ".234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first->isOpen()) first = Table::open(file(), OpenMode::Shared);
        first->goTo(1);
        if (!first->isLocked(1)) ASSERT_TRUE(first->addLock(1));
        step(c.commit, [&] {
            ASSERT_TRUE(second->addLock(1));
            EXPECT_EQ(WriteStep::whyRefused(), "");
            c.inside();
            EXPECT_EQ(freeForAnother(), ".234");
        });
        EXPECT_EQ(freeForAnother(), c.freeBetween);
        c.after();
        EXPECT_EQ(freeForAnother(), "1234");
    }
}

}  // namespace
}  // namespace qvrx::table
