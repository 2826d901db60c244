// The opener and record helpers against another process that holds the lock bytes of a table
// file (the way another workstation does over the network share).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/opener_detail.h"
#include "platform/expr/vars.h"
#include "platform/os/lockmap.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"

extern char** environ;

namespace qvrx {
namespace {

// Another process that takes an exclusive lock on one byte of a file and keeps it until told.
class OtherProcess {
public:
    OtherProcess(const std::filesystem::path& file, std::uint64_t byte) {
        const char* script = R"PY(
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, int(sys.argv[2]))
sys.stdout.write("locked\n"); sys.stdout.flush()
sys.stdin.read()
)PY";
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string f = file.string(), b = std::to_string(byte);
        std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>("-c"),
                                const_cast<char*>(script), f.data(), b.data(), nullptr};
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        locked_ = line == "locked";
    }
    ~OtherProcess() { release(); }
    bool locked() const { return locked_; }
    // Ends the process, which gives its lock free.
    void release() {
        if (toChild_ >= 0) ::close(toChild_);
        toChild_ = -1;
        if (pid_ > 0) {
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    int toChild_ = -1;
    bool locked_ = false;
};

class OpenerProcessTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        table::Table::create(file(), {{"NAME", 'C', 20, 0}});
        auto t = table::Table::open(file(), table::OpenMode::Exclusive);
        t->appendBlank();
        t->put("NAME", Value("Abel"));
        t->close();
        previous_ = setYesNoQuestion([this](const std::string& title, const std::string& text) {
            boxes.push_back(title + " | " + text);
            if (other) other->release();
            return answer;
        });
        opener_detail::setPauseObserver([this](std::int64_t h) { pauses.push_back(h); });
        term::input().clear();
    }
    void TearDown() override {
        opener_detail::setPauseObserver({});
        setYesNoQuestion(previous_);
        other.reset();
        DriveCTest::TearDown();
    }
    std::filesystem::path file() const { return table::resolveTableName("C:\\XOTR\\kunden", ".dbf"); }

    std::unique_ptr<OtherProcess> other;
    std::vector<std::string> boxes;
    std::vector<std::int64_t> pauses;
    bool answer = true;
    YesNoQuestion previous_;
};

TEST_F(OpenerProcessTest, TableHeldByAnotherProcess) {
    other = std::make_unique<OtherProcess>(file(), os::lockmap::kOpenByte);
    ASSERT_TRUE(other->locked());
    DBAUFMACHEN("kunden");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Datei C:\\XOTR\\kunden kann nicht geöffnet werden! | Nochmal versuchen=JA - Programmabbruch=NEIN");
    EXPECT_EQ(pauses, std::vector<std::int64_t>(5, 100));
    EXPECT_EQ(table::areas().alias(), "KUNDEN");
}

TEST_F(OpenerProcessTest, RecordLockedByAnotherProcessNoEndsTheProgram) {
    DBAUFMACHEN("kunden");
    other = std::make_unique<OtherProcess>(file(), os::lockmap::recordByte(1));
    ASSERT_TRUE(other->locked());
    answer = false;
    os::ProgramEndCapture capture;
    EXPECT_THROW(SATZSPERREN(), os::ProgramEnded);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Datensatz ist schon gesperrt | Weitermachen?");
    EXPECT_EQ(pauses, std::vector<std::int64_t>(10, 50));
    EXPECT_FALSE(table::areas().used());
}

TEST_F(OpenerProcessTest, RecordLockedByAnotherProcessYesTriesAgain) {
    DBAUFMACHEN("kunden");
    other = std::make_unique<OtherProcess>(file(), os::lockmap::recordByte(1));
    ASSERT_TRUE(other->locked());
    EXPECT_EQ(SATZSPERREN(), 0);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(table::areas().table()->isLocked(1));
}

}  // namespace
}  // namespace qvrx
