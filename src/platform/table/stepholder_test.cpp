// Which workstation holds what a wait waits for: a process found holding a lock is named by the
// journal of a step under way only where that journal is proven the process's own — its writer
// lives, and it names this very process (its start on this run of this computer; a journal of
// before, naming the process number alone, this computer by its name). A process that got a dead
// writer's number, or the number a process of another computer has, is never named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/os/file.h"
#include "platform/os/identity.h"
#include "platform/table/table_testutil.h"
#include "platform/table/writestep.h"
#include "platform/table/writestep_internal.h"

namespace qvrx::table {
namespace {

namespace fs = std::filesystem;
using testing::TempDirTest;

class StepHolderTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Table::create(dir / "best.dbf", {{"NAME", 'C', 10, 0}});
        fs::create_directories(WriteStep::journalFolder(dir));
        os::setComputerName("PC-A");
    }
    void TearDown() override {
        os::setComputerName(std::nullopt);
        TempDirTest::TearDown();
    }
    // A journal under way whose first line names `host` and the process as `process` gives it.
    fs::path journal(const std::string& host, const std::string& process) {
        std::string line = "H " + stepjournal::hex("Brief speichern") + ' ' + stepjournal::hex(host) + ' ' + process;
        char sum[9];
        std::snprintf(sum, sizeof sum, "%08x", stepjournal::fnv(line));
        const fs::path p = WriteStep::journalFolder(dir) / "4711-1-1.jnl";
        std::ofstream(p, std::ios::binary | std::ios::trunc) << line << ' ' << sum << '\n';
        return p;
    }
};

TEST_F(StepHolderTest, AProcessIsNamedOnlyByAJournalProvenItsOwn) {
    const std::string pid = std::to_string(::getpid());
    const std::string self = stepjournal::processIdentity(::getpid());
    ASSERT_FALSE(self.empty());
    const std::string boot = self.substr(self.find(':'));
    struct Case {
        const char* name;
        std::string host, process;
        bool writerLives;
        bool named;
    };
    const Case cases[] = {
        {"its step under way", "PC-B", pid + ':' + self, true, true},
        {"its writer gone", "PC-B", pid + ':' + self, false, false},
        {"a dead writer's number, given again", "PC-B", pid + ":1" + boot, true, false},
        {"a number of another run of the computer", "PC-B", pid + ':' + self.substr(0, self.find(':')) + ":0", true, false},
        {"a journal of before, this computer", "PC-A", pid, true, true},
        {"a journal of before, another computer", "PC-B", pid, true, false},
        {"a journal of before, its writer gone", "PC-A", pid, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path j = journal(c.host, c.process);
        os::File writer;
        writer.open(j, os::Access::ReadWrite, os::Share::None);
        if (c.writerLives) {
            ASSERT_TRUE(writer.tryLock(0, 1, os::LockKind::Exclusive));
        }
        EXPECT_EQ(WriteStep::workstationOfProcess(dir / "best.dbf", ::getpid()),
                  c.named ? c.host + " („Brief speichern“)" : std::string());
        writer.close();
        fs::remove(j);
    }
}

// A step of this program (on another thread, whose journal is not the asking thread's own) names
// its process while it is under way, and no longer once it committed.
TEST_F(StepHolderTest, AStepUnderWayNamesItsProcessUntilItEnds) {
    std::promise<void> begun, done;
    std::thread writer([&] {
        WriteStep step(dir, "Auftrag 10 speichern");
        begun.set_value();
        done.get_future().wait();
        step.commit();
    });
    begun.get_future().wait();
    EXPECT_EQ(WriteStep::workstationOfProcess(dir / "best.dbf", ::getpid()), "PC-A („Auftrag 10 speichern“)");
    done.set_value();
    writer.join();
    EXPECT_EQ(WriteStep::workstationOfProcess(dir / "best.dbf", ::getpid()), "");
}

}  // namespace
}  // namespace qvrx::table
