// Tests of "nothing waits without a bound": a step runs on the calling thread (GUI steps included)
// while a watchdog waits a bounded while for it. A step that still waits then is released by the
// watchdog, again and again until the step returns, so the test fails instead of hanging the
// suite: a step waiting on a pipe (opened for reading or writing, it blocks until its other end
// opens) by opening the other ends of the given pipes, any other by the test's own release (a lock
// let go). HeldBytes holds bytes of a file as another program holds them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qvrx::os {

// True when `step` returned within `bound` (`release` was never called).
template <class Step, class Release>
bool finishesWithoutRelease(Step step, Release release, std::chrono::seconds bound = std::chrono::seconds(20)) {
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
            release();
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

template <class Step>
bool finishesWithoutWaiting(Step step, const std::vector<std::filesystem::path>& pipes,
                            std::chrono::seconds bound = std::chrono::seconds(20)) {
    return finishesWithoutRelease(
        step,
        [&pipes] {
            for (const auto& p : pipes) {
                for (const int mode : {O_WRONLY, O_RDONLY}) {
                    const int fd = ::open(p.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) ::close(fd);
                }
            }
        },
        bound);
}

// Bytes of a file held (an open-file-description write lock on each) as another program or
// workstation holds them, until release() or the end of the object. held() is false when a byte
// could not be locked.
class HeldBytes {
public:
    HeldBytes(const std::filesystem::path& file, std::initializer_list<off_t> bytes) {
        fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        held_ = fd_ >= 0;
        for (const off_t b : bytes) {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = b;
            fl.l_len = 1;
            held_ = held_ && ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
        }
    }
    ~HeldBytes() { release(); }
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;
    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace qvrx::os
