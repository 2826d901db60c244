/*
 * Holds one process-wide hook in an atomic pointer, loaded once per step so the tested pointer is
 * the one called.
 */
#include "platform/table/faults.h"

#include <atomic>

namespace qvrx::table::faults {

namespace {
std::atomic<StepHook> gHook{nullptr};
}

void setStepHook(StepHook hook) { gHook.store(hook, std::memory_order_release); }

void step(const char* what) {
    if (StepHook h = gHook.load(std::memory_order_acquire)) h(what);
}

}  // namespace qvrx::table::faults
