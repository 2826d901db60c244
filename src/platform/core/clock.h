// The one clock of the program: today's date and the time of day in hundredths of a second.
// Tests set a fake clock that moves only when the program pauses or a timed wait runs out, so
// no test ever sleeps.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/value.h"

namespace qvrx::clock {

inline constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

Date today();
// Hundredths of a second since midnight.
std::int64_t hundredthsOfDay();
// Seconds since midnight with hundredths (Seconds()).
double seconds();

// Fake clock: from now on today() and hundredthsOfDay() report this moment until advanced.
void setFake(Date day, std::int64_t hundredthsOfDay);
void useRealClock();
bool isFake();
// Moves the fake clock forward (across midnight into the next day); no effect on the real clock.
void advance(std::int64_t hundredths);

// Waits the given time: on the fake clock it only advances it; on the real clock it calls the
// pause hook (the console or GUI installs one that keeps the windows responsive) or sleeps.
void pause(std::int64_t hundredths);
using PauseHook = std::function<void(std::int64_t hundredths)>;
void setPauseHook(PauseHook hook);

}  // namespace qvrx::clock
