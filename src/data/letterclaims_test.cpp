#include "data/letterclaims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "data/data_testhelper.h"
#include "platform/core/value.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"

namespace qvrx::data {
namespace {

// Letters of two orders in the order index: 4711 with letters 01 and 02, the claim 03 (marked
// deleted, as a letter mask leaves it until it is confirmed) and letter 05; 4712 with letter 01.
class LetterClaimsTest : public testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        table::Table::create(file(), {{"AUFTRNR", 'N', 6, 0}, {"BB", 'C', 2, 0}});
        auto t = table::Table::open(file(), table::OpenMode::Exclusive);
        for (const auto& [order, bb, claim] : {std::tuple{4711, "01", false}, {4712, "01", false}, {4711, "02", false},
                                               {4711, "03", true}, {4711, "05", false}}) {
            t->appendBlank();
            t->put("AUFTRNR", Value(order));
            t->put("BB", Value(bb));
            if (claim) t->deleteRecord();
        }
        t->createIndex(xotr() / "xvvauf.ntx", table::Expr("str(auftrnr,6,0) + StrZero(Val(bb),2,0)"));
        t->close();
        table::sets::setDeletedHidden(true);  // as the program runs
    }
    void TearDown() override {
        table::sets::setDeletedHidden(false);
        DriveCTest::TearDown();
    }
    std::filesystem::path file() const { return xotr() / "vv.dbf"; }
    // A handle as a workstation has it: shared, in the order index (or without any index).
    std::unique_ptr<table::Table> workstation(bool indexed = true) {
        auto t = table::Table::open(file(), table::OpenMode::Shared);
        if (indexed) t->addIndex(xotr() / "xvvauf.ntx");
        t->goTop();
        return t;
    }
};

// Every walk over an order's letters sees the claim, through the order index or reading through,
// and leaves the record pointer where it was.
TEST_F(LetterClaimsTest, TheClaimIsOneOfTheOrdersLettersForEveryWalk) {
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "order index" : "no index");
        auto vv = workstation(indexed);
        vv->goTo(2);
        std::vector<std::uint32_t> recs = lettersOfOrder(*vv, 4711);
        std::sort(recs.begin(), recs.end());
        EXPECT_EQ(recs, (std::vector<std::uint32_t>{1, 3, 4, 5}));
        EXPECT_EQ(lettersOfOrder(*vv, 4712), std::vector<std::uint32_t>{2});
        EXPECT_TRUE(lettersOfOrder(*vv, 4713).empty());
        EXPECT_EQ(highestLetterNumber(*vv, 4711), 5);
        EXPECT_EQ(highestLetterNumber(*vv, 4713), 0);
        EXPECT_EQ(vv->recNo(), 2u);
        EXPECT_TRUE(table::sets::deletedHidden());
    }
}

// Whether a number belongs to another record: a letter always, a claim only when it was appended
// before the record asking (a later claim moves on).
TEST_F(LetterClaimsTest, ANumberIsTakenByALetterOrAnEarlierClaim) {
    auto vv = workstation();
    ASSERT_TRUE(vv->appendBlank());
    const std::uint32_t own = vv->recNo();  // 6, after the claim
    struct Case {
        int number;
        std::uint32_t asking;
        bool taken;
    } cases[] = {{1, own, true}, {2, own, true}, {3, own, true}, {4, own, false}, {5, own, true},
                 {6, own, false}, {3, 4, false},   // the claim itself
                 {3, 1, false}};                   // a record appended before the claim
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " asked by " + std::to_string(c.asking));
        EXPECT_EQ(letterNumberTaken(*vv, 4711, c.number, c.asking), c.taken);
    }
    EXPECT_FALSE(letterNumberTaken(*vv, 4712, 2, own));
    EXPECT_EQ(vv->recNo(), own);
}

// A new letter's claim: past the claim held by the letter mask, never onto it.
TEST_F(LetterClaimsTest, ANewLetterIsNumberedPastTheClaims) {
    auto vv = workstation();
    ASSERT_TRUE(vv->appendBlank());
    const std::uint32_t own = vv->recNo();
    EXPECT_EQ(claimLetterNumber(*vv, 4711, 3), 6);
    EXPECT_EQ(vv->recNo(), own);
    EXPECT_EQ(vv->get("BB").str(), "06");
    EXPECT_EQ(claimLetterNumber(*vv, 4712, 2), 2);
}

// Locking an order's letters for a whole-case deletion: a claim held by a letter mask on another
// workstation refuses, and the locks taken so far are given back; free, every record is locked.
TEST_F(LetterClaimsTest, AHeldClaimRefusesTheLocksOfTheWholeOrder) {
    auto vv = workstation();
    std::vector<std::uint32_t> locked;
    {
        testing::OtherProcess mask(file(), os::lockmap::recordByte(4));
        ASSERT_TRUE(mask.locked());
        EXPECT_FALSE(lockLettersOfOrder(*vv, 4711, locked));
        EXPECT_TRUE(locked.empty());
        for (const std::uint32_t rec : {1u, 3u, 5u}) EXPECT_FALSE(vv->isLocked(rec)) << rec;
    }
    EXPECT_TRUE(lockLettersOfOrder(*vv, 4711, locked));
    std::sort(locked.begin(), locked.end());
    EXPECT_EQ(locked, (std::vector<std::uint32_t>{1, 3, 4, 5}));
    for (const std::uint32_t rec : locked) EXPECT_TRUE(vv->isLocked(rec)) << rec;
    EXPECT_FALSE(vv->isLocked(2));
}

}  // namespace
}  // namespace qvrx::data
