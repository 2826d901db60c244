// A step owns what is taken for it: the hold a routine opens for its step gives back every lock,
// table held alone and marker it took, however the routine leaves - at its end after a commit or a
// refusal, with the step's take-back after a give-up (before anything is told), never what the
// routine held before it, never what it keeps, and never a lock taken again afterwards.
#include "data/stephold.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx::data {
namespace {

class StepHoldTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        for (const char* name : {"liste", "alleine"}) {
            table::Table::create(file(name), {{"NR", 'N', 6, 0}});
            auto t = table::Table::open(file(name), table::OpenMode::Exclusive);
            for (int i = 1; i <= 4; ++i) {
                t->appendBlank();
                t->put("NR", Value(double(i)));
            }
            t->close();
        }
        t_ = table::Table::open(file("liste"), table::OpenMode::Shared);
    }
    void TearDown() override {
        t_.reset();
        table::areas().closeAll();
        DriveCTest::TearDown();
    }
    static std::filesystem::path file(const char* name) {
        return table::resolveTableName(std::string("C:\\XOTR\\") + name, ".dbf");
    }
    // Which of the records another workstation can lock at once (a handle of its own in a thread
    // of its own), as "1234" with a dot for one held here.
    static std::string freeForAnother() {
        std::string free;
        std::thread([&] {
            auto other = table::Table::open(file("liste"), table::OpenMode::Shared);
            for (std::uint32_t rec = 1; rec <= other->lastRec(); ++rec) {
                free += other->addLock(rec) ? char('0' + rec) : '.';
                other->unlockAll();
            }
            other->close();
        }).join();
        return free;
    }
    // Whether another workstation can open the table alone now.
    static bool openableAlone(const char* name) {
        bool opened = false;
        std::thread([&] {
            auto other = table::Table::open(file(name), table::OpenMode::Exclusive);
            opened = other != nullptr;
            if (other) other->close();
        }).join();
        return opened;
    }
    std::unique_ptr<table::Table> t_;
};

// The ways a routine leaves: its step committed, a refusal before any step (the hold given back at
// once), an early return, an error inside the step, a give-up inside it. Record 1 is the routine's
// own from before (a mask's record), 2 and 3 taken for the step, 4 taken for it and kept past a
// commit (a lock the Parts let last).
TEST_F(StepHoldTest, EveryWayOutGivesBackWhatWasTakenForTheStepAndNothingElse) {
    enum class Way { Committed, RefusedBeforeTheStep, EarlyReturn, ErrorInside, GiveUpInside };
    struct Case {
        const char* name;
        Way way;
        const char* freeWhileTold;  // what another workstation can lock while the clerk is told
        const char* freeAfter;      // and once the routine has left
    };
    const Case cases[] = {
        {"committed", Way::Committed, "", ".23."},
        {"refused before its step", Way::RefusedBeforeTheStep, ".234", ".234"},
        {"an early return", Way::EarlyReturn, "", ".234"},
        {"an error inside the step", Way::ErrorInside, "", ".234"},
        {"given up inside the step", Way::GiveUpInside, ".234", ".234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(t_->addLock(1));
        std::string whileTold;
        const auto tell = [&whileTold] { whileTold = freeForAnother(); };
        const auto routine = [&] {
            StepHold hold;
            ASSERT_TRUE(hold.lock(*t_, 1));  // held before: left as it is
            ASSERT_TRUE(hold.lock(*t_, 2));
            ASSERT_TRUE(hold.lock(*t_, 4));
            if (c.way == Way::RefusedBeforeTheStep) {
                hold.giveBack();
                tell();
                return;
            }
            table::WriteStep step(xotr(), "Liste speichern");
            ASSERT_TRUE(hold.lock(*t_, 3));
            t_->goTo(3);
            t_->put("NR", Value(30));
            t_->commit();
            if (c.way == Way::EarlyReturn) return;
            if (c.way == Way::ErrorInside) throw std::runtime_error("Schreibfehler");
            if (c.way == Way::GiveUpInside) throw StepGaveUp("gehalten");
            step.commit();
            hold.keep(*t_, 4);
        };
        try {
            routine();
        } catch (const StepGaveUp&) {
            // Caught where the routine began its step, which is taken back by then: the clerk is
            // told now, the hold not yet ended.
            tell();
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(whileTold, c.freeWhileTold);
        EXPECT_EQ(freeForAnother(), c.freeAfter);
        EXPECT_FALSE(table::WriteStep::active());
        t_->unlockAll();
    }
}

// A lock the step's take-back gave back, taken again by the routine afterwards (its mask goes on
// with the record), is the routine's: the hold's end leaves it alone.
TEST_F(StepHoldTest, ALockTakenAgainAfterATakeBackIsNotTheHoldsToGiveBack) {
    {
        StepHold hold;
        ASSERT_TRUE(hold.lock(*t_, 2));
        try {
            table::WriteStep step(xotr(), "Liste speichern");
            throw StepGaveUp("gehalten");
        } catch (const StepGaveUp&) {
        }
        EXPECT_EQ(freeForAnother(), "1234");
        ASSERT_TRUE(t_->addLock(2));
        EXPECT_FALSE(hold.holds(*t_, 2));
    }
    EXPECT_EQ(freeForAnother(), "1.34");
}

// A table opened alone for the step and a marker set for it go with the hold's end; a marker the
// committed step made the routine's stays. Inside a step, a lock given back by the hold stays
// with the step until it ends (nothing it read is freed under it).
TEST_F(StepHoldTest, TablesAloneAndMarkersGoWithTheHoldAndALockGivenBackInsideAStepWaitsForItsEnd) {
    std::vector<std::string> markers;
    {
        StepHold hold;
        table::areas().select(5);
        ASSERT_TRUE(table::areas().use(file("alleine").string(), {.mode = table::OpenMode::Exclusive}));
        hold.alone(5);
        hold.marker([&markers] { markers.push_back("weg"); });
        EXPECT_FALSE(openableAlone("alleine"));
    }
    EXPECT_EQ(table::areas().table(5), nullptr);
    EXPECT_TRUE(openableAlone("alleine"));
    EXPECT_EQ(markers, std::vector<std::string>{"weg"});
    {
        StepHold hold;
        hold.marker([&markers] { markers.push_back("nochmal"); });
        hold.keepMarkers();
    }
    EXPECT_EQ(markers, std::vector<std::string>{"weg"});
    {
        table::WriteStep step(xotr(), "Liste speichern");
        {
            StepHold hold;
            ASSERT_TRUE(hold.lock(*t_, 3));
        }
        EXPECT_EQ(freeForAnother(), "12.4");
        step.commit();
    }
    EXPECT_EQ(freeForAnother(), "1234");
}

// A step given up that let the mask's record go inside it - the area's plain lock of another
// record (SATZSPERREN), an append (SATZAPPEND), the area's locks let go (SATZENTSPERREN) - and
// then waits past its bound for a record a second workstation holds (SATZDELETE): the mask's
// record, locked in its area before the step, is still held by that area after the take-back;
// what the step took is free.
TEST_F(StepHoldTest, AStepGivenUpLeavesTheMasksRecordHeldHoweverItLetItGoInside) {
    struct Case {
        const char* name;
        std::function<void(table::Table&)> letGo;
        const char* freeAfter;
    };
    const Case cases[] = {
        {"a plain lock of another record",
         [](table::Table& t) {
             t.goTo(2);
             SATZSPERREN();
         },
         ".234"},
        {"the area's locks let go", [](table::Table&) { SATZENTSPERREN(); }, ".234"},
        {"an append", [](table::Table&) { SATZAPPEND(); }, ".2345"},
    };
    std::vector<std::string> notices;
    const StepWaitNotice previous = setStepWaitNotice([&notices](const std::string& text) {
        if (!text.empty()) notices.push_back(text);
    });
    const StepWaitBound bound(0.2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        table::areas().select(1);
        ASSERT_TRUE(table::areas().use(file("liste").string(), {.mode = table::OpenMode::Shared}));
        table::Table& mask = *table::areas().table(1);
        mask.goTo(1);
        ASSERT_TRUE(mask.addLock(1));
        testing::OtherProcess second(file("liste"), os::lockmap::recordByte(4));
        ASSERT_TRUE(second.locked());
        bool gaveUp = false;
        try {
            table::WriteStep step(xotr(), "Liste speichern");
            c.letGo(mask);
            mask.goTo(4);
            SATZDELETE();
            step.commit();
        } catch (const StepGaveUp&) {
            gaveUp = true;
        }
        EXPECT_TRUE(gaveUp);
        EXPECT_EQ(notices.size(), 1u);
        EXPECT_EQ(mask.lockedRecords(), std::vector<std::uint32_t>{1});
        second.release();
        EXPECT_EQ(freeForAnother(), c.freeAfter);
        table::areas().close(1);
        EXPECT_EQ(freeForAnother().substr(0, 4), "1234");
    }
    setStepWaitNotice(previous);
}

// A record the mask holds through its work area, locked inside a step through a second work area
// of the table: the thread's own, had at once (no wait, no notice naming another workstation);
// the hold gives back the second area's claim only, and the mask's area still holds the record.
TEST_F(StepHoldTest, TheMasksRecordLockedThroughASecondWorkAreaInsideAStepIsHadAtOnce) {
    std::vector<std::string> notices;
    const StepWaitNotice previous = setStepWaitNotice([&notices](const std::string& text) {
        if (!text.empty()) notices.push_back(text);
    });
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use(file("liste").string(), {.mode = table::OpenMode::Shared}));
    table::Table& mask = *table::areas().table(1);
    mask.goTo(2);
    ASSERT_TRUE(mask.addLock(2));
    table::areas().select(2);
    ASSERT_TRUE(table::areas().use(file("liste").string(), {.alias = "ZWEITE", .mode = table::OpenMode::Shared}));
    table::Table& second = *table::areas().table(2);
    second.goTo(2);
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "taken back");
        // The committed step stores 20; the one taken back writes 30, which no handle keeps.
        try {
            StepHold hold;
            table::WriteStep step(xotr(), "Liste speichern");
            ASSERT_TRUE(hold.lock(second, 2, [] { return addLockOrGiveUp(); }));
            EXPECT_TRUE(hold.holds(second, 2));
            second.put("NR", Value(commit ? 20 : 30));
            second.commit();
            if (!commit) throw StepGaveUp("gehalten");
            step.commit();
        } catch (const StepGaveUp&) {
        }
        EXPECT_TRUE(notices.empty());
        EXPECT_FALSE(second.isLocked(2));
        EXPECT_EQ(mask.lockedRecords(), std::vector<std::uint32_t>{2});
        EXPECT_EQ(freeForAnother(), "1.34");
        EXPECT_EQ(second.get("NR").num(), 20);
    }
    setStepWaitNotice(previous);
}

// Holds act on what the routine holds at that moment: a record two holds of the routine took is
// held until the last of them gives it back, and one of them keeping it keeps it; a lock the table
// let go of after the step and took again is the routine's own, not the hold's to give back.
TEST_F(StepHoldTest, AHoldActsOnWhatTheRoutineHoldsAtThatMoment) {
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* freeAfter;
    };
    const Case cases[] = {
        {"an outer hold's keep after the inner hold that took it gave it back",
         [this] {
             StepHold outer;
             {
                 table::WriteStep step(xotr(), "Liste speichern");
                 {
                     StepHold inner;
                     ASSERT_TRUE(inner.lock(*t_, 2));
                     ASSERT_TRUE(outer.lock(*t_, 2));
                 }
                 EXPECT_EQ(freeForAnother(), "1.34");
                 step.commit();
             }
             EXPECT_EQ(freeForAnother(), "1.34");
             outer.keep(*t_, 2);
         },
         "1.34"},
        {"an inner hold that gives back what the outer one holds too, outside a step",
         [this] {
             StepHold outer;
             {
                 StepHold inner;
                 ASSERT_TRUE(inner.lock(*t_, 3));
                 ASSERT_TRUE(outer.lock(*t_, 3));
             }
             EXPECT_EQ(freeForAnother(), "12.4");
             EXPECT_TRUE(outer.holds(*t_, 3));
         },
         "1234"},
        {"an inner hold that keeps it, the outer one giving back",
         [this] {
             StepHold outer;
             ASSERT_TRUE(outer.lock(*t_, 3));
             StepHold inner;
             ASSERT_TRUE(inner.lock(*t_, 3));
             inner.keep(*t_, 3);
         },
         "12.4"},
        {"a give-back after the commit, the lock let go and taken again meanwhile",
         [this] {
             StepHold hold;
             {
                 table::WriteStep step(xotr(), "Liste speichern");
                 ASSERT_TRUE(hold.lock(*t_, 2));
                 step.commit();
             }
             t_->unlock(2);
             EXPECT_EQ(freeForAnother(), "1234");
             ASSERT_TRUE(t_->addLock(2));
         },
         "1.34"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(freeForAnother(), c.freeAfter);
        t_->unlockAll();
    }
}

}  // namespace
}  // namespace qvrx::data
