#include "platform/os/file.h"
#include "platform/os/lockmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qvrx::os;

namespace {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qvrx_file_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FileTest, WriteReadSizeTruncate) {
    File f;
    f.open(dir / "a.bin", Access::ReadWrite, Share::Shared, Disposition::CreateNew);
    f.writeAt(10, "hello", 5);
    EXPECT_EQ(f.size(), 15u);
    char buf[8] = {};
    EXPECT_TRUE(f.readExactAt(10, buf, 5));
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_FALSE(f.readExactAt(12, buf, 5));
    EXPECT_EQ(f.readAt(12, buf, 5), 3u);
    f.truncate(11);
    EXPECT_EQ(f.size(), 11u);
    f.sync();
}

TEST_F(FileTest, OpenErrors) {
    File f;
    std::error_code ec;
    EXPECT_FALSE(f.open(dir / "missing", Access::ReadWrite, Share::Shared, Disposition::OpenExisting, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(f.isOpen());
    ASSERT_TRUE(f.open(dir / "x", Access::ReadWrite, Share::None, Disposition::CreateNew, ec));
    File g;
    EXPECT_FALSE(g.open(dir / "x", Access::ReadWrite, Share::None, Disposition::CreateNew, ec));
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_THROW(g.open(dir / "missing", Access::ReadOnly, Share::None), std::system_error);
}

// The share matrix: second open against a first holder.
TEST_F(FileTest, ShareModesConflictBetweenHandles) {
    struct Case {
        Share first, second;
        bool secondOk;
    } cases[] = {
        {Share::Shared, Share::Shared, true},      {Share::Shared, Share::Exclusive, false},
        {Share::Exclusive, Share::Shared, false},  {Share::Exclusive, Share::Exclusive, false},
        {Share::None, Share::Exclusive, true},     {Share::Exclusive, Share::None, true},
    };
    {
        File c;
        c.open(dir / "t.dbf", Access::ReadWrite, Share::None, Disposition::CreateNew);
    }
    for (const auto& c : cases) {
        File a, b;
        std::error_code ec;
        ASSERT_TRUE(a.open(dir / "t.dbf", Access::ReadWrite, c.first, Disposition::OpenExisting, ec));
        bool ok = b.open(dir / "t.dbf", Access::ReadWrite, c.second, Disposition::OpenExisting, ec);
        EXPECT_EQ(ok, c.secondOk) << int(c.first) << "/" << int(c.second);
        if (!ok) {
            EXPECT_EQ(ec, std::errc::device_or_resource_busy);
        }
        a.close();
        // Once the first holder is gone the second open succeeds.
        EXPECT_TRUE(b.open(dir / "t.dbf", Access::ReadWrite, c.second, Disposition::OpenExisting, ec));
    }
}

TEST_F(FileTest, ReadOnlyExclusiveSeesOtherHolders) {
    File a, b;
    std::error_code ec;
    ASSERT_TRUE(a.open(dir / "t", Access::ReadWrite, Share::Shared, Disposition::CreateNew, ec));
    EXPECT_FALSE(b.open(dir / "t", Access::ReadOnly, Share::Exclusive, Disposition::OpenExisting, ec));
    a.close();
    EXPECT_TRUE(b.open(dir / "t", Access::ReadOnly, Share::Exclusive, Disposition::OpenExisting, ec));
}

TEST_F(FileTest, CreateAlwaysDoesNotTruncateBusyFile) {
    File a, b;
    a.open(dir / "t", Access::ReadWrite, Share::Shared, Disposition::CreateNew);
    a.writeAt(0, "data", 4);
    std::error_code ec;
    EXPECT_FALSE(b.open(dir / "t", Access::ReadWrite, Share::Exclusive, Disposition::CreateAlways, ec));
    EXPECT_EQ(a.size(), 4u);
    a.close();
    ASSERT_TRUE(b.open(dir / "t", Access::ReadWrite, Share::Exclusive, Disposition::CreateAlways, ec));
    EXPECT_EQ(b.size(), 0u);
}

TEST_F(FileTest, RecordLocksBetweenHandlesOfOneProcess) {
    File a, b;
    a.open(dir / "t", Access::ReadWrite, Share::Shared, Disposition::CreateNew);
    b.open(dir / "t", Access::ReadWrite, Share::Shared, Disposition::OpenExisting);
    auto r5 = lockmap::recordByte(5);
    EXPECT_TRUE(a.tryLock(r5, 1, LockKind::Exclusive));
    EXPECT_TRUE(a.tryLock(r5, 1, LockKind::Exclusive));  // again by the holder: fine
    EXPECT_FALSE(b.tryLock(r5, 1, LockKind::Exclusive));
    EXPECT_FALSE(b.tryLock(r5, 1, LockKind::Shared));
    EXPECT_TRUE(b.isLockedByOther(r5, 1, LockKind::Shared));
    EXPECT_FALSE(a.isLockedByOther(r5, 1, LockKind::Exclusive));
    EXPECT_TRUE(b.tryLock(lockmap::recordByte(6), 1, LockKind::Exclusive));
    // The whole-table lock conflicts with any record lock.
    EXPECT_FALSE(b.tryLock(lockmap::kRecordBase, lockmap::kRecordSpan, LockKind::Exclusive));
    a.unlock(r5, 1);
    EXPECT_TRUE(b.tryLock(r5, 1, LockKind::Exclusive));
    EXPECT_TRUE(b.tryLock(lockmap::kRecordBase, lockmap::kRecordSpan, LockKind::Exclusive));
    // Closing drops every lock.
    b.close();
    EXPECT_TRUE(a.tryLock(lockmap::kRecordBase, lockmap::kRecordSpan, LockKind::Exclusive));
}

// Who stands in the way of a lock: a shared lock hinders only an exclusive one, an exclusive lock
// both kinds; a byte nobody holds names nobody.
TEST_F(FileTest, HoldersOfALockAreFoundByTheKindAskedFor) {
    File open, held;
    open.open(dir / "t", Access::ReadWrite, Share::Shared, Disposition::CreateNew);  // the open byte, shared
    held.open(dir / "t", Access::ReadWrite, Share::None, Disposition::OpenExisting);
    ASSERT_TRUE(held.tryLock(lockmap::kAppendByte, 1, LockKind::Exclusive));
    const std::vector<long> self{long(::getpid())}, none;
    struct Case {
        std::uint64_t byte;
        LockKind against;
        std::vector<long> holders;
    };
    for (const Case& c : {Case{lockmap::kOpenByte, LockKind::Exclusive, self}, Case{lockmap::kOpenByte, LockKind::Shared, none},
                          Case{lockmap::kAppendByte, LockKind::Exclusive, self}, Case{lockmap::kAppendByte, LockKind::Shared, self},
                          Case{lockmap::kHeaderByte, LockKind::Exclusive, none}}) {
        SCOPED_TRACE(std::to_string(c.byte - lockmap::kLockBase) + (c.against == LockKind::Shared ? " geteilt" : " allein"));
        EXPECT_EQ(processesHoldingLock(held, c.byte, 1, c.against), c.holders);
    }
}

// What this process holds, handle by handle: each lock with its file, its bytes and its kind; a
// lock of another process is never among them, nor one given back.
TEST_F(FileTest, TheLocksOfThisProcessAreListedByHandle) {
    File open, records, alone;
    open.open(dir / "t", Access::ReadWrite, Share::Shared, Disposition::CreateNew);  // the open byte, shared
    records.open(dir / "t", Access::ReadWrite, Share::None, Disposition::OpenExisting);
    alone.open(dir / "u", Access::ReadWrite, Share::Exclusive, Disposition::CreateNew);  // the open byte, alone
    for (std::uint32_t r : {5u, 6u, 8u}) ASSERT_TRUE(records.tryLock(lockmap::recordByte(r), 1, LockKind::Exclusive));
    records.unlock(lockmap::recordByte(8), 1);
    // Another process holds record 9 of the same file while the list is made.
    int ready[2], end[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(end), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(end[1]);
        File other;
        std::error_code ec;
        char c = other.open(dir / "t", Access::ReadWrite, Share::None, Disposition::OpenExisting, ec) &&
                         other.tryLock(lockmap::recordByte(9), 1, LockKind::Exclusive)
                     ? 'x'
                     : 'e';
        [[maybe_unused]] auto w = ::write(ready[1], &c, 1);
        [[maybe_unused]] auto r = ::read(end[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'x');
    const std::vector<HeldRange> held = locksHeldHere();
    ::close(end[1]);
    ::waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], end[0]}) ::close(fd);

    struct stat t {}, u {};
    ASSERT_EQ(::stat((dir / "t").c_str(), &t), 0);
    ASSERT_EQ(::stat((dir / "u").c_str(), &u), 0);
    // Every byte of our two files held, as (handle, file, byte, exclusive).
    std::set<std::tuple<int, char, std::uint64_t, bool>> bytes;
    for (const HeldRange& h : held) {
        const char file = h.dev == std::uint64_t(t.st_dev) && h.ino == std::uint64_t(t.st_ino)   ? 't'
                          : h.dev == std::uint64_t(u.st_dev) && h.ino == std::uint64_t(u.st_ino) ? 'u'
                                                                                                 : 0;
        if (!file) continue;
        ASSERT_LE(h.first, h.last);
        ASSERT_LT(h.last - h.first, 16u);
        for (std::uint64_t b = h.first; b <= h.last; ++b) bytes.insert({h.fd, file, b, h.exclusive});
    }
    const std::set<std::tuple<int, char, std::uint64_t, bool>> want{
        {open.nativeHandle(), 't', lockmap::kOpenByte, false},
        {records.nativeHandle(), 't', lockmap::recordByte(5), true},
        {records.nativeHandle(), 't', lockmap::recordByte(6), true},
        {alone.nativeHandle(), 'u', lockmap::kOpenByte, true},
    };
    EXPECT_EQ(bytes, want);
}

TEST_F(FileTest, MoveKeepsHandleAndLocks) {
    File a;
    a.open(dir / "t", Access::ReadWrite, Share::Exclusive, Disposition::CreateNew);
    File moved(std::move(a));
    EXPECT_FALSE(a.isOpen());
    EXPECT_TRUE(moved.isOpen());
    File c;
    std::error_code ec;
    EXPECT_FALSE(c.open(dir / "t", Access::ReadWrite, Share::Shared, Disposition::OpenExisting, ec));
}

// Who holds a file's open byte, asked through a descriptor of its own: nobody (also for a file
// missing or a link at the name), this thread alone (its handle, also once moved into another
// object, is passed over; a closed one no longer counts), or another: another thread, another
// process, or a second handle of this thread beside the first (no handle tells the two apart).
TEST_F(FileTest, TheLockHolderOfAFileIsNobodyThisThreadOrAnother) {
    const fs::path t = dir / "t.dbf";
    {
        File make;
        make.open(t, Access::ReadWrite, Share::None, Disposition::CreateNew);
    }
    fs::create_symlink(t, dir / "link.dbf");
    const auto holder = [](const fs::path& p, LockKind kind = LockKind::Exclusive) {
        return lockHolder(p, lockmap::kOpenByte, 1, kind);
    };
    // Holds `t` in another process (shared, as an open beside others does) while `ask` runs.
    const auto besideAnotherProcess = [&](const std::function<void()>& ask) {
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(done[1]);
            ::close(ready[0]);
            File other;
            std::error_code ec;
            char b = other.open(t, Access::ReadWrite, Share::Shared, Disposition::OpenExisting, ec) ? 'x' : 'e';
            [[maybe_unused]] auto w = ::write(ready[1], &b, 1);
            [[maybe_unused]] auto r = ::read(done[0], &b, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        char b = 0;
        const bool holding = ::read(ready[0], &b, 1) == 1 && b == 'x';
        if (holding) ask();
        ::close(done[1]);  // the other process lets go
        ::close(ready[0]);
        ::waitpid(pid, nullptr, 0);
        EXPECT_TRUE(holding);
    };

    EXPECT_EQ(holder(dir / "missing.dbf"), LockHolder::Nobody);
    EXPECT_EQ(holder(t), LockHolder::Nobody);
    {
        File mine;
        mine.open(t, Access::ReadWrite, Share::Shared, Disposition::OpenExisting);
        EXPECT_EQ(holder(t), LockHolder::ThisThread);
        EXPECT_EQ(holder(t, LockKind::Shared), LockHolder::Nobody);  // a shared lock hinders no shared one
        EXPECT_EQ(holder(dir / "link.dbf"), LockHolder::Nobody);     // no link is followed
        File moved(std::move(mine));
        EXPECT_EQ(holder(t), LockHolder::ThisThread);
        std::thread([&] { EXPECT_EQ(holder(t), LockHolder::Another); }).join();
        besideAnotherProcess([&] { EXPECT_EQ(holder(t), LockHolder::Another); });
        {
            File second;
            second.open(t, Access::ReadWrite, Share::Shared, Disposition::OpenExisting);
            EXPECT_EQ(holder(t), LockHolder::Another);
        }
        EXPECT_EQ(holder(t), LockHolder::ThisThread);
    }
    EXPECT_EQ(holder(t), LockHolder::Nobody);
    besideAnotherProcess([&] {
        EXPECT_EQ(holder(t), LockHolder::Another);
        EXPECT_EQ(holder(t, LockKind::Shared), LockHolder::Nobody);
    });
    // Held by another thread of this process: another's.
    File theirs;
    std::thread([&] { theirs.open(t, Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting); }).join();
    EXPECT_EQ(holder(t, LockKind::Shared), LockHolder::Another);
    theirs.close();
    EXPECT_EQ(holder(t), LockHolder::Nobody);
}

}  // namespace
