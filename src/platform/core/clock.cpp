/*
 * Serves the day and time from one state shared by the whole process: a fake moment when one is
 * set, the system's local time otherwise. Day and time are read together as one moment, and
 * today() and the time queries return their part of it. Whatever moves the fake clock carries full
 * days into the date, so the fake time stays below one day. The state is touched only under its
 * mutex, which is released before a real wait.
 */
#include "platform/core/clock.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/core/dates.h"

namespace qvrx::clock {

namespace {

struct State {
    std::mutex mutex;
    bool fake = false;
    Date fakeDay{};
    std::int64_t fakeHundredths = 0;
    PauseHook hook;
};

State& state() {
    static State s;
    return s;
}

struct Moment {
    Date day;
    std::int64_t hundredths;
};

Moment realNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // 01:02:03.456 gives 3723 * 100 + 45 = 372345.
    const std::int64_t h = (std::int64_t(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec) * 100 + ms / 10;
    return {makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), h};
}

Moment now() {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.fake) return {s.fakeDay, s.fakeHundredths};
    }
    return realNow();
}

}  // namespace

Date today() { return now().day; }

std::int64_t hundredthsOfDay() { return now().hundredths; }

double seconds() { return double(hundredthsOfDay()) / 100.0; }

void setFake(Date day, std::int64_t hundredths) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.fake = true;
    // A negative value would leave a negative remainder below.
    if (hundredths < 0) hundredths = 0;
    s.fakeDay = Date{day.jd + std::int32_t(hundredths / kHundredthsPerDay)};
    s.fakeHundredths = hundredths % kHundredthsPerDay;
}

void useRealClock() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.fake = false;
}

bool isFake() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.fake;
}

void advance(std::int64_t hundredths) {
    if (hundredths <= 0) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.fake) return;
    // 8639900 + 250 = 8640150 gives the next day at 150.
    const std::int64_t total = s.fakeHundredths + hundredths;
    s.fakeDay = Date{s.fakeDay.jd + std::int32_t(total / kHundredthsPerDay)};
    s.fakeHundredths = total % kHundredthsPerDay;
}

void pause(std::int64_t hundredths) {
    if (hundredths <= 0) return;
    State& s = state();
    PauseHook hook;
    {
        std::lock_guard lock(s.mutex);
        if (s.fake) {
            // advance() is not called here, as it would lock the mutex already held.
            const std::int64_t total = s.fakeHundredths + hundredths;
            s.fakeDay = Date{s.fakeDay.jd + std::int32_t(total / kHundredthsPerDay)};
            s.fakeHundredths = total % kHundredthsPerDay;
            return;
        }
        // Copied so that it runs without the lock; a hook that asks for the time would otherwise
        // lock the mutex twice.
        hook = s.hook;
    }
    if (hook)
        hook(hundredths);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(hundredths * 10));
}

void setPauseHook(PauseHook hook) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.hook = std::move(hook);
}

}  // namespace qvrx::clock
