// What a branch's files cost the head office is bounded, whatever the branch does before, during
// or after the head office's checks: a set whose files are sparse and claim a size past the bound
// is refused before a byte of it is read; a file grown between the check and the copy is read no
// further than its manifest says and one byte; a set folder or a branch's folder of far more
// entries than a set holds is not walked; tables held one after the other cost one bounded wait
// for the whole intake; a pickup folder standing where the head office keeps no mark of it, or
// all of them standing anew after a restore, is neither written nor read until the administrator
// settled it in one step; a record moving back gets one replacement, and a record begins one new
// series at most. Each case runs through the real intake, distribution and start-up exchange, and
// measures the head office's bytes read and written through the count the reads of other offices'
// files keep (never by the clock on the wall), checks what the users were told, and that the honest
// branches' changes arrive.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exchange/merge.h"
#include "exchange/offices_testhelper.h"
#include "exchange/pickupfolders.h"
#include "exchange/sets.h"
#include "exchange/tfiles.h"
#include "platform/core/clock.h"
#include "platform/os/boundedread.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class BoundedCostTest : public testing::OfficesTest {
protected:
    static constexpr int kHeadOffice = 0, kE = 1, kDU = 2, kGE = 3;
    static constexpr const char* kOutbox = "T:\\XOTR\\AUSGANG\\";
    // Far past the bound of a set (a sparse file costs its maker nothing).
    static constexpr std::uintmax_t kHuge = 1024ull * 1024 * 1024;

    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const fs::path& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::path duSet(int n) const { return dataDir(0) / "DU" / exchange::setFolderName(n); }
    fs::path pickupPath(int office) const { return dataDir(0) / codeOf(office) / "OB"; }
    static std::string pickupOf(int office) { return exchangeFolder(office) + "OB\\"; }
    // The bytes of a set's files as they lie.
    static std::uintmax_t bytesOf(const fs::path& set) {
        std::uintmax_t total = 0;
        for (const auto& e : fs::directory_iterator(set)) total += fs::file_size(e.path());
        return total;
    }
    // The table `file` of a set made `size` long (sparse), its manifest saying so.
    static void enlargeClaimed(const fs::path& set, const std::string& file, std::uintmax_t size) {
        const std::uintmax_t was = fs::file_size(set / file);
        fs::resize_file(set / file, size);
        std::string manifest = read(set / "SATZ.TXT");
        const std::string from = "DATEI=" + file + ";BYTES=" + std::to_string(was) + ";";
        const auto at = manifest.find(from);
        ASSERT_NE(at, std::string::npos);
        manifest.replace(at, from.size(), "DATEI=" + file + ";BYTES=" + std::to_string(size) + ";");
        write(set / "SATZ.TXT", manifest);
    }
    // A branch's change handed over as its next set.
    void handOver(int office, const std::string& name) {
        actAs(office);
        caseSave(1, "NAME", name);
        ASSERT_TRUE(branchExchange(office));
        actAs(kHeadOffice);
    }
    // The head office's change of case 0's first name, distributed.
    void headOfficeChange(const std::string& name) {
        actAs(kHeadOffice);
        caseSave(0, "VORNAME", name);
        distribute();
    }
    // The replacements (sets marked ABSCHRIFT) in a folder.
    static int replacementsIn(const std::string& folder) {
        int n = 0;
        for (int k : exchange::setsIn(folder)) n += exchange::readSetManifest(folder + exchange::setFolderName(k) + "\\").replacement;
        return n;
    }
};

// DU's sets 1 to 3 as its exchange makes them, then the table tvv.dbf of each made 1 GB long
// (sparse) and each manifest saying so: the intake refuses set 1 before a byte of any of them is
// read (the count of bytes read stays within what the manifests and notes hold), tells so with
// DU's name, and what it says is true: nothing copied into the head office's folder. GE's set
// arrives meanwhile.
TEST_F(BoundedCostTest, SparseSetsPastTheBoundAreRefusedBeforeAByteOfThemIsRead) {
    for (int n = 1; n <= 3; ++n) handOver(kDU, "Riesig" + std::to_string(n));
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(fs::exists(duSet(n)));
        enlargeClaimed(duSet(n), "tvv.dbf", kHuge);
    }
    handOver(kGE, "Gelsenkirchen");
    for (int intake = 1; intake <= 2; ++intake) {
        SCOPED_TRACE("Übernahme " + std::to_string(intake));
        notices.clear();
        os::othersBytes().reset();
        // DU's loose tables (empty, as a branch of this version leaves them) are copied as they lie.
        const std::uint64_t loose = exchange::looseBytesIn(exchangeFolder(kDU));
        headIntake(kDU);
        // The manifests and notes alone are read of the sets (each far below a megabyte); nothing of
        // them is written.
        EXPECT_LT(os::othersBytes().read.load(), 1024u * 1024u);
        EXPECT_LE(os::othersBytes().written.load(), loose);
        const auto told = containing(notices, "Der Übertragungssatz Nr. 1 von Büro DU in T:\\XOTR\\DU\\ ist nicht "
                                              "vollständig (er ist mit ");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told.front().find("größer als die Grenze von 536.870.912 Bytes für einen Übertragungssatz und wird "
                                    "weder gelesen noch kopiert); er und die späteren Sätze werden nicht eingegliedert."),
                  std::string::npos)
            << told.front();
        EXPECT_FALSE(fs::exists(dataDir(0) / "TTFL" / "EINGANG" / "DU" / "S000001"));
        EXPECT_FALSE(fs::exists(dataDir(0) / "TTFL" / "EINGANG" / "DU" / "~S000001"));
        EXPECT_NE(fieldAt(kHeadOffice, "best", 1, "NAME"), "Riesig1");
        for (int n = 1; n <= 3; ++n) EXPECT_EQ(fs::file_size(duSet(n) / "tvv.dbf"), kHuge);
    }
    headIntake(kGE);
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Gelsenkirchen");
}

// DU's loose table tvv.dbf (as a branch of an earlier version leaves them) made 1 GB long (sparse):
// the intake reads none of DU's loose tables, says so, and takes GE's set in.
TEST_F(BoundedCostTest, LooseTablesPastTheBoundAreNotRead) {
    const fs::path loose = dataDir(0) / "DU" / "tvv.dbf";
    ASSERT_TRUE(fs::exists(loose));
    fs::resize_file(loose, kHuge);
    handOver(kGE, "Gelsenkirchen");
    notices.clear();
    os::othersBytes().reset();
    headIntake(kDU);
    EXPECT_LT(os::othersBytes().read.load(), 1024u * 1024u);
    EXPECT_EQ(containing(notices, "Die Übertragungsdateien in T:\\XOTR\\DU\\ sind zusammen mit ").size(), 1u);
    EXPECT_EQ(containing(notices, "die Übernahme von Büro DU endet hier").size(), 1u);
    EXPECT_EQ(fs::file_size(loose), kHuge);
    headIntake(kGE);
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Gelsenkirchen");
}

// DU's loose letter table (as a branch of an earlier version leaves it) grows after the head office
// counted DU's loose tables: DU holds its loose case table, and while the intake waits for it DU
// sets tvv.dbf's header count 2,025,930 records higher, makes its length match (sparse) and lets
// go. The intake reads tvv.dbf no further than it counted (the process reads far less than the
// table's new length), writes nothing into it, says so with DU's name and ends DU's intake there;
// GE's set arrives. Once tvv.dbf lies as DU made it, the next intake reads it without a word.
TEST_F(BoundedCostTest, ALooseTableGrownAfterItWasCountedIsReadNoFurther) {
    const fs::path loose = dataDir(0) / "DU" / "tvv.dbf";
    ASSERT_TRUE(fs::exists(loose));
    const std::string was = read(loose);
    ASSERT_GE(was.size(), 12u);
    handOver(kGE, "Gelsenkirchen");
    auto held = table::Table::open(dataDir(0) / "DU" / "tbest.dbf", table::OpenMode::Shared);
    ASSERT_TRUE(held);
    const auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(was[at])) | std::uint32_t(std::uint8_t(was[at + 1])) << 8; };
    const std::uint32_t count = u16(4) | u16(6) << 16, grown = count + 2025930;
    const std::uint64_t grownBytes = u16(8) + std::uint64_t(grown) * u16(10) + 1;
    exchange::duringOthersWait = [&](const std::string&, std::int64_t) {
        if (!held) return;
        std::string bytes = was;
        for (int i = 0; i < 4; ++i) bytes[4 + i] = char((grown >> (8 * i)) & 0xFF);
        write(loose, bytes);
        fs::resize_file(loose, grownBytes);
        held.reset();
    };
    notices.clear();
    const std::uint64_t readBefore = testing::bytesReadByProcess();
    headIntake(kDU);
    exchange::duringOthersWait = nullptr;
    EXPECT_FALSE(held);
    EXPECT_LT(testing::bytesReadByProcess() - readBefore, 64ull << 20);
    EXPECT_EQ(fs::file_size(loose), grownBytes);
    struct stat st {};
    ASSERT_EQ(::stat(loose.c_str(), &st), 0);
    EXPECT_LT(std::uint64_t(st.st_blocks) * 512, was.size() + (1ull << 20));  // still sparse: never written
    EXPECT_EQ(containing(notices, "Die Übertragungsdatei T:\\XOTR\\DU\\tvv.dbf wird nicht gelesen (sie ist mit " +
                                      std::to_string(grownBytes) + " Bytes größer als die Grenze von ")
                  .size(),
              1u);
    EXPECT_EQ(containing(notices, "die Übernahme von Büro DU endet hier").size(), 1u);
    headIntake(kGE);
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Gelsenkirchen");
    write(loose, was);
    notices.clear();
    headIntake(kDU);
    EXPECT_TRUE(containing(notices, "wird nicht gelesen").empty());
}

// DU puts a link at the name of its loose case table, into the head office's own transfer table:
// before the intake looks at the name, after it looked and before the table is held, or after the
// hold, before it is copied (each open holds to what it opens, never following a link, and the copy
// reads the table held). Each time the intake reads and writes nothing through it (the head
// office's table keeps every byte) and says so with DU's name: a link found before the hold ends
// DU's intake there, one put there after it refuses that table for this intake; GE's set arrives.
TEST_F(BoundedCostTest, ALooseTableThatIsALinkIsNotRead) {
    const fs::path loose = dataDir(0) / "DU" / "tbest.dbf";
    const fs::path own = dataDir(0) / "tbest.dbf";
    const std::string file = "T:\\XOTR\\DU\\tbest.dbf";
    ASSERT_TRUE(fs::exists(own));
    ASSERT_TRUE(fs::exists(loose));
    const std::string looseBefore = read(loose);
    handOver(kGE, "Gelsenkirchen");
    // 0: the link lies there before the intake; 1, 2: it takes the table's place before the
    // intake's first or second open of it.
    for (const int at : {0, 1, 2}) {
        SCOPED_TRACE(at);
        const auto putLink = [&] {
            fs::remove(loose);
            fs::create_symlink(own, loose);
        };
        if (at == 0) putLink();
        int opens = 0;
        exchange::beforeOthersTableOpened = [&](const std::string& opened) {
            if (opened == file && ++opens == at) putLink();
        };
        const std::string ownBefore = read(own);
        notices.clear();
        headIntake(kDU);
        exchange::beforeOthersTableOpened = nullptr;
        EXPECT_EQ(opens, at);
        EXPECT_EQ(fs::symlink_status(loose).type(), fs::file_type::symlink);
        EXPECT_EQ(read(own), ownBefore);
        // Put there after the hold, the link is never opened: the table held is copied through its
        // own descriptor, found no longer at its name, and refused for this intake, which goes on.
        const std::string told =
            at < 2 ? "Die Übertragungsdatei " + file + " wird nicht gelesen (sie ist keine gewöhnliche Datei des "
                                                       "Verzeichnisses); die Übernahme von Büro DU endet hier"
                   : "Die Übertragungsdatei " + file + " wurde geändert, während sie übernommen wurde (sie wurde durch "
                                                       "eine andere Datei ersetzt, während sie gehalten wurde); sie wird "
                                                       "bei dieser Übernahme übergangen";
        EXPECT_EQ(containing(notices, told).size(), 1u) << ::testing::PrintToString(notices);
        fs::remove(loose);
        write(loose, looseBefore);
    }
    headIntake(kGE);
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Gelsenkirchen");
}

// DU's set 1 as its exchange made it; DU makes its table tvv.dbf 1 GB long (sparse) just before the
// head office's first, second or third read of it (the set is checked by its sizes alone, then
// copied, and the copy checked before and after it is placed): a file grown before the copy is
// read no further than its manifest says and one byte, nothing past that is written, and the set
// waits, named with what is wrong; one grown after the copy changes nothing of what is merged.
// Once the table lies as DU made it, the set is taken in.
TEST_F(BoundedCostTest, AFileGrownBetweenTheChecksIsReadNoFurtherThanItsManifestSays) {
    struct Case {
        int growAt;          // the head office's read of tvv.dbf before which it grows
        const char* fault;   // what the intake says; "" when the set is taken in
    };
    const Case cases[] = {
        {1, "(die Datei tvv.dbf ist länger, als ihr Verzeichnis SATZ.TXT angibt)"},
        {2, ""},
        {3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("wächst vor dem Lesen Nr. " + std::to_string(c.growAt));
        TearDown();
        SetUp();
        handOver(kDU, "Wachsend");
        const fs::path table = duSet(1) / "tvv.dbf";
        const std::uintmax_t tableBytes = fs::file_size(table);
        const std::uintmax_t setBytes = bytesOf(duSet(1));
        int reads = 0;
        os::beforeOthersFileRead = [&](std::string_view name) {
            if (name == "tvv.dbf" && ++reads == c.growAt) fs::resize_file(table, kHuge);
        };
        notices.clear();
        os::othersBytes().reset();
        // DU's loose tables (empty, as a branch of this version leaves them) are copied as they lie.
        const std::uint64_t loose = exchange::looseBytesIn(exchangeFolder(kDU));
        headIntake(kDU);
        os::beforeOthersFileRead = nullptr;
        // The set's copy, the copy's check before and after it is placed: three reads of what
        // the manifest names at most (one byte more per file), the copy written once; the loose
        // tables read and written once.
        EXPECT_LE(os::othersBytes().read.load(), 3 * (setBytes + 16) + loose + 16 + 1024 * 1024);
        EXPECT_LE(os::othersBytes().written.load(), setBytes + loose);
        const auto told = containing(notices, "Der Übertragungssatz Nr. 1 von Büro DU in T:\\XOTR\\DU\\ ist nicht vollständig");
        if (*c.fault) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told.front().find(c.fault), std::string::npos) << told.front();
            EXPECT_NE(fieldAt(kHeadOffice, "best", 1, "NAME"), "Wachsend");
            EXPECT_FALSE(fs::exists(dataDir(0) / "TTFL" / "EINGANG" / "DU" / "S000001"));
            // DU's table as it made it: the set is taken in at the next intake.
            fs::resize_file(table, tableBytes);
            notices.clear();
            headIntake(kDU);
            EXPECT_TRUE(containing(notices, "nicht vollständig").empty());
        } else {
            EXPECT_TRUE(told.empty());
        }
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Wachsend");
    }
}

// A set folder of DU holding 100,000 empty files beside its set, and DU's folder holding far more
// entries than a branch leaves there: the head office looks at no more of them than a set (or a
// branch's folder) holds and one, says so, and leaves DU for the next intake; E's set arrives.
// Counted in the entries the head office listed, not in time.
TEST_F(BoundedCostTest, AFolderOfFarMoreEntriesThanASetHoldsIsNotWalked) {
    struct Case {
        const char* name;
        bool inSet;  // the entries in the set's folder, else in DU's folder
        int entries;
        const char* told;
        std::uint64_t listedAtMost;
    };
    const Case cases[] = {
        {"im Satz", true, 100000,
         "Der Übertragungssatz Nr. 1 von Büro DU in T:\\XOTR\\DU\\ ist nicht vollständig (er enthält mehr als 64 "
         "Einträge und wird weder gelesen noch kopiert)",
         2000},
        {"im Büroverzeichnis", false, int(exchange::kMostFolderEntries) + 10,
         "Das Verzeichnis T:\\XOTR\\DU\\ enthält mehr als 2000 Einträge und wird nicht gelesen; die Übernahme von Büro "
         "DU endet hier und wird bei der nächsten Übernahme fortgesetzt.",
         exchange::kMostFolderEntries + 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        handOver(kDU, "Viele");
        handOver(kE, "Essen");
        const fs::path where = c.inSet ? duSet(1) : dataDir(0) / "DU";
        // Made through the descriptors directly: a hundred thousand opens, no more.
        const int dir = ::open(where.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir, 0);
        for (int i = 0; i < c.entries; ++i) {
            const std::string name = "x" + std::to_string(i);
            const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        ::close(dir);
        notices.clear();
        os::othersBytes().reset();
        headIntake(kDU);
        EXPECT_LE(os::othersBytes().entries.load(), c.listedAtMost);
        EXPECT_EQ(containing(notices, c.told).size(), 1u);
        EXPECT_NE(fieldAt(kHeadOffice, "best", 1, "NAME"), "Viele");
        headIntake(kE);
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Essen");
        fs::remove_all(where);
        if (c.inSet) {
            // The set went with its folder: DU's next exchange hands it over again.
            ASSERT_TRUE(branchExchange(kDU));
        } else {
            fs::create_directories(where / "OB");
        }
    }
}

// DU holds its loose tables in its folder and lets each go just before the bound of a wait, one
// after the other: the head office's waits for all of them together stay within one bound (the
// fake clock's pauses, counted by the wait itself), it says once that DU's intake ends there, and
// takes E's set in meanwhile; once DU lets go, its intake goes on.
TEST_F(BoundedCostTest, TablesHeldInTurnCostOneBoundedWaitForTheWholeIntake) {
    std::map<std::string, std::unique_ptr<table::Table>> held;
    for (const char* t : {"tbest", "tvv", "tauftr", "tvers", "tvbest"}) {
        const fs::path file = dataDir(0) / "DU" / (std::string(t) + ".dbf");
        if (!fs::exists(file)) continue;
        held[std::string(t) + ".dbf"] = table::Table::open(file, table::OpenMode::Shared);
        ASSERT_TRUE(held[std::string(t) + ".dbf"]);
    }
    ASSERT_GE(held.size(), 3u);
    std::map<std::string, std::int64_t> waitBegan;
    std::int64_t waitedAtMost = 0;
    int letGo = 0;
    exchange::duringOthersWait = [&](const std::string& path, std::int64_t waited) {
        waitedAtMost = std::max(waitedAtMost, waited);
        const std::string name = fs::path(os::resolvePath(path)).filename().string();
        if (!waitBegan.count(name)) waitBegan[name] = waited;
        // Let go just before the bound of one wait.
        if (waited - waitBegan[name] >= exchange::kOthersWaitHundredths - 30 && held.count(name) && held[name]) {
            held[name].reset();
            ++letGo;
        }
    };
    handOver(kE, "Essen");
    notices.clear();
    headIntake(kDU);
    exchange::duringOthersWait = nullptr;
    EXPECT_LE(waitedAtMost, exchange::kOthersWaitHundredths);
    EXPECT_LE(letGo, 1);
    EXPECT_EQ(containing(notices, "wird von einem anderen Programm gehalten; die Übernahme von Büro DU endet hier und "
                                  "wird bei der nächsten Übernahme fortgesetzt.")
                  .size(),
              1u);
    headIntake(kE);
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Essen");
    held.clear();
    table::areas().closeAll();
    handOver(kDU, "Duisburg");
    notices.clear();
    headIntake(kDU);
    EXPECT_TRUE(containing(notices, "gehalten").empty());
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Duisburg");
}

// The pickup folders stand where the head office keeps no mark of them, and whether DU's is the
// head office's is told by the owners of what DU handed over (its sets, its record GEMISCHT.TXT),
// never by any entry of DU's folder: on a share that writes every file as the head office's account
// a file of another owner put into DU's folder beside them (DU's folder made anew by DU, a forged
// set of the head office in it) tells nothing, and DU's folder is named with the others for the
// administrator, its set untouched; on a share that writes DU's files as DU's account, the folder
// the head office made is taken as its own without a word, and DU gets the distribution.
TEST_F(BoundedCostTest, APickupFolderIsToldTheHeadOfficesByTheOwnerOfWhatTheBranchHandsOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "Eigentümer lassen sich nur als root setzen";
    constexpr uid_t kBranchAccount = 4242;
    for (const bool oneAccount : {true, false}) {
        SCOPED_TRACE(oneAccount ? "ein Konto für alle Dateien" : "Konto des Büros");
        TearDown();
        SetUp();
        headOfficeChange("Erst");
        handOver(kDU, "Duisburg");
        ASSERT_TRUE(fs::exists(duSet(1)));
        fs::remove(dataDir(0) / "TTFL" / "ABHOLORT.TXT");
        std::vector<int> before;
        if (oneAccount) {
            write(dataDir(0) / "DU" / "NOTIZ.TXT", "fremd");
            ASSERT_EQ(::chown((dataDir(0) / "DU" / "NOTIZ.TXT").c_str(), kBranchAccount, kBranchAccount), 0);
            fs::remove_all(pickupPath(kDU));
            fs::create_directory(pickupPath(kDU));
            ASSERT_TRUE(exchange::makeSet("T:\\XOTR\\", pickupOf(kDU), 7, systemOf(kHeadOffice)));
            before = exchange::setsIn(pickupOf(kDU));
        } else {
            for (const auto& e : fs::directory_iterator(dataDir(0) / "DU"))
                if (e.path().filename() != "OB")
                    ASSERT_EQ(::lchown(e.path().c_str(), kBranchAccount, kBranchAccount), 0) << e.path();
        }
        notices.clear();
        headOfficeChange("Zweit");
        const auto told = containing(notices, "standen schon, bevor die Zentrale sie vermerkt hat");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told.front().find(oneAccount ? "Die Abholverzeichnisse der Büros E, DU, GE" : "Die Abholverzeichnisse der Büros E, GE"),
                  std::string::npos)
            << told.front();
        if (oneAccount) {
            EXPECT_EQ(exchange::setsIn(pickupOf(kDU)), before);
        } else {
            ASSERT_TRUE(branchExchange(kDU));
            EXPECT_EQ(fieldAt(kDU, "best", 0, "VORNAME"), "Zweit");
        }
    }
}

// The pickup folders stand where the head office keeps no mark of them (the first run after an
// update from a version without marks, or a marks file cut before its end line), and DU's holds
// forged sets naming the head office: none is taken silently. The distribution names them once,
// with what the administrator does, and writes nothing into any of them; the administrator's one
// step for every branch (the file ABHOLORT.NEU) settles it, and every branch gets the change.
TEST_F(BoundedCostTest, APickupFolderStandingBeforeTheFirstMarkIsNotTakenSilently) {
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "ohne ENDE" : "ohne Vermerke");
        TearDown();
        SetUp();
        headOfficeChange("Erst");
        const fs::path marks = dataDir(0) / "TTFL" / "ABHOLORT.TXT";
        ASSERT_TRUE(fs::exists(marks));
        if (cut) {
            std::string text = read(marks);
            text.resize(text.find("ENDE"));
            write(marks, text);
        } else {
            fs::remove(marks);
        }
        // DU's own pickup folder, made by DU, with a forged set of the head office.
        fs::remove_all(pickupPath(kDU));
        fs::create_directory(pickupPath(kDU));
        ASSERT_TRUE(exchange::makeSet("T:\\XOTR\\", pickupOf(kDU), 7, systemOf(kHeadOffice)));
        const auto before = exchange::setsIn(pickupOf(kDU));

        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("Verteilung " + std::to_string(run));
            notices.clear();
            headOfficeChange("Zweit" + std::to_string(run));
            const auto told = containing(notices, "standen schon, bevor die Zentrale sie vermerkt hat");
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told.front().find("Die Abholverzeichnisse der Büros E, DU, GE"), std::string::npos) << told.front();
            EXPECT_NE(told.front().find("T:\\XOTR\\TTFL\\ABHOLORT.NEU"), std::string::npos) << told.front();
            EXPECT_EQ(exchange::setsIn(pickupOf(kDU)), before);
            EXPECT_FALSE(fs::exists(pickupPath(kDU) / "GEMISCHT.TXT"));
            for (int b : {kE, kGE}) EXPECT_EQ(exchange::setsIn(pickupOf(b)), std::vector<int>{1}) << codeOf(b);
        }
        // The administrator removes the folder DU made and settles the others in one step.
        fs::remove_all(pickupPath(kDU));
        write(dataDir(0) / "TTFL" / "ABHOLORT.NEU", "");
        notices.clear();
        distribute();
        EXPECT_TRUE(containing(notices, "standen schon").empty());
        EXPECT_FALSE(fs::exists(dataDir(0) / "TTFL" / "ABHOLORT.NEU"));
        for (int b = 1; b < kOffices; ++b) {
            ASSERT_TRUE(branchExchange(b));
            EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Zweit2") << codeOf(b);
        }
    }
}

// The whole data directory put back with the branches' folders (every pickup folder a copy, so
// another folder): the distribution names them all in one notice and copies nothing into any of
// them, at every run (its sets wait in its outbox), until the administrator's one step for all
// branches; then every branch gets the changes made meanwhile.
TEST_F(BoundedCostTest, ARestoreWithTheBranchesFoldersStopsTheDistributionUntilOneStep) {
    headOfficeChange("Erst");
    for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
    std::map<int, std::vector<int>> before;
    for (int b = 1; b < kOffices; ++b) {
        before[b] = exchange::setsIn(pickupOf(b));
        const fs::path copy = dataDir(0) / codeOf(b) / "OB.kopie";
        fs::copy(pickupPath(b), copy, fs::copy_options::recursive);
        fs::remove_all(pickupPath(b));
        fs::rename(copy, pickupPath(b));
    }
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("Verteilung " + std::to_string(run));
        notices.clear();
        actAs(kHeadOffice);
        caseSave(0, "VORNAME", "Danach" + std::to_string(run));
        distribute(false);
        const auto told = containing(notices, "sind alle nicht mehr die, die die Zentrale angelegt hat");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told.front().find("Die Abholverzeichnisse der Büros E, DU, GE"), std::string::npos) << told.front();
        EXPECT_TRUE(containing(notices, "ist nicht mehr das, das").empty());
        // Nothing copied in, nothing removed.
        for (int b = 1; b < kOffices; ++b) EXPECT_EQ(exchange::setsIn(pickupOf(b)), before[b]) << codeOf(b);
        // The head office's set is made and waits in its outbox.
        EXPECT_EQ(exchange::setsIn(kOutbox).back(), 1 + run);
    }
    write(dataDir(0) / "TTFL" / "ABHOLORT.NEU", "");
    notices.clear();
    distribute();
    EXPECT_TRUE(containing(notices, "nicht mehr die").empty());
    for (int b = 1; b < kOffices; ++b) {
        ASSERT_TRUE(branchExchange(b));
        EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Danach2") << codeOf(b);
    }
}

// DU's record alternates between 0 and the head office's last number after set 1 went for its
// age: the first time it moves back DU gets a replacement (a branch restored from a backup), every
// later time it is named, and no second replacement is written; E and GE get every set.
TEST_F(BoundedCostTest, ARecordMovingBackAgainGetsOneReplacement) {
    setClock(1);
    headOfficeChange("Erst");
    for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
    distribute();
    clock::advance(std::int64_t(exchange::kKeepDays + 10) * clock::kHundredthsPerDay);
    headOfficeChange("Zweit");
    ASSERT_EQ(exchange::setsIn(kOutbox), std::vector<int>{2});
    int made = 0;
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("Runde " + std::to_string(round));
        exchange::writeMergedRecord(exchangeFolder(kDU), 0);
        notices.clear();
        headOfficeChange("Runde" + std::to_string(round));
        made += replacementsIn(pickupOf(kDU));
        EXPECT_EQ(containing(notices, "erhält Büro DU eine vollständige Abschrift").size(), round == 1 ? 1u : 0u);
        EXPECT_EQ(containing(notices, "eine weitere wird nicht gemacht").size(), round == 1 ? 0u : 1u);
        // DU records the head office's last number: the replacement goes from its pickup folder.
        int last = 0;
        for (int k : exchange::setsIn(kOutbox)) last = std::max(last, k);
        exchange::writeMergedRecord(exchangeFolder(kDU), last);
        distribute();
        EXPECT_EQ(replacementsIn(pickupOf(kDU)), 0);
        for (int b : {kE, kGE}) {
            ASSERT_TRUE(branchExchange(b));
            EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Runde" + std::to_string(round)) << codeOf(b);
        }
    }
    EXPECT_EQ(made, 1);
}

// DU records 999998 with the series it reads in its pickup folder at every distribution, or a
// record one higher before each: the head office begins one new series for it and none after, and
// says so; E and GE get every set.
TEST_F(BoundedCostTest, ARecordBeginsOneNewSeriesAtMost) {
    for (const bool rising : {false, true}) {
        SCOPED_TRACE(rising ? "steigend" : "gleich");
        TearDown();
        SetUp();
        headOfficeChange("Erst");
        for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
        std::vector<std::string> series;
        for (int run = 1; run <= 5; ++run) {
            SCOPED_TRACE("Verteilung " + std::to_string(run));
            int last = 0;
            for (int k : exchange::setsIn(kOutbox)) last = std::max(last, k);
            const std::string read = exchange::readSetManifest(std::string(kOutbox) + exchange::setFolderName(last) + "\\").series;
            exchange::writeMergedRecord(exchangeFolder(kDU), rising ? 999990 + run : 999998, read);
            notices.clear();
            headOfficeChange("Lauf" + std::to_string(run));
            for (int k : exchange::setsIn(kOutbox)) last = std::max(last, k);
            series.push_back(exchange::readSetManifest(std::string(kOutbox) + exchange::setFolderName(last) + "\\").series);
            EXPECT_EQ(containing(notices, "in einer neuen Folge gezählt").size(), run == 1 ? 1u : 0u);
            EXPECT_EQ(containing(notices, "er beginnt keine weitere").size(), run == 1 ? 0u : 1u);
            for (int b : {kE, kGE}) {
                ASSERT_TRUE(branchExchange(b));
                EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Lauf" + std::to_string(run)) << codeOf(b);
            }
        }
        for (std::size_t i = 1; i < series.size(); ++i) EXPECT_EQ(series[i], series[0]);
        EXPECT_FALSE(series[0].empty());
    }
}

}  // namespace
}  // namespace qvrx
