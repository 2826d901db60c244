// A branch's files are read once, as they lay when counted: the head office copies a branch's loose
// tables with their memo files as counted and reads only the copy, a transfer table's memo texts
// cost no more than the bytes of its memo file (a block named twice, or texts running into each
// other, refuse the table), and the head office never makes a set that a branch's start-up merge
// refuses. Each case runs through the real intake, distribution and start-up exchange and merge,
// counts the bytes read and written (the count of reads of other offices' files, the kernel's count
// of the process's reads, the sizes of the head office's files; never the clock), and checks what
// every office holds and what its users were told.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/merge.h"
#include "exchange/offices_testhelper.h"
#include "exchange/sets.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "platform/core/clock.h"
#include "platform/os/boundedread.h"
#include "platform/os/drives.h"
#include "platform/table/dbf.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOutbox = "T:\\XOTR\\AUSGANG\\";

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void write(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}
std::uintmax_t sizeOf(const fs::path& file) { return fs::exists(file) ? fs::file_size(file) : 0; }
std::uintmax_t bytesOf(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

// A table file's layout as its header gives it: header and record length, and where a field lies in
// a record (the deletion flag at 0).
struct Layout {
    std::uint32_t header = 0, record = 0;
    std::size_t offsetOf(const std::string& bytes, const std::string& field, std::size_t* length = nullptr) const {
        std::size_t offset = 1;
        for (std::size_t at = 32; at + 32 <= header && bytes[at] != '\x0d'; at += 32) {
            const std::string name(bytes.c_str() + at);
            const std::size_t len = std::uint8_t(bytes[at + 16]);
            if (name == field) {
                if (length) *length = len;
                return offset;
            }
            offset += len;
        }
        ADD_FAILURE() << "Feld " << field << " fehlt";
        return 0;
    }
};
Layout layoutOf(const std::string& bytes) {
    const auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8; };
    return Layout{u16(8), u16(10)};
}
// The memo block a record's memo field names (0 for none).
std::uint32_t memoBlockAt(const fs::path& table, std::uint32_t rec, const std::string& field) {
    const std::string bytes = read(table);
    const Layout l = layoutOf(bytes);
    std::size_t len = 0;
    const std::size_t at = l.header + std::size_t(rec - 1) * l.record + l.offsetOf(bytes, field, &len);
    std::uint32_t block = 0;
    EXPECT_TRUE(table::dbf::parseMemoPointer(std::string_view(bytes).substr(at, len), block));
    return block;
}
// Every record of `table` for which `pick` says so names memo block `block` in `field`.
void nameBlock(const fs::path& table, const std::string& field, std::uint32_t block,
               const std::function<bool(std::uint32_t rec)>& pick) {
    std::string bytes = read(table);
    const Layout l = layoutOf(bytes);
    std::size_t len = 0;
    const std::size_t offset = l.offsetOf(bytes, field, &len);
    const std::uint32_t count = std::uint32_t(std::uint8_t(bytes[4])) | std::uint32_t(std::uint8_t(bytes[5])) << 8 |
                                std::uint32_t(std::uint8_t(bytes[6])) << 16 | std::uint32_t(std::uint8_t(bytes[7])) << 24;
    char pointer[10];
    table::dbf::formatMemoPointer(block, pointer);
    for (std::uint32_t r = 1; r <= count; ++r)
        if (pick(r)) bytes.replace(l.header + std::size_t(r - 1) * l.record + offset, len, pointer, len);
    write(table, bytes);
}

class ReadOnceTest : public testing::OfficesTest {
protected:
    static constexpr int kHeadOffice = 0, kE = 1, kDU = 2, kGE = 3;

    fs::path duFolder() const { return dataDir(0) / "DU"; }
    static std::string pickupOf(int office) { return exchangeFolder(office) + "OB\\"; }
    // The transfer tables of DU's installation emptied (a branch of an earlier version hands its
    // tables over loose and keeps none of them).
    void emptyOwnTables(int office) {
        for (const char* t : {"tbest", "tvv", "tauftr", "tvers", "tvbest"}) {
            table::areas().closeAll();
            const fs::path file = dataDir(office) / (std::string(t) + ".dbf");
            if (!fs::exists(file)) continue;
            auto tt = table::Table::open(file, table::OpenMode::Exclusive);
            tt->zap();
            tt->close();
        }
    }
    // DU's own case table's transfer table and memo file put into its hand-over folder as they lie
    // (the loose tables of a branch of an earlier version), and emptied at DU.
    void duHandsTBestOverLoose() {
        for (const char* f : {"tbest.dbf", "tbest.dbt"})
            fs::copy_file(dataDir(kDU) / f, duFolder() / f, fs::copy_options::overwrite_existing);
        emptyOwnTables(kDU);
    }
    // Appends to the transfer table `file` (holding one triple of a case: before, after,
    // difference) `more` copies of that triple as new cases (orders 500001 on), each with the memo
    // texts `text(k)` (k from 1; empty: none) in its after state and its difference, as the table
    // engine writes them.
    static void addCases(const fs::path& file, int more, const std::function<std::string(int)>& text) {
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->lastRec(), 3u);
        std::vector<std::vector<Value>> triple(3);
        for (std::uint32_t r = 0; r < 3; ++r) {
            t->goTo(r + 1);
            for (int i = 1; i <= t->fieldCount(); ++i)
                triple[r].push_back(t->field(i).type == 'M' ? Value() : t->get(i));
        }
        const int order = t->fieldPos("AUFTRNR"), notiz = t->fieldPos("NOTIZ");
        for (int k = 1; k <= more; ++k) {
            const std::string memo = text(k);
            for (std::uint32_t r = 0; r < 3; ++r) {
                ASSERT_TRUE(t->appendBlank());
                for (int i = 1; i <= t->fieldCount(); ++i)
                    if (!triple[r][std::size_t(i - 1)].isNil()) t->put(i, triple[r][std::size_t(i - 1)]);
                t->put(order, Value(double(500000 + k)));
                if (r > 0 && !memo.empty()) t->put(notiz, Value::memo(memo));
            }
        }
        t->close();
    }
    // The head office's case tables' memo files, and its transfer table's, together.
    std::uintmax_t headOfficeMemoBytes() const {
        return sizeOf(dataDir(0) / "best.dbt") + sizeOf(dataDir(0) / "tbest.dbt");
    }
    // GE's change of case 1's name, handed over as its set and taken in by the head office.
    void geChangeTakenIn(const std::string& name) {
        actAs(kGE);
        caseSave(1, "NAME", name);
        ASSERT_TRUE(branchExchange(kGE));
        headIntake(kGE);
    }
    // The head office's last set in its outbox, and its bytes.
    static std::string lastOutboxSet() {
        int last = 0;
        for (int k : exchange::setsIn(kOutbox)) last = std::max(last, k);
        return std::string(kOutbox) + exchange::setFolderName(last) + "\\";
    }
    // The distribution, then every branch's exchange: GE's change `name` arrives at every branch,
    // and no branch refuses a table of the head office's set.
    void everyBranchGets(const std::string& name) {
        notices.clear();
        distribute();
        for (int b = 1; b < kOffices; ++b) {
            ASSERT_TRUE(branchExchange(b)) << codeOf(b);
            EXPECT_EQ(fieldAt(b, "best", 1, "NAME"), name) << codeOf(b);
        }
        EXPECT_TRUE(containing(notices, "nicht den Aufbau einer Übertragungsdatei").empty());
    }
};

// DU's case table holds 1,000 new cases whose after states and differences (2,000 memo pointers)
// all name the one block of its memo file that holds a 65,000-byte text (each text within the 64 KB
// a memo may hold), handed over loose (as a branch of an earlier version) or as its set made by its
// exchange. The head office reads DU's files once, no further than they were counted, refuses the
// table with its notice (a block named twice), and writes none of its texts: its memo files do not
// grow, and its next distribution makes a set of GE's change alone, which every branch takes in.
TEST_F(ReadOnceTest, OneMemoBlockNamedByEveryRecordCostsNoMoreThanItsBytes) {
    for (const bool loose : {true, false}) {
        SCOPED_TRACE(loose ? "lose Tabellen" : "Übertragungssatz");
        TearDown();
        SetUp();
        actAs(kDU);
        caseSave(1, "NOTIZ", std::string(65000, 'x'));
        if (loose) duHandsTBestOverLoose();
        const fs::path table = loose ? duFolder() / "tbest.dbf" : dataDir(kDU) / "tbest.dbf";
        addCases(table, 999, [](int) { return std::string(); });
        const std::uint32_t block = memoBlockAt(table, 2, "NOTIZ");
        ASSERT_GT(block, 0u);
        nameBlock(table, "NOTIZ", block, [](std::uint32_t r) { return (r - 1) % 3 != 0; });
        if (!loose) ASSERT_TRUE(branchExchange(kDU));
        actAs(kHeadOffice);
        const std::uint64_t counted =
            loose ? exchange::looseBytesIn(exchangeFolder(kDU)) : bytesOf(duFolder() / exchange::setFolderName(1));
        ASSERT_GT(counted, 2000000u);
        const std::uintmax_t memoBefore = headOfficeMemoBytes();
        notices.clear();
        os::othersBytes().reset();
        const std::uint64_t readBefore = testing::bytesReadByProcess();
        headIntake(kDU);
        const std::uint64_t readByIntake = testing::bytesReadByProcess() - readBefore;
        // DU's files read once as counted (a set: its copy and the copy's checks, three times),
        // one byte more per file; the copy written once.
        EXPECT_LE(os::othersBytes().read.load(), (loose ? 1 : 3) * counted + 1024 * 1024);
        EXPECT_LE(os::othersBytes().written.load(), counted + 1024 * 1024);
        // Everything the process read, the head office's own files included: a few times what was
        // counted, never the text once per record (130 MB).
        EXPECT_LE(readByIntake, 8 * counted + 16 * 1024 * 1024);
        EXPECT_EQ(containing(notices, "hat nicht den Aufbau einer Übertragungsdatei (Memotext NOTIZ in Satz 3 nennt "
                                      "denselben Block wie Satz 2) und wird übergangen!")
                      .size(),
                  1u);
        EXPECT_LE(headOfficeMemoBytes(), memoBefore);
        EXPECT_NE(fieldAt(kHeadOffice, "best", 1, "NOTIZ"), std::string(65000, 'x'));

        geChangeTakenIn("Gelsen");
        const std::uint64_t readBeforeDistribution = testing::bytesReadByProcess();
        everyBranchGets("Gelsen");
        EXPECT_LT(bytesOf(os::resolvePath(lastOutboxSet() + "x").parent_path()), 1024u * 1024u);
        EXPECT_LT(testing::bytesReadByProcess() - readBeforeDistribution, 64ull * 1024 * 1024);
    }
}

// DU's loose case table: a change of case 0 without a note, then two changes of case 1's note
// (texts of their own, or the second naming the first one's block). Once the head office checked the
// table and took its first triple in, DU makes every text of its memo file run on to 60 MB (the
// file sparse, the texts' end marks overwritten). The head office takes what it counted: the short
// texts, its memo files grown by them alone (or, where a block is named twice, the table refused
// with its notice). GE's change in the head office's next set arrives at every branch, and no branch
// refuses a table of it.
TEST_F(ReadOnceTest, AMemoRewrittenAfterTheCheckIsNeverRead) {
    for (const bool sharedBlock : {false, true}) {
        SCOPED_TRACE(sharedBlock ? "ein Block zweimal genannt" : "eigene Blöcke");
        TearDown();
        SetUp();
        actAs(kDU);
        caseSave(0, "NAME", "Ohne");
        caseSave(1, "NOTIZ", "Erste Notiz");
        caseSave(1, "NOTIZ", "Zweite Notiz");
        duHandsTBestOverLoose();
        const fs::path table = duFolder() / "tbest.dbf", memo = duFolder() / "tbest.dbt";
        if (sharedBlock) {
            const std::uint32_t first = memoBlockAt(table, 5, "NOTIZ");
            nameBlock(table, "NOTIZ", first, [](std::uint32_t r) { return r >= 7; });
        }
        actAs(kHeadOffice);
        const std::uintmax_t memoBefore = headOfficeMemoBytes();
        int rewritten = 0;
        exchange::afterMergedTriple = [&](const std::string&) {
            if (rewritten++ > 0) return;
            std::string bytes = read(memo);
            for (std::size_t at = 512; at + 1 < bytes.size(); ++at)
                if (bytes[at] == '\x1a') bytes[at] = ' ';
            write(memo, bytes);
            fs::resize_file(memo, 60ull * 1024 * 1024);
        };
        notices.clear();
        headIntake(kDU);
        exchange::afterMergedTriple = nullptr;
        if (!sharedBlock) EXPECT_EQ(fs::file_size(memo), 60ull * 1024 * 1024);
        EXPECT_LT(headOfficeMemoBytes(), memoBefore + 64 * 1024);
        if (sharedBlock) {
            EXPECT_EQ(rewritten, 0);
            EXPECT_EQ(containing(notices, "hat nicht den Aufbau einer Übertragungsdatei (Memotext NOTIZ in Satz 7 nennt "
                                          "denselben Block wie Satz 5)")
                          .size(),
                      1u);
            EXPECT_NE(fieldAt(kHeadOffice, "best", 0, "NAME"), "Ohne");
        } else {
            EXPECT_GE(rewritten, 1);
            EXPECT_TRUE(containing(notices, "nicht den Aufbau").empty());
            EXPECT_EQ(fieldAt(kHeadOffice, "best", 0, "NAME"), "Ohne");
            EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NOTIZ"), "Zweite Notiz");
        }
        geChangeTakenIn("Gelsen");
        everyBranchGets("Gelsen");
        if (!sharedBlock)
            for (int b = 1; b < kOffices; ++b) EXPECT_EQ(fieldAt(b, "best", 1, "NOTIZ"), "Zweite Notiz") << codeOf(b);
    }
}

// DU hands over 60 new cases, each with a note of its own of 60 KB, as its set made by its exchange:
// the head office takes every one in, reading DU's set within its bound and writing no more memo
// bytes than twice the set's memo file and a block per text; its next set carries them to every
// branch.
TEST_F(ReadOnceTest, AnHonestSetOfManyLongNotesIsTakenInWithinItsBound) {
    constexpr int kCases = 60;
    const auto note = [](int k) { return std::string(60 * 1024, char('a' + k % 26)) + std::to_string(k); };
    actAs(kDU);
    caseSave(1, "NOTIZ", note(0));
    addCases(dataDir(kDU) / "tbest.dbf", kCases, note);
    const std::uintmax_t memoSent = fs::file_size(dataDir(kDU) / "tbest.dbt");
    ASSERT_TRUE(branchExchange(kDU));
    actAs(kHeadOffice);
    const std::uint64_t counted = bytesOf(duFolder() / exchange::setFolderName(1));
    const std::uintmax_t memoBefore = headOfficeMemoBytes();
    notices.clear();
    os::othersBytes().reset();
    headIntake(kDU);
    EXPECT_TRUE(containing(notices, "nicht den Aufbau").empty());
    EXPECT_LE(os::othersBytes().read.load(), 3 * counted + 1024 * 1024);
    // Every text once into the cases and once into the head office's transfer table (its after
    // state and its difference: two texts of the memo file), and a block more at most per text.
    const std::uintmax_t texts = 2 * (kCases + 1);
    EXPECT_LE(headOfficeMemoBytes() - memoBefore, 2 * memoSent + texts * 514);
    EXPECT_GE(headOfficeMemoBytes() - memoBefore, memoSent);
    auto cases = table::Table::open(dataDir(0) / "best.dbf", table::OpenMode::Shared, true);
    int found = 0;
    for (std::uint32_t r = 1; r <= cases->lastRec(); ++r) {
        cases->goTo(r);
        const int order = int(cases->get("AUFTRNR").numOr(0));
        if (order > 500000) {
            ++found;
            EXPECT_EQ(cases->get("NOTIZ").str(), note(order - 500000)) << order;
        }
    }
    cases->close();
    EXPECT_EQ(found, kCases);
    geChangeTakenIn("Gelsen");
    everyBranchGets("Gelsen");
    // The set carries the texts once more (the before states hold none), a few times the set taken in.
    EXPECT_LE(bytesOf(os::resolvePath(lastOutboxSet() + "x").parent_path()), 3 * counted);
    EXPECT_EQ(fieldAt(kE, "best", 1, "NOTIZ"), note(0));
}

// The head office's clerk typed a note of 70 KB into case 123456, and GE's change of case 234567 was
// taken in beside it. The head office's set leaves the note's save out, says so, and carries GE's
// change, which every branch takes in without refusing a table. The save that shortens the note
// then reaches every branch.
TEST_F(ReadOnceTest, ANoteTooLongForTheBranchesIsLeftOutOfTheHeadOfficesSetWithANotice) {
    actAs(kHeadOffice);
    caseSave(0, "NOTIZ", std::string(70 * 1024, 'n'));
    geChangeTakenIn("Gelsen");
    everyBranchGets("Gelsen");
    EXPECT_EQ(containing(notices, "der Zentrale enthält die Änderungen von Fall 123456 (NOTIZ) nicht: ihr Memotext ist "
                                  "länger als 64 KB")
                  .size(),
              1u);
    for (int b = 1; b < kOffices; ++b) EXPECT_NE(fieldAt(b, "best", 0, "NOTIZ"), std::string(70 * 1024, 'n')) << codeOf(b);
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 0, "NOTIZ"), std::string(70 * 1024, 'n'));
    actAs(kHeadOffice);
    caseSave(0, "NOTIZ", "Kurz gefasst");
    everyBranchGets("Gelsen");
    EXPECT_TRUE(containing(notices, "enthält die Änderungen").empty());
    for (int b = 1; b < kOffices; ++b) EXPECT_EQ(fieldAt(b, "best", 0, "NOTIZ"), "Kurz gefasst") << codeOf(b);
}

// A set of the head office as an earlier version made it: the save of a note of 70 KB beside GE's
// change of case 234567, merged at E's start. E refuses the note's save alone (its conflict log
// names it, with the head office as its sender) and takes GE's change in; no table is refused.
TEST_F(ReadOnceTest, AStartUpMergeRefusesOnlyTheSaveOfANoteTooLong) {
    actAs(kHeadOffice);
    caseSave(0, "NOTIZ", std::string(70 * 1024, 'n'));
    geChangeTakenIn("Gelsen");
    const fs::path set = dataDir(kE) / "ALT";
    fs::create_directories(set);
    for (const auto& name : exchange::transferFileSet())
        fs::copy_file(os::resolvePath("T:\\XOTR\\" + name), set / name, fs::copy_options::overwrite_existing);
    actAs(kE);
    notices.clear();
    TTSERSAT("C:\\XOTR\\ALT\\", "C:\\XOTR\\");
    EXPECT_TRUE(containing(notices, "nicht den Aufbau").empty());
    EXPECT_EQ(fieldAt(kE, "best", 1, "NAME"), "Gelsen");
    EXPECT_NE(fieldAt(kE, "best", 0, "NOTIZ"), std::string(70 * 1024, 'n'));
    int refused = 0;
    for (const auto& line : conflictsAt(kE))
        refused += line.find("abgelehnt, Memotext länger als 64 KB") != std::string::npos && line.find("NOTIZ") != std::string::npos;
    EXPECT_EQ(refused, 1);
}

// DU's folder holds write steps' journals (SCHRITTE) and an undo log (stempel.und) of another
// program, which makes and removes a journal and appends to the log a thousand times while the head
// office takes DU's loose change in. The clerk gets one notice for the folder in that intake, none
// in the next while they stand, and one again once they went and came back; DU's change arrives.
TEST_F(ReadOnceTest, AFolderChangingThroughoutAnIntakeIsNamedOnce) {
    actAs(kDU);
    caseSave(1, "NAME", "Lose");
    duHandsTBestOverLoose();
    const fs::path journals = duFolder() / "SCHRITTE", log = duFolder() / "stempel.und";
    const auto placeThem = [&] {
        fs::create_directories(journals);
        write(journals / "fremd.jnl", "H fremd\n");
        write(log, "QXUH");
    };
    placeThem();
    int changes = 0;
    const auto change = [&] {
        for (int i = 0; i < 200; ++i, ++changes) {
            write(journals / ("neu" + std::to_string(changes) + ".jnl"), "x");
            fs::remove(journals / ("neu" + std::to_string(changes) + ".jnl"));
            std::ofstream(log, std::ios::binary | std::ios::app) << 'x';
        }
    };
    const std::string named = "Im Verzeichnis T:\\XOTR\\DU\\ von Büro DU liegen Arbeitsschritte eines anderen "
                              "Programms (SCHRITTE) und ein Änderungsprotokoll (stempel.und).";
    struct Case {
        const char* name;
        std::function<void()> before;
        std::size_t told;
    };
    const Case cases[] = {
        {"erste Übernahme", [] {}, 1},
        {"nächste Übernahme", [] {}, 0},
        {"fort und wieder da", [&] {
             fs::remove_all(journals);
             fs::remove(log);
             headIntake(kDU);
             placeThem();
         }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        actAs(kHeadOffice);
        exchange::beforeOthersTableOpened = [&](const std::string&) { change(); };
        os::beforeOthersFileRead = [&](std::string_view) { change(); };
        const int before = changes;
        notices.clear();
        headIntake(kDU);
        exchange::beforeOthersTableOpened = nullptr;
        os::beforeOthersFileRead = nullptr;
        EXPECT_GE(changes - before, 1000);
        EXPECT_EQ(containing(notices, "Im Verzeichnis T:\\XOTR\\DU\\").size(), c.told);
        EXPECT_EQ(containing(notices, named).size(), c.told);
    }
    EXPECT_EQ(fieldAt(kHeadOffice, "best", 1, "NAME"), "Lose");
}

// DU records, before each distribution in turn, a number above the head office's last set and then
// that set with its series (or a number above its last set that rises every time): the head office
// begins one new series for it, says so once and names the record passed over at the others, and
// E and GE get every set. At the administrator's word (an empty TTFL\FOLGE.NEU), DU's next record
// above begins a new series again, and the file goes.
TEST_F(ReadOnceTest, ABranchsRecordBeginsOneSeriesUntilTheAdministratorsWord) {
    for (const bool rising : {false, true}) {
        SCOPED_TRACE(rising ? "steigend" : "im Wechsel");
        TearDown();
        SetUp();
        const auto headOfficeChange = [&](const std::string& name) {
            actAs(kHeadOffice);
            caseSave(0, "VORNAME", name);
            distribute();
        };
        const auto lastSet = [] {
            int last = 0;
            for (int k : exchange::setsIn(kOutbox)) last = std::max(last, k);
            return last;
        };
        const auto seriesOf = [](int k) {
            return exchange::readSetManifest(std::string(kOutbox) + exchange::setFolderName(k) + "\\").series;
        };
        headOfficeChange("Erst");
        for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
        std::size_t begun = 0;
        for (int run = 1; run <= 8; ++run) {
            SCOPED_TRACE("Verteilung " + std::to_string(run));
            const int last = lastSet();
            const bool above = rising || run % 2 == 1;
            exchange::writeMergedRecord(exchangeFolder(kDU), above ? last + 1 : last, seriesOf(last));
            notices.clear();
            headOfficeChange("Lauf" + std::to_string(run));
            begun += containing(notices, "in einer neuen Folge gezählt").size();
            EXPECT_EQ(containing(notices, "er beginnt keine weitere").size(), above && run > 1 ? 1u : 0u);
            for (int b : {kE, kGE}) {
                ASSERT_TRUE(branchExchange(b));
                EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Lauf" + std::to_string(run)) << codeOf(b);
            }
        }
        EXPECT_EQ(begun, 1u);
        // Later (a series is known by the moment it began): the administrator's word.
        clock::advance(std::int64_t(60) * 100);
        const fs::path word = dataDir(0) / "TTFL" / "FOLGE.NEU";
        write(word, "");
        const int last = lastSet();
        exchange::writeMergedRecord(exchangeFolder(kDU), last + 1, seriesOf(last));
        notices.clear();
        headOfficeChange("Neu");
        EXPECT_EQ(containing(notices, "in einer neuen Folge gezählt").size(), 1u);
        EXPECT_EQ(containing(notices, "Auf die Datei T:\\XOTR\\TTFL\\FOLGE.NEU hin").size(), 1u);
        EXPECT_FALSE(fs::exists(word));
        EXPECT_NE(seriesOf(lastSet()), seriesOf(last));
        for (int b : {kE, kGE}) {
            ASSERT_TRUE(branchExchange(b));
            EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Neu") << codeOf(b);
        }
    }
}

// The pickup folders stand where the head office keeps no mark of them, on a share that writes DU's
// files as the head office's account: DU's folder holds no record of DU, and one set folder an
// administrator copied there under an account of its own. That set tells nothing of DU's account:
// DU's own pickup folder (made anew by DU, a forged set of the head office in it) is named with the
// others for the administrator, and nothing is put into it or taken from it.
TEST_F(ReadOnceTest, ASetOfAThirdAccountTellsNothingOfTheBranchsAccount) {
    if (::geteuid() != 0) GTEST_SKIP() << "Eigentümer lassen sich nur als root setzen";
    constexpr uid_t kAdministrator = 4343;
    actAs(kHeadOffice);
    caseSave(0, "VORNAME", "Erst");
    distribute();
    fs::remove(dataDir(0) / "TTFL" / "ABHOLORT.TXT");
    fs::remove(duFolder() / "GEMISCHT.TXT");
    fs::remove_all(duFolder() / "OB");
    fs::create_directory(duFolder() / "OB");
    ASSERT_TRUE(exchange::makeSet("T:\\XOTR\\", pickupOf(kDU), 7, systemOf(kHeadOffice)));
    const auto before = exchange::setsIn(pickupOf(kDU));
    const fs::path copied = duFolder() / "S000009";
    fs::create_directories(copied);
    write(copied / "tbest.dbf", "kopie");
    for (const fs::path& p : {copied, copied / "tbest.dbf"}) ASSERT_EQ(::lchown(p.c_str(), kAdministrator, kAdministrator), 0);
    notices.clear();
    actAs(kHeadOffice);
    caseSave(0, "VORNAME", "Zweit");
    distribute(false);
    const auto told = containing(notices, "standen schon, bevor die Zentrale sie vermerkt hat");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told.front().find("Die Abholverzeichnisse der Büros E, DU, GE"), std::string::npos) << told.front();
    EXPECT_EQ(exchange::setsIn(pickupOf(kDU)), before);
    EXPECT_FALSE(fs::exists(duFolder() / "OB" / "GEMISCHT.TXT"));
}

}  // namespace
}  // namespace qvrx
