/*
 * Runs one process-wide hook, if set, at each marked step.
 */
#include "platform/os/filesteps.h"

#include <atomic>

namespace qvrx::os::faults {

namespace {
std::atomic<FileStepHook> gHook{nullptr};
}

void setFileStepHook(FileStepHook hook) { gHook.store(hook, std::memory_order_release); }

void fileStep(const char* what) {
    // Loaded once, so a concurrent reset cannot null it before the call.
    if (FileStepHook h = gHook.load(std::memory_order_acquire)) h(what);
}

}  // namespace qvrx::os::faults
