// Stored dunning letters: append and overwrite per order and kind, kinds compared without case
// and trailing blanks, an earlier record found wherever the table stands, and loading.
#include "orders/dunningletters.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/catalogue.h"
#include "data/data_testhelper.h"
#include "data/schema.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

// Runs the two letter routines against real tables: best in area 1 with one case, order 4711, and
// mahnung in area 19 with its index. The routines take the order number from area 1's current
// record, so SetUp leaves the table standing on it. Tests build an array with letter(), save it
// with store(), and check the record count and what MAHNUNGLESEN brings back.
class DunningLettersTest : public testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        auto& wa = table::areas();
        std::filesystem::create_directories(xotr());
        table::Table::create(xotr() / "best.dbf", data::tableStructure("best"));
        table::Table::create(xotr() / "mahnung.dbf", data::tableStructure("mahnung"));
        wa.select(19);
        // Opened exclusively to build the index, then closed and opened again shared with the
        // index attached, because the routines seek the order number through it.
        ASSERT_TRUE(wa.use("C:\\XOTR\\mahnung", {.mode = table::OpenMode::Exclusive}));
        wa.table()->createIndex(table::resolveTableName("C:\\XOTR\\xMahnung", ".ntx"),
                                table::Expr(data::findIndex("xMahnung")->key));
        wa.close(19);
        ASSERT_TRUE(wa.use("C:\\XOTR\\mahnung", {.mode = table::OpenMode::Shared, .indexes = {"C:\\XOTR\\xMahnung"}}));
        wa.select(1);
        ASSERT_TRUE(wa.use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}));
        wa.table()->appendBlank();
        wa.table()->put("AUFTRNR", Value(4711));
        wa.table()->commit();
        wa.table()->unlockAll();
    }
    void TearDown() override {
        table::areas().closeAll();
        DriveCTest::TearDown();
    }
    static table::Table& letters() { return *table::areas().table(19); }
    static Value letter(const std::string& first, int kind) {
        // Ten blocks and the kind number make 11 elements. Blocks 1 and 10 carry text, so a load
        // that is shifted or cut short at either end shows.
        ArrayData items(11, Value(std::string()));
        items[0] = Value(first);
        items[9] = Value("block 10");
        items[10] = Value(kind);
        return Value::array(std::move(items));
    }
    // Stores with area 19 selected, as the dunning dialog does.
    static void store(const Value& l, const std::string& kind) {
        table::areas().select(19);
        MAHNUNGSPEICHERN(l, kind);
    }
    static std::uint32_t count() { return letters().lastRec(); }
};

TEST_F(DunningLettersTest, FirstStoreAppendsASecondOverwrites) {
    store(letter("Erinnerung A", 1), "ERINNERUNG");
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(letters().get("MAHN_ART").str(), "ERINNERUNG");
    EXPECT_EQ(letters().get("AUFTRNR").numOr(0), 4711);
    store(letter("Mahnung A", 2), "1. MAHNUNG");
    // Both sides are upper-cased and trimmed at the end before they are compared, so this store
    // meets the first record and the count stays at 2.
    store(letter("Erinnerung B", 1), "erinnerung  ");  // same kind in other case, trailing blanks
    ASSERT_EQ(count(), 2u);
    Value loaded;
    EXPECT_TRUE(MAHNUNGLESEN(loaded, "ERINNERUNG", 1));
    ASSERT_TRUE(loaded.isArray());
    ASSERT_EQ(loaded.arrayLen(), 11u);
    EXPECT_EQ((*loaded.arr())[0].strOr(), "Erinnerung B");
    EXPECT_EQ((*loaded.arr())[9].strOr(), "block 10");
    // The kind number comes from the call's third argument, as the table does not store it.
    EXPECT_EQ((*loaded.arr())[10].numOr(0), 1);
}

TEST_F(DunningLettersTest, EarlierRecordOfTheKindIsFoundFromAnyPosition) {
    store(letter("Erinnerung A", 1), "ERINNERUNG");
    store(letter("Mahnung A", 2), "1. MAHNUNG");
    // The store has to seek the order's first record afresh; a search going on from here would
    // miss the reminder and append a third record.
    letters().goBottom();  // the table stands on the later record of the order
    store(letter("Erinnerung B", 1), "ERINNERUNG");
    EXPECT_EQ(count(), 2u);
}

TEST_F(DunningLettersTest, LoadingWithoutStoredLettersGivesAnEmptyArray) {
    // The array starts with other text and kind 3, so the checks prove that it was replaced and
    // not just left alone.
    Value loaded = letter("alt", 3);
    EXPECT_FALSE(MAHNUNGLESEN(loaded, "ERINNERUNG", 1));
    ASSERT_EQ(loaded.arrayLen(), 11u);
    // The fallback "x" tells an empty string from an element that holds no string.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ((*loaded.arr())[i].strOr("x"), "") << i;
    EXPECT_EQ((*loaded.arr())[10].numOr(0), 1);
}

TEST_F(DunningLettersTest, LoadingAKindNotStoredKeepsTheArray) {
    store(letter("Erinnerung A", 1), "ERINNERUNG");
    Value loaded = letter("vorher", 1);
    // True says only that the order has some letter, not that this kind was found. The array stays
    // as it was, so its kind number is still 1 and not the 3 passed here.
    EXPECT_TRUE(MAHNUNGLESEN(loaded, "2. MAHNUNG", 3));
    EXPECT_EQ((*loaded.arr())[0].strOr(), "vorher");
    EXPECT_EQ((*loaded.arr())[10].numOr(0), 1);
}

}  // namespace
}  // namespace qvrx
