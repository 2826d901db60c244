// A colleague's save standing under way beside a reader, for the tests of the lists and screens
// that read what was committed: a thread of this process (a workstation beside the reader) opens
// its write step, writes, and stands there - its records written, nothing committed - while the
// reader runs; then it commits. A journal that cannot be read, which keeps such a reader from its
// figures. And a count of the reader's waits.
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>

#include "data/opener_detail.h"
#include "platform/table/steplook.h"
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

// A journal under way in the data folder `folder` that cannot be read (a folder where a step's
// journal would be a file) while it lives, its step named in the look at the folder's steps for
// every table of the folder and of its TTFL folder: a committed read of those tables cannot prove
// what it read and ends at its bound.
class UnreadableJournal {
public:
    explicit UnreadableJournal(const std::filesystem::path& folder)
        : folder_(folder), path_(table::WriteStep::journalFolder(folder) / "fremd.jnl") {
        std::filesystem::create_directories(path_);
        std::error_code ec;
        for (const char* sub : {"", "TTFL"})
            for (const auto& e : std::filesystem::directory_iterator(folder / sub, ec)) {
                std::string ext = e.path().extension().string();
                for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
                if (ext != ".DBF") continue;
                const std::string rel = (std::filesystem::path(sub) / e.path().filename()).relative_path().string();
                table::steplook::enter(folder, rel, "fremd", 1);
            }
    }
    ~UnreadableJournal() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        table::steplook::leave(folder_, "fremd", 0);
    }
    UnreadableJournal(const UnreadableJournal&) = delete;
    UnreadableJournal& operator=(const UnreadableJournal&) = delete;

private:
    std::filesystem::path folder_, path_;
};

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
