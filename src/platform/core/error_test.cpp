/*
 * Exercises how a raised error is answered: repeated, defaulted, or turned into a RuntimeError
 * that unwinds the caller. The tests install a block through setErrorBlock, ErrorBlockScope or
 * guardedStep, call raiseError or argError, and compare the returned action or the thrown
 * ErrorInfo. The block set by setErrorBlock outlives the test that sets it, so tests using it
 * clear it or put the previous one back. RoutineFrame objects build a call chain kept per thread,
 * which a thrown error carries along.
 */
#include "platform/core/error.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "platform/core/value.h"

namespace qvrx {
namespace {

// An operation that fails the first `failures` times and can be retried or defaulted.
struct FlakyOperation {
    int failures;
    int attempts = 0;
    int run() {
        for (;;) {
            ++attempts;
            // With failures = 3, attempts 1 to 3 raise the error and attempt 4 returns 1.
            if (attempts > failures) return 1;
            ErrorInfo e;
            e.description = "Laufwerk nicht bereit";
            e.operation = "OPEN";
            e.genCode = gen::Open;
            e.osCode = 21;
            e.canRetry = true;
            e.canDefault = true;
            e.filename = "A:\\TEST.DBF";
            // Only Default leaves the loop here, with 0. Retry falls through to the next pass, and
            // a break does not return at all because raiseError throws.
            if (raiseError(e) == ErrorAction::Default) return 0;
        }
    }
};

TEST(ErrorTest, NoBlockBreaks) {
    // Clears whatever block is still installed, so nobody answers and the error throws although it
    // permits both retry and default.
    setErrorBlock({});
    FlakyOperation op{1};
    EXPECT_THROW(op.run(), RuntimeError);
    EXPECT_EQ(op.attempts, 1);
}

TEST(ErrorTest, RetryRepeatsTheOperation) {
    int calls = 0;
    ErrorBlockScope scope([&](const ErrorInfo& e) {
        ++calls;
        EXPECT_EQ(e.osCode, 21);
        EXPECT_EQ(e.filename, "A:\\TEST.DBF");
        return ErrorAction::Retry;
    });
    FlakyOperation op{3};
    EXPECT_EQ(op.run(), 1);
    // Three failing attempts plus the one that succeeds; the block is asked only for the three
    // failures.
    EXPECT_EQ(op.attempts, 4);
    EXPECT_EQ(calls, 3);
}

TEST(ErrorTest, DefaultGoesOnWithDefaultResult) {
    ErrorBlockScope scope([](const ErrorInfo&) { return ErrorAction::Default; });
    FlakyOperation op{5};
    EXPECT_EQ(op.run(), 0);
    EXPECT_EQ(op.attempts, 1);
}

TEST(ErrorTest, BreakUnwindsWithTheErrorObject) {
    ErrorBlockScope scope([](const ErrorInfo&) { return ErrorAction::Break; });
    RoutineFrame outer("MAIN", 10);
    // Frames are constructed outermost first, but the chain in the error lists the innermost
    // first, each with its line in parentheses.
    RoutineFrame inner("DBAUFMACHEN", 42);
    FlakyOperation op{1};
    try {
        op.run();
        FAIL() << "break must throw";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::Open);
        EXPECT_EQ(e.info().subsystem, "BASE");
        // ASSERT rather than EXPECT, since the two lines below index the chain and must not run on
        // a shorter one.
        ASSERT_EQ(e.info().callChain.size(), 2u);
        EXPECT_EQ(e.info().callChain[0], "DBAUFMACHEN(42)");
        EXPECT_EQ(e.info().callChain[1], "MAIN(10)");
        // FlakyOperation sets neither the thread number, the chain nor the subsystem, so these
        // values do not come from the code that raises the error.
        EXPECT_EQ(e.info().threadId, currentThreadNumber());
        EXPECT_NE(std::string(e.what()).find("Laufwerk nicht bereit"), std::string::npos);
    }
}

TEST(ErrorTest, AnswersTheErrorDoesNotAllowBreak) {
    // Retry on an error that cannot be retried, default on one that cannot be defaulted: break.
    ErrorBlockScope scope([](const ErrorInfo& e) { return e.canRetry ? ErrorAction::Default : ErrorAction::Retry; });
    // canRetry and canDefault keep their initial values. The block sees canRetry false and answers
    // Retry, which this error does not permit, so raiseError throws.
    ErrorInfo e;
    e.description = "Argumentfehler";
    EXPECT_THROW(raiseError(e), RuntimeError);
    e.canRetry = true;  // block answers Default, which is not allowed either
    EXPECT_THROW(raiseError(e), RuntimeError);
    EXPECT_THROW(argError("SUBSTR"), RuntimeError);
}

TEST(ErrorTest, WarningsAlwaysDefault) {
    ErrorBlockScope scope([](const ErrorInfo&) { return ErrorAction::Break; });
    ErrorInfo w;
    // canDefault is left unset and the block answers Break, yet a warning still comes back as
    // Default instead of throwing.
    w.severity = Severity::Warning;
    EXPECT_EQ(raiseError(w), ErrorAction::Default);
}

TEST(ErrorTest, ScopeRestoresThePreviousBlock) {
    int outerCalls = 0, innerCalls = 0;
    setErrorBlock([&](const ErrorInfo&) {
        ++outerCalls;
        return ErrorAction::Default;
    });
    {
        ErrorBlockScope guarded([&](const ErrorInfo&) {
            ++innerCalls;
            return ErrorAction::Break;
        });
        ErrorInfo e;
        e.canDefault = true;
        EXPECT_THROW(raiseError(e), RuntimeError);
    }
    ErrorInfo e;
    e.canDefault = true;
    EXPECT_EQ(raiseError(e), ErrorAction::Default);
    // Each block has answered exactly once so far: the inner one inside the braces, the outer one
    // after them. The inner block hides the outer one rather than passing the error on.
    EXPECT_EQ(innerCalls, 1);
    EXPECT_EQ(outerCalls, 1);
    // Also restored when the guarded step unwinds.
    try {
        // The exception destroys this scope before the handler is entered, so the outer block is
        // already back when the next error is raised.
        ErrorBlockScope guarded([](const ErrorInfo&) { return ErrorAction::Break; });
        raiseError(e);
    } catch (const RuntimeError&) {
    }
    EXPECT_EQ(raiseError(e), ErrorAction::Default);
    // The installed block holds a reference to outerCalls, so it has to go before that local does.
    setErrorBlock({});
}

TEST(ErrorTest, CallChainAndProcName) {
    // Holds only if no earlier test left a frame open on this thread.
    EXPECT_TRUE(callChain().empty());
    EXPECT_EQ(procName(), "");
    {
        RoutineFrame a("MAIN");
        {
            RoutineFrame b("EUROV", 7);
            // Moves the line of the running frame from 7 to 8, which the chain then shows as
            // "EUROV(8)". MAIN was given no line and appears without parentheses.
            b.setLine(8);
            EXPECT_EQ(procName(0), "EUROV");
            EXPECT_EQ(procName(1), "MAIN");
            // Levels count outward from the innermost routine; past the outermost the name is
            // empty, not an error.
            EXPECT_EQ(procName(2), "");
            EXPECT_EQ(callChain(), (std::vector<std::string>{"EUROV(8)", "MAIN"}));
        }
        EXPECT_EQ(callChain(), (std::vector<std::string>{"MAIN"}));
    }
    EXPECT_TRUE(callChain().empty());
}

TEST(ErrorTest, ThreadsHaveTheirOwnChainAndNumber) {
    RoutineFrame a("MAIN");
    const int mine = currentThreadNumber();
    int other = 0;
    // Starts non-empty so that finding it empty later proves the thread stored its own chain,
    // without the MAIN frame open here.
    std::vector<std::string> otherChain{"x"};
    std::thread t([&] {
        other = currentThreadNumber();
        otherChain = callChain();
    });
    // Both results are written by the thread, so they may be read only after the join.
    t.join();
    EXPECT_NE(other, mine);
    EXPECT_GT(other, 0);
    EXPECT_TRUE(otherChain.empty());
    EXPECT_EQ(currentThreadNumber(), mine);
}

TEST(ErrorTest, ValueAccessorRaisesArgumentError) {
    try {
        (void)Value(1).str();
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::Arg);
    }
    // Index 2 is the last valid one of a two-element array; 3 is one past it and raises.
    EXPECT_THROW(Value::arrayOf(2).at(3), RuntimeError);
    EXPECT_NO_THROW(Value::arrayOf(2).at(2));
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

TEST(ErrorTest, GuardedStepBreaksOutAtTheFirstError) {
    int outerCalls = 0;
    setErrorBlock([&](const ErrorInfo&) {
        ++outerCalls;
        return ErrorAction::Default;
    });
    int reached = 0;
    auto failure = guardedStep([&] {
        ++reached;
        ErrorInfo e;
        e.description = "Laufwerk nicht bereit";
        e.canDefault = true;  // the outer block would default; the guarded one breaks
        raiseError(e);
        // Reached only if raiseError returned; a count of 1 shows that it threw instead.
        ++reached;
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->description, "Laufwerk nicht bereit");
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(outerCalls, 0);
    // A step that finishes without an error yields an empty optional.
    EXPECT_FALSE(guardedStep([] {}).has_value());
    ErrorInfo e;
    e.canDefault = true;
    EXPECT_EQ(raiseError(e), ErrorAction::Default);  // outer block back in place
    EXPECT_EQ(outerCalls, 1);
    setErrorBlock({});
}

TEST(ErrorTest, RecoveryPointHandsTheErrorToTheHandler) {
    std::vector<std::string> seen;
    auto previous = setUnhandledErrorHandler([&](const ErrorInfo& e) { seen.push_back(e.operation); });
    EXPECT_TRUE(runAtRecoveryPoint([] {}));
    EXPECT_FALSE(runAtRecoveryPoint([] { argError("SUBSTR"); }));
    // One entry only: the step that succeeded did not call the handler, and the name given to
    // argError arrives as the operation.
    EXPECT_EQ(seen, std::vector<std::string>{"SUBSTR"});
    // The handler refers to the local seen, so the previous one is put back before the test ends.
    setUnhandledErrorHandler(std::move(previous));
}

// A step guarded on one thread answers only that thread's errors: an error another thread raises
// meanwhile (the background index thread, say) still reaches the program-wide block.
TEST(ErrorBlockPerThread, AGuardedStepDoesNotAnswerAnotherThreadsError) {
    // Atomic because the block runs on whichever thread raised the error.
    std::atomic<int> programWide{0};
    auto previous = setErrorBlock([&](const ErrorInfo&) {
        ++programWide;
        return ErrorAction::Default;
    });
    // Starts as Break so that Default at the end can only have come from the other thread's
    // raiseError.
    ErrorAction otherAnswer = ErrorAction::Break;
    const auto caught = guardedStep([&] {
        std::thread other([&] {
            ErrorInfo e;
            e.operation = "INDEX";
            e.canDefault = true;
            otherAnswer = raiseError(e);
        });
        // The join keeps the other thread's error inside the guarded step. It must also precede
        // argError: unwinding past a std::thread that is still joinable would call std::terminate.
        other.join();
        argError("SUBSTR");  // this thread's own error breaks the guarded step
    });
    // Restored before the ASSERT, which may leave the test early while the block still refers to
    // programWide.
    setErrorBlock(std::move(previous));
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->operation, "SUBSTR");
    // Only the other thread's error was counted; the SUBSTR error was answered by the guard on
    // this thread.
    EXPECT_EQ(programWide.load(), 1);
    EXPECT_EQ(otherAnswer, ErrorAction::Default);
}

}  // namespace
}  // namespace qvrx
