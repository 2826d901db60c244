// A folder held open from its check to its last step: while another thread swaps the folder for a
// link to a folder of the head office's own, again and again, no remove, rename, listing or write
// made in it reaches that folder; a file read from it is read at most up to its limit and one
// byte, however large it claims to be.
#include "platform/os/heldfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/os_testhelper.h"

namespace qvrx::os {
namespace {

namespace fs = std::filesystem;

class HeldFolderTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(t("XOTR/DU/ob"));
        fs::create_directories(t("XOTR/AUSGANG"));
        clearDrives();
        setDrive('T', root() / "t");
    }
    fs::path t(const std::string& rel) const { return root() / "t" / rel; }
};

std::string contentOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below a folder as it lies (a link by where it leads), with the bytes of each file.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), folder).string();
        const auto type = fs::symlink_status(it->path()).type();
        if (type == fs::file_type::symlink) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (type == fs::file_type::directory) out[rel] = "<ordner>";
        else out[rel] = contentOf(it->path());
    }
    return out;
}

// A file made through a folder's descriptor (never by its name, which the other thread swaps).
void makeAt(int folder, const char* name, const std::string& bytes) {
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

TEST_F(HeldFolderTest, NoStepInAFolderSwappedForALinkReachesWhereTheLinkLeads) {
    // The head office's outbox holds what the branch would like to see removed or replaced: the
    // same names as the steps below use in the pickup folder.
    const fs::path outbox = t("XOTR/AUSGANG");
    fs::create_directories(outbox / "S000001");
    fs::create_directories(outbox / "~S000002");
    touch(outbox / "S000001" / "tvv.dbf", "eigener Satz");
    touch(outbox / "~S000002" / "tvv.dbf", "eigener Satz 2");
    for (const char* name : {"GEMISCHT.TXT", "tvv.dbf", "ABHOLEN.TXT", "BUERO.TXT", "a.txt", "NUR-AUSGANG.TXT"})
        touch(outbox / name, std::string("eigen ") + name);
    touch(t("XOTR/quelle.dbf"), "Kopie");
    const auto before = snapshot(t("XOTR"));

    // The branch's weapon: a link to the outbox beside its pickup folder, swapped with it.
    const fs::path pickup = t("XOTR/DU/ob");
    const fs::path link = t("XOTR/DU/ob-link");
    fs::create_directory_symlink(outbox, link);
    const int real = ::open(pickup.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real, 0);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread attacker([&] {
        while (!stop) {
            if (::renameat2(AT_FDCWD, pickup.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        }
    });

    const std::string ob = "T:\\XOTR\\DU\\ob";
    int listedOutside = 0;
    struct Step {
        const char* name;
        std::function<void()> setUp;  // through the real folder's descriptor
        std::function<void()> run;
    };
    const Step steps[] = {
        {"removal of a set folder",
         [&] {
             ::mkdirat(real, "S000001", 0755);
             const int set = ::openat(real, "S000001", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
             if (set >= 0) {
                 makeAt(set, "tvv.dbf", "Satz der Filiale");
                 ::close(set);
             }
         },
         [&] {
             std::error_code ec;
             const HeldFolder held = HeldFolder::openName(ob, ec);
             if (held.isOpen()) held.removeTree("S000001", ec);
         }},
        {"listing",
         [] {},
         [&] {
             std::error_code ec;
             const HeldFolder held = HeldFolder::openName(ob, ec);
             for (const auto& e : held.list(ec))
                 if (e.name == "NUR-AUSGANG.TXT") ++listedOutside;
         }},
        {"rename of a temporary set folder",
         [&] { ::mkdirat(real, "~S000002", 0755); },
         [&] {
             std::error_code ec;
             const HeldFolder held = HeldFolder::openName(ob, ec);
             if (held.isOpen() && held.rename("~S000002", "S000002", ec)) held.removeTree("S000002", ec);
         }},
        {"document replaced through a temporary file", [] {},
         [&] { replaceFile(ob + "\\GEMISCHT.TXT", "9\r\n"); }},
        {"copy replacing a file", [] {}, [&] { copyFile("T:\\XOTR\\quelle.dbf", ob + "\\tvv.dbf"); }},
        {"erasing a file", [&] { makeAt(real, "ABHOLEN.TXT", "20250101\r\n"); },
         [&] { eraseFile(ob + "\\ABHOLEN.TXT"); }},
        {"file written in place", [] {},
         [&] { writeTextFile(ob + "\\BUERO.TXT", "18\r\n", cp::CodePage::Cp1252); }},
        {"rename of a file",
         [&] {
             ::unlinkat(real, "b.txt", 0);
             makeAt(real, "a.txt", "Filiale");
         },
         [&] { renameFile(ob + "\\a.txt", ob + "\\b.txt"); }},
    };
    while (swaps == 0) std::this_thread::yield();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Ten thousand rounds, or as many as half a second allows on a busy machine.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        for (int round = 0; round < 10000 && std::chrono::steady_clock::now() < end; ++round) {
            s.setUp();
            s.run();
        }
    }
    stop = true;
    attacker.join();
    ::close(real);
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(listedOutside, 0);
    // Put the folder and its link back where they were named, then compare: the outbox and
    // everything else outside the pickup folder as it was.
    if (fs::is_symlink(pickup)) {
        ASSERT_EQ(::renameat2(AT_FDCWD, pickup.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    }
    fs::remove(link);
    auto after = snapshot(t("XOTR"));
    std::erase_if(after, [](const auto& e) { return e.first.rfind("DU", 0) == 0; });
    auto expected = before;
    std::erase_if(expected, [](const auto& e) { return e.first.rfind("DU", 0) == 0; });
    EXPECT_EQ(after, expected);
}

TEST_F(HeldFolderTest, EveryStepRefusesAFolderThatIsALinkAndAnEntryThatIsNoPlainName) {
    fs::create_directory_symlink(t("XOTR/AUSGANG"), t("XOTR/DU/ob2"));
    std::error_code ec;
    EXPECT_FALSE(HeldFolder::openName("T:\\XOTR\\DU\\ob2", ec).isOpen());
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(HeldFolder::openName("T:\\XOTR\\DU\\ob2\\", ec).isOpen());
    const HeldFolder held = HeldFolder::openName("T:\\XOTR\\DU", ec);
    ASSERT_TRUE(held.isOpen());
    EXPECT_FALSE(held.folder("ob2", ec).isOpen());
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
    // A link in the folder is listed as a link; removing it removes the link, never what it leads to.
    touch(t("XOTR/AUSGANG/S000001/tvv.dbf"), "eigen");
    fs::create_directory_symlink(t("XOTR/AUSGANG/S000001"), t("XOTR/DU/S000001"));
    bool listedAsLink = false;
    for (const auto& e : held.list(ec))
        if (e.name == "S000001") listedAsLink = e.kind == HeldFolder::Kind::Link;
    EXPECT_TRUE(listedAsLink);
    EXPECT_TRUE(held.removeTree("S000001", ec));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t("XOTR/DU/S000001"))));
    EXPECT_EQ(readAll(t("XOTR/AUSGANG/S000001/tvv.dbf")), "eigen");
    // A folder holding a link, a pipe and a folder is removed whole; the link's target stays.
    fs::create_directories(t("XOTR/DU/S000002/innen"));
    touch(t("XOTR/DU/S000002/innen/x.dbf"), "x");
    fs::create_symlink(t("XOTR/AUSGANG/S000001/tvv.dbf"), t("XOTR/DU/S000002/tvv.dbf"));
    ASSERT_EQ(::mkfifo(t("XOTR/DU/S000002/tbest.dbt").c_str(), 0600), 0);
    EXPECT_TRUE(held.removeTree("S000002", ec));
    EXPECT_FALSE(fs::exists(t("XOTR/DU/S000002")));
    EXPECT_EQ(readAll(t("XOTR/AUSGANG/S000001/tvv.dbf")), "eigen");
    // Names that would leave the folder are no entries.
    for (const char* bad : {"", ".", "..", "../AUSGANG", "a/b"}) {
        EXPECT_FALSE(held.erase(bad, ec)) << bad;
        EXPECT_FALSE(held.removeTree(bad, ec)) << bad;
        EXPECT_FALSE(held.rename(bad, "x", ec)) << bad;
        EXPECT_EQ(held.openForReading(bad, ec), -1) << bad;
    }
    EXPECT_TRUE(fs::exists(t("XOTR/AUSGANG/S000001/tvv.dbf")));
    // Reading refuses a link and a pipe, without waiting.
    fs::create_symlink(t("XOTR/AUSGANG/S000001/tvv.dbf"), t("XOTR/DU/link.txt"));
    ASSERT_EQ(::mkfifo(t("XOTR/DU/pipe.txt").c_str(), 0600), 0);
    EXPECT_FALSE(held.readWithin("link.txt", 100, ec).has_value());
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(held.readWithin("pipe.txt", 100, ec).has_value());
    EXPECT_EQ(ec, std::errc::not_supported);
}

// The peak memory of this process so far, in kilobytes.
long peakKilobytes() {
    struct rusage use {};
    ::getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

TEST_F(HeldFolderTest, AFileLongerThanItsLimitIsRefusedAfterAtMostTheLimitAndOneByte) {
    std::error_code ec;
    const HeldFolder held = HeldFolder::openName("T:\\XOTR\\DU", ec);
    ASSERT_TRUE(held.isOpen());
    struct Case {
        const char* name;
        std::uint64_t size;  // the file's length (a sparse file: it costs no disk)
        bool read;
    } cases[] = {
        {"at the limit", 100, true},
        {"one byte more", 101, false},
        {"a gigabyte of nothing after a number", std::uint64_t(1) << 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = t("XOTR/DU/GEMISCHT.TXT");
        touch(file, "7\r\n");
        ASSERT_EQ(::truncate(file.c_str(), off_t(c.size)), 0);
        const long peak = peakKilobytes();
        const auto text = held.readWithin("GEMISCHT.TXT", 100, ec);
        EXPECT_EQ(text.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(text->substr(0, 3), "7\r\n");
        } else {
            EXPECT_EQ(ec, std::errc::file_too_large);
        }
        // Nothing near the file's length was held in memory.
        EXPECT_LT(peakKilobytes() - peak, 64 * 1024);
    }
}

}  // namespace
}  // namespace qvrx::os
