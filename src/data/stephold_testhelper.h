// Another workstation that takes a file alone while a routine's step is under way on this one:
// at the first write the table engine makes inside the step (its step hook) while nobody holds the
// file, as another workstation's intake takes a transfer table between two saves of one step. The
// step's next wait for that file is bounded and gives the step up (data/stepwait.h); the fixtures'
// pauses cost no real time. With it the tests of data/stephold.h give a routine's step up at a
// chosen place and look at what the routine still holds afterwards.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "data/data_testhelper.h"
#include "platform/os/file.h"
#include "platform/os/lockmap.h"
#include "platform/table/faults.h"
#include "platform/table/writestep.h"

namespace qvrx::testing {

class HeldAtFirstWriteOfAStep {
public:
    explicit HeldAtFirstWriteOfAStep(std::filesystem::path file) : file_(std::move(file)) {
        if (active()) throw std::logic_error("one holder at a time");
        active() = this;
        table::faults::setStepHook(&atStep);
    }
    ~HeldAtFirstWriteOfAStep() {
        table::faults::setStepHook(nullptr);
        active() = nullptr;
    }
    HeldAtFirstWriteOfAStep(const HeldAtFirstWriteOfAStep&) = delete;
    HeldAtFirstWriteOfAStep& operator=(const HeldAtFirstWriteOfAStep&) = delete;

    // The other workstation holds the file (a step wrote while nobody held it).
    bool held() const { return holder_ && holder_->locked(); }
    // It lets go (its process ends).
    void letGo() { holder_.reset(); }

private:
    static HeldAtFirstWriteOfAStep*& active() {
        static HeldAtFirstWriteOfAStep* a = nullptr;
        return a;
    }
    static void atStep(const char*) {
        HeldAtFirstWriteOfAStep* a = active();
        if (!a || a->taken_ || !table::WriteStep::active()) return;
        // The open region taken alone, as an exclusive open takes it; while this workstation holds
        // the file itself (a look that takes nothing), tried again at its next write.
        {
            os::File look;
            std::error_code ec;
            if (!look.open(a->file_, os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec) ||
                look.isLockedByOther(os::lockmap::kOpenByte, 1, os::LockKind::Exclusive))
                return;
        }
        a->holder_ = std::make_unique<OtherProcess>(a->file_, os::lockmap::kOpenByte);
        if (!a->holder_->locked()) a->holder_.reset();
        else a->taken_ = true;
    }

    std::filesystem::path file_;
    std::unique_ptr<OtherProcess> holder_;
    bool taken_ = false;  // once: a holder let go does not come back
};

}  // namespace qvrx::testing
