// What a branch hands over costs the head office in proportion to the changes it carries, however
// the branch lies, and the head office holds nothing of its own while it waits for a branch's files:
// DU's own program is a process of its own here, which cuts, replaces, writes or holds DU's files at
// the head office at the moment the test picks (the head office's reads of them), while the head
// office's intake runs through the program's routines. Each case checks what the users were told
// (one box an intake), what arrived, that nothing was written into a table the intake refused, and
// counts the bytes the process read and wrote (the kernel's counts, /proc/self/io) against an
// honest intake's: a bound on bytes, never on time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/exchange_testhelper.h"
#include "exchange/merge.h"
#include "exchange/merge_detail.h"
#include "exchange/offices_testhelper.h"
#include "exchange/sets.h"
#include "exchange/stamps.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/text.h"
#include "platform/os/boundedread.h"
#include "platform/os/drives.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file, std::size_t most = std::string::npos) {
    std::ifstream in(file, std::ios::binary);
    std::string out(std::min<std::size_t>(most, fs::file_size(file)), '\0');
    in.read(out.data(), std::streamsize(out.size()));
    return out;
}
void write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}
// Writes `bytes` at `at` of an existing file, in place.
void writeAt(const fs::path& file, std::uint64_t at, const std::string& bytes) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(at));
    f.write(bytes.data(), std::streamsize(bytes.size()));
}
std::uint32_t u16(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}
// The bytes of a file the disk holds (a sparse file's holes hold none).
std::uint64_t bytesOnDisk(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? std::uint64_t(st.st_blocks) * 512 : 0;
}
// Where a field lies in a record of the table file whose bytes begin with `head` (the deletion flag
// at 0), and its length.
std::pair<std::size_t, std::size_t> placeOf(const std::string& head, const std::string& field) {
    std::size_t offset = 1;
    for (std::size_t at = 32; at + 32 <= u16(head, 8) && head[at] != '\x0d'; at += 32) {
        const std::string name(head.c_str() + at);
        const std::size_t len = std::uint8_t(head[at + 16]);
        if (name == field) return {offset, len};
        offset += len;
    }
    ADD_FAILURE() << "Feld " << field << " fehlt";
    return {0, 0};
}
// A table file's header made to count `records` records of nothing but zero bytes: the file as long
// as they are, and sparse (a branch's disk holds none of them).
void zeroRecords(const fs::path& table, std::uint32_t records) {
    std::string head = read(table, 4096);
    const std::uint32_t header = u16(head, 8), record = u16(head, 10);
    head.resize(header);
    for (int i = 0; i < 4; ++i) head[4 + std::size_t(i)] = char((records >> (8 * i)) & 0xFF);
    write(table, head);
    fs::resize_file(table, std::uint64_t(header) + std::uint64_t(records) * record + 1);
}
// The manifest of a set saying that its file `name` holds `bytes` bytes and `records` records.
void claimInManifest(const fs::path& set, const std::string& name, std::uint64_t bytes, std::uint32_t records) {
    std::string manifest = read(set / "SATZ.TXT");
    const auto at = manifest.find("DATEI=" + name + ";");
    ASSERT_NE(at, std::string::npos);
    const auto end = manifest.find(";FNV=", at);
    manifest.replace(at, end - at, "DATEI=" + name + ";BYTES=" + std::to_string(bytes) + ";SAETZE=" + std::to_string(records));
    write(set / "SATZ.TXT", manifest);
}

// What the process read and wrote (the kernel's counts of its reads and writes, every file).
struct IoCount {
    std::uint64_t read = 0, written = 0;
    static IoCount now() {
        IoCount c;
        std::ifstream io("/proc/self/io");
        std::string key;
        std::uint64_t value = 0;
        while (io >> key >> value) {
            if (key == "rchar:") c.read = value;
            if (key == "wchar:") c.written = value;
        }
        return c;
    }
    IoCount since(const IoCount& before) const { return IoCount{read - before.read, written - before.written}; }
};

// DU's own program, a process of its own: forked before the intake (this process holds no table
// open then), it does on DU's files what the test asks of it when the test asks, and answers once
// it is done.
class BranchProcess {
public:
    using Acts = std::map<char, std::function<void()>>;
    explicit BranchProcess(const Acts& acts) {
        table::killrun::detail::beforeFork();
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            char c = 0;
            while (::read(down[0], &c, 1) == 1) {
                char answer = 'x';
                try {
                    acts.at(c)();
                } catch (...) {
                    answer = 'e';
                }
                if (::write(up[1], &answer, 1) != 1) break;
            }
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~BranchProcess() {
        ::close(to_);
        ::close(from_);
        int status = 0;
        if (!table::killrun::detail::reapBy(pid_, status, table::killrun::detail::boundFromNow()))
            ADD_FAILURE() << table::killrun::detail::stuckText(pid_, "endete");
    }
    BranchProcess(const BranchProcess&) = delete;
    BranchProcess& operator=(const BranchProcess&) = delete;
    // Asks DU's process to do `c` and waits until it did; false when it could not.
    bool ask(char c) {
        if (::write(to_, &c, 1) != 1) return false;
        char answer = 0;
        return table::killrun::detail::readWordOf(pid_, from_, &answer, 1, table::killrun::detail::boundFromNow(),
                                                  "tat, worum es gebeten wurde") &&
               answer == 'x';
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

class IntakeCostTest : public testing::OfficesTest {
protected:
    static constexpr int kHeadOffice = 0, kE = 1, kDU = 2, kGE = 3;

    void TearDown() override {
        os::beforeOthersFileRead = nullptr;
        exchange::duringOthersWait = nullptr;
        exchange::merging::mergeHolds = nullptr;
        OfficesTest::TearDown();
    }
    fs::path duFolder() const { return dataDir(0) / "DU"; }
    std::vector<std::string> told(const std::string& part) const { return containing(notices, part); }
    // DU, as a branch of an earlier version, hands over loose tables: its change of case 1's name
    // (and, given, its note) and of letter 1's street appended to the loose tables in its folder.
    void duHandsOverLoose(const std::string& name, const std::string& street, const std::string& note = {}) {
        setClock(5);
        actAs(kDU);
        caseSave(1, "NAME", name);
        if (!note.empty()) caseSave(1, "NOTIZ", note);
        letterSave(1, "STRASSE", street, false);
        ASSERT_TRUE(exchange::appendOrCopySet("C:\\XOTR\\", exchangeFolder(kDU)));
        for (const char* t : {"tbest", "tvv", "tauftr", "tvers", "tvbest"}) {
            table::areas().closeAll();
            if (!fs::exists(dataDir(kDU) / (std::string(t) + ".dbf"))) continue;
            auto tt = table::Table::open(dataDir(kDU) / (std::string(t) + ".dbf"), table::OpenMode::Exclusive);
            tt->zap();
            tt->close();
        }
        actAs(kHeadOffice);
    }
    // DU's change of case 1's name (and letter 1's street) handed over as its next set.
    void duHandsOverSet(const std::string& name, const std::string& note = {}) {
        setClock(5);
        actAs(kDU);
        caseSave(1, "NAME", name);
        if (!note.empty()) caseSave(1, "NOTIZ", note);
        ASSERT_TRUE(branchExchange(kDU));
        actAs(kHeadOffice);
    }
    // The head office's intake of DU, what the process read and wrote meanwhile, and what it read
    // while the merge held the head office's stamp store and log.
    struct Cost {
        IoCount all, held;
    };
    Cost intakeOfDU() {
        Cost cost;
        IoCount holdBegan;
        exchange::merging::mergeHolds = [&](bool holding) {
            if (holding) holdBegan = IoCount::now();
            else {
                const IoCount spent = IoCount::now().since(holdBegan);
                cost.held.read += spent.read;
                cost.held.written += spent.written;
            }
        };
        notices.clear();
        alerts.clear();
        const IoCount before = IoCount::now();
        headIntake(kDU);
        cost.all = IoCount::now().since(before);
        exchange::merging::mergeHolds = nullptr;
        return cost;
    }
};

// DU's loose case table, once the head office held and counted it, cut back to its header by DU's
// own process before the head office reads it: the table is refused for this intake with one
// notice (no run-time error), the intake goes on with DU's letter table, and nothing is written
// into the table cut. Once DU puts the table back, the next intake takes DU's case change.
TEST_F(IntakeCostTest, ALooseTableCutToItsHeaderAfterTheHoldIsRefusedWithOneNoticeAndTheIntakeGoesOn) {
    duHandsOverLoose("Lose", "Losestr");
    const fs::path cases = duFolder() / "tbest.dbf";
    const std::string was = read(cases);
    const std::uint32_t header = u16(was, 8);
    BranchProcess du({{'c', [cases, header] { fs::resize_file(cases, header); }}});
    bool cut = false;
    os::beforeOthersFileRead = [&](std::string_view name) {
        if (name == "tbest.dbf" && !cut) cut = du.ask('c');
    };
    intakeOfDU();
    os::beforeOthersFileRead = nullptr;
    ASSERT_TRUE(cut);
    ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
    EXPECT_TRUE(notices[0].starts_with("Die Übertragungsdatei T:\\XOTR\\DU\\tbest.dbf wurde geändert, während sie "
                                       "übernommen wurde (sie ist kürzer, als ihr Kopf zählt"))
        << notices[0];
    EXPECT_TRUE(alerts.empty()) << ::testing::PrintToString(alerts);
    EXPECT_NE(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
    EXPECT_EQ(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Losestr");
    EXPECT_EQ(read(cases), was.substr(0, header));

    write(cases, was);
    intakeOfDU();
    EXPECT_TRUE(notices.empty()) << ::testing::PrintToString(notices);
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
}

// DU's loose letter table cut back to its header by DU's own process while the head office merges
// what it copied of it: the changes copied are taken, the table takes no mark (nothing is written
// into it), the intake says so in its one box, and no run-time error comes up. The triples come
// again at the next intake, where their stamps pass them over.
TEST_F(IntakeCostTest, ALooseTableCutWhileItsTriplesAreMergedTakesNoMarkAndNoError) {
    duHandsOverLoose("Lose", "Losestr");
    const fs::path letters = duFolder() / "tvv.dbf";
    const std::string was = read(letters);
    const std::uint32_t header = u16(was, 8);
    BranchProcess du({{'c', [letters, header] { fs::resize_file(letters, header); }}});
    bool cut = false;
    exchange::afterMergedTriple = [&](const std::string& table) {
        if (table == "vv" && !cut) cut = du.ask('c');
    };
    intakeOfDU();
    exchange::afterMergedTriple = nullptr;
    ASSERT_TRUE(cut);
    ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
    EXPECT_EQ(notices[0], "Die Übertragungsdatei T:\\XOTR\\DU\\tvv.dbf wurde während der Übernahme geändert; ihre "
                          "übernommenen Änderungen werden bei der nächsten Übernahme erneut gelesen.");
    EXPECT_TRUE(alerts.empty()) << ::testing::PrintToString(alerts);
    EXPECT_EQ(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Losestr");
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
    EXPECT_EQ(read(letters), was.substr(0, header));
    // Once DU puts the table back, the next intake passes its triples over by their stamps.
    write(letters, was);
    intakeOfDU();
    EXPECT_TRUE(notices.empty()) << ::testing::PrintToString(notices);
    EXPECT_EQ(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Losestr");
}

// DU's own process keeps its loose letter table open through three intakes. While each intake waits
// its bounded while for the table, the head office's stamp store and log are free: no merge holds
// them, another workstation's store opens at once, and a clerk's save of a case at the head office
// stores without a box. Each intake tells one box naming the table held. Once DU lets go, the next
// intake takes DU's changes.
TEST_F(IntakeCostTest, ABranchHoldingItsTableThroughThreeIntakesKeepsNoneOfTheHeadOfficesFilesHeld) {
    duHandsOverLoose("Lose", "Losestr");
    const fs::path letters = duFolder() / "tvv.dbf";
    static std::unique_ptr<table::Table> heldByDU;  // in DU's process
    BranchProcess du({{'h', [letters] { heldByDU = table::Table::open(letters, table::OpenMode::Exclusive); }},
                      {'r', [] { heldByDU.reset(); }}});
    ASSERT_TRUE(du.ask('h'));
    for (int intake = 1; intake <= 3; ++intake) {
        SCOPED_TRACE("Übernahme " + std::to_string(intake));
        const std::string clerks = "Klerk" + std::to_string(intake);
        int waits = 0;
        bool storeFree = true, heldWhileWaiting = false, merging = false;
        exchange::merging::mergeHolds = [&](bool holding) { merging = holding; };
        exchange::duringOthersWait = [&](const std::string&, std::int64_t) {
            heldWhileWaiting = heldWhileWaiting || merging;
            if (waits++ > 0) return;
            storeFree = exchange::StampStore::open("T:\\XOTR\\", [] { return false; }) != nullptr;
            // Where the store were held by the intake itself, the save would wait for it for ever.
            if (!storeFree) return;
            boxesSeen.clear();
            caseSave(0, "VORNAME", clerks);
        };
        notices.clear();
        headIntake(kDU);
        exchange::duringOthersWait = nullptr;
        exchange::merging::mergeHolds = nullptr;
        EXPECT_GT(waits, 0);
        EXPECT_FALSE(heldWhileWaiting);
        EXPECT_TRUE(storeFree);
        EXPECT_TRUE(boxesSeen.empty()) << ::testing::PrintToString(boxesSeen);
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 0, "VORNAME"), clerks);
        ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
        EXPECT_EQ(notices[0], "Die Übertragungsdatei T:\\XOTR\\DU\\tvv.dbf wird von einem anderen Programm gehalten; die "
                              "Übernahme von Büro DU endet hier und wird bei der nächsten Übernahme fortgesetzt.");
        EXPECT_NE(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Losestr");
    }
    ASSERT_TRUE(du.ask('r'));
    notices.clear();
    headIntake(kDU);
    EXPECT_TRUE(notices.empty()) << ::testing::PrintToString(notices);
    EXPECT_EQ(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Losestr");
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
}

// Records of nothing but zero bytes, which cost DU nothing (sparse files): DU's loose letter table
// whose header counts 300,000 of them, and four sets of DU each of whose letter tables counts
// 150,000 (50,000 triples). The head office refuses the table, or the first set (the later ones
// wait behind it), at the first record that is none, with one notice; what it read and wrote, and
// what it read while it held its stamp store, stay within a small multiple of an honest intake's;
// nothing is written into DU's files, and nothing of the sets is left in the head office's folder.
TEST_F(IntakeCostTest, RecordsOfZeroBytesAreRefusedAtTheFirstAtTheCostOfAnHonestIntake) {
    // What an honest intake of a loose table, and of a set, costs.
    duHandsOverLoose("Ehrlich", "Ehrlichstr");
    const Cost looseHonest = intakeOfDU();
    ASSERT_EQ(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Ehrlichstr");
    duHandsOverSet("Ehrlich2");
    const Cost setHonest = intakeOfDU();
    ASSERT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Ehrlich2");
    const auto within = [](const Cost& attack, const Cost& honest) {
        EXPECT_LE(attack.all.read, 3 * honest.all.read + (2u << 20));
        EXPECT_LE(attack.all.written, 3 * honest.all.written + (2u << 20));
        EXPECT_LE(attack.held.read, 3 * honest.held.read + (2u << 20));
        EXPECT_LE(attack.held.written, 3 * honest.held.written + (2u << 20));
    };

    {
        SCOPED_TRACE("lose Tabelle");
        duHandsOverLoose("Null", "Nullstr");
        const fs::path letters = duFolder() / "tvv.dbf";
        zeroRecords(letters, 300000);
        const std::uint64_t length = fs::file_size(letters);
        const std::string head = read(letters, 64 * 1024);
        const Cost cost = intakeOfDU();
        within(cost, looseHonest);
        ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
        EXPECT_NE(notices[0].find("Die Übertragungsdatei T:\\XOTR\\DU\\tvv hat nicht den Aufbau einer Übertragungsdatei "
                                  "(Satz 1 ist kein Satz einer Tabelle"),
                  std::string::npos)
            << notices[0];
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Null");  // the case table before it is taken
        EXPECT_NE(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Nullstr");
        EXPECT_EQ(fs::file_size(letters), length);
        EXPECT_EQ(read(letters, 64 * 1024), head);
        EXPECT_LT(bytesOnDisk(letters), 1u << 20);
        fs::remove(letters);
    }
    {
        SCOPED_TRACE("vier Übertragungssätze");
        for (int n = 1; n <= 4; ++n) duHandsOverSet("Null" + std::to_string(n));
        std::vector<std::uint64_t> lengths;
        for (int n = 1; n <= 4; ++n) {
            const fs::path set = duFolder() / exchange::setFolderName(n + 1);
            ASSERT_TRUE(fs::exists(set / "tvv.dbf"));
            zeroRecords(set / "tvv.dbf", 150000);
            claimInManifest(set, "tvv.dbf", fs::file_size(set / "tvv.dbf"), 150000);
            lengths.push_back(fs::file_size(set / "tvv.dbf"));
        }
        const Cost cost = intakeOfDU();
        within(cost, setHonest);
        ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
        EXPECT_NE(notices[0].find("Der Übertragungssatz Nr. 2 von Büro DU in T:\\XOTR\\DU\\ ist nicht vollständig (die "
                                  "Datei tvv.dbf: Satz 1 ist kein Satz einer Tabelle"),
                  std::string::npos)
            << notices[0];
        EXPECT_NE(fieldAt(kHeadOffice, "best", 1, "NAME"), "Null1");
        for (int n = 1; n <= 4; ++n) {
            const fs::path set = duFolder() / exchange::setFolderName(n + 1);
            EXPECT_EQ(fs::file_size(set / "tvv.dbf"), lengths[std::size_t(n - 1)]);
            EXPECT_LT(bytesOnDisk(set / "tvv.dbf"), 1u << 20);
            EXPECT_FALSE(fs::exists(dataDir(0) / "TTFL" / "EINGANG" / "DU" / exchange::setFolderName(n + 1)));
            EXPECT_FALSE(fs::exists(dataDir(0) / "TTFL" / "EINGANG" / "DU" / ("~" + exchange::setFolderName(n + 1))));
        }
    }
}

// DU's note of case 1, a short text, handed over beside a memo file made 400 MB long (sparse: it
// costs DU nothing), loose and as its set (the manifest naming the memo file's new length): the
// head office reads and writes in proportion to the note, not to the memo file, and the note
// arrives.
TEST_F(IntakeCostTest, AMemoFileOf400MBBesideOneShortNoteIsReadInProportionToTheNote) {
    constexpr std::uint64_t kLong = 400ull * 1024 * 1024;
    for (const bool loose : {true, false}) {
        SCOPED_TRACE(loose ? "lose Tabellen" : "Übertragungssatz");
        TearDown();
        SetUp();
        fs::path memo;
        if (loose) {
            duHandsOverLoose("Kurz", "Kurzstr", "Eine kurze Notiz");
            memo = duFolder() / "tbest.dbt";
            fs::resize_file(memo, kLong);
        } else {
            duHandsOverSet("Kurz", "Eine kurze Notiz");
            const fs::path set = duFolder() / exchange::setFolderName(1);
            memo = set / "tbest.dbt";
            fs::resize_file(memo, kLong);
            claimInManifest(set, "tbest.dbt", kLong, 0);
        }
        const Cost cost = intakeOfDU();
        EXPECT_TRUE(notices.empty()) << ::testing::PrintToString(notices);
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NOTIZ"), "Eine kurze Notiz");
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Kurz");
        EXPECT_LT(cost.all.read, 16u << 20);
        EXPECT_LT(cost.all.written, 16u << 20);
        EXPECT_LT(bytesOnDisk(memo), 1u << 20);
    }
}

// 500 empty folders "S1" ... "S500" in DU's folder, and 20 sets of DU whose tables lack TTFLAG (as no
// writer of the program makes them): the intake tells one box, naming a few folders and counting
// the rest and the tables refused, and each folder and table stands in the head office's conflict
// log. The next intake tells one box again, and the log does not grow.
TEST_F(IntakeCostTest, FiveHundredStrayFoldersAndTwentySetsWithoutTTFLAGBringOneBox) {
    for (int n = 1; n <= 500; ++n) fs::create_directory(duFolder() / ("S" + std::to_string(n)));
    // DU's transfer tables without TTFLAG, made into its sets 1 to 20 as its hand-over makes them.
    const fs::path forged = dataDir(0).parent_path() / "GEFAELSCHT";
    fs::create_directories(forged);
    for (const char* t : {"tbest", "tvv", "tauftr", "tvers", "tvbest"}) {
        auto own = table::Table::open(dataDir(kDU) / (std::string(t) + ".dbf"), table::OpenMode::Shared, true);
        ASSERT_TRUE(own);
        table::Structure structure = own->structure();
        own.reset();
        std::erase_if(structure, [](const table::FieldDef& f) { return f.name == "TTFLAG"; });
        table::Table::create(forged / (std::string(t) + ".dbf"), structure);
    }
    for (const char* memo : {"tbest.dbt", "tvbest.dbt"})
        if (!fs::exists(forged / memo)) fs::copy_file(dataDir(kDU) / memo, forged / memo);
    actAs(kHeadOffice);
    for (int n = 1; n <= 20; ++n) ASSERT_TRUE(exchange::makeSet("T:\\GEFAELSCHT\\", exchangeFolder(kDU), n, systemOf(kDU)));
    const std::string log = "T:\\XOTR\\TTFL\\KONFLIKTE.TXT";
    std::size_t logged = 0;
    for (int intake = 1; intake <= 2; ++intake) {
        SCOPED_TRACE("Übernahme " + std::to_string(intake));
        intakeOfDU();
        ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
        EXPECT_NE(notices[0].find("Die Ordner S1, S10, S100, S101, S102 und 495 weitere in T:\\XOTR\\DU\\ sind keine "
                                  "Übertragungssätze und werden übergangen."),
                  std::string::npos)
            << notices[0];
        EXPECT_NE(notices[0].find("\nAlle Meldungen zu Büro DU stehen im Konfliktprotokoll " + log + "."),
                  std::string::npos)
            << notices[0];
        const auto lines = testing::passedOverLines(log);
        std::size_t folders = 0, tables = 0;
        for (const auto& line : lines) {
            folders += line.starts_with("Der Ordner T:\\XOTR\\DU\\S") ? 1 : 0;
            tables += line.find("(Feld TTFLAG fehlt) und wird übergangen!") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(folders, 500u);
        if (intake == 1) {
            EXPECT_NE(notices[0].find("(Feld TTFLAG fehlt) und wird übergangen! (dazu 99 weitere dieser Art)"),
                      std::string::npos)
                << notices[0];
            EXPECT_EQ(tables, 100u);
            logged = lines.size();
        } else {
            EXPECT_EQ(lines.size(), logged);
        }
    }
    EXPECT_TRUE(exchange::setsIn(exchangeFolder(kDU)).empty());
}

// DU's own process changes its loose table between the head office's hold and its copy, or while it
// is copied: it renames another table over the one held, writes a record in place before the copy
// reads it, or writes one in place while the copy reads the table's texts. The head office takes
// in what it counted, read once (what lay there when the copy read it), or refuses the table for
// this intake with one notice: never the table put at the name, and no mark into a table it refused.
TEST_F(IntakeCostTest, ATableRenamedOverOrWrittenInPlaceBetweenTheCountAndTheCopyIsTakenAsCountedOrRefused) {
    struct Case {
        const char* name;
        const char* table;    // the table DU changes, at the head office's first read of `at`
        const char* at;
        const char* refused;  // what the notice says; "" when the table is taken in
        const char* street;   // letter 1's street at the head office afterwards
        const char* caseName;  // case 1's name at the head office afterwards
    };
    const Case cases[] = {
        {"umbenannt", "tvv.dbf", "tvv.dbf", "sie wurde durch eine andere Datei ersetzt, während sie gehalten wurde",
         "Alt", "Lose"},
        {"vor dem Kopieren beschrieben", "tvv.dbf", "tvv.dbf", "", "Neustr", "Lose"},
        {"beim Kopieren beschrieben", "tbest.dbf", "tbest.dbt", "sie wurde geändert, während sie kopiert wurde",
         "Losestr", "Alt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        actAs(kHeadOffice);
        letterSave(1, "STRASSE", "Alt", false);
        caseSave(1, "NAME", "Alt");
        distribute();
        ASSERT_TRUE(branchExchange(kDU));
        duHandsOverLoose("Lose", "Losestr", "Notiz");
        const fs::path table = duFolder() / c.table;
        const std::string was = read(table);
        const bool letters = std::string(c.table) == "tvv.dbf";
        // The field DU changes: letter 1's street, or case 1's name.
        const auto [fieldOffset, fieldLength] = placeOf(was, letters ? "STRASSE" : "NAME");
        const std::size_t streetAt = fieldOffset, streetLength = fieldLength, nameAt = fieldOffset, nameLength = fieldLength;
        const std::uint32_t header = u16(was, 8), record = u16(was, 10);
        const std::uint32_t count = std::uint32_t(std::uint8_t(was[4])) | std::uint32_t(std::uint8_t(was[5])) << 8;
        ASSERT_GE(count, 3u);
        // The triple's after record, second of the last three.
        const std::uint64_t after = header + std::uint64_t(count - 2) * record;
        const fs::path other = duFolder() / "anders.dbf";
        std::string otherBytes = was;
        if (letters) {
            otherBytes.replace(after + streetAt, streetLength, std::string("Fremdstr").append(streetLength - 8, ' '));
            write(other, otherBytes);
        }
        // Its last write long ago, so that any write now shows.
        fs::last_write_time(table, fs::file_time_type::clock::now() - std::chrono::hours(24));
        BranchProcess du({{'u', [other, table] { fs::rename(other, table); }},
                          {'s', [table, after, streetAt, streetLength] {
                               writeAt(table, after + streetAt, std::string("Neustr").append(streetLength - 6, ' '));
                           }},
                          {'n', [table, after, nameAt, nameLength] {
                               writeAt(table, after + nameAt, std::string("Anders").append(nameLength - 6, ' '));
                           }}});
        const char act = std::string(c.name) == "umbenannt" ? 'u' : letters ? 's' : 'n';
        bool done = false;
        os::beforeOthersFileRead = [&](std::string_view name) {
            if (name == c.at && !done) done = du.ask(act);
        };
        intakeOfDU();
        os::beforeOthersFileRead = nullptr;
        ASSERT_TRUE(done);
        const std::string lying = read(table);
        if (*c.refused) {
            ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
            EXPECT_NE(notices[0].find("Die Übertragungsdatei T:\\XOTR\\DU\\" + std::string(c.table) +
                                      " wurde geändert, während sie übernommen wurde (" + c.refused + ")"),
                      std::string::npos)
                << notices[0];
        } else {
            EXPECT_TRUE(notices.empty()) << ::testing::PrintToString(notices);
        }
        EXPECT_EQ(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), c.street);
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), c.caseName);
        EXPECT_NE(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Fremdstr");
        EXPECT_NE(fieldAt(kHeadOffice, "best", 1, "NAME"), "Anders");
        // A table refused takes no mark: DU's file lies as DU left it.
        if (*c.refused) {
            const std::string expected = std::string(c.name) == "umbenannt" ? otherBytes : [&] {
                std::string b = was;
                b.replace(after + nameAt, nameLength, std::string("Anders").append(nameLength - 6, ' '));
                return b;
            }();
            EXPECT_EQ(lying, expected);
        }
    }
}

// DU hands over three sets; the first one's merge runs past the time an intake begins new work in.
// The intake takes that set whole, leaves the other two (and DU's loose tables) for the next intake
// and says so once; the next intake takes them.
TEST_F(IntakeCostTest, WhatIsPastTheIntakesBoundWaitsForTheNextIntakeSaidOnce) {
    for (int n = 1; n <= 3; ++n) duHandsOverSet("Folge" + std::to_string(n));
    bool late = false;
    exchange::afterMergedTriple = [&](const std::string&) {
        if (late) return;
        late = true;
        clock::advance(exchange::IntakeBound::kIntakeHundredths + 100);
    };
    intakeOfDU();
    exchange::afterMergedTriple = nullptr;
    ASSERT_TRUE(late);
    ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
    EXPECT_EQ(notices[0], "Die Übernahme von Büro DU hat ihre Grenze für eine Übernahme erreicht (536870912 Bytes oder "
                          "60 Sekunden); die übrigen Übertragungssätze und Übertragungsdateien werden bei der nächsten "
                          "Übernahme eingegliedert.");
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Folge1");
    EXPECT_EQ(exchange::setsIn(exchangeFolder(kDU)), (std::vector<int>{2, 3}));
    intakeOfDU();
    EXPECT_TRUE(notices.empty()) << ::testing::PrintToString(notices);
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Folge3");
    EXPECT_TRUE(exchange::setsIn(exchangeFolder(kDU)).empty());
}

// The laptop transfer, twin of the intake: its own transfer table held by another program of the
// laptop is waited for, with the busy box, before the transfer takes anything of the server's:
// while the box stands, no merge holds the server's stamp store and another workstation opens it
// at once. Once the table is let go, the laptop's change arrives.
class LaptopTransferTest : public testing::ExchangeTest {};

TEST_F(LaptopTransferTest, ItsOwnTableHeldElsewhereIsWaitedForBeforeTheServersStoreIsHeld) {
    for (const bool head : {true, false}) {
        if (head) actAsHeadOffice();
        else actAsBranch();
        addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("Meier")}});
    }
    actAsBranch();
    use(1, "best");
    saveLikeForm(1, 1, {{"NAME", Value("Laptop")}});
    table::areas().closeAll();
    const fs::path own = os::resolvePath("C:\\XOTR\\tbest.dbf");
    static std::unique_ptr<table::Table> heldElsewhere;  // in the other program's process
    BranchProcess other({{'h', [own] { heldElsewhere = table::Table::open(own, table::OpenMode::Exclusive); }},
                         {'r', [] { heldElsewhere.reset(); }}});
    ASSERT_TRUE(other.ask('h'));
    actAsHeadOffice();
    int busy = 0;
    bool storeFree = false, merging = false, heldWhileBusy = false;
    exchange::merging::mergeHolds = [&](bool holding) { merging = holding; };
    exchange::ExchangeUi hooks = exchange::exchangeUi();
    hooks.notice = [&](const std::string& t) {
        notices.push_back(t);
        if (t.find("In 5 Sekunden OK klicken") == std::string::npos) return;
        if (++busy == 1) {
            heldWhileBusy = merging;
            storeFree = exchange::StampStore::open("T:\\XOTR\\", [] { return false; }) != nullptr;
        }
        // Let go after the first box; a wait without end stops the test instead.
        if (busy == 1 || busy > 20) other.ask('r');
    };
    {
        exchange::ExchangeUiScope scope(hooks);
        TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
    }
    exchange::merging::mergeHolds = nullptr;
    EXPECT_EQ(busy, 1);
    EXPECT_TRUE(storeFree);
    EXPECT_FALSE(heldWhileBusy);
    EXPECT_EQ(rTrim(fieldOf("T:\\XOTR\\best", 1, "NAME").str()), "Laptop");
}

}  // namespace
}  // namespace qvrx
