// A record shown with other bytes than the file holds (a reader of a record as it stood before a
// write step): its fields read those bytes, a walk in index order goes on from the record's place
// in the file, and nothing is written from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/table/table_testutil.h"

namespace qvrx::table {
namespace {

using testing::TempDirTest;

class ShowStoredTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        prev_ = testing::compileKeysAsFieldNames();
        Table::create(dir / "brief.dbf", {{"NAME", 'C', 10, 0}, {"SUMME", 'N', 8, 2}});
        auto b = Table::open(dir / "brief.dbf", OpenMode::Exclusive);
        for (auto [n, s] : {std::pair{"A", 1.0}, std::pair{"C", 3.0}, std::pair{"E", 5.0}}) {
            b->appendBlank();
            b->put("NAME", Value(std::string(n)));
            b->put("SUMME", Value(s));
        }
        b->createIndex(dir / "xbrief.ntx", Expr("NAME"));
        b->close();
    }
    void TearDown() override {
        setExpressionCompiler(prev_);
        TempDirTest::TearDown();
    }
    ExpressionCompiler prev_;
};

TEST_F(ShowStoredTest, FieldsReadTheBytesShownTheWalkGoesOnFromTheFileAndNothingIsWrittenFromThem) {
    auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
    b->addIndex(dir / "xbrief.ntx");
    // Record 2 ("C", 3.00) shown as "Z" with 9.00 and deleted, reached by a walk and by goTo.
    const std::string shown = "*Z         " + std::string("    9.00");
    for (const bool walked : {true, false}) {
        SCOPED_TRACE(walked ? "im Gang" : "angesprungen");
        if (walked) {
            b->goTop();
            b->skip();
        } else {
            b->goTo(2);
        }
        ASSERT_EQ(b->recNo(), 2u);
        b->showStored(shown);
        EXPECT_EQ(testing::trimmed(b->get("NAME")), "Z");
        EXPECT_DOUBLE_EQ(b->get("SUMME").num(), 9.0);
        EXPECT_TRUE(b->deleted());
        // Nothing is changed from the bytes shown.
        EXPECT_ANY_THROW(b->put("SUMME", Value(1.0)));
        EXPECT_ANY_THROW(b->deleteRecord());
        EXPECT_ANY_THROW(b->recall());
        // The walk goes on from "C", not from "Z".
        b->skip();
        ASSERT_FALSE(b->eof());
        EXPECT_EQ(testing::trimmed(b->get("NAME")), "E");
        b->skip(-1);
        b->skip(-1);
        EXPECT_EQ(testing::trimmed(b->get("NAME")), "A");
    }
    // Once moved, the record is the file's again, and changes as any: also where the bytes shown
    // were the very bytes the file holds (a step taken back meanwhile put them there).
    b->goTo(2);
    b->showStored(" " + std::string(b->fieldBytes()));
    b->goTo(2);
    EXPECT_EQ(testing::trimmed(b->get("NAME")), "C");
    EXPECT_FALSE(b->deleted());
    b->lock(2);
    b->put("SUMME", Value(4.0));
    b->commit();
    b->close();
    auto again = Table::open(dir / "brief.dbf", OpenMode::Shared);
    again->goTo(2);
    EXPECT_DOUBLE_EQ(again->get("SUMME").num(), 4.0);
    // Bytes of another length are no record of the table.
    EXPECT_ANY_THROW(again->showStored(" C"));
}

}  // namespace
}  // namespace qvrx::table
