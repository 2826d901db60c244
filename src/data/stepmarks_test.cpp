// A mark set for a step (data/stepwait.h, clearWhenTakenBack) goes with the step when it is taken
// back, and stays when it commits: whichever kind of step it is (a write step over shared tables,
// a step holding its folder's tables alone, one inside the other), however it is taken back (an
// error, a wait given up), and before anything kept for after the step is told.
#include "data/stepwait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/alonestep.h"
#include "data/data_testhelper.h"
#include "platform/expr/vars.h"
#include "platform/os/lockmap.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx::data {
namespace {

class StepMarksTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        vars::setPublic("cPCName", Value("PC-A"));
        table::Table::create(table::resolveTableName("C:\\XOTR\\best", ".dbf"), {{"AUFTRNR", 'N', 6, 0}});
        previousNotice_ = setStepWaitNotice([](const std::string&) {});
    }
    void TearDown() override {
        table::areas().closeAll();
        setStepWaitNotice(previousNotice_);
        DriveCTest::TearDown();
    }
    std::filesystem::path folder() const { return os::resolvePath("C:\\XOTR\\"); }

    // A mark of this test: set, and cleared by the mechanism (never by the test).
    struct Mark {
        bool set = false;
        void put() {
            set = true;
            clearWhenTakenBack([this] { set = false; });
        }
    };

private:
    StepWaitNotice previousNotice_;
};

TEST_F(StepMarksTest, AMarkGoesWithAStepTakenBackAndStaysWithAStepCommitted) {
    // How a step ends: committed, or taken back by an error or a wait given up.
    enum class End { Commit, Error, GiveUp };
    struct Row {
        const char* name;
        bool alone;  // a step holding the folder's tables alone, else a write step
        End end;
        bool markStays;
    };
    const Row rows[] = {
        {"write step committed", false, End::Commit, true},
        {"write step broken off by an error", false, End::Error, false},
        {"write step given up waiting", false, End::GiveUp, false},
        {"step alone committed", true, End::Commit, true},
        {"step alone broken off by an error", true, End::Error, false},
        {"step alone given up waiting", true, End::GiveUp, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Mark mark;
        // Another workstation holds the table whole, for the wait that gives up.
        std::unique_ptr<testing::OtherProcess> other;
        if (r.end == End::GiveUp)
            other = std::make_unique<testing::OtherProcess>(table::resolveTableName("C:\\XOTR\\best", ".dbf"),
                                                            os::lockmap::kOpenByte);
        const StepWaitBound bound(0.2);
        try {
            std::unique_ptr<AloneStep> alone;
            std::unique_ptr<table::WriteStep> write;
            if (r.alone) alone = AloneStep::begin("C:\\XOTR\\", "Markentest");
            else write = std::make_unique<table::WriteStep>(folder(), "Markentest");
            ASSERT_TRUE(alone || write);
            mark.put();
            if (r.end == End::Error) throw std::runtime_error("abgebrochen");
            if (r.end == End::GiveUp)
                waitInStepOrGiveUp(StepWaitFor("die Datei"), [] {
                    return table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"),
                                              table::OpenMode::Exclusive) != nullptr;
                });
            if (alone) alone->commit();
            if (write) write->commit();
            // Still set once the step has committed.
            EXPECT_TRUE(mark.set);
        } catch (const StepGaveUp&) {
            EXPECT_EQ(r.end, End::GiveUp);
        } catch (const std::runtime_error&) {
            EXPECT_EQ(r.end, End::Error);
        }
        EXPECT_EQ(mark.set, r.markStays);
        EXPECT_FALSE(insideStep());
    }
}

// A write step inside a step holding its tables alone: the marks of both stand until the outer one
// ends, and go when either was taken back. A mark set outside every step is no step's: no step's
// end clears it, nor one of an earlier step that committed. What is told after a step taken back
// finds its marks gone.
TEST_F(StepMarksTest, TheOutermostStepDecidesAndOnlyTheMarksOfItsStepGo) {
    struct Row {
        const char* name;
        bool innerCommits, outerCommits;
        bool marksStay;
    };
    const Row rows[] = {
        {"both commit", true, true, true},
        {"the inner one taken back", false, true, false},
        {"the outer one taken back", true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Mark before, earlier, outer, inner, after;
        before.put();  // outside every step
        {
            auto step = AloneStep::begin("C:\\XOTR\\", "Frueher");
            ASSERT_TRUE(step);
            earlier.put();
            step->commit();
        }
        bool innerStandsMeanwhile = false, outerSeenByTelling = true;
        {
            auto step = AloneStep::begin("C:\\XOTR\\", "Aussen");
            ASSERT_TRUE(step);
            outer.put();
            {
                table::WriteStep write(folder(), "Innen");
                inner.put();
                tellAfterStep([&] { outerSeenByTelling = outer.set; });
                if (r.innerCommits) write.commit();
            }
            // The outer step goes on: nothing is cleared yet.
            innerStandsMeanwhile = inner.set && outer.set;
            if (r.outerCommits) step->commit();
        }
        EXPECT_TRUE(innerStandsMeanwhile);
        EXPECT_EQ(outer.set, r.marksStay);
        EXPECT_EQ(inner.set, r.marksStay);
        EXPECT_EQ(outerSeenByTelling, r.marksStay);
        EXPECT_TRUE(before.set);
        EXPECT_TRUE(earlier.set);
        // A step after it, taken back, clears only its own.
        {
            table::WriteStep write(folder(), "Danach");
            after.put();
        }
        EXPECT_FALSE(after.set);
        EXPECT_TRUE(before.set);
        EXPECT_TRUE(earlier.set);
        EXPECT_EQ(outer.set, r.marksStay);
    }
}

}  // namespace
}  // namespace qvrx::data
