// The head office's distribution killed (kill -9) before each step the table engine writes (a
// sample of them, every one with QVRX_KILL_ALL=1; the kill harness): its
// set, its numbers, its record of what it sent and the emptying of its transfer tables are taken
// up by the next distribution so that everything ends as if it had never been killed: one set,
// numbered once, recorded once, the transfer tables emptied only once the set holding their rows
// lies in the outbox, and every branch with every change.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "exchange/offices_testhelper.h"
#include "exchange/sets.h"
#include "exchange/startup.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class DistributionKillTest : public testing::OfficesTest {
protected:
    std::uint32_t recordsOf(const fs::path& table) const {
        std::ifstream in(table, std::ios::binary);
        unsigned char head[8] = {};
        if (!in.read(reinterpret_cast<char*>(head), 8)) return 0;
        return std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 | std::uint32_t(head[6]) << 16 |
               std::uint32_t(head[7]) << 24;
    }
    std::uint32_t transferRecords(const fs::path& folder) const {
        std::uint32_t total = 0;
        for (const char* name : {"tbest.dbf", "tvv.dbf", "tauftr.dbf", "tvers.dbf", "tvbest.dbf"})
            total += recordsOf(folder / name);
        return total;
    }
    // The distribution of the head office, as a process of its own runs it.
    void distribution() {
        actAs(0);
        ZUMABHOLEN();
    }
    // A distribution in a process of its own, killed at its `step`-th table engine step. False when
    // it ended before that step.
    bool distributionKilledAt(int step) {
        return table::killrun::killedBefore(step, table::killrun::Steps::Engine, [this] { distribution(); });
    }
    // `act` in a process of its own, killed once the office's own set stands whole in its outbox,
    // before its number is written. False when it ended before.
    bool killedOncePlaced(const std::function<void()>& act) {
        return table::killrun::killedWithin([&] {
            exchange::afterSetPlaced = [](const std::string&) { table::killrun::killHere(); };
            act();
        });
    }
    // A distribution in a process of its own, killed once the `file`-th file of its set was copied
    // into the record of what it sent. False when it ended before.
    bool distributionKilledAfterKeptFile(int file) {
        return table::killrun::killedWithin([&] {
            int left = file;
            exchange::afterFileMoved = [&](const std::string& target, std::uint32_t) {
                if (target.find("GESENDET") != std::string::npos && --left == 0) table::killrun::killHere();
            };
            distribution();
        });
    }
    // The kills a walk tries out of `total`: a sample (the seed printed), all with QVRX_KILL_ALL=1.
    static std::vector<int> toTry(int total) {
        return table::killrun::stepsToTry(total, std::max(3, total / 4), 1,
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
};

// The head office holds E's change (taken in) and one of its own; its distribution is killed
// before each engine step in turn, then distributes again (twice), and every branch exchanges.
// Every time: one set (number 1), the head office's record of what it sent holds the two triples
// once, its transfer tables are empty, and every branch holds both changes.
TEST_F(DistributionKillTest, ADistributionKilledAtAnyStepEndsAsIfNeverKilled) {
    std::uint32_t rows = 0;
    const auto fresh = [&] {
        TearDown();
        SetUp();
        setClock(1);
        actAs(1);
        caseSave(1, "NAME", "Essen");
        ASSERT_TRUE(branchExchange(1));
        headIntake(1);
        actAs(0);
        caseSave(0, "VORNAME", "Zentrale");
        rows = transferRecords(dataDir(0));
        ASSERT_EQ(rows, 6u);
    };
    fresh();
    // The distribution writes through the engine (its record of what it sent, the emptying).
    const int steps = int(table::killrun::stepsOf(table::killrun::Steps::Engine, [this] { distribution(); }));
    EXPECT_GT(steps, 5);
    for (int step : toTry(steps)) {
        SCOPED_TRACE("Schritt " + std::to_string(step));
        fresh();
        ASSERT_TRUE(distributionKilledAt(step));
        // Killed: the rows lie in the transfer tables or in a set that holds them, never nowhere.
        const bool placed = exchange::checkSet("T:\\XOTR\\AUSGANG\\S000001\\").whole;
        if (!placed) EXPECT_EQ(transferRecords(dataDir(0)), rows);
        distribute();
        distribute();
        EXPECT_EQ(exchange::setsIn("T:\\XOTR\\AUSGANG\\"), std::vector<int>{1});
        EXPECT_EQ(transferRecords(dataDir(0)), 0u);
        EXPECT_EQ(transferRecords(dataDir(0) / "TTFL" / "GESENDET"), rows);
        for (int b = 1; b < kOffices; ++b) {
            ASSERT_TRUE(branchExchange(b));
            EXPECT_EQ(fieldAt(b, "best", 1, "NAME"), "Essen") << codeOf(b);
            EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Zentrale") << codeOf(b);
        }
    }
}

// The head office's first distribution, whose record of what it sent is begun with its set, is
// killed after each file copied into the record, the file last copied cut short as a copy broken
// off inside it leaves it. The next distribution finishes the record: each triple once, and
// beginning with set 1, so that when set 1 is lost from the outbox and every pickup folder, each
// branch gets a replacement holding both changes.
TEST_F(DistributionKillTest, TheRecordBegunWithTheFirstSetKilledAfterAnyFileIsFinishedAndReplacesTheSet) {
    const auto& files = exchange::transferFileSet();
    for (const int kept : toTry(int(files.size()))) {
        const std::size_t file = std::size_t(kept);
        SCOPED_TRACE("Datei " + std::to_string(file));
        TearDown();
        SetUp();
        setClock(1);
        actAs(1);
        caseSave(1, "NAME", "Essen");
        ASSERT_TRUE(branchExchange(1));
        headIntake(1);
        actAs(0);
        caseSave(0, "VORNAME", "Zentrale");
        const std::uint32_t rows = transferRecords(dataDir(0));
        const fs::path record = dataDir(0) / "TTFL" / "GESENDET";
        ASSERT_TRUE(distributionKilledAfterKeptFile(int(file)));
        fs::resize_file(record / files[file - 1], 10);
        distribute();
        EXPECT_EQ(transferRecords(record), rows);
        EXPECT_EQ(transferRecords(dataDir(0)), 0u);
        // Set 1 lost everywhere: each branch waits for it and gets its replacement.
        actAs(0);
        ASSERT_TRUE(exchange::removeSet("T:\\XOTR\\AUSGANG\\S000001\\"));
        for (int b = 1; b < kOffices; ++b)
            ASSERT_TRUE(exchange::removeSet("T:\\XOTR\\" + codeOf(b) + "\\ob\\S000001\\"));
        notices.clear();
        distribute();
        std::size_t replaced = 0;
        for (const auto& n : notices) replaced += n.find("vollständige Abschrift") != std::string::npos;
        EXPECT_EQ(replaced, std::size_t(kOffices - 1));
        for (int b = 1; b < kOffices; ++b) {
            ASSERT_TRUE(branchExchange(b));
            EXPECT_EQ(fieldAt(b, "best", 1, "NAME"), "Essen") << codeOf(b);
            EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Zentrale") << codeOf(b);
        }
    }
}

// The head office's distribution, and E's hand-over, killed once the set stands whole in the
// outbox and before its number is written: the next run numbers that set, records it and empties
// the transfer tables; no second set is made from the same rows. Every office gets both changes.
TEST_F(DistributionKillTest, AnOwnSetPlacedBeforeItsNumberWasWrittenIsFinishedNotMadeAgain) {
    setClock(1);
    actAs(1);
    caseSave(1, "NAME", "Essen");
    const std::uint32_t branchRows = transferRecords(dataDir(1));
    ASSERT_TRUE(killedOncePlaced([&] { branchExchange(1); }));
    ASSERT_TRUE(branchExchange(1));
    actAs(1);
    EXPECT_EQ(exchange::setsIn("C:\\XOTR\\AUSGANG\\"), std::vector<int>{1});
    EXPECT_EQ(exchange::setsIn(exchangeFolder(1)), std::vector<int>{1});
    EXPECT_EQ(transferRecords(dataDir(1)), 0u);
    EXPECT_EQ(transferRecords(dataDir(1) / "TTFL" / "GESENDET"), branchRows);
    headIntake(1);

    actAs(0);
    caseSave(0, "VORNAME", "Zentrale");
    const std::uint32_t rows = transferRecords(dataDir(0));
    ASSERT_TRUE(killedOncePlaced([&] {
        actAs(0);
        ZUMABHOLEN();
    }));
    distribute();
    distribute();
    EXPECT_EQ(exchange::setsIn("T:\\XOTR\\AUSGANG\\"), std::vector<int>{1});
    EXPECT_EQ(transferRecords(dataDir(0)), 0u);
    EXPECT_EQ(transferRecords(dataDir(0) / "TTFL" / "GESENDET"), rows);
    for (int b = 1; b < kOffices; ++b) {
        ASSERT_TRUE(branchExchange(b));
        EXPECT_EQ(fieldAt(b, "best", 1, "NAME"), "Essen") << codeOf(b);
        EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Zentrale") << codeOf(b);
    }
}

// A workstation saves at the head office after its distribution placed the set and before it
// empties the transfer tables: the table that took the save keeps its rows (the others are
// emptied), the next distribution sends them, and every branch gets the change.
TEST_F(DistributionKillTest, ASaveBetweenTheSetAndTheEmptyingReachesEveryBranchWithTheNextSet) {
    setClock(1);
    actAs(0);
    caseSave(0, "VORNAME", "Zentrale");
    const std::uint32_t before = transferRecords(dataDir(0));
    ASSERT_GT(before, 0u);
    bool saved = false;
    exchange::afterSetFileWritten = [&](const std::string& file) {
        // Once the manifest of the outbox's set is written (the set whole, its tables measured).
        if (saved || file.find("AUSGANG") == std::string::npos || file.find("SATZ.TXT") == std::string::npos) return;
        saved = true;
        caseSave(1, "NAME", "Nachher");
    };
    ZUMABHOLEN();
    exchange::afterSetFileWritten = nullptr;
    table::areas().closeAll();
    ASSERT_TRUE(saved);
    EXPECT_EQ(exchange::setsIn("T:\\XOTR\\AUSGANG\\"), std::vector<int>{1});
    EXPECT_GT(recordsOf(dataDir(0) / "tbest.dbf"), 0u);
    EXPECT_EQ(recordsOf(dataDir(0) / "tvv.dbf"), 0u);
    distribute();
    EXPECT_EQ(exchange::setsIn("T:\\XOTR\\AUSGANG\\"), (std::vector<int>{1, 2}));
    EXPECT_EQ(transferRecords(dataDir(0)), 0u);
    for (int b = 1; b < kOffices; ++b) {
        ASSERT_TRUE(branchExchange(b));
        EXPECT_EQ(fieldAt(b, "best", 0, "VORNAME"), "Zentrale") << codeOf(b);
        EXPECT_EQ(fieldAt(b, "best", 1, "NAME"), "Nachher") << codeOf(b);
    }
}

}  // namespace
}  // namespace qvrx
