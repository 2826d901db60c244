// The one check of a set against its manifest, and the numbers files: a set is whole only when
// its manifest is complete and every file it names matches it byte for byte; the numbers an
// office keeps read back as written.
#include "exchange/sets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exchange/exchange_testhelper.h"
#include "exchange/tfiles.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class SetsTest : public testing::ExchangeTest {};

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void rewrite(const fs::path& file, const std::function<void(std::string&)>& change) {
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    change(bytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(SetsTest, ASetIsWholeOnlyWhenItsManifestIsCompleteAndEveryFileMatchesIt) {
    addRecord("tvv", {{"AUFTRNR", Value(1)}});
    addRecord("tvv", {{"AUFTRNR", Value(1)}});
    addRecord("tvv", {{"AUFTRNR", Value(1)}});
    struct Case {
        const char* name;
        std::function<void(const fs::path& set)> spoil;
        const char* fault;  // "" whole
    };
    const Case cases[] = {
        {"as made", [](const fs::path&) {}, ""},
        {"a table cut by one byte", [](const fs::path& s) { fs::resize_file(s / "tvv.dbf", fs::file_size(s / "tvv.dbf") - 1); },
         "die Datei tvv.dbf ist unvollständig"},
        {"a byte of a record changed",
         [](const fs::path& s) { rewrite(s / "tvv.dbf", [](std::string& b) { b[b.size() - 3] ^= 0x20; }); },
         "die Datei tvv.dbf stimmt nicht mit ihrem Verzeichnis überein"},
        {"a file missing", [](const fs::path& s) { fs::remove(s / "tvers.dbf"); }, "die Datei tvers.dbf fehlt"},
        {"the manifest cut before its end",
         [](const fs::path& s) { rewrite(s / "SATZ.TXT", [](std::string& b) { b.resize(b.size() - 6); }); },
         "sein Verzeichnis SATZ.TXT fehlt oder ist unvollständig"},
        {"the manifest naming a file outside the set",
         [](const fs::path& s) {
             rewrite(s / "SATZ.TXT", [](std::string& b) { b.replace(b.find("DATEI=tvv.dbf"), 13, "DATEI=../vv.dbf"); });
         },
         "sein Verzeichnis SATZ.TXT fehlt oder ist unvollständig"},
        {"no manifest", [](const fs::path& s) { fs::remove(s / "SATZ.TXT"); },
         "sein Verzeichnis SATZ.TXT fehlt oder ist unvollständig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string parent = "C:\\XOTR\\PRUEF\\";
        fs::remove_all(os::resolvePath(parent));
        ASSERT_TRUE(exchange::makeSet("C:\\XOTR\\", parent, 7, 19));
        const fs::path set = os::resolvePath(parent + "S000007");
        // Nothing but the set itself is left: the temporary folder took its name by one rename.
        EXPECT_EQ(exchange::setsIn(parent), std::vector<int>{7});
        EXPECT_FALSE(fs::exists(os::resolvePath(parent + "~S000007")));
        c.spoil(set);
        const exchange::SetCheck check = exchange::checkSet(parent + "S000007\\");
        EXPECT_EQ(check.whole, std::string(c.fault).empty());
        EXPECT_EQ(check.fault, c.fault);
        if (check.whole) {
            EXPECT_EQ(check.sender, 19);
            EXPECT_EQ(check.number, 7);
        }
        // A copy is made only of a whole set, and then stands whole.
        const std::string other = "C:\\XOTR\\PRUEF2\\";
        fs::remove_all(os::resolvePath(other));
        EXPECT_EQ(exchange::copySet(parent + "S000007\\", other), check.whole);
        EXPECT_EQ(exchange::checkSet(other + "S000007\\").whole, check.whole);
    }
}

// A set another office could have put together: each file in it must be a regular file of its
// own (not a link, a pipe or a file with a second name), named by the manifest, and the folder
// must hold nothing else; the manifest must name every file of the transfer file set. Every other
// set is damaged, named with what is wrong, never copied; its removal touches nothing outside it.
TEST_F(SetsTest, ASetIsWholeOnlyWhenEachFileIsARegularFileOfOneNameThatItsManifestNames) {
    addRecord("tvv", {{"AUFTRNR", Value(1)}});
    addRecord("tvv", {{"AUFTRNR", Value(2)}});
    const std::string parent = "C:\\XOTR\\PRUEF\\";
    // Beside the set: the files a link or a second name in it leads to, with the very bytes the
    // manifest names (a branch can copy them and compute the manifest's lines).
    const fs::path beside = xotr() / "DANEBEN";
    struct Case {
        const char* name;
        std::function<void(const fs::path& set)> spoil;
        const char* fault;
    };
    const Case cases[] = {
        {"a link inside",
         [&](const fs::path& s) {
             fs::copy_file(s / "tvv.dbf", beside / "tvv.dbf");
             fs::remove(s / "tvv.dbf");
             fs::create_symlink(beside / "tvv.dbf", s / "tvv.dbf");
         },
         "die Datei tvv.dbf ist keine gewöhnliche Datei"},
        {"a FIFO",
         [](const fs::path& s) {
             fs::remove(s / "tbest.dbt");
             ASSERT_EQ(::mkfifo((s / "tbest.dbt").c_str(), 0600), 0);
         },
         "die Datei tbest.dbt ist keine gewöhnliche Datei"},
        {"a second name", [&](const fs::path& s) { fs::create_hard_link(s / "tvv.dbf", beside / "tvv.dbf"); },
         "die Datei tvv.dbf hat einen zweiten Namen"},
        {"a name twice, in another case", [](const fs::path& s) { fs::copy_file(s / "tvv.dbf", s / "TVV.DBF"); },
         "die Datei tvv.dbf steht zweimal im Satz"},
        {"a file the manifest leaves out",
         [](const fs::path& s) {
             rewrite(s / "SATZ.TXT", [](std::string& b) {
                 const auto at = b.find("DATEI=tvv.dbf");
                 b.erase(at, b.find("\r\n", at) + 2 - at);
             });
         },
         "sein Verzeichnis SATZ.TXT nennt die Datei tvv.dbf nicht"},
        {"a table that is no transfer file", [](const fs::path& s) { fs::copy_file(s / "tvv.dbf", s / "vv.dbf"); },
         "die Datei vv.dbf gehört nicht zum Satz"},
        {"a folder inside", [](const fs::path& s) { fs::create_directory(s / "innen"); },
         "die Datei innen gehört nicht zum Satz"},
        {"a file missing", [](const fs::path& s) { fs::remove(s / "tvv.dbf"); }, "die Datei tvv.dbf fehlt"},
        {"the manifest a link to one",
         [&](const fs::path& s) {
             fs::copy_file(s / "SATZ.TXT", beside / "SATZ.TXT");
             fs::remove(s / "SATZ.TXT");
             fs::create_symlink(beside / "SATZ.TXT", s / "SATZ.TXT");
         },
         "sein Verzeichnis SATZ.TXT fehlt oder ist unvollständig"},
        {"the manifest followed by a gigabyte of nothing",
         [](const fs::path& s) { fs::resize_file(s / "SATZ.TXT", std::uintmax_t(1) << 30); },
         "sein Verzeichnis SATZ.TXT ist länger als 100000 Bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(os::resolvePath(parent));
        fs::remove_all(beside);
        fs::create_directories(beside);
        ASSERT_TRUE(exchange::makeSet("C:\\XOTR\\", parent, 7, 19));
        const fs::path set = os::resolvePath(parent + "S000007");
        c.spoil(set);
        std::map<fs::path, std::string> besideBefore;
        for (const auto& e : fs::directory_iterator(beside)) besideBefore[e.path()] = bytesOf(e.path());
        const exchange::SetCheck check = exchange::checkSet(parent + "S000007\\");
        EXPECT_FALSE(check.whole);
        EXPECT_EQ(check.fault, c.fault);
        // A damaged set is never copied on.
        const std::string other = "C:\\XOTR\\PRUEF2\\";
        fs::remove_all(os::resolvePath(other));
        EXPECT_FALSE(exchange::copySet(parent + "S000007\\", other));
        EXPECT_TRUE(exchange::setsIn(other).empty());
        // Its removal removes the set and nothing a link or a second name in it leads to.
        EXPECT_TRUE(exchange::removeSet(parent + "S000007\\"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(set)));
        for (const auto& [path, bytes] : besideBefore) EXPECT_EQ(bytesOf(path), bytes) << path;
    }
}

// While a second thread swaps the branch's pickup folder for a link to the head office's outbox,
// again and again, every step the exchange makes in the pickup folder runs ten thousand times (or
// as many as half a second allows): the removal of a set, the listing of the sets, the copy of a set
// with its one rename, the record of the sets merged. Nothing in the outbox is removed, renamed or
// written, and no set of the outbox is listed as one of the pickup folder.
TEST_F(SetsTest, NoSetStepInAPickupFolderSwappedForALinkReachesTheOutbox) {
    actAsHeadOffice();
    addRecord("tvv", {{"AUFTRNR", Value(1)}});
    const std::string outbox = "T:\\XOTR\\AUSGANG\\";
    ASSERT_TRUE(exchange::makeSet("T:\\XOTR\\", outbox, 3, 1));
    ASSERT_TRUE(exchange::makeSet("T:\\XOTR\\", outbox, 9, 1));
    const fs::path outboxPath = os::resolvePath(outbox);
    // Names the steps use in the pickup folder, also in the outbox.
    fs::create_directories(outboxPath / "~S000003");
    fs::copy(outboxPath / "S000003", outboxPath / "S000001");
    std::ofstream(outboxPath / "GEMISCHT.TXT", std::ios::binary) << "eigen\r\n";
    std::map<fs::path, std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(outboxPath))
        before[e.path()] = e.is_directory() ? std::string("<ordner>") : bytesOf(e.path());

    fs::create_directories(os::resolvePath("T:\\XOTR\\DU") / "ob");
    const fs::path pickup = os::resolvePath("T:\\XOTR\\DU\\ob");
    const fs::path link = pickup.parent_path() / "ob-link";
    fs::create_directory_symlink(outboxPath, link);
    const int real = ::open(pickup.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real, 0);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread attacker([&] {
        while (!stop)
            if (::renameat2(AT_FDCWD, pickup.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    });
    const std::string ob = "T:\\XOTR\\DU\\ob\\";
    int listedFromOutbox = 0;
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"removal of a set",
         [&] {
             // The branch's set, made through the real folder (never by its name).
             ::mkdirat(real, "S000001", 0755);
             const int set = ::openat(real, "S000001", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
             if (set >= 0) {
                 const int f = ::openat(set, "tvv.dbf", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
                 if (f >= 0) ::close(f);
                 ::close(set);
             }
             exchange::removeSet(ob + "S000001\\");
         }},
        {"listing of the sets",
         [&] {
             for (int n : exchange::setsIn(ob))
                 if (n == 9) ++listedFromOutbox;
         }},
        {"copy of a set and its removal",
         [&] {
             exchange::copySet(outbox + "S000003\\", ob);
             exchange::removeSet(ob + "S000003\\");
         }},
        {"record of the sets merged", [&] { exchange::writeMergedRecord(ob, 4); }},
    };
    while (swaps == 0) std::this_thread::yield();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        for (int round = 0; round < 10000 && std::chrono::steady_clock::now() < end; ++round) s.run();
    }
    stop = true;
    attacker.join();
    ::close(real);
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(listedFromOutbox, 0);
    std::map<fs::path, std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(outboxPath))
        after[e.path()] = e.is_directory() ? std::string("<ordner>") : bytesOf(e.path());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(exchange::checkSet(outbox + "S000003\\").whole);
    EXPECT_TRUE(exchange::checkSet(outbox + "S000009\\").whole);
}

TEST_F(SetsTest, AStaleTemporaryFolderIsRemovedAndTheMoveDoneAgain) {
    const std::string parent = "C:\\XOTR\\PRUEF\\";
    // A move broken off after its first file.
    exchange::afterSetFileWritten = [](const std::string&) { throw std::runtime_error("abgebrochen"); };
    EXPECT_THROW(exchange::makeSet("C:\\XOTR\\", parent, 3, 19), std::runtime_error);
    exchange::afterSetFileWritten = nullptr;
    EXPECT_TRUE(fs::exists(os::resolvePath(parent + "~S000003")));
    EXPECT_TRUE(exchange::setsIn(parent).empty());
    ASSERT_TRUE(exchange::makeSet("C:\\XOTR\\", parent, 3, 19));
    EXPECT_FALSE(fs::exists(os::resolvePath(parent + "~S000003")));
    EXPECT_TRUE(exchange::checkSet(parent + "S000003\\").whole);
}

TEST_F(SetsTest, TheNumbersAndTheMergedRecordReadBackAsWritten) {
    EXPECT_EQ(exchange::readSetNumbers("C:\\XOTR\\").lastMade, 0);
    exchange::SetNumbers n;
    n.lastMade = 12;
    n.merged[0] = 4;
    n.merged[19] = 250;
    ASSERT_TRUE(exchange::writeSetNumbers("C:\\XOTR\\", n));
    const exchange::SetNumbers back = exchange::readSetNumbers("C:\\XOTR\\");
    EXPECT_EQ(back.lastMade, 12);
    EXPECT_EQ(back.mergedOf(0), 4);
    EXPECT_EQ(back.mergedOf(19), 250);
    EXPECT_EQ(back.mergedOf(18), 0);
    EXPECT_EQ(back.ownLostBefore, "");
    // The moment a restore was noticed reads back; a line that holds no moment reads as none.
    n.ownLostBefore = "2025030310:00:03";
    ASSERT_TRUE(exchange::writeSetNumbers("C:\\XOTR\\", n));
    EXPECT_EQ(exchange::readSetNumbers("C:\\XOTR\\").ownLostBefore, "2025030310:00:03");
    for (const char* bad : {"2025033210:00:03", "2025030325:00:03", "20250303", "2025030310:00:03x", "ZZ"}) {
        std::ofstream(os::resolvePath("C:\\XOTR\\TTFL\\SAETZE.TXT"), std::ios::trunc)
            << "GEMACHT=3\r\nEIGENE VERLOREN VOR=" << bad << "\r\n";
        const exchange::SetNumbers read = exchange::readSetNumbers("C:\\XOTR\\");
        EXPECT_EQ(read.lastMade, 3) << bad;
        EXPECT_EQ(read.ownLostBefore, "") << bad;
    }
    EXPECT_FALSE(exchange::readMergedRecord("C:\\XOTR\\").has_value());
    ASSERT_TRUE(exchange::writeMergedRecord("C:\\XOTR\\", 9));
    EXPECT_EQ(exchange::readMergedRecord("C:\\XOTR\\"), 9);
    std::ofstream(os::resolvePath("C:\\XOTR\\GEMISCHT.TXT"), std::ios::trunc) << "neun\r\n";
    EXPECT_FALSE(exchange::readMergedRecord("C:\\XOTR\\").has_value());
}

}  // namespace
}  // namespace qvrx
