// Another workstation (a process of its own) inside a step: it begins a held-alone step of a
// folder, or holds a table open, as a routine whose clerk has a question open would, and keeps it
// until the test ends it (whole: the step given back; or killed, as a workstation switched off).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <functional>
#include <string>

#include "data/alonestep.h"
#include "data/data_testhelper.h"
#include "data/stepwait.h"
#include "platform/os/identity.h"
#include "platform/table/workareas.h"
#include "platform/core/value.h"
#include "platform/expr/vars.h"
#include "platform/table/killrun_testhelper.h"

namespace qvrx::testing {

// The fixture of tests whose workstations (processes of their own, forked from the test) wait for
// each other inside their steps: a drive C: with the data folder, the program's notice of a wait
// kept off the screen, and the computer's name as it was afterwards.
class StepWorkstationsTest : public DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        previousNotice_ = data::setStepWaitNotice([](const std::string&) {});
    }
    void TearDown() override {
        table::areas().closeAll();
        data::setStepWaitNotice(previousNotice_);
        os::setComputerName(std::nullopt);
        DriveCTest::TearDown();
    }

private:
    data::StepWaitNotice previousNotice_;
};

class OtherWorkstation {
public:
    // `hold` runs in the child as workstation `name` and returns once it holds what it holds; the
    // child then waits until end() or kill().
    OtherWorkstation(const std::string& name, const std::function<void()>& hold) {
        // Forked as the kill harness forks (nothing held open shared, no lock of a thread's end
        // taken for ever in the child), and waited for as long as it bounds its children.
        table::killrun::detail::beforeFork();
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The workstation's name as the program reads it: the session's variable where the
            // program may set it, else the computer's name.
            ::setenv("QVRX_COMPUTER_NAME", name.c_str(), 1);
            try {
                vars::setPublic("cPCName", Value(name));
            } catch (...) {
            }
            char c = 'x';
            try {
                hold();
            } catch (...) {
                c = 'e';
            }
            if (::write(ready[1], &c, 1) != 1) ::_exit(2);
            // Waits until the test ends it: the pipe's other end closes.
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        toChild_ = release[1];
        char c = 0;
        struct CloseReady {
            int fd;
            ~CloseReady() { ::close(fd); }
        } closeReady{ready[0]};
        try {
            held_ = table::killrun::detail::readWordOf(pid_, ready[0], &c, 1, table::killrun::detail::boundFromNow(),
                                                       "hielt, was er halten sollte") &&
                    c == 'x';
        } catch (...) {
            pid_ = 0;  // killed and reaped
            ::close(toChild_);
            toChild_ = -1;
            throw;
        }
    }
    ~OtherWorkstation() { end(); }
    OtherWorkstation(const OtherWorkstation&) = delete;
    OtherWorkstation& operator=(const OtherWorkstation&) = delete;

    bool held() const { return held_; }
    // The child ends by itself (what it holds given back as its process ends).
    void end() {
        if (toChild_ >= 0) ::close(toChild_);
        toChild_ = -1;
        reap();
    }
    // The child is killed where it stands.
    void kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        end();
    }

private:
    void reap() {
        if (pid_ <= 0) return;
        int status = 0;
        if (!table::killrun::detail::reapBy(pid_, status, table::killrun::detail::boundFromNow()))
            std::cerr << table::killrun::detail::stuckText(pid_, "endete") << '\n';
        pid_ = 0;
    }
    int pid_ = 0;
    int toChild_ = -1;
    bool held_ = false;
};

// A child that holds a held-alone step of `folder` for `routine`, its clerk's question open.
inline std::function<void()> holdingAloneStep(const std::string& folder, const std::string& routine) {
    return [folder, routine] {
        // Left to the process's end: never destroyed in the child.
        static std::unique_ptr<data::AloneStep> step;
        step = data::AloneStep::begin(folder, routine);
        if (!step) throw std::runtime_error("kein Schritt");
    };
}

}  // namespace qvrx::testing
