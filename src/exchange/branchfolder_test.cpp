// A branch's folder at the head office holds only what that branch writes, and the head office
// never waits or reads there without a bound: an undo log a branch left in its hand-over folder is
// named once and passed over (nothing it names is written, in the pickup folder or beside it), a
// loose table the branch holds open ends that branch's intake after a bounded wait with a notice,
// and a long log costs one short read. Each case runs through the real intake, distribution and
// start-up exchange and merge, and checks every office's tables and what the users were told.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/offices_testhelper.h"
#include "exchange/sets.h"
#include "exchange/startup.h"
#include "exchange/ui.h"
#include "platform/os/nowait_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

// One entry of an undo log as the table engine writes it (undolog.h): its kind (1 name, 2 length,
// 3 bytes, 4 whole file, 5 missing), the file's number, the offset (kind 2: the length), payload.
struct LogEntry {
    int kind;
    std::uint32_t file;
    std::uint64_t offset;
    std::string payload;
};

std::uint32_t fnv(const std::string& s, std::size_t from) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = from; i < s.size(); ++i) {
        h ^= static_cast<unsigned char>(s[i]);
        h *= 16777619u;
    }
    return h;
}

void put(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A log of generation 7 whose step under way holds `entries`; `hole` bytes of nothing behind them
// (a sparse file).
void writeLog(const fs::path& path, const std::vector<LogEntry>& entries, std::uint64_t hole = 0) {
    std::string out = "QXUH";
    put(out, 7, 8);
    put(out, fnv(out, 4), 4);
    for (const LogEntry& e : entries) {
        std::string one = "QXU1";
        one.push_back(static_cast<char>(e.kind));
        put(one, 7, 8);
        put(one, e.file, 4);
        put(one, e.offset, 8);
        put(one, e.payload.size(), 4);
        one += e.payload;
        put(one, fnv(one, 4), 4);
        out += one;
    }
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << out;
    }
    if (hole > 0) fs::resize_file(path, out.size() + hole);
}

// A write step's journal as the table engine writes it (writestep.h): each line's fields, then
// a blank and the FNV-1a 32 of the line before it (eight hex digits).
std::string journalHex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out.empty() ? "-" : out;
}
void writeJournal(const fs::path& path, const std::vector<std::string>& lines, std::uint64_t hole = 0) {
    std::string out;
    for (const std::string& l : lines) {
        char sum[9];
        std::snprintf(sum, sizeof sum, "%08x", fnv(l, 0));
        out += l + " " + sum + "\n";
    }
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << out;
    }
    if (hole > 0) fs::resize_file(path, out.size() + hole);
}


using os::HeldBytes;

// Runs `step`; a step still running after a minute has `release` called (again and again until it
// ends), so that a test of a wait that does not end fails instead of hanging. True when the step
// ended without it.
template <class Step, class Release>
bool endsWithoutRelease(Step step, Release release) {
    return os::finishesWithoutRelease(step, release, std::chrono::seconds(60));
}

class BranchFolderTest : public testing::OfficesTest {
protected:
    static constexpr int kHeadOffice = 0, kE = 1, kDU = 2, kGE = 3;

    std::vector<std::string> containing(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& t : notices)
            if (t.find(part) != std::string::npos) out.push_back(t);
        return out;
    }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every file below a folder with its bytes.
    static std::map<std::string, std::string> filesIn(const fs::path& folder) {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out[e.path().lexically_relative(folder).string()] = read(e.path());
        return out;
    }
    fs::path duFolder() const { return dataDir(0) / "DU"; }
    // DU, as a branch of an earlier version, hands over loose tables: its change of case 1's name
    // and of letter 1's street appended to the loose tables in its folder (and not again as a set).
    void duHandsOverLoose(const std::string& name, const std::string& street) {
        setClock(5);
        actAs(kDU);
        caseSave(1, "NAME", name);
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
    // The head office's change distributed to every branch: case 0's first name.
    void headOfficeSetEverywhere(int second, const std::string& value) {
        setClock(second);
        actAs(kHeadOffice);
        caseSave(0, "VORNAME", value);
        distribute();
        for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b)) << codeOf(b);
    }
    // DU's loose changes (case 1's name "Lose", letter 1's street "Losestr") in its folder, and GE's
    // change of case 0's name ("Gelsen") handed over as a set beside them.
    void duLooseBesideGEsSet() {
        headOfficeSetEverywhere(1, "Erst");
        duHandsOverLoose("Lose", "Losestr");
        setClock(6);
        actAs(kGE);
        caseSave(0, "NAME", "Gelsen");
        ASSERT_TRUE(branchExchange(kGE));
        actAs(kHeadOffice);
    }
    void expectEveryOfficeAlike() {
        exchangeAll();
        EXPECT_EQ(firstTableApart({"best", "vv", "vers", "auftr"}).value_or("gleich"), "gleich");
    }
};

// DU leaves an undo log in its hand-over folder that names its pickup folder (the head office's
// record GEMISCHT.TXT as "999999", bytes of the head office's set 1 there, that set's manifest as
// missing, a new NEU.TXT) and its own loose case table cut to nothing; the log's writer and take-up
// bytes are held, as a program that never lets go would hold them. The head office's intake of DU,
// its distribution and DU's and E's start-up exchange and merge end, name the log once (with DU's
// folder and office) and write nothing it names: the pickup folder's set and files are as the head
// office made them, and DU's loose change reaches every office. The log itself is left as it was.
TEST_F(BranchFolderTest, AnUndoLogInABranchsFolderIsNamedOnceAndChangesNothing) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "Protokoll gesperrt" : "Protokoll frei");
        TearDown();
        SetUp();
        headOfficeSetEverywhere(1, "Erst");
        duHandsOverLoose("Lose", "Losestr");
        const fs::path pickup = duFolder() / "OB";
        ASSERT_TRUE(fs::exists(pickup / "S000001" / "SATZ.TXT"));
        const auto pickupBefore = filesIn(pickup);
        const fs::path log = duFolder() / "stempel.und";
        writeLog(log, {{1, 1, 0, "OB/GEMISCHT.TXT"},
                       {4, 1, 0, "999999\r\n"},
                       {1, 2, 0, "OB/S000001/tvv.dbf"},
                       {3, 2, 0, "XXXXXXXXXXX"},
                       {1, 3, 0, "OB/S000001/SATZ.TXT"},
                       {5, 3, 0, ""},
                       {1, 4, 0, "OB/NEU.TXT"},
                       {4, 4, 0, "neu"},
                       {1, 5, 0, "tbest.dbf"},
                       {2, 5, 0, ""}});
        const std::string logBefore = read(log);
        std::optional<HeldBytes> holder;
        if (held) {
            holder.emplace(log, std::initializer_list<off_t>{0, 1});
            ASSERT_TRUE(holder->held());
        }

        notices.clear();
        ASSERT_TRUE(endsWithoutRelease([&] { headIntake(kDU); }, [&] { holder.reset(); }));
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
        EXPECT_EQ(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Losestr");
        // The pickup folder holds what the head office put there: no file the log named written,
        // made or erased.
        const auto pickupAfter = filesIn(pickup);
        EXPECT_FALSE(fs::exists(pickup / "NEU.TXT"));
        for (const char* f : {"S000001/SATZ.TXT", "S000001/tvv.dbf", "S000001/tbest.dbf"}) {
            ASSERT_TRUE(pickupBefore.count(f)) << f;
            EXPECT_EQ(pickupAfter.count(f) ? pickupAfter.at(f) : "<fehlt>", pickupBefore.at(f)) << f;
        }
        EXPECT_NE(read(pickup / "GEMISCHT.TXT").substr(0, 6), "999999");
        ASSERT_TRUE(endsWithoutRelease([&] { distribute(); }, [&] { holder.reset(); }));
        ASSERT_TRUE(endsWithoutRelease([&] { headIntake(kDU); }, [&] { holder.reset(); }));
        const std::string named = "Im Verzeichnis T:\\XOTR\\DU\\ von Büro DU liegt ein Änderungsprotokoll (stempel.und).";
        EXPECT_EQ(containing(named).size(), 1u);
        EXPECT_TRUE(containing("nicht zurückzunehmen").empty());
        // After the distribution the pickup folder holds the head office's sets, whole and proven.
        EXPECT_FALSE(fs::exists(pickup / "NEU.TXT"));
        EXPECT_NE(read(pickup / "GEMISCHT.TXT").substr(0, 6), "999999");
        for (int n : exchange::setsIn(exchangeFolder(kDU) + "OB\\"))
            EXPECT_TRUE(exchange::provenOwnSet(exchangeFolder(kDU) + "OB\\" + exchange::setFolderName(n) + "\\", "T:\\XOTR\\"))
                << n;
        EXPECT_EQ(read(log), logBefore);

        // The start-up exchange and merge of DU and E, then every office alike.
        for (int b : {kDU, kE}) ASSERT_TRUE(endsWithoutRelease([&] { EXPECT_TRUE(branchExchange(b)); }, [&] { holder.reset(); }));
        EXPECT_EQ(fieldAt(kE, "best", 1, "NAME"), "Lose");
        EXPECT_EQ(fieldAt(kDU, "best", 1, "NAME"), "Lose");
        EXPECT_FALSE(fs::exists(pickup / "NEU.TXT"));
        holder.reset();
        expectEveryOfficeAlike();
        for (int o = 0; o < kOffices; ++o) EXPECT_EQ(fieldAt(o, "vv", 1, "STRASSE"), "Losestr") << codeOf(o);
        EXPECT_EQ(containing(named).size(), 1u);
    }
}

// DU keeps its loose letter table open (as its own program of an earlier version would, for good).
// The head office's intake of DU waits for it a bounded while, then says so naming DU and the
// table, and leaves the rest of DU's intake for the next run: what it took before stands (the case
// change), the letter change waits. Its distribution and E's exchange go on meanwhile. Once DU lets
// go, the next intake takes the letter change, and every office ends alike.
TEST_F(BranchFolderTest, ALooseTableABranchHoldsEndsItsIntakeAfterABoundedWait) {
    headOfficeSetEverywhere(1, "Erst");
    duHandsOverLoose("Lose", "Losestr");
    auto heldByDU = table::Table::open(duFolder() / "tvv.dbf", table::OpenMode::Shared);
    ASSERT_TRUE(heldByDU);
    // A box shown again and again (a wait without end) stops the test instead.
    int busyBoxes = 0;
    exchange::ExchangeUi hooks = exchange::exchangeUi();
    hooks.notice = [&](const std::string& t) {
        notices.push_back(t);
        if (t.find("In 5 Sekunden OK klicken") != std::string::npos && ++busyBoxes > 20) {
            heldByDU.reset();
            ADD_FAILURE() << "die Übernahme wartet ohne Ende: " << t;
        }
    };
    exchange::ExchangeUiScope scope(hooks);

    notices.clear();
    headIntake(kDU);
    EXPECT_EQ(busyBoxes, 0);
    EXPECT_EQ(containing("Die Übertragungsdatei T:\\XOTR\\DU\\tvv.dbf wird von einem anderen Programm gehalten; die "
                         "Übernahme von Büro DU endet hier und wird bei der nächsten Übernahme fortgesetzt.")
                  .size(),
              1u);
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
    EXPECT_NE(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Losestr");
    // Meanwhile the head office distributes, and E exchanges.
    distribute();
    ASSERT_TRUE(branchExchange(kE));
    EXPECT_EQ(fieldAt(kE, "best", 1, "NAME"), "Lose");

    heldByDU.reset();
    notices.clear();
    headIntake(kDU);
    EXPECT_TRUE(containing("gehalten").empty());
    EXPECT_EQ(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Losestr");
    expectEveryOfficeAlike();
    for (int o = 0; o < kOffices; ++o) {
        EXPECT_EQ(fieldAt(o, "best", 1, "NAME"), "Lose") << codeOf(o);
        EXPECT_EQ(fieldAt(o, "vv", 1, "STRASSE"), "Losestr") << codeOf(o);
    }
}

// The head office's own merge log held by another workstation's intake running at the same time:
// the intake of DU waits a bounded while, says so naming DU, and takes nothing; once the other
// intake ends, the next takes DU's changes.
TEST_F(BranchFolderTest, AnIntakeBesideAnotherWorkstationsIntakeEndsAfterABoundedWait) {
    headOfficeSetEverywhere(1, "Erst");
    duHandsOverLoose("Lose", "Losestr");
    const fs::path log = dataDir(0) / "stempel.und";
    writeLog(log, {});
    std::optional<HeldBytes> otherIntake;
    otherIntake.emplace(log, std::initializer_list<off_t>{0});
    ASSERT_TRUE(otherIntake->held());
    notices.clear();
    ASSERT_TRUE(endsWithoutRelease([&] { headIntake(kDU); }, [&] { otherIntake.reset(); }));
    EXPECT_EQ(containing("Das Änderungsprotokoll T:\\XOTR\\stempel.und wird von einem anderen Arbeitsplatz gehalten; die "
                         "Übernahme von Büro DU endet hier und wird bei der nächsten Übernahme fortgesetzt.")
                  .size(),
              1u);
    EXPECT_NE(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
    otherIntake.reset();
    notices.clear();
    headIntake(kDU);
    EXPECT_TRUE(containing("gehalten").empty());
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
    expectEveryOfficeAlike();
}

// A branch's own merge log held by another workstation of that branch (its start-up merge running
// at the same time): the start-up merge waits a bounded while, says so, and merges nothing of the
// fetched set, which waits; the next start merges it.
TEST_F(BranchFolderTest, AStartUpMergeBesideAnotherWorkstationsMergeEndsAfterABoundedWait) {
    headOfficeSetEverywhere(1, "Erst");
    setClock(3);
    actAs(kHeadOffice);
    caseSave(0, "VORNAME", "Zweit");
    distribute();
    const fs::path log = dataDir(kE) / "stempel.und";
    writeLog(log, {});
    std::optional<HeldBytes> otherStart;
    otherStart.emplace(log, std::initializer_list<off_t>{0});
    ASSERT_TRUE(otherStart->held());
    notices.clear();
    ASSERT_TRUE(endsWithoutRelease([&] { branchExchange(kE); }, [&] { otherStart.reset(); }));
    EXPECT_EQ(containing("wird von einem anderen Arbeitsplatz gehalten; die Daten aus dem Haupt-Server werden beim "
                         "nächsten Start eingegliedert.")
                  .size(),
              1u);
    EXPECT_EQ(fieldAt(kE, "best", 0, "VORNAME"), "Erst");
    otherStart.reset();
    notices.clear();
    ASSERT_TRUE(branchExchange(kE));
    EXPECT_TRUE(containing("gehalten").empty());
    EXPECT_EQ(fieldAt(kE, "best", 0, "VORNAME"), "Zweit");
    expectEveryOfficeAlike();
}

// A long log: a sparse one of 256 MB in DU's folder is never read (named, left as it lies); one in
// the head office's own folder (a head, nothing of a step behind it) is read once up to where its
// step ends and shortened to its head by the first take-up, so that no later opening reads it
// again. The intake, the distribution and the exchanges take every change.
TEST_F(BranchFolderTest, ALongLogIsReadOnceAndShortened) {
    headOfficeSetEverywhere(1, "Erst");
    duHandsOverLoose("Lose", "Losestr");
    constexpr std::uint64_t kLong = 256ull << 20;
    const fs::path branchLog = duFolder() / "stempel.und";
    writeLog(branchLog, {}, kLong);
    notices.clear();
    headIntake(kDU);
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
    EXPECT_EQ(containing("Im Verzeichnis T:\\XOTR\\DU\\ von Büro DU liegt ein Änderungsprotokoll").size(), 1u);
    EXPECT_EQ(fs::file_size(branchLog), kLong + 16);

    // The head office's own log, long: the distribution's take-up shortens it.
    const fs::path ownLog = dataDir(0) / "stempel.und";
    writeLog(ownLog, {}, kLong);
    setClock(8);
    actAs(kHeadOffice);
    caseSave(0, "NAME", "Zentrale");
    distribute();
    EXPECT_LE(fs::exists(ownLog) ? fs::file_size(ownLog) : 0, 16u);
    struct stat st {};
    ASSERT_EQ(::stat(branchLog.c_str(), &st), 0);
    EXPECT_LT(std::uint64_t(st.st_blocks) * 512, 1ull << 20);  // still sparse: never written
    expectEveryOfficeAlike();
    for (int o = 0; o < kOffices; ++o) EXPECT_EQ(fieldAt(o, "best", 0, "NAME"), "Zentrale") << codeOf(o);
}

// DU leaves write-step journals of its making in its hand-over folder (DU\SCHRITTE\), as a killed
// step of the head office's would lie there: one that plants a file in DU's pickup folder, removes
// the head office's case table and plants a file in its data folder through a link DU made in its
// folder, and cuts DU's loose letter table back, under DU's words as a step of the head office's
// ("Rechnung 5 neu schreiben und an Büro DU senden"). The intake of DU and GE, the distribution and
// the head office's next save take none of it up: nothing named is written or removed, nothing is
// shown as a step of the head office's, the journals lie as DU left them, and the folder is named
// once as DU's. DU's loose changes and GE's set arrive.
TEST_F(BranchFolderTest, AJournalInABranchsFolderIsNamedOnceAndChangesNothing) {
    duLooseBesideGEsSet();
    if (HasFatalFailure()) return;
    const fs::path pickup = duFolder() / "OB";
    fs::create_directory_symlink(dataDir(kHeadOffice), duFolder() / "x");
    const fs::path steps = duFolder() / "SCHRITTE";
    fs::create_directories(steps);
    const std::string head = "H " + journalHex("Rechnung 5 neu schreiben und an Büro DU senden") + " " +
                             journalHex("ZENTRALE") + " 4711";
    writeJournal(steps / "4711.1.jnl", {head, "F " + journalHex("OB/PLANTED.TXT") + " 1 " + journalHex("gepflanzt"),
                                        "F " + journalHex("x/best.dbf") + " 0 -",
                                        "F " + journalHex("x/TTFL/PLANTED.TXT") + " 1 " + journalHex("gepflanzt")});
    writeJournal(steps / "4711.2.jnl", {head, "T 1 1 0 " + journalHex("tvv.dbf") + " 0", "A 1 1", "A 1 2", "A 1 3"});
    const auto journalsBefore = filesIn(steps);

    notices.clear();
    headIntake(kDU);
    headIntake(kGE);
    distribute();
    headIntake(kDU);
    setClock(9);
    caseSave(0, "VORNAME", "Danach");
    EXPECT_FALSE(fs::exists(pickup / "PLANTED.TXT"));
    EXPECT_FALSE(fs::exists(dataDir(kHeadOffice) / "TTFL" / "PLANTED.TXT"));
    EXPECT_TRUE(fs::exists(dataDir(kHeadOffice) / "best.dbf"));
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 0, "VORNAME"), "Danach");
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 0, "NAME"), "Gelsen");
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
    EXPECT_EQ(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Losestr");
    EXPECT_EQ(filesIn(steps), journalsBefore);
    EXPECT_TRUE(containing("unterbrochener Arbeitsschritt").empty());
    EXPECT_TRUE(containing("Rechnung 5").empty());
    EXPECT_EQ(containing("Im Verzeichnis T:\\XOTR\\DU\\ von Büro DU liegen Arbeitsschritte eines anderen Programms "
                         "(SCHRITTE). Unterbrochene Arbeitsschritte werden nur in den eigenen Verzeichnissen "
                         "zurückgenommen; sie werden übergangen, nichts davon wird ausgeführt.")
                  .size(),
              1u);
    fs::remove(duFolder() / "x");
    expectEveryOfficeAlike();
    for (int o = 0; o < kOffices; ++o) EXPECT_EQ(fieldAt(o, "vv", 1, "STRASSE"), "Losestr") << codeOf(o);
}

// What DU's journals cost the head office: two whose take-up bytes a DU process holds, 20,000 of
// them, and one of a gigabyte (sparse). The intake of DU ends without a wait on them (a watchdog
// releases the held bytes after a minute, and the test fails then), reads none of them (the
// process's count of bytes read grows by far less than the gigabyte) and leaves each as it lies;
// DU's loose changes and GE's set arrive.
TEST_F(BranchFolderTest, ABranchsJournalsCostTheIntakeNoWaitAndNoRead) {
    enum class Journals { Held, Many, Long };
    for (const Journals kind : {Journals::Held, Journals::Many, Journals::Long}) {
        SCOPED_TRACE(kind == Journals::Held ? "gehalten" : kind == Journals::Many ? "20.000" : "1 GB");
        TearDown();
        SetUp();
        duLooseBesideGEsSet();
        if (HasFatalFailure()) return;
        const fs::path steps = duFolder() / "SCHRITTE";
        fs::create_directories(steps);
        std::vector<std::unique_ptr<HeldBytes>> holders;
        if (kind == Journals::Held)
            for (const char* name : {"1.1.jnl", "2.1.jnl"}) {
                writeJournal(steps / name, {"H " + journalHex("Schritt")});
                holders.push_back(std::make_unique<HeldBytes>(steps / name, std::initializer_list<off_t>{1}));
                ASSERT_TRUE(holders.back()->held());
            }
        if (kind == Journals::Many)
            for (int i = 0; i < 20000; ++i) std::ofstream(steps / (std::to_string(i) + ".1.jnl"));
        constexpr std::uint64_t kLong = 1ull << 30;
        std::uintmax_t longBytes = 0;
        if (kind == Journals::Long) {
            writeJournal(steps / "1.1.jnl", {"H " + journalHex("Schritt")}, kLong);
            longBytes = fs::file_size(steps / "1.1.jnl");
        }
        const std::size_t journals = std::distance(fs::directory_iterator(steps), fs::directory_iterator());

        notices.clear();
        const std::uint64_t readBefore = testing::bytesReadByProcess();
        ASSERT_TRUE(endsWithoutRelease([&] { headIntake(kDU); }, [&] { holders.clear(); }));
        EXPECT_LT(testing::bytesReadByProcess() - readBefore, 64ull << 20);
        headIntake(kGE);
        EXPECT_EQ(std::size_t(std::distance(fs::directory_iterator(steps), fs::directory_iterator())), journals);
        if (kind == Journals::Long) EXPECT_EQ(fs::file_size(steps / "1.1.jnl"), longBytes);
        EXPECT_EQ(containing("liegen Arbeitsschritte eines anderen Programms").size(), 1u);
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
        EXPECT_EQ(fieldAt(kHeadOffice, "vv", 1, "STRASSE"), "Losestr");
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 0, "NAME"), "Gelsen");
    }
}

}  // namespace
}  // namespace qvrx
