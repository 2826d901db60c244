#include "platform/os/threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/os/programend.h"

namespace qvrx::os {

struct Thread::Impl {
    explicit Impl(std::string name) : className(std::move(name)) {}
    const std::string className;
    std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;
    Thread* owner = nullptr;  // cleared when the Thread object goes away
    int priority = kPriorityNormal;
    std::optional<std::int64_t> interval;
    bool active = false;
    int number = 0;
};

namespace {

thread_local Thread::Impl* t_current = nullptr;

std::mutex g_handlerMutex;
Thread::UncaughtHandler g_handler;

void defaultUncaught(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const ProgramEnded&) {
        return;  // the program is ending already (tests)
    } catch (const RuntimeError& err) {
        std::fprintf(stderr, "thread %d: %s\n", currentThreadNumber(), err.info().summary().c_str());
    } catch (const std::exception& err) {
        std::fprintf(stderr, "thread %d: %s\n", currentThreadNumber(), err.what());
    } catch (...) {
        std::fprintf(stderr, "thread %d: unknown error\n", currentThreadNumber());
    }
    try {
        endProgram(1);
    } catch (const ProgramEnded&) {
    }
}

}  // namespace

// ---- Signal ----------------------------------------------------------------------------------

void Signal::post() {
    // Notified under the lock: a waiter that wakes up may destroy the signal right away.
    std::lock_guard lock(mutex_);
    pending_ = true;
    cv_.notify_all();
}

bool Signal::wait(std::optional<std::int64_t> hundredths) {
    std::unique_lock lock(mutex_);
    auto take = [&] {
        if (!pending_) return false;
        pending_ = false;
        return true;
    };
    if (!hundredths) {
        cv_.wait(lock, [&] { return pending_; });
        return take();
    }
    if (take()) return true;
    if (*hundredths <= 0) return false;
    if (clock::isFake()) {
        lock.unlock();
        clock::pause(*hundredths);  // only advances the fake clock
        std::this_thread::yield();
        lock.lock();
        return take();
    }
    cv_.wait_for(lock, std::chrono::milliseconds(*hundredths * 10), [&] { return pending_; });
    return take();
}

// ---- Thread ----------------------------------------------------------------------------------

Thread::Thread(std::string className) : impl_(std::make_shared<Impl>(std::move(className))) {
    impl_->owner = this;
}

Thread::~Thread() {
    std::unique_lock lock(impl_->mutex);
    impl_->owner = nullptr;
    if (!impl_->thread.joinable()) return;
    if (t_current == impl_.get()) {
        // Destroyed by its own body: the thread runs out by itself and keeps the state alive.
        impl_->interval.reset();
        impl_->thread.detach();
        return;
    }
    impl_->interval.reset();
    lock.unlock();
    impl_->cv.notify_all();
    impl_->thread.join();
}

void Thread::setPriority(int priority) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->priority = std::clamp(priority, -15, 15);
    }
    if (isCurrent()) applyPriority(*impl_);
}

int Thread::priority() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->priority;
}

void Thread::setInterval(std::optional<std::int64_t> hundredths) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->interval = hundredths;
    }
    impl_->cv.notify_all();
}

std::optional<std::int64_t> Thread::interval() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->interval;
}

bool Thread::start(std::function<void()> body, std::function<void()> atStart) {
    // A local reference: the body may destroy this object before start() returns.
    std::shared_ptr<Impl> impl = impl_;
    std::unique_lock lock(impl->mutex);
    if (impl->active) return false;
    if (impl->thread.joinable()) {
        if (t_current == impl.get()) return false;
        // The previous run has ended; collect it first.
        lock.unlock();
        impl->thread.join();
        lock.lock();
    }
    impl->active = true;
    impl->number = 0;
    try {
        impl->thread = std::thread(&Thread::run, impl, std::move(body), std::move(atStart));
    } catch (...) {
        impl->active = false;  // no thread could be made: not active, and the caller hears why
        throw;
    }
    impl->cv.wait(lock, [&] { return impl->number != 0; });
    return true;
}

bool Thread::isActive() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->active;
}

bool Thread::join() {
    if (isCurrent()) return false;
    std::unique_lock lock(impl_->mutex);
    if (!impl_->thread.joinable()) return true;
    lock.unlock();
    impl_->thread.join();
    return true;
}

int Thread::number() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->number;
}

const std::string& Thread::className() const { return impl_->className; }

bool Thread::isCurrent() const { return t_current == impl_.get(); }

Thread* Thread::current() {
    if (!t_current) return nullptr;
    std::lock_guard lock(t_current->mutex);
    return t_current->owner;
}

Thread::UncaughtHandler Thread::setUncaughtHandler(UncaughtHandler handler) {
    std::lock_guard lock(g_handlerMutex);
    std::swap(g_handler, handler);
    return handler;
}

void Thread::applyPriority(Impl& impl) {
    int prio;
    {
        std::lock_guard lock(impl.mutex);
        prio = impl.priority;
    }
    sched_param p{};
    p.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &p);
    // Below normal lowers the nice value of this thread; above normal usually needs rights the
    // program lacks and is then quietly dropped. The idle priority is the lowest nice value, not
    // the scheduler's idle class: a thread of that class gets no processor at all while every
    // core is busy, and a thread that holds a table others wait for (the background index) would
    // hold them up for as long as the machine stays busy.
    int nice = prio <= kPriorityIdle ? 19 : prio < 0 ? std::min(19, -prio) : -prio;
    setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
}

void Thread::run(std::shared_ptr<Impl> impl, std::function<void()> body, std::function<void()> atStart) {
    t_current = impl.get();
    setCurrentThreadName(impl->className);
    {
        std::lock_guard lock(impl->mutex);
        impl->number = currentThreadNumber();
    }
    impl->cv.notify_all();
    applyPriority(*impl);
    try {
        if (atStart) atStart();
        for (;;) {
            if (body) body();
            std::unique_lock lock(impl->mutex);
            if (!impl->interval) break;
            std::int64_t pause = *impl->interval;
            if (pause > 0) {
                if (clock::isFake()) {
                    lock.unlock();
                    clock::pause(pause);
                    std::this_thread::yield();
                    lock.lock();
                } else {
                    // Cut short when the interval is changed (switched off, for instance).
                    auto before = impl->interval;
                    impl->cv.wait_for(lock, std::chrono::milliseconds(pause * 10),
                                      [&] { return impl->interval != before; });
                }
            }
            if (!impl->interval) break;
        }
    } catch (...) {
        UncaughtHandler h;
        {
            std::lock_guard lock(g_handlerMutex);
            h = g_handler;
        }
        auto e = std::current_exception();
        try {
            if (h) h(e);
            else defaultUncaught(e);
        } catch (...) {
        }
    }
    {
        std::lock_guard lock(impl->mutex);
        impl->active = false;
    }
    impl->cv.notify_all();
    t_current = nullptr;
}

}  // namespace qvrx::os
