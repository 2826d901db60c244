// Workstations as processes of their own on one data folder, for a test that lets several of
// them save at once and kills some of them (SIGKILL) at moments it picks: each workstation is
// forked from the test, runs its life (opening its tables, saving in a loop), and tells the test
// over a pipe what it is about to save and what it committed. The test reads every report, kills
// a workstation and starts another in its place, and in the end asks the last ones to close.
//
// A report is one write of a few bytes (less than a pipe writes at once), so a kill never leaves
// half of one: what the test read from a killed workstation is exactly what it told before it
// died.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/table/killrun_testhelper.h"
#include "platform/table/workareas.h"

namespace qvrx::testing::workstations {

// What a workstation tells about one save.
struct Report {
    enum Kind : std::int32_t { Begun = 1, Committed, Failed, Closed };
    std::int32_t kind = 0;
    std::int32_t order = 0;       // the letter saved: its order and number
    std::int32_t bb = 0;
    std::int32_t cents = 0;       // the amount the save adds (an appended letter: its amount)
    std::int32_t afterCents = 0;  // Committed: the paid amount the save stored
    std::int32_t appended = 0;    // 1: the save appends the letter
};

// The workstation's side of its pipes.
class Link {
public:
    Link(int to, int from) : to_(to), from_(from) {}
    void tell(const Report& r) const {
        [[maybe_unused]] auto w = ::write(to_, &r, sizeof r);
    }
    // True once the test asked this workstation to finish (looked at between its saves).
    bool closeAsked() const {
        pollfd p{from_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    int to_, from_;
};

// The workstations of a run, each in a slot; a killed one is replaced by a new one in its slot.
class Fleet {
public:
    using Life = std::function<void(const Link&, int slot, int incarnation)>;
    explicit Fleet(Life life) : life_(std::move(life)) {}
    ~Fleet() {
        for (auto& s : slots_)
            if (s.pid > 0) kill(std::size_t(&s - slots_.data()));
    }
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // Starts a new workstation in `slot` (made as needed); returns its incarnation (counted from 1
    // over the run). This process holds no table open while it forks: the child would share the
    // descriptions of its files, and so their locks.
    int start(std::size_t slot) {
        // Forked as the kill harness forks: no lock of a thread's end taken for ever in the child.
        table::killrun::detail::beforeFork();
        if (slots_.size() <= slot) slots_.resize(slot + 1);
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
        const int incarnation = ++started_;
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            // The other workstations' pipes are none of this one's business.
            for (const auto& s : slots_) {
                if (s.from >= 0) ::close(s.from);
                if (s.to >= 0) ::close(s.to);
            }
            int code = 0;
            try {
                life_(Link(up[1], down[0]), int(slot), incarnation);
            } catch (const std::exception& e) {
                std::cerr << "Arbeitsplatz " << incarnation << ": " << e.what() << '\n';
                code = 3;
            } catch (...) {
                code = 3;
            }
            ::_exit(code);
        }
        ::close(up[1]);
        ::close(down[0]);
        slots_[slot] = Slot{pid, up[0], down[1], incarnation, false};
        return incarnation;
    }

    // The next report of any workstation, with its slot; nothing when none came for `seconds`
    // (a workstation that hangs: a fault the caller reports).
    struct Next {
        std::size_t slot;
        int incarnation;
        Report report;
    };
    std::optional<Next> next(int seconds) {
        for (;;) {
            std::vector<pollfd> fds;
            std::vector<std::size_t> which;
            for (std::size_t i = 0; i < slots_.size(); ++i)
                if (slots_[i].pid > 0 && !slots_[i].ended) {
                    fds.push_back(pollfd{slots_[i].from, POLLIN, 0});
                    which.push_back(i);
                }
            if (fds.empty()) return std::nullopt;
            const int n = ::poll(fds.data(), fds.size(), seconds * 1000);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            for (std::size_t k = 0; k < fds.size(); ++k) {
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Slot& s = slots_[which[k]];
                Report r;
                if (readReport(s.from, r)) return Next{which[k], s.incarnation, r};
                s.ended = true;  // its end of the pipe is closed: it exited or was killed
            }
        }
    }

    // Kills the workstation in `slot` at once (SIGKILL) and waits for its end; returns the reports
    // it wrote before it died that were not read yet, in order.
    std::vector<Report> kill(std::size_t slot) {
        Slot& s = slots_.at(slot);
        ::kill(s.pid, SIGKILL);
        wait(s);
        return rest(s);
    }

    // Asks the workstation in `slot` to finish after its save under way; `finished` waits for its
    // end and returns its exit status (0: it closed its tables and ended by itself) and the
    // reports it wrote that were not read yet.
    void askToClose(std::size_t slot) {
        const char c = 1;
        [[maybe_unused]] auto w = ::write(slots_.at(slot).to, &c, 1);
    }
    std::pair<int, std::vector<Report>> finished(std::size_t slot) {
        Slot& s = slots_.at(slot);
        std::vector<Report> left = rest(s);  // read first: a full pipe would hold it up
        const int status = wait(s);
        return {status, left};
    }

    std::size_t size() const { return slots_.size(); }
    // True when the workstation in `slot` closed its pipe (it ended, asked or not).
    bool ended(std::size_t slot) const { return slots_.at(slot).ended; }
    int incarnation(std::size_t slot) const { return slots_.at(slot).incarnation; }
    int started() const { return started_; }

private:
    struct Slot {
        pid_t pid = -1;
        int from = -1, to = -1;
        int incarnation = 0;
        bool ended = false;
    };
    static bool readReport(int fd, Report& r) {
        char* at = reinterpret_cast<char*>(&r);
        std::size_t got = 0;
        while (got < sizeof r) {
            const auto n = ::read(fd, at + got, sizeof r - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += std::size_t(n);
        }
        return true;
    }
    // Everything left in the pipe, up to its end (the writer has gone or goes).
    static std::vector<Report> rest(Slot& s) {
        std::vector<Report> out;
        if (s.from < 0) return out;
        for (Report r; !s.ended && readReport(s.from, r);) out.push_back(r);
        s.ended = true;
        ::close(s.from);
        s.from = -1;
        return out;
    }
    static int wait(Slot& s) {
        int status = 0;
        while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
        }
        s.pid = -1;
        ::close(s.to);
        s.to = -1;
        return status;
    }

    Life life_;
    std::vector<Slot> slots_;
    int started_ = 0;
};

}  // namespace qvrx::testing::workstations
