/*
 * Runs the clock and the date settings through process-wide state that outlives a single test.
 * Each test therefore sets what it needs and at its end puts back the real clock, the rolling
 * epoch or the four-digit date format.
 */
#include "platform/core/clock.h"

#include <gtest/gtest.h>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/settings.h"

namespace qvrx {
namespace {

TEST(ClockTest, RealClockPausesThroughTheHook) {
    std::vector<std::int64_t> waits;
    clock::setPauseHook([&](std::int64_t h) { waits.push_back(h); });
    clock::useRealClock();
    clock::pause(50);
    clock::pause(0);  // nothing to wait
    EXPECT_EQ(waits, std::vector<std::int64_t>{50});
    // On the fake clock the hook is not called; the clock moves instead.
    clock::setFake(makeDate(2024, 1, 1), 0);
    clock::pause(250);
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_DOUBLE_EQ(clock::seconds(), 2.5);
    // The hook holds a reference to the local waits, so it must go before the test returns.
    clock::setPauseHook({});
    clock::useRealClock();
}

TEST(ClockTest, FakeClockNormalisesItsStart) {
    // One day and one second after the start of 28 February, which in a leap year is the 29th.
    clock::setFake(makeDate(2024, 2, 28), clock::kHundredthsPerDay + 100);
    EXPECT_EQ(clock::today(), makeDate(2024, 2, 29));
    EXPECT_EQ(clock::hundredthsOfDay(), 100);
    clock::advance(-5);  // the clock never runs backwards
    EXPECT_EQ(clock::hundredthsOfDay(), 100);
    clock::useRealClock();
}

TEST(ClockTest, RollingCenturyWindowFollowsTheClock) {
    settings::setEpoch(0);
    clock::setFake(makeDate(2030, 1, 1), 0);
    // Epoch 0 follows the clock: 2030 - 99 = 1931, so two-digit years fall in 1931 to 2030.
    EXPECT_EQ(settings::epoch(), 1931);
    EXPECT_EQ(ctod("01.01.30"), makeDate(2030, 1, 1));
    EXPECT_EQ(ctod("01.01.31"), makeDate(1931, 1, 1));
    settings::setEpoch(1950);
    EXPECT_EQ(settings::epochSetting(), 1950);
    EXPECT_EQ(settings::epoch(), 1950);
    settings::setEpoch(0);
    clock::useRealClock();
}

TEST(ClockTest, DateFormatFollowsTheCenturySetting) {
    settings::setDateFormat("dd.mm.yyyy");
    EXPECT_EQ(settings::dateFormat(), "dd.mm.yyyy");
    settings::setCentury(false);
    EXPECT_EQ(settings::dateFormat(), "dd.mm.yy");
    settings::setCentury(true);
    // A format with a two-digit year holds, even after setCentury(true), until setCentury is
    // called again.
    settings::setDateFormat("dd.mm.yy");
    EXPECT_EQ(settings::dateFormat(), "dd.mm.yy");
    settings::setCentury(true);
    EXPECT_EQ(settings::dateFormat(), "dd.mm.yyyy");
    settings::setDateFormat("dd.mm.yyyy");
}

}  // namespace
}  // namespace qvrx
