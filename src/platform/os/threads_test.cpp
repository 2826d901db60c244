/*
 * Runs bodies on Thread objects, passes posts between threads through Signal, and checks what the
 * bodies left behind. The fixture sets a fake program clock before each test and the real one
 * after it, so pauses and time-outs move the clock instead of taking real time. Bodies write to
 * the test's locals by reference, and the test reads them after join() or after a Signal has
 * reported them written. The error test also changes process-wide state, the exit hook and the
 * uncaught handler, and puts both back.
 */
#include "platform/os/threads.h"

#include <gtest/gtest.h>

#include <atomic>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/os/programend.h"

namespace qvrx::os {
namespace {

class ThreadsTest : public ::testing::Test {
protected:
    // An hour is 360000 hundredths, so the day stands at 08:00 and the few hundred hundredths
    // added by a test cannot cross midnight and upset differences of now().
    void SetUp() override { clock::setFake(makeDate(2025, 3, 1), 8 * 360000); }
    void TearDown() override { clock::useRealClock(); }
    static std::int64_t now() { return clock::hundredthsOfDay(); }
};

TEST_F(ThreadsTest, RunsOnceWithItsNumberAndClassName) {
    Thread t("BestIndex");
    std::atomic<int> passes{0};
    // Plain variables are enough from here on, because join() orders the thread's writes before
    // the reads below.
    std::string name;
    int numberInside = 0;
    Thread* currentInside = nullptr;
    std::vector<std::string> order;
    ASSERT_TRUE(t.start(
        [&] {
            ++passes;
            order.push_back("body");
            name = currentThreadName();
            numberInside = currentThreadNumber();
            currentInside = Thread::current();
        },
        [&] { order.push_back("start"); }));
    // Can be checked before join(): start() returns only once run() has stored the number.
    EXPECT_GT(t.number(), 0);
    EXPECT_NE(t.number(), currentThreadNumber());
    EXPECT_TRUE(t.join());
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"start", "body"}));
    EXPECT_EQ(name, "BestIndex");
    EXPECT_EQ(numberInside, t.number());
    EXPECT_EQ(currentInside, &t);
    EXPECT_EQ(Thread::current(), nullptr);
    EXPECT_EQ(t.className(), "BestIndex");
    // It can run again once it has ended.
    ASSERT_TRUE(t.start([&] { ++passes; }));
    t.join();
    EXPECT_EQ(passes, 2);
}

TEST_F(ThreadsTest, RepeatsAtItsIntervalOnTheProgramClock) {
    Thread t;
    int passes = 0;
    std::vector<std::int64_t> times;
    t.setInterval(100);
    const std::int64_t start = now();
    ASSERT_TRUE(t.start([&] {
        times.push_back(now() - start);
        // run() looks at the interval again right after the body, so the fifth pass ends without a
        // pause: four pauses of 100 make 400.
        if (++passes == 5) Thread::current()->setInterval(std::nullopt);  // stop after this pass
    }));
    t.join();
    EXPECT_EQ(passes, 5);
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 100, 200, 300, 400}));
    EXPECT_EQ(now() - start, 400);
}

TEST_F(ThreadsTest, ActiveUntilTheBodyReturnsAndNoSecondStart) {
    Thread t;
    Signal go, running;
    ASSERT_TRUE(t.start([&] {
        running.post();
        go.wait();
        EXPECT_FALSE(Thread::current()->join());  // a thread never waits for itself
    }));
    // Without this wait the checks below could run before the body has reached go.wait().
    running.wait();
    EXPECT_TRUE(t.isActive());
    // Refused because the first run is still active; the empty body is dropped and the running one
    // is not disturbed.
    EXPECT_FALSE(t.start([] {}));
    go.post();
    t.join();
    EXPECT_FALSE(t.isActive());
}

TEST_F(ThreadsTest, SignalsKeepOnePostAndTimeOutOnTheFakeClock) {
    Signal s;
    const std::int64_t start = now();
    EXPECT_FALSE(s.wait(100));
    EXPECT_EQ(now() - start, 100);
    s.post();
    s.post();
    // Two posts set the same flag, so this wait takes both; the wait(0) below finds nothing left.
    EXPECT_TRUE(s.wait(100));
    EXPECT_EQ(now() - start, 100);  // a pending post costs no time
    EXPECT_FALSE(s.wait(0));
    s.post();
    EXPECT_TRUE(s.wait());
}

TEST_F(ThreadsTest, WaitWithoutLimitIsWokenByAnotherThread) {
    Signal request, answer;
    Thread t("Worker");
    std::atomic<int> handled{0};
    t.setInterval(0);
    ASSERT_TRUE(t.start([&] {
        request.wait();
        // Must be cleared before the body returns: a fourth pass would block in request.wait()
        // with no one posting, and join() would not come back.
        if (++handled == 3) Thread::current()->setInterval(std::nullopt);
        answer.post();
    }));
    for (int i = 0; i < 3; ++i) {
        request.post();
        // Waiting for the answer keeps the two threads in step. Two requests posted in a row could
        // merge into one, and the count would stop short of 3.
        answer.wait();
    }
    t.join();
    EXPECT_EQ(handled, 3);
}

TEST_F(ThreadsTest, DrawingThreadShutsDownInTheProgressBarOrder) {
    // Repeats without pause, waiting for a signal with a time-out; stopped by switching the
    // interval off, posting the signal and joining.
    Signal s;
    Thread t("ProgressBar");
    std::atomic<int> signalled{0};
    t.setInterval(0);
    ASSERT_TRUE(t.start([&] {
        if (s.wait(100)) ++signalled;
    }));
    t.setInterval(std::nullopt);
    s.post();
    EXPECT_TRUE(t.join());
    EXPECT_FALSE(t.isActive());
    // One post can be taken by one pass at most; the count stays 0 when the thread sees the
    // cleared interval before the post arrives.
    EXPECT_LE(signalled, 1);
}

TEST_F(ThreadsTest, IdlePriority) {
    Thread t;
    t.setPriority(kPriorityIdle);
    // The lowest share of the processor, never none: a thread of the scheduler's idle class
    // would not run at all while the machine is busy.
    int policy = -1;
    int nice = 0;
    ASSERT_TRUE(t.start([&] {
        // Asked from inside the body, since both calls concern the calling thread; run() applies
        // the priority before the first pass.
        policy = sched_getscheduler(0);
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    }));
    t.join();
    EXPECT_EQ(t.priority(), kPriorityIdle);
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(nice, 19);
    t.setPriority(-40);
    EXPECT_EQ(t.priority(), -15);
}

TEST_F(ThreadsTest, AnUnhandledErrorEndsTheProgram) {
    std::atomic<int> hookRuns{0};
    int id = addExitHook("count", [&] { ++hookRuns; });
    {
        // The capture lives only in this block, and the thread is joined inside it, so the call to
        // endProgram() falls within its lifetime.
        ProgramEndCapture capture;
        Thread t;
        ASSERT_TRUE(t.start([] { argError("SUBSTR"); }));
        t.join();
        EXPECT_EQ(capture.calls(), 1);
        EXPECT_EQ(capture.exitCode(), 1);
        EXPECT_EQ(hookRuns, 1);
    }
    removeExitHook(id);

    std::exception_ptr seen;
    // The handler runs on the failing thread and refers to the local `seen`, so the previous
    // handler has to be restored before this test returns.
    auto previous = Thread::setUncaughtHandler([&](std::exception_ptr e) { seen = e; });
    Thread t;
    ASSERT_TRUE(t.start([] { throw std::runtime_error("kaputt"); }));
    t.join();
    Thread::setUncaughtHandler(previous);
    ASSERT_TRUE(seen);
    EXPECT_THROW(std::rethrow_exception(seen), std::runtime_error);
}

TEST_F(ThreadsTest, AThreadMayDestroyItsOwnObject) {
    auto* t = new Thread("Einweg");
    Signal done;
    // A marker that is not null and is not dereferenced; finding nullptr later proves that the
    // body stored it.
    std::atomic<Thread*> afterDelete{reinterpret_cast<Thread*>(1)};
    ASSERT_TRUE(t->start([&] {
        // The destructor sees its own thread, detaches it and clears the owner, which is why
        // current() then gives nullptr. The body goes on because run() holds both it and the
        // shared state.
        delete t;
        afterDelete = Thread::current();
        done.post();
    }));
    // Stands in for join(), as the object is gone. The post is the body's last use of the test's
    // locals.
    done.wait();
    EXPECT_EQ(afterDelete.load(), nullptr);
}

}  // namespace
}  // namespace qvrx::os
