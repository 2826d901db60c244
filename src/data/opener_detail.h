// Observation point of the opener's pauses, for tests that let another holder give a table or
// record free after a given number of attempts.
#pragma once

#include <cstdint>
#include <functional>

namespace qvrx::opener_detail {
// Called before every pause of the retry loops with its length in hundredths; empty to remove.
void setPauseObserver(std::function<void(std::int64_t)> observer);
// Tells the observer of a pause about to be made elsewhere in this layer (a wait inside a step).
void observePause(std::int64_t hundredths);
}  // namespace qvrx::opener_detail
