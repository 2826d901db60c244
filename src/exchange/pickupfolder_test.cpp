// A branch reaches the head office's exchange through its own folder (T:\XOTR\<code>\) and its
// pickup folder inside it, and the head office checks what lies there before it believes, writes
// or keeps anything: a pickup folder renamed away and made anew is named and neither written nor
// read (its own record of what it merged lives in its own data directory), a proven set of an older
// series is no sign of a restore, a set past the size bound is refused before it is copied, a
// branch that never records holds no set longer than its days, a key made anew begins a new
// series without a set lost anywhere, and a mark or number a file gives is taken for what it can
// be. Each case runs through the real intake, distribution and start-up exchange and merge, and
// checks the offices' tables, the head office's outbox and records, the pickup folders and what
// the users were told.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/offices_testhelper.h"
#include "exchange/pickupfolders.h"
#include "exchange/setproof.h"
#include "exchange/sets.h"
#include "platform/core/clock.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class PickupFolderTest : public testing::OfficesTest {
protected:
    static constexpr int kHeadOffice = 0, kE = 1, kDU = 2, kGE = 3;
    static constexpr const char* kOutbox = "T:\\XOTR\\AUSGANG\\";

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
    // "GEMACHT=<n>" as the head office's numbers file holds it.
    int lastMadeAtHeadOffice() const {
        const std::string t = read(dataDir(0) / "TTFL" / "SAETZE.TXT");
        const auto at = t.find("GEMACHT=");
        return at == std::string::npos ? -1 : std::stoi(t.substr(at + 8));
    }
    static std::string pickupOf(int office) { return exchangeFolder(office) + "OB\\"; }
    fs::path pickupPath(int office) const { return dataDir(0) / codeOf(office) / "OB"; }
    static std::string seriesOf(const std::string& set) { return exchange::checkSet(set).series; }
    static std::uint32_t recordsOf(const fs::path& table) {
        std::ifstream in(table, std::ios::binary);
        unsigned char head[8] = {};
        if (!in.read(reinterpret_cast<char*>(head), 8)) return 0;
        return exchange::headerRecordCount(head);
    }
    // The head office's change of case 0's first name, distributed; every branch fetches it (and
    // records it at its next exchange).
    void headOfficeSetEverywhere(const std::string& name) {
        actAs(kHeadOffice);
        caseSave(0, "VORNAME", name);
        distribute();
        for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
    }
    // An honest restore that began a new series: the head office backed up after its set 1, made
    // sets 2 and 3 that every branch merged and recorded, and was put back; its next distribution
    // begins a new series at 2 (the branches record 3). Returns a copy of the old series' proven
    // set 3, kept from the head office's outbox before the restore.
    fs::path restoreThatBeganANewSeries() {
        setClock(1);
        headOfficeSetEverywhere("Erst");
        const fs::path backup = keepDrive(kHeadOffice, "zentrale");
        setClock(2);
        headOfficeSetEverywhere("Zweit");
        setClock(3);
        headOfficeSetEverywhere("Dritt");
        for (int b = 1; b < kOffices; ++b) EXPECT_TRUE(branchExchange(b));
        distribute();  // every pickup folder emptied: each branch recorded 3
        const fs::path old3 = driveC() / "alter-satz-3";
        fs::copy(dataDir(0) / "AUSGANG" / "S000003", old3, fs::copy_options::recursive);
        EXPECT_TRUE(exchange::provenOwnSet(std::string(kOutbox) + "S000003\\", "T:\\XOTR\\"));
        restoreHeadOffice(backup);
        setClock(4);
        notices.clear();
        headOfficeSetEverywhere("Nachher");
        EXPECT_EQ(containing(notices, "neuen Folge").size(), 1u);
        EXPECT_EQ(exchange::checkSet(std::string(kOutbox) + "S000002\\").seriesFrom, 2);
        for (int b = 1; b < kOffices; ++b) EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Nachher") << codeOf(b);
        return old3;
    }
};

// DU renames its pickup folder away and makes a new one (empty, or holding the proven set 3 of the
// head office's series before its restore). The head office names the folder at the distribution,
// with what the administrator does, and writes nothing into it (no set, no record) and reads nothing
// from it: the old series' set makes no restore of it, its numbering goes on at 3 in the series it
// counts now, and E and GE get the set. Its record of what it merged from GE lies in its own data
// directory. Once the administrator removed the folder, the next distribution makes it anew and DU
// takes what it missed: every office ends with the same rows.
TEST_F(PickupFolderTest, APickupFolderRenamedAndRemadeIsNamedAndNeitherWrittenNorRead) {
    for (const bool withOldSet : {false, true}) {
        SCOPED_TRACE(withOldSet ? "mit altem Satz 3" : "leer");
        TearDown();
        SetUp();
        const fs::path old3 = restoreThatBeganANewSeries();
        const std::string series = seriesOf(std::string(kOutbox) + "S000002\\");
        ASSERT_FALSE(series.empty());

        const std::vector<int> renamedAway = exchange::setsIn(pickupOf(kDU));
        fs::rename(pickupPath(kDU), dataDir(0) / "DU" / "OB.weg");
        fs::create_directory(pickupPath(kDU));
        if (withOldSet) fs::copy(old3, pickupPath(kDU) / "S000003", fs::copy_options::recursive);
        const std::string oldIdentity = withOldSet ? exchange::setIdentity(pickupOf(kDU) + "S000003\\") : "";

        setClock(5);
        actAs(kGE);
        caseSave(1, "NAME", "Gelsenkirchen");
        ASSERT_TRUE(branchExchange(kGE));
        actAs(kHeadOffice);
        caseSave(0, "VORNAME", "Danach");
        notices.clear();
        headIntake(kGE);
        distribute();
        EXPECT_EQ(containing(notices, "Das Abholverzeichnis T:\\XOTR\\DU\\OB\\ von Büro DU ist nicht mehr das, das "
                                      "die Zentrale angelegt hat")
                      .size(),
                  1u);
        EXPECT_EQ(containing(notices, "T:\\XOTR\\DU\\OB\\ entfernen").size(), 1u);
        EXPECT_TRUE(containing(notices, "Datensicherung").empty());
        EXPECT_TRUE(containing(notices, "Folge").empty());
        EXPECT_EQ(lastMadeAtHeadOffice(), 3);
        EXPECT_EQ(exchange::setsIn(kOutbox), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(seriesOf(std::string(kOutbox) + "S000003\\"), series);
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Gelsenkirchen");
        // Nothing written into the folder DU made, nothing into the one it renamed away.
        EXPECT_FALSE(fs::exists(pickupPath(kDU) / "GEMISCHT.TXT"));
        EXPECT_EQ(exchange::setsIn(pickupOf(kDU)), withOldSet ? std::vector<int>{3} : std::vector<int>{});
        if (withOldSet) {
            EXPECT_EQ(exchange::setIdentity(pickupOf(kDU) + "S000003\\"), oldIdentity);
        }
        EXPECT_EQ(exchange::setsIn(exchangeFolder(kDU) + "OB.weg\\"), renamedAway);
        // The head office's record of GE's sets in its own data directory, and its copy in GE's
        // pickup folder.
        EXPECT_EQ(exchange::ownMergedRecord("T:\\XOTR\\", "GE"), 1);
        EXPECT_EQ(exchange::readMergedRecord(pickupOf(kGE)), 1);
        for (int b : {kE, kGE}) {
            ASSERT_TRUE(branchExchange(b));
            EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Danach") << codeOf(b);
            EXPECT_EQ(fieldAt(b, "best", 1, "NAME"), "Gelsenkirchen") << codeOf(b);
        }

        // A second distribution names it again and still writes nothing there.
        notices.clear();
        distribute();
        EXPECT_EQ(containing(notices, "ist nicht mehr das").size(), 1u);
        EXPECT_FALSE(fs::exists(pickupPath(kDU) / "GEMISCHT.TXT"));

        // The administrator settles it: the folder goes, the next distribution makes it anew.
        fs::remove_all(pickupPath(kDU));
        notices.clear();
        distribute();
        EXPECT_TRUE(containing(notices, "ist nicht mehr das").empty());
        EXPECT_EQ(exchange::setsIn(pickupOf(kDU)), std::vector<int>{3});
        EXPECT_EQ(seriesOf(pickupOf(kDU) + "S000003\\"), series);
        ASSERT_TRUE(branchExchange(kDU));
        EXPECT_EQ(fieldAt(kDU, "best", 0, "VORNAME"), "Danach");
        exchangeAll();
        EXPECT_EQ(firstTableApart({"best", "vv", "vers"}).value_or("gleich"), "gleich");
    }
}

// After the same honest restore, DU puts the proven set 3 of the series before it into its own
// pickup folder (the one the head office made). It proves itself, but it is of an older series than
// the one counted now: no restore is taken from it, it is named once (at GE's intake, not again at
// the distribution), the head office's next set is 3 of the series counted now, the outbox keeps
// no set of the older series, and the set 3 every pickup folder gets is the new one: every branch
// takes it, and every office ends with the same rows.
TEST_F(PickupFolderTest, AProvenSetOfAnOlderSeriesIsNoSignOfARestore) {
    const fs::path old3 = restoreThatBeganANewSeries();
    const std::string series = seriesOf(std::string(kOutbox) + "S000002\\");
    fs::copy(old3, pickupPath(kDU) / "S000003", fs::copy_options::recursive);
    ASSERT_TRUE(exchange::provenOwnSet(pickupOf(kDU) + "S000003\\", "T:\\XOTR\\"));

    setClock(5);
    actAs(kHeadOffice);
    caseSave(0, "VORNAME", "Danach");
    notices.clear();
    headIntake(kGE);
    EXPECT_EQ(containing(notices, "stammt aus einer älteren Folge").size(), 1u);
    notices.clear();
    distribute();
    EXPECT_TRUE(containing(notices, "älteren Folge").empty());
    EXPECT_TRUE(containing(notices, "Datensicherung").empty());
    EXPECT_EQ(lastMadeAtHeadOffice(), 3);
    // Set 1 stays (kept its days, below the series); every set from the series' first number on is
    // of the series counted now.
    EXPECT_EQ(exchange::setsIn(kOutbox), (std::vector<int>{1, 2, 3}));
    for (int k : {2, 3}) EXPECT_EQ(seriesOf(std::string(kOutbox) + exchange::setFolderName(k) + "\\"), series);
    for (int b = 1; b < kOffices; ++b) {
        EXPECT_EQ(seriesOf(pickupOf(b) + "S000003\\"), series) << codeOf(b);
        ASSERT_TRUE(branchExchange(b));
        EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Danach") << codeOf(b);
    }
    exchangeAll();
    EXPECT_EQ(firstTableApart({"best", "vv", "vers"}).value_or("gleich"), "gleich");
}

// A set larger than the bound is refused whole before a byte of it is read or copied: DU's own
// hand-over set whose table was made 600 MB long (sparse) and whose manifest gives that size, and a
// set in DU's pickup folder naming the head office, made the same way. The head office names it
// with DU, makes no copy of it in its own folders, takes nothing from it, and names the pickup set
// once; DU's set waits whole in its folder. A table long beyond its manifest is found not whole the
// same way, from its size.
TEST_F(PickupFolderTest, ASetPastTheSizeBoundIsRefusedBeforeItIsCopied) {
    // Past the bound, and long (but within it) beyond what the manifest gives.
    constexpr std::uintmax_t kLarge = 600ull * 1024 * 1024, kLonger = 100ull * 1024 * 1024;
    // The table `file` of a set made long (sparse): with `claimed` kLarge bytes, its manifest
    // saying so; else kLonger bytes, its manifest unchanged.
    const auto enlarge = [&](const fs::path& set, const std::string& file, bool claimed) {
        const fs::path table = set / file;
        const std::uintmax_t was = fs::file_size(table);
        fs::resize_file(table, claimed ? kLarge : kLonger);
        if (!claimed) return;
        std::string manifest = read(set / "SATZ.TXT");
        const std::string from = "DATEI=" + file + ";BYTES=" + std::to_string(was) + ";";
        const auto at = manifest.find(from);
        ASSERT_NE(at, std::string::npos);
        manifest.replace(at, from.size(), "DATEI=" + file + ";BYTES=" + std::to_string(kLarge) + ";");
        write(set / "SATZ.TXT", manifest);
    };
    for (const bool claimed : {true, false}) {
        SCOPED_TRACE(claimed ? "Größe im Verzeichnis" : "Größe nur auf der Platte");
        TearDown();
        SetUp();
        setClock(1);
        actAs(kDU);
        caseSave(1, "NAME", "Riesig");
        ASSERT_TRUE(branchExchange(kDU));
        const fs::path set = dataDir(0) / "DU" / "S000001";
        ASSERT_TRUE(fs::exists(set));
        enlarge(set, "tbest.dbf", claimed);
        const std::string identity = exchange::setIdentity(exchangeFolder(kDU) + "S000001\\");

        notices.clear();
        headIntake(kDU);
        const auto told = containing(notices, "Der Übertragungssatz Nr. 1 von Büro DU in T:\\XOTR\\DU\\ ist nicht "
                                              "vollständig (");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told.front().find(claimed ? "größer als die Grenze von 536.870.912 Bytes für einen Übertragungssatz "
                                              "und wird weder gelesen noch kopiert); er und die späteren Sätze werden "
                                              "nicht eingegliedert."
                                            : "(die Datei tbest.dbf ist unvollständig); er und die späteren Sätze werden "
                                              "nicht eingegliedert."),
                  std::string::npos)
            << told.front();
        EXPECT_FALSE(fs::exists(dataDir(0) / "TTFL" / "EINGANG" / "DU" / "S000001"));
        EXPECT_NE(fieldAt(kHeadOffice, "best", 1, "NAME"), "Riesig");
        EXPECT_EQ(exchange::setIdentity(exchangeFolder(kDU) + "S000001\\"), identity);
        EXPECT_EQ(fs::file_size(set / "tbest.dbf"), claimed ? kLarge : kLonger);

        // A set naming the head office in DU's pickup folder, made as large.
        if (!claimed) continue;
        ASSERT_TRUE(exchange::makeSet("T:\\XOTR\\", pickupOf(kDU), 5, systemOf(kHeadOffice)));
        enlarge(pickupPath(kDU) / "S000005", "tbest.dbf", true);
        for (int intake = 1; intake <= 2; ++intake) {
            SCOPED_TRACE("Übernahme " + std::to_string(intake));
            notices.clear();
            headIntake(kGE);
            EXPECT_EQ(containing(notices, "Der Übertragungssatz Nr. 5 im Abholverzeichnis T:\\XOTR\\DU\\OB\\ von Büro DU "
                                          "nennt die Zentrale als Absender; er ist mit ")
                          .size(),
                      intake == 1 ? 1u : 0u);
            EXPECT_FALSE(fs::exists(dataDir(0) / "TTFL" / "EINGANG" / "ZENTRALE" / "S000005"));
            EXPECT_LT(lastMadeAtHeadOffice(), 5);
            // The list of the sets named lies in the head office's intake folder.
            EXPECT_TRUE(fs::is_regular_file(dataDir(0) / "TTFL" / "EINGANG" / "ZENTRALE.TXT"));
        }
        // Once DU's set lies there as it made it, it is taken in.
        ASSERT_TRUE(exchange::removeSet(exchangeFolder(kDU) + "S000001\\"));
        ASSERT_TRUE(exchange::removeSet(pickupOf(kDU) + "S000005\\"));
        ASSERT_TRUE(branchExchange(kDU));
        headIntake(kDU);
        distribute();
        exchangeAll();
        for (int o = 0; o < kOffices; ++o) EXPECT_EQ(fieldAt(o, "best", 1, "NAME"), "Riesig") << codeOf(o);
        EXPECT_EQ(firstTableApart({"best", "vv", "vers"}).value_or("gleich"), "gleich");
    }
}

// DU never records what it merged (a branch office closed, or a disk replaced): it does not
// exchange at all, while the head office distributes a set every five days for 200 days and E and
// GE exchange every twenty. (Forty distributions, not 200 daily ones: each costs a second of
// writing and checking here; the bound is the same 92 days.) No set is kept in the outbox or in
// DU's pickup folder longer than 92 days; from the first distribution past that bound on, the user
// is told at every distribution that DU holds the head office's sets back, never before and never
// of E or GE. DU's pickup folder holds the kept sets and one replacement for its next set; once DU
// exchanges, it is brought back by replacements, one per distribution, and every office ends with
// the same rows.
TEST_F(PickupFolderTest, ABranchThatNeverRecordsHoldsNoSetLongerThanItsDays) {
    constexpr int kStep = 5, kDistributions = 40;
    constexpr int kKeptAtMost = exchange::kKeepDays / kStep + 1;
    setClock(1);
    for (int i = 0; i < kDistributions; ++i) {
        SCOPED_TRACE("Verteilung am Tag " + std::to_string(i * kStep));
        if (i > 0) clock::advance(std::int64_t(kStep) * clock::kHundredthsPerDay);
        actAs(kHeadOffice);
        caseSave(0, "VORNAME", "Tag" + std::to_string(i * kStep));
        notices.clear();
        distribute();
        const auto told = containing(notices, "halten die Übertragungssätze der Zentrale zurück");
        if (i * kStep > exchange::kKeepDays) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told.front().find(": DU (vermerkt bis Nr. 0)."), std::string::npos) << told.front();
        } else {
            EXPECT_TRUE(told.empty());
        }
        EXPECT_LE(exchange::setsIn(kOutbox).size(), std::size_t(kKeptAtMost));
        EXPECT_LE(exchange::setsIn(pickupOf(kDU)).size(), std::size_t(kKeptAtMost + 1));
        if (i % 4 == 3) {
            for (int b : {kE, kGE}) ASSERT_TRUE(branchExchange(b));
        }
    }
    const int last = kDistributions;
    EXPECT_EQ(lastMadeAtHeadOffice(), last);
    const std::vector<int> kept = exchange::setsIn(kOutbox);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), last);
    EXPECT_EQ(kept.front(), last - kKeptAtMost + 1);
    // DU's pickup folder: the replacement for set 1 and the kept sets.
    std::vector<int> expected = {1};
    for (int k : kept) expected.push_back(k);
    EXPECT_EQ(exchange::setsIn(pickupOf(kDU)), expected);
    EXPECT_TRUE(exchange::checkSet(pickupOf(kDU) + "S000001\\").replacement);

    // DU merges the replacement and waits for set 2, which lies nowhere: the next distribution
    // replaces that one too (one replacement at a time, each holding everything sent), and DU holds
    // everything.
    ASSERT_TRUE(branchExchange(kDU));
    EXPECT_EQ(exchange::readMergedRecord(exchangeFolder(kDU)), 1);
    notices.clear();
    distribute();
    EXPECT_EQ(containing(notices, "Der Übertragungssatz Nr. 2 der Zentrale ist nicht mehr vorhanden; Büro DU wartet "
                                  "darauf. An seiner Stelle erhält Büro DU eine vollständige Abschrift")
                  .size(),
              1u);
    ASSERT_TRUE(branchExchange(kDU));
    EXPECT_EQ(fieldAt(kDU, "best", 0, "VORNAME"), "Tag" + std::to_string((kDistributions - 1) * kStep));
    for (int b : {kE, kGE}) ASSERT_TRUE(branchExchange(b));
    EXPECT_EQ(firstTableApart({"best", "vv", "vers"}).value_or("gleich"), "gleich");
}

// The head office backed up after its set 1, then made set 2 ("Zweite"), which lies in every
// pickup folder and no branch fetched; it is restored from the backup without its key (deleted) or
// with a damaged one (cut to five bytes). Its next distribution makes the key anew and tells the
// user so, with what follows for the branches; its next set begins a new series above set 2, which
// stays as it was in every pickup folder. Every branch takes set 2 and the new set 3: no set is lost
// anywhere. The key is named once.
TEST_F(PickupFolderTest, AHeadOfficeRestoredWithoutItsKeyLosesNoSet) {
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "Schlüssel beschädigt" : "Schlüssel fehlt");
        TearDown();
        SetUp();
        setClock(1);
        headOfficeSetEverywhere("Erst");
        distribute();
        const fs::path backup = keepDrive(kHeadOffice, "zentrale");
        setClock(2);
        actAs(kHeadOffice);
        caseSave(0, "VORNAME", "Zweite");
        distribute();
        std::vector<std::string> second;
        for (int b = 1; b < kOffices; ++b) second.push_back(exchange::setIdentity(pickupOf(b) + "S000002\\"));

        restoreHeadOffice(backup);
        const fs::path key = dataDir(0) / "TTFL" / "SCHLUESSEL.DAT";
        ASSERT_TRUE(fs::exists(key));
        if (damaged) fs::resize_file(key, 5);
        else fs::remove(key);
        setClock(3);
        actAs(kHeadOffice);
        caseSave(0, "NAME", "Dritte");
        notices.clear();
        distribute();
        const std::string was = damaged ? "war beschädigt (als SCHLUESSEL.ALT beiseitegelegt)" : "fehlte";
        EXPECT_EQ(containing(notices, "Der Schlüssel der Zentrale (T:\\XOTR\\TTFL\\SCHLUESSEL.DAT) " + was +
                                          " und wurde neu angelegt. In den Abholverzeichnissen liegen "
                                          "Übertragungssätze mit der Zentrale als Absender bis Nr. 2")
                      .size(),
                  1u);
        EXPECT_EQ(containing(notices, "ab Nr. 3 in einer neuen Folge gezählt, die jedes Büro als neu erkennt").size(), 1u);
        EXPECT_TRUE(containing(notices, "nicht nachweislich").empty());
        EXPECT_EQ(fs::file_size(key), exchange::kProofKeyBytes);
        EXPECT_EQ(lastMadeAtHeadOffice(), 3);
        EXPECT_EQ(exchange::setsIn(kOutbox), (std::vector<int>{1, 3}));
        EXPECT_EQ(exchange::checkSet(std::string(kOutbox) + "S000003\\").seriesFrom, 3);
        EXPECT_TRUE(exchange::provenOwnSet(std::string(kOutbox) + "S000003\\", "T:\\XOTR\\"));
        for (int b = 1; b < kOffices; ++b) {
            EXPECT_EQ(exchange::setsIn(pickupOf(b)), (std::vector<int>{2, 3})) << codeOf(b);
            EXPECT_EQ(exchange::setIdentity(pickupOf(b) + "S000002\\"), second[std::size_t(b - 1)]) << codeOf(b);
        }
        for (int b = 1; b < kOffices; ++b) {
            ASSERT_TRUE(branchExchange(b));
            EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Zweite") << codeOf(b);
            EXPECT_EQ(fieldAt(b, "best", 0, "NAME"), "Dritte") << codeOf(b);
        }
        EXPECT_EQ(fieldAt(kHeadOffice, "best", 0, "NAME"), "Dritte");
        notices.clear();
        actAs(kHeadOffice);
        caseSave(1, "NAME", "Vierte");
        distribute();
        EXPECT_TRUE(containing(notices, "Schlüssel").empty());
        for (int b = 1; b < kOffices; ++b) {
            ASSERT_TRUE(branchExchange(b));
            EXPECT_EQ(fieldAt(b, "best", 1, "NAME"), "Vierte") << codeOf(b);
        }
    }
}

// DU's ordinary set 1 carries the replacement mark in its manifest: the head office merges it as
// any set and tells its user what DU says of it, as DU's word, never that DU had lost its set.
TEST_F(PickupFolderTest, TheReplacementMarkOnAnOrdinarySetIsReportedAsTheBranchsWord) {
    setClock(1);
    actAs(kDU);
    caseSave(1, "NAME", "Duisburg");
    ASSERT_TRUE(branchExchange(kDU));
    const fs::path manifest = dataDir(0) / "DU" / "S000001" / "SATZ.TXT";
    std::string text = read(manifest);
    ASSERT_TRUE(text.ends_with("ENDE\r\n"));
    text.insert(text.size() - 6, "ABSCHRIFT\r\n");
    write(manifest, text);
    ASSERT_TRUE(exchange::checkSet(exchangeFolder(kDU) + "S000001\\").replacement);
    notices.clear();
    headIntake(kDU);
    EXPECT_EQ(containing(notices, "Übertragungssatz Nr. 1"),
              std::vector<std::string>{"Büro DU gibt an, seinen Übertragungssatz Nr. 1 nicht mehr gehabt zu haben; der "
                                       "an seiner Stelle eingegliederte Satz ist nach Angabe des Büros eine vollständige "
                                       "Abschrift aller seiner Übertragungen."});
    EXPECT_TRUE(containing(notices, "hatte seinen").empty());
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Duisburg");
    distribute();
    exchangeAll();
    EXPECT_EQ(firstTableApart({"best", "vv", "vers"}).value_or("gleich"), "gleich");
}

// Numbers the head office reads from its own files are checked against their range. Its record of
// what it sent says its last set is 9999999999 while its numbers file is lost: the rebuilt numbers
// never take it (before, it read as 1,410,065,407 and no set could be made any more), the next set
// is 2 and reaches every branch. A table count in that record that is no whole number of triples
// never cuts the record inside a triple: the record keeps whole triples only.
TEST_F(PickupFolderTest, NumbersReadFromTheHeadOfficesOwnFilesAreCheckedAgainstTheirRange) {
    setClock(1);
    headOfficeSetEverywhere("Erst");
    const fs::path record = dataDir(0) / "TTFL" / "GESENDET";
    const fs::path stand = record / "STAND.TXT";
    std::string text = read(stand);
    ASSERT_TRUE(text.starts_with("1\r\n"));
    const std::uint32_t cases = recordsOf(record / "tbest.dbf");
    ASSERT_EQ(cases % 3, 0u);
    ASSERT_GT(cases, 0u);
    const auto at = text.find("TBEST.DBF=" + std::to_string(cases));
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 10 + std::to_string(cases).size(), "TBEST.DBF=" + std::to_string(cases - 1));
    write(stand, "9999999999" + text.substr(1));
    fs::remove(dataDir(0) / "TTFL" / "SAETZE.TXT");

    setClock(2);
    actAs(kHeadOffice);
    caseSave(1, "NAME", "Zweit");
    notices.clear();
    distribute();
    EXPECT_TRUE(containing(notices, "letzte Nummer").empty());
    EXPECT_EQ(lastMadeAtHeadOffice(), 2);
    EXPECT_TRUE(exchange::checkSet(std::string(kOutbox) + "S000002\\").whole);
    EXPECT_EQ(recordsOf(record / "tbest.dbf") % 3, 0u);
    EXPECT_EQ(recordsOf(record / "tbest.dbf"), cases + 3);
    for (int b = 1; b < kOffices; ++b) {
        ASSERT_TRUE(branchExchange(b));
        EXPECT_EQ(fieldAt(b, "best", 1, "NAME"), "Zweit") << codeOf(b);
    }
}

}  // namespace
}  // namespace qvrx
