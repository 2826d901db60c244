// A read of a file another office writes stops at the size the reader expects and one byte, also
// for a file far larger (sparse) or one that grows while it is read, and the count of bytes read
// and written says what it cost; a listing of a folder of far more entries stops after its bound.
#include "platform/os/boundedread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/os/heldfolder.h"
#include "platform/os/os_testhelper.h"

namespace qvrx::os {
namespace {

namespace fs = std::filesystem;

class BoundedReadTest : public TempDirTest {};

TEST_F(BoundedReadTest, AReadStopsAtItsLimitAndOneByteAndIsCounted) {
    struct Case {
        const char* name;
        std::uintmax_t size;     // the file's size
        std::uint64_t limit;     // what the reader expects
        std::int64_t read;       // what readUpTo gives
        std::uintmax_t grownTo;  // 0: the file stays; else it grows to this after the first piece
    };
    constexpr std::uintmax_t kGiB = 1024ull * 1024 * 1024;
    const Case cases[] = {
        {"as expected", 100000, 100000, 100000, 0},
        {"shorter", 50, 100000, 50, 0},
        {"a gigabyte, sparse", kGiB, 100000, 100001, 0},
        {"grown while read", 100000, 100000, 100001, kGiB},
        {"empty, limit 0", 0, 0, 0, 0},
        {"one byte, limit 0", 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root() / "datei";
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(std::min<std::uintmax_t>(c.size, 100000), 'x'); }
        fs::resize_file(file, c.size);
        const int fd = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        othersBytes().reset();
        bool grown = false;
        std::uint64_t taken = 0;
        const std::int64_t got = readUpTo(fd, c.limit, [&](const unsigned char*, std::size_t n) {
            taken += n;
            if (c.grownTo && !grown) {
                fs::resize_file(file, c.grownTo);
                grown = true;
            }
        });
        ::close(fd);
        EXPECT_EQ(got, c.read);
        EXPECT_EQ(taken, std::uint64_t(c.read));
        EXPECT_EQ(othersBytes().read.load(), std::uint64_t(c.read));
    }
}

TEST_F(BoundedReadTest, AListingStopsAfterItsBoundAndACopyIsCounted) {
    const fs::path folder = root() / "viele";
    fs::create_directories(folder);
    for (int i = 0; i < 500; ++i) std::ofstream(folder / ("x" + std::to_string(i))).flush();
    std::error_code ec;
    const HeldFolder held = HeldFolder::open(folder, ec);
    ASSERT_TRUE(held.isOpen()) << ec.message();
    othersBytes().reset();
    EXPECT_EQ(held.list(10, ec).size(), 11u);
    EXPECT_EQ(othersBytes().entries.load(), 11u);
    EXPECT_EQ(held.list(ec).size(), 500u);

    const int fd = held.createNew("kopie", ec);
    ASSERT_GE(fd, 0);
    othersBytes().reset();
    const std::string bytes(70000, 'y');
    EXPECT_TRUE(writeCounted(fd, bytes.data(), bytes.size()));
    ::close(fd);
    EXPECT_EQ(othersBytes().written.load(), 70000u);
    EXPECT_EQ(fs::file_size(folder / "kopie"), 70000u);
}

// A copy that puts bytes where they lay: each write lands at its place, whole, the file's position
// untouched, the bytes between never written (the file stays sparse), and the bytes are counted.
TEST_F(BoundedReadTest, AWriteAtItsPlaceLeavesTheRestUnwrittenAndIsCounted) {
    const fs::path file = root() / "kopie";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    othersBytes().reset();
    constexpr off_t kFar = 64 * 1024 * 1024;
    ASSERT_TRUE(writeCountedAt(fd, "Kopf", 4, 0));
    ASSERT_TRUE(writeCountedAt(fd, "Text", 4, kFar));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    EXPECT_EQ(othersBytes().written.load(), 8u);
    ::close(fd);
    EXPECT_EQ(fs::file_size(file), std::uintmax_t(kFar) + 4);
    std::ifstream in(file, std::ios::binary);
    std::string head(4, '\0'), tail(4, '\0'), between(4, 'x');
    in.read(head.data(), 4);
    in.seekg(kFar / 2);
    in.read(between.data(), 4);
    in.seekg(kFar);
    in.read(tail.data(), 4);
    EXPECT_EQ(head, "Kopf");
    EXPECT_EQ(between, std::string(4, '\0'));
    EXPECT_EQ(tail, "Text");
    EXPECT_FALSE(writeCountedAt(-1, "x", 1, 0));
}

}  // namespace
}  // namespace qvrx::os
