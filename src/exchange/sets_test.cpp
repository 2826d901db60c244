// The one check of a set against its manifest, and the numbers files: a set is whole only when
// its manifest is complete and every file it names matches it byte for byte; the numbers an
// office keeps read back as written.
#include "exchange/sets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "exchange/exchange_testhelper.h"
#include "exchange/tfiles.h"
#include "platform/os/drives.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class SetsTest : public testing::ExchangeTest {};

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
