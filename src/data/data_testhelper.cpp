/*
 * Gives data tests a throwaway drive C:, a fixed clock, and ways to play an older installation or
 * a rival process. The fixture maps a fresh temporary directory before each test and undoes the
 * shared drive, clock, variable and work area state after it. Child programs are started with
 * posix_spawn and followed through pipes, where end of file ends the wait on either side. The
 * index readers take header bytes straight from disk, without the table layer.
 */
#include "data/data_testhelper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/expr/expr.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

extern char** environ;

namespace qvrx::testing {

void DriveCTest::SetUp() {
    static std::atomic<int> counter{0};
    // Process id plus counter keeps parallel test programs and successive tests apart; a leftover
    // directory of a reused process id is cleared first.
    root_ = std::filesystem::temp_directory_path() /
            ("qvrx_data_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    drives_ = std::make_unique<os::DriveStateScope>();
    os::clearDrives();
    os::setDrive('C', root_);
    clock::setFake(makeDate(2024, 3, 14), 10 * 3600 * 100);
    expr::install();
    vars::releaseAll();
}

void DriveCTest::TearDown() {
    // Tables are closed while their directory and drive mapping still exist; the directory goes
    // last, and the error_code overload keeps a failed removal from throwing.
    table::areas().closeAll();
    vars::releaseAll();
    clock::useRealClock();
    drives_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

OldSettingsTable rewriteSettingsTableWithout(const std::vector<std::string>& dropped,
                                             const std::vector<std::pair<std::string, Value>>& changed) {
    const std::filesystem::path file = os::resolvePath("C:\\XOTR\\MWSTDAT.DBF");
    OldSettingsTable old;
    {
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        t->goTop();
        for (int i = 1; i <= t->fieldCount(); ++i) {
            const auto& f = t->field(i);
            // A dropped field is skipped before the changed values are looked at, so a change to
            // it has no effect. Names must match exactly.
            if (std::find(dropped.begin(), dropped.end(), f.name) != dropped.end()) continue;
            Value v = t->get(i);
            for (const auto& [name, value] : changed)
                if (name == f.name) v = value;
            old.fields.push_back(f);
            old.values.push_back(v);
        }
        t->close();
    }
    std::filesystem::remove(file);
    table::Table::create(file, old.fields);
    auto t = table::Table::open(file, table::OpenMode::Exclusive);
    t->appendBlank();
    // Positions are those of the new table: with field 2 of three dropped, the former field 3 is
    // at index 1 and goes to position 2.
    for (std::size_t i = 0; i < old.fields.size(); ++i) t->put(int(i) + 1, old.values[i]);
    t->close();
    return old;
}

// The first argument must be a path, since posix_spawn does not search PATH. Output is read to its
// end before waitpid, because a child blocked on a full pipe would never exit. The parent's write
// end is closed first, or the read would never see end of file. A failed start or a death by
// signal gives -1.
int runProgram(const std::vector<std::string>& argv, std::string* out) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipefd[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
    ::close(pipefd[0]);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

OtherProcess::OtherProcess(const std::filesystem::path& file, std::uint64_t byte, const std::string& firstFieldText) {
    // The lock does not wait: if the byte is taken, Python ends with an exception and "locked" is
    // never written. Bytes 8 to 11 of the DBF header hold header and record length; with a 97-byte
    // header, record 1 starts at offset 97 with its deletion flag, so the text goes to 98. It is
    // not padded.
    const char* script = R"PY(
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, int(sys.argv[2]))
if len(sys.argv) > 3:
    head = os.pread(fd, 12, 0)
    hlen, rlen = struct.unpack('<HH', head[8:12])
    os.pwrite(fd, sys.argv[3].encode('cp850'), hlen + 1)
sys.stdout.write("locked\n"); sys.stdout.flush()
sys.stdin.read()
)PY";
    // Both pipes close on exec: another program this process starts meanwhile (a second holder)
    // holds no end of them, so that closing the input ends this one's wait and its lock (the
    // copies made for the holder's 0 and 1 stay open in it).
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string f = file.string(), b = std::to_string(byte), w = firstFieldText;
    std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>("-c"), const_cast<char*>(script),
                            f.data(), b.data()};
    // Passed only when not empty, since the script decides by the argument count whether to write.
    if (!w.empty()) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) pid_ = pid;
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

OtherProcess::~OtherProcess() { release(); }

// Closing the pipe ends the script's read; waiting for its exit makes sure the lock is gone on
// return. The reset members make a second call, such as the destructor's, do nothing.
void OtherProcess::release() {
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
    if (pid_ > 0) {
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    pid_ = 0;
}

std::string ntxKeyText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Zero-filled, so an unreadable file gives an empty text and a short one ends at its last byte
    // read.
    char buf[256] = {};
    in.seekg(22);
    in.read(buf, sizeof buf);
    return std::string(buf, strnlen(buf, sizeof buf));
}

bool ntxDescending(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(280);
    char c = 0;
    in.read(&c, 1);
    return c == 1;
}

}  // namespace qvrx::testing
