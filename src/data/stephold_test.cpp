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
#include "data/stepwait.h"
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
    // Which of the four records another workstation can lock at once (a handle of its own in a
    // thread of its own), as "1234" with a dot for one held here.
    static std::string freeForAnother() {
        std::string free;
        std::thread([&] {
            auto other = table::Table::open(file("liste"), table::OpenMode::Shared);
            for (std::uint32_t rec = 1; rec <= 4; ++rec) {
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

}  // namespace
}  // namespace qvrx::data
