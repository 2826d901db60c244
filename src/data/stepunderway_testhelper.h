// A colleague's save standing under way beside a reader, for the tests of the lists and screens
// that read what was committed: a thread of this process (a workstation beside the reader) opens
// its write step, writes, and stands there - its records written, nothing committed - while the
// reader runs; then it commits. And a count of the reader's waits, which must stay at none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>

#include "data/opener_detail.h"
#include "platform/table/writestep.h"

namespace qvrx::testing {

// Runs `writes` inside a write step named `what` of the data folder `folder` in a thread of its
// own, then `at` while that step stands uncommitted, then lets the step commit. The tables `writes`
// opens may be closed inside it (the step keeps them with their locks until it ends).
inline void whileAStepIsUnderWay(const std::filesystem::path& folder, const std::string& what,
                                 const std::function<void()>& writes, const std::function<void()>& at) {
    std::binary_semaphore written(0), goOn(0);
    std::thread colleague([&] {
        table::WriteStep step(folder, what);
        writes();
        written.release();
        goOn.acquire();
        step.commit();
    });
    written.acquire();
    struct Ends {
        std::binary_semaphore& goOn;
        std::thread& colleague;
        ~Ends() {
            goOn.release();
            colleague.join();
        }
    } ends{goOn, colleague};
    at();
}

// Counts the pauses the program's waits make (a read waiting for a save) while it lives.
class PauseCount {
public:
    PauseCount() {
        opener_detail::setPauseObserver([this](std::int64_t) { ++pauses_; });
    }
    ~PauseCount() { opener_detail::setPauseObserver({}); }
    PauseCount(const PauseCount&) = delete;
    PauseCount& operator=(const PauseCount&) = delete;
    int pauses() const { return pauses_; }
    void reset() { pauses_ = 0; }

private:
    int pauses_ = 0;
};

}  // namespace qvrx::testing
