// A branch that means harm writes what it can write at the head office (its own exchange folder
// and its pickup folder) and the head office believes only what it can check: a set there that
// names the head office as its sender without its check value is named and passed over; a branch's
// record of the head office's sets never moves the head office's numbering, holds back no other
// branch, and a branch that honestly holds numbers the head office lost takes its later sets as
// new; a note beside an ordinary set never tells of a replacement. Each case runs through the real
// intake, distribution and start-up exchange and merge, and checks the offices' tables, the head
// office's outbox and numbers, and what the users were told.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/lostsets.h"
#include "exchange/offices_testhelper.h"
#include "exchange/setproof.h"
#include "exchange/sets.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class HostileBranchTest : public testing::OfficesTest {
protected:
    static constexpr int kHeadOffice = 0, kE = 1, kDU = 2, kGE = 3;
    static constexpr const char* kOutbox = "T:\\XOTR\\AUSGANG\\";

    std::string read(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string numbersText() const { return read(dataDir(0) / "TTFL" / "SAETZE.TXT"); }
    // "GEMACHT=<n>" as the head office's numbers file holds it.
    int lastMadeAtHeadOffice() const {
        const std::string t = numbersText();
        const auto at = t.find("GEMACHT=");
        return at == std::string::npos ? -1 : std::stoi(t.substr(at + 8));
    }
    // Records in the head office's transfer tables.
    std::uint32_t transferRecordsAtHeadOffice() const {
        std::uint32_t total = 0;
        for (const char* name : {"tbest.dbf", "tvv.dbf", "tauftr.dbf", "tvers.dbf", "tvbest.dbf"}) {
            std::ifstream in(dataDir(0) / name, std::ios::binary);
            unsigned char head[8] = {};
            if (in.read(reinterpret_cast<char*>(head), 8))
                total += std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 | std::uint32_t(head[6]) << 16 |
                         std::uint32_t(head[7]) << 24;
        }
        return total;
    }
    // The head office makes set 1 (its own change of case 1's first name) and every branch merges it.
    void firstSetEverywhere() {
        setClock(1);
        actAs(kHeadOffice);
        caseSave(1, "VORNAME", "Erst");
        distribute();
        for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
    }
    // DU makes, with the program's own set writer, a whole set in its pickup folder whose manifest
    // names the head office as its sender, under `number`: case 1's name "Gefaelscht" (saved at DU,
    // then DU put back as it was, so that the change lies in that set alone).
    void forgeHeadOfficeSet(int number) {
        const fs::path before = keepDrive(kDU, "vor-faelschung");
        actAs(kDU);
        caseSave(1, "NAME", "Gefaelscht");
        ASSERT_TRUE(exchange::makeSet("C:\\XOTR\\", exchangeFolder(kDU) + "OB\\", number, systemOf(kHeadOffice)));
        table::areas().closeAll();
        restoreDrive(kDU, before);
        ASSERT_TRUE(exchange::checkSet(exchangeFolder(kDU) + "OB\\" + exchange::setFolderName(number) + "\\").whole);
    }
    std::vector<int> outboxSets() const { return exchange::setsIn(kOutbox); }
};

// A whole set in DU's pickup folder that names the head office as its sender, one above its last
// set and at 1000: GE's intake and the next distribution name it with DU's folder and pass it
// over. The head office takes nothing from it, never numbers on from it, never copies it into its
// outbox, and no other branch gets it; its own next set is number 2, proven its own.
TEST_F(HostileBranchTest, ASetInAPickupFolderNamingTheHeadOfficeWithoutItsCheckValueIsNamedAndPassedOver) {
    for (const int forged : {2, 1000}) {
        SCOPED_TRACE("gefälscht als Nr. " + std::to_string(forged));
        TearDown();
        SetUp();
        firstSetEverywhere();
        forgeHeadOfficeSet(forged);

        setClock(2);
        actAs(kHeadOffice);
        caseSave(0, "VORNAME", "Zweit");
        notices.clear();
        alerts.clear();
        headIntake(kGE);
        distribute();
        const std::string named = "Der Übertragungssatz Nr. " + std::to_string(forged) +
                                  " im Abholverzeichnis T:\\XOTR\\DU\\OB\\ von Büro DU nennt die Zentrale als "
                                  "Absender, ist aber nicht nachweislich von ihr gemacht (sein Prüfwert fehlt oder "
                                  "stimmt nicht); er wird übergangen.";
        EXPECT_FALSE(containing(notices, named).empty());
        EXPECT_TRUE(containing(notices, "Datensicherung").empty());
        EXPECT_NE(fieldAt(kHeadOffice, "best", 1, "NAME"), "Gefaelscht");
        EXPECT_EQ(lastMadeAtHeadOffice(), 2);
        EXPECT_EQ(outboxSets(), (std::vector<int>{1, 2}));
        EXPECT_TRUE(exchange::provenOwnSet(std::string(kOutbox) + "S000002\\", "T:\\XOTR\\"));
        EXPECT_EQ(transferRecordsAtHeadOffice(), 0u);
        // Where the forged set took the name of the head office's next set, the true set replaced it.
        if (forged == 2)
            EXPECT_TRUE(exchange::provenOwnSet(exchangeFolder(kDU) + "OB\\S000002\\", "T:\\XOTR\\"));
        for (int b : {kE, kGE}) {
            ASSERT_TRUE(branchExchange(b));
            EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Zweit") << codeOf(b);
            EXPECT_NE(fieldAt(b, "best", 1, "NAME"), "Gefaelscht") << codeOf(b);
        }
        EXPECT_TRUE(exchange::setsIn(exchangeFolder(kE) + "OB\\").size() <= 2);
        for (int b : {kE, kGE})
            for (int k : exchange::setsIn(exchangeFolder(b) + "OB\\")) EXPECT_LT(k, 3) << codeOf(b);
    }
}

// DU's record of the head office's sets says 999999 (and, told apart, 50). The head office's
// numbering never moves by it: its next set is 2, made whole, proven its own and recorded, and its
// transfer tables are emptied only then; its later sets go to E and GE at every distribution,
// whether DU answers (exchanges) or not. A record of 999999 names no set (the numbering never
// reaches it): it begins no series, and the user is told at every distribution while it stands
// that it is passed over. A record of 50 begins a new series once, and the user is told at every
// distribution that DU has not taken it yet; once DU exchanges, it takes the sets of the new
// series as new. Every office ends with the same rows. The same with the head office's numbers file lost beside
// such a record.
TEST_F(HostileBranchTest, ABranchsRecordNeverMovesTheHeadOfficesNumberingNorHoldsBackTheOthers) {
    struct Case {
        const char* name;
        const char* record;
        bool duAnswers;
        bool numbersLost;
    };
    const std::vector<Case> cases = {
        {"999999, beantwortet", "999999\r\n", true, false},
        {"999999, nie beantwortet", "999999\r\n", false, false},
        {"50, beantwortet", "50\r\n", true, false},
        {"999999, SAETZE.TXT verloren", "999999\r\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        firstSetEverywhere();
        ASSERT_TRUE(os::replaceFile(exchangeFolder(kDU) + "GEMISCHT.TXT", c.record));
        if (c.numbersLost) fs::remove(dataDir(0) / "TTFL" / "SAETZE.TXT");
        for (int round = 2; round <= 5; ++round) {
            SCOPED_TRACE("Verteilung " + std::to_string(round));
            setClock(round);
            actAs(kHeadOffice);
            caseSave(0, "NAME", "Runde" + std::to_string(round));
            notices.clear();
            distribute();
            EXPECT_EQ(lastMadeAtHeadOffice(), round);
            EXPECT_TRUE(exchange::provenOwnSet(std::string(kOutbox) + exchange::setFolderName(round) + "\\", "T:\\XOTR\\"));
            EXPECT_EQ(transferRecordsAtHeadOffice(), 0u);
            for (int k : outboxSets()) EXPECT_LE(k, round);
            EXPECT_FALSE(fs::exists(dataDir(0) / "DU" / "NACHFRAGE.TXT"));
            EXPECT_TRUE(containing(notices, "fragt").empty());
            // A record of the last number names no set: it begins no series and is said to be
            // passed over while it stands; a record of 50 begins a new series once.
            if (std::string(c.record).starts_with("999999")) {
                EXPECT_TRUE(containing(notices, "Folge").empty());
                EXPECT_EQ(containing(notices, "(DU bis Nr. 999999); diese Nummer trägt kein Übertragungssatz, der "
                                              "Vermerk wird übergangen.")
                              .size(),
                          round == 2 || !c.duAnswers ? 1u : 0u);
            } else if (round == 2)
                EXPECT_EQ(containing(notices, "neuen Folge").size(), 1u);
            else if (!c.duAnswers)
                EXPECT_EQ(containing(notices, "noch nicht übernommen (DU bis Nr. " +
                                                  std::string(c.record).substr(0, std::string(c.record).size() - 2) + ")")
                              .size(),
                          1u);
            for (int b : {kE, kGE}) {
                ASSERT_TRUE(branchExchange(b));
                EXPECT_EQ(fieldAt(b, "best", 0, "NAME"), "Runde" + std::to_string(round)) << codeOf(b);
            }
            if (c.duAnswers) {
                ASSERT_TRUE(branchExchange(kDU));
                EXPECT_EQ(fieldAt(kDU, "best", 0, "NAME"), "Runde" + std::to_string(round));
            }
        }
        EXPECT_FALSE(fs::exists(dataDir(0) / "AUSGANG" / "S999999"));
        exchangeAll();
        for (int o = 0; o < kOffices; ++o) EXPECT_EQ(fieldAt(o, "best", 0, "NAME"), "Runde5") << codeOf(o);
        EXPECT_EQ(firstTableApart({"best", "vv", "vers"}).value_or("gleich"), "gleich");
    }
}

// DU's record of the head office's sets names 50 in a series begun in the year 2999, one the head
// office never began. It is not believed: at no distribution does the head office begin a new
// series (its numbers and sets carry none), it says at each that it passes the record over, and E
// and GE get every set. Once DU exchanges, its record comes right, it takes every set, and the
// next distribution says nothing of it.
TEST_F(HostileBranchTest, ABranchsRecordOfASeriesNeverBegunMovesNothing) {
    firstSetEverywhere();
    ASSERT_TRUE(os::replaceFile(exchangeFolder(kDU) + "GEMISCHT.TXT", "50\r\nFOLGE=29991231235959abcd\r\n"));
    const std::string passedOver = "Die Büros vermerken Übertragungssätze der Zentrale als eingegliedert (DU bis Nr. "
                                   "50) aus einer Folge, die die Zentrale nie begonnen hat; der Vermerk wird übergangen.";
    for (int round = 2; round <= 4; ++round) {
        SCOPED_TRACE("Verteilung " + std::to_string(round));
        setClock(round);
        actAs(kHeadOffice);
        caseSave(0, "NAME", "Runde" + std::to_string(round));
        notices.clear();
        distribute();
        EXPECT_EQ(lastMadeAtHeadOffice(), round);
        EXPECT_TRUE(containing(notices, "Folge gezählt").empty());
        EXPECT_EQ(containing(notices, passedOver).size(), 1u);
        EXPECT_EQ(numbersText().find("FOLGE"), std::string::npos);
        EXPECT_TRUE(exchange::checkSet(std::string(kOutbox) + exchange::setFolderName(round) + "\\").series.empty());
        for (int b : {kE, kGE}) {
            ASSERT_TRUE(branchExchange(b));
            EXPECT_EQ(fieldAt(b, "best", 0, "NAME"), "Runde" + std::to_string(round)) << codeOf(b);
        }
    }
    ASSERT_TRUE(branchExchange(kDU));
    EXPECT_EQ(fieldAt(kDU, "best", 0, "NAME"), "Runde4");
    setClock(5);
    actAs(kHeadOffice);
    caseSave(0, "NAME", "Runde5");
    notices.clear();
    distribute();
    EXPECT_TRUE(containing(notices, "Folge").empty());
    exchangeAll();
    for (int o = 0; o < kOffices; ++o) EXPECT_EQ(fieldAt(o, "best", 0, "NAME"), "Runde5") << codeOf(o);
    EXPECT_EQ(firstTableApart({"best", "vv", "vers"}).value_or("gleich"), "gleich");
}

// A note ABGLEICH.TXT beside an ordinary set (DU's set 1 at the head office, the head office's set
// 2 in E's pickup folder) tells of no replacement: the head office's user and E's user read nothing
// of one, and the sets are merged as ever.
TEST_F(HostileBranchTest, ANoteBesideAnOrdinarySetTellsOfNoReplacement) {
    setClock(1);
    actAs(kDU);
    caseSave(1, "NAME", "Duisburg");
    ASSERT_TRUE(branchExchange(kDU));
    ASSERT_TRUE(os::replaceFile(exchangeFolder(kDU) + "ABGLEICH.TXT", "1\r\n"));
    notices.clear();
    headIntake(kDU);
    EXPECT_TRUE(containing(notices, "an seiner Stelle").empty());
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Duisburg");
    distribute();
    ASSERT_TRUE(os::replaceFile(exchangeFolder(kE) + "OB\\ABGLEICH.TXT", "1\r\n"));
    alerts.clear();
    ASSERT_TRUE(branchExchange(kE));
    EXPECT_TRUE(containing(alerts, "an seiner Stelle").empty());
    EXPECT_EQ(fieldAt(kE, "best", 1, "NAME"), "Duisburg");
}

// The head office restored from a backup taken before it made any set: E's change of a case
// (merged and distributed after the backup, fetched by DU and E) comes back to it, its own change
// after the restore reaches every branch, and a later change of E too: every office ends with the
// same rows.
TEST_F(HostileBranchTest, AHeadOfficeRestoredFromABackupBeforeItsFirstSetTakesBackWhatTheBranchesHold) {
    const fs::path backup = keepDrive(kHeadOffice, "zentrale-leer");
    setClock(1);
    actAs(kE);
    caseSave(1, "NAME", "E1a");
    ASSERT_TRUE(branchExchange(kE));
    headIntake(kE);
    distribute();
    ASSERT_TRUE(branchExchange(kDU));
    ASSERT_TRUE(branchExchange(kE));

    restoreHeadOffice(backup);
    ASSERT_NE(fieldAt(kHeadOffice, "best", 1, "NAME"), "E1a");
    setClock(2);
    actAs(kHeadOffice);
    caseSave(0, "NAME", "Zentrale2");
    distribute();
    ASSERT_TRUE(branchExchange(kDU));
    setClock(3);
    actAs(kE);
    caseSave(0, "VORNAME", "E3");
    ASSERT_TRUE(branchExchange(kE));
    headIntake(kE);
    exchangeAll();
    for (int o = 0; o < kOffices; ++o) {
        SCOPED_TRACE(codeOf(o));
        EXPECT_EQ(fieldAt(o, "best", 1, "NAME"), "E1a");
        EXPECT_EQ(fieldAt(o, "best", 0, "NAME"), "Zentrale2");
        EXPECT_EQ(fieldAt(o, "best", 0, "VORNAME"), "E3");
    }
    EXPECT_EQ(firstTableApart({"best", "vv", "vers"}).value_or("gleich"), "gleich");
}

// The check value is the head office's alone: its key is a regular file of its data directory,
// readable by its user only, made once; a set whose content changed after it was made, or that
// carries another key's value, does not prove itself.
TEST_F(HostileBranchTest, OnlyASetMadeWithTheHeadOfficesKeyAndUnchangedProvesItself) {
    firstSetEverywhere();
    const fs::path key = dataDir(0) / "TTFL" / "SCHLUESSEL.DAT";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(key)));
    EXPECT_EQ(fs::file_size(key), exchange::kProofKeyBytes);
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string keyBefore = read(key);
    const auto again = exchange::proofKey("T:\\XOTR\\", true);
    ASSERT_TRUE(again);
    EXPECT_EQ(std::string(again->begin(), again->end()), keyBefore);

    const std::string set = std::string(kOutbox) + "S000001\\";
    EXPECT_TRUE(exchange::provenOwnSet(set, "T:\\XOTR\\"));
    // A copy of the set with one byte of a table changed and that file's checksum in its manifest
    // written anew (the set whole again, its check value line kept) no longer proves itself.
    const fs::path copy = dataDir(0) / "AUSGANG" / "S000009";
    fs::copy(dataDir(0) / "AUSGANG" / "S000001", copy, fs::copy_options::recursive);
    std::string table = read(copy / "tbest.dbf");
    ASSERT_GT(table.size(), 2u);
    table[table.size() - 2] = table[table.size() - 2] == 'X' ? 'Y' : 'X';
    std::ofstream(copy / "tbest.dbf", std::ios::binary | std::ios::trunc) << table;
    std::uint64_t fnv = 0xcbf29ce484222325ull;
    for (unsigned char c : table) fnv = (fnv ^ c) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv));
    std::string manifest = read(copy / "SATZ.TXT");
    const auto line = manifest.find("DATEI=tbest.dbf;");
    ASSERT_NE(line, std::string::npos);
    const auto sum = manifest.find("FNV=", line) + 4;
    manifest.replace(sum, 16, hex);
    ASSERT_NE(manifest.find("PRUEFWERT="), std::string::npos);
    std::ofstream(copy / "SATZ.TXT", std::ios::binary | std::ios::trunc) << manifest;
    EXPECT_TRUE(exchange::checkSet(std::string(kOutbox) + "S000009\\").whole);
    EXPECT_FALSE(exchange::provenOwnSet(std::string(kOutbox) + "S000009\\", "T:\\XOTR\\"));
    fs::remove_all(copy);
    // Under another key the true set does not prove itself either.
    fs::resize_file(key, 0);
    {
        std::ofstream out(key, std::ios::binary | std::ios::trunc);
        out << std::string(exchange::kProofKeyBytes, 'k');
    }
    EXPECT_FALSE(exchange::provenOwnSet(set, "T:\\XOTR\\"));
    // A key that is a link is no key.
    fs::remove(key);
    fs::create_symlink(dataDir(0) / "TTFL" / "SAETZE.TXT", key);
    EXPECT_FALSE(exchange::proofKey("T:\\XOTR\\", true));
    EXPECT_FALSE(exchange::provenOwnSet(set, "T:\\XOTR\\"));
}

// The keyed check value's standard vectors: setproof_test.cpp.

}  // namespace
}  // namespace qvrx
