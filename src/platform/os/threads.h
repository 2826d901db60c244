// Threads and signals.
//
// A Thread runs a body on its own operating-system thread, once or repeatedly:
//   * setInterval(n) before or while it runs: after each pass the thread pauses n hundredths on
//     the program clock (clock.h) and runs the body again; 0 repeats without a pause; nullopt
//     (the default) stops after the current pass;
//   * a priority hint in the original's scale (-15 idle ... 0 normal ... +15); idle runs the
//     thread under the idle scheduling class, other negative values lower its nice value,
//     positive values are tried and quietly dropped when the system refuses;
//   * isActive() is true from start() until the body has returned for the last time;
//   * join() waits without limit (false, and no wait, when called from the thread itself).
// Each thread carries the number the error texts show (error.h currentThreadNumber()) and the
// name of its class (currentThreadName()).
//
// An error that leaves the body unhandled ends the program through the program-end service, as
// an error without a recovery point does on the main thread.
//
// A Signal is posted by one thread and waited for by another. A post while nobody waits is
// kept until the next wait (one pending post, not a count). A wait with a time-out runs on the
// program clock: on the fake clock of the tests it takes the post if there is one and otherwise
// advances the clock by the time-out and returns at once, so tests never sleep.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qvrx::os {

inline constexpr int kPriorityIdle = -15;
inline constexpr int kPriorityNormal = 0;

class Signal {
public:
    void post();
    // True when a post arrived, false when the time-out (hundredths) ran out first. nullopt
    // waits without limit.
    bool wait(std::optional<std::int64_t> hundredths = std::nullopt);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;
};

class Thread {
public:
    explicit Thread(std::string className = "Thread");
    // Stops the repetition and waits for the thread (unless destroyed on the thread itself,
    // which lets it run out on its own).
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void setPriority(int priority);
    int priority() const;
    void setInterval(std::optional<std::int64_t> hundredths);
    std::optional<std::int64_t> interval() const;

    // Starts the thread: `atStart` once, then `body` as the interval says. False when the thread
    // is still active. When start() returns, number() is set.
    bool start(std::function<void()> body, std::function<void()> atStart = {});
    bool isActive() const;
    bool join();

    int number() const;                  // 0 before the first start
    const std::string& className() const;
    bool isCurrent() const;
    // The Thread object of the calling thread, nullptr on threads not started through Thread.
    static Thread* current();

    // What happens to an error that leaves a body (default: report it on stderr and end the
    // program with exit code 1). Returns the previous handler.
    using UncaughtHandler = std::function<void(std::exception_ptr)>;
    static UncaughtHandler setUncaughtHandler(UncaughtHandler handler);

    struct Impl;  // defined in threads.cpp

private:
    static void run(std::shared_ptr<Impl> impl, std::function<void()> body, std::function<void()> atStart);
    static void applyPriority(Impl& impl);

    // Shared with the running thread, so that a Thread destroyed on its own thread leaves the
    // state alive until the thread has finished.
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvrx::os
