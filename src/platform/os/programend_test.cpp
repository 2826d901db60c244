/*
 * Checks the end service under ProgramEndCapture, whose terminator throws ProgramEnded, so that a
 * call to endProgram unwinds into the test. The fixture's hooks append their names to ran_, which
 * shows which ran and in what order. Each test creates its capture before ending the program, and
 * the capture's destructor clears the ending state for the next test.
 */
#include "platform/os/programend.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/os/threads.h"

namespace qvrx::os {
namespace {

class ProgramEndTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The hooks hold a pointer to this fixture and outlive the capture in the process-wide
        // list, so they must go before the fixture does.
        for (int id : ids_) removeExitHook(id);
    }
    void add(const std::string& name, int order, std::function<void()> extra = {}) {
        ids_.push_back(addExitHook(
            name,
            [this, name, extra] {
                // The name is noted before extra runs, so a hook that throws still shows up in
                // ran_.
                ran_.push_back(name);
                if (extra) extra();
            },
            order));
    }
    std::vector<int> ids_;
    std::vector<std::string> ran_;
};

TEST_F(ProgramEndTest, RunsTheHooksInOrderThenEnds) {
    ProgramEndCapture capture;
    add("gui", exitorder::Gui);
    add("tables", exitorder::Tables, [] { EXPECT_TRUE(isProgramEnding()); });
    add("failing", exitorder::Tables, [] { throw std::runtime_error("disk full"); });
    add("tables2", exitorder::Tables);
    EXPECT_FALSE(isProgramEnding());
    try {
        endProgram(3);
        FAIL() << "endProgram returned";
    } catch (const ProgramEnded& e) {
        EXPECT_EQ(e.exitCode, 3);
    }
    // Three hooks have order 100, where registration order decides; gui has 200 and comes last
    // although it was added first.
    EXPECT_EQ(ran_, (std::vector<std::string>{"tables", "failing", "tables2", "gui"}));
    EXPECT_EQ(capture.calls(), 1);
    EXPECT_EQ(capture.exitCode(), 3);
    EXPECT_TRUE(isProgramEnding());
}

TEST_F(ProgramEndTest, HooksRunOnceWhateverThreadCallsAgain) {
    {
        ProgramEndCapture capture;
        add("tables", exitorder::Tables);
        Thread t("Worker");
        bool endedOnThread = false;
        ASSERT_TRUE(t.start([&] {
            try {
                endProgram(7);
            } catch (const ProgramEnded& e) {
                endedOnThread = e.exitCode == 7;
            }
        }));
        t.join();
        EXPECT_TRUE(endedOnThread);
        // A second call (from the main thread, as a nested loop would make it) only ends.
        EXPECT_THROW(endProgram(0), ProgramEnded);
        EXPECT_EQ(ran_, std::vector<std::string>{"tables"});
        EXPECT_EQ(capture.calls(), 2);
        EXPECT_EQ(capture.exitCode(), 7);  // the first call's code
    }
    EXPECT_FALSE(isProgramEnding());  // the capture made the service usable again
}

TEST_F(ProgramEndTest, ACallFromInsideAHookEndsAtOnce) {
    ProgramEndCapture capture;
    add("tables", exitorder::Tables, [] { endProgram(9); });
    add("gui", exitorder::Gui);
    EXPECT_THROW(endProgram(2), ProgramEnded);
    // Under the test terminator the remaining hooks still run; a real end stops at the nested call.
    EXPECT_EQ(ran_, (std::vector<std::string>{"tables", "gui"}));
    // The nested call and the outer one each reach the terminator, both with 2, the code stored by
    // the first call.
    EXPECT_EQ(capture.calls(), 2);
}

TEST_F(ProgramEndTest, RemovedHooksDoNotRun) {
    ProgramEndCapture capture;
    add("a", 0);
    add("b", 0);
    removeExitHook(ids_[0]);
    EXPECT_THROW(endProgram(0), ProgramEnded);
    EXPECT_EQ(ran_, std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace qvrx::os
