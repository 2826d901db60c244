// Tests of "nothing waits on a pipe": a step runs on the calling thread (GUI steps included) while
// a watchdog waits a bounded while for it. A step that still waits then (a pipe opened for reading
// or writing blocks until its other end opens) is released by the watchdog opening the other ends
// of the given pipes, again and again until the step returns, so the test fails instead of
// hanging the suite.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qvrx::os {

template <class Step>
bool finishesWithoutWaiting(Step step, const std::vector<std::filesystem::path>& pipes,
                            std::chrono::seconds bound = std::chrono::seconds(20)) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> released{false};
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, bound, [&] { return done; })) return;
        while (!done) {
            lock.unlock();
            released = true;
            for (const auto& p : pipes) {
                for (const int mode : {O_WRONLY, O_RDONLY}) {
                    const int fd = ::open(p.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) ::close(fd);
                }
            }
            lock.lock();
            cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
        }
    });
    const auto finish = [&] {
        {
            std::lock_guard lock(m);
            done = true;
        }
        cv.notify_all();
        watchdog.join();
    };
    try {
        step();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return !released;
}

}  // namespace qvrx::os
