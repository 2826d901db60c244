// The place lines of the dunning letters: the office chosen by the order digits, the table made
// by the installation and read back, and the default rows without the table.
#include "data/dunningplaces.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/data_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {
namespace {

using DunningPlacesTest = qvrx::testing::DriveCTest;

TEST(DunningPlaceOf, TwoDigitKeysBeforeTheirFirstDigitAndTheHeadOfficeOtherwise) {
    const struct {
        const char* order;
        const char* town;
    } cases[] = {
        {"  2811", "Vivuzur"},  {"  2911", "Darar"},         {"  1999", "Virediz"},
        {"  7711", "Castrop-Rauxel"}, {"  7511", "Marl"},   {"  7411", "Recklinghausen"},
        {"  7811", "BO-Wattenscheid"}, {"  7011", "Duror"}, {"  8011", "Zadazavi"},
        {"  9011", "Zuzezizavo"}, {"  0811", "Zuzezizavo"}, {" 12811", "Vivuzur"},
        {"     5", "Zuzezizavo"}, {"  4711", "Zidudodo"}, {"   471", "Zuzezizavo"},
    };
    for (const auto& c : cases) EXPECT_EQ(dunningPlaceOf(defaultDunningPlaces(), c.order).town, c.town) << c.order;
    // Without a head office row the built-in head office serves.
    EXPECT_EQ(dunningPlaceOf({{"1", "11111", "Eins"}}, "  9999").town, "Zuzezizavo");
}

TEST_F(DunningPlacesTest, TheTableHoldsTheDefaultRowsAndEditedRowsAreRead) {
    std::filesystem::create_directories(xotr());
    EXPECT_FALSE(dunningPlaceTableExists("C:\\XOTR\\"));
    EXPECT_EQ(readDunningPlaces("C:\\XOTR\\").size(), defaultDunningPlaces().size());
    createDunningPlaceTable("C:\\XOTR\\");
    ASSERT_TRUE(dunningPlaceTableExists("C:\\XOTR\\"));
    {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\mahnorte", ".dbf"), table::OpenMode::Exclusive);
        t->goTo(19);
        t->put("PLZ", Value("40210"));
        t->put("ORT", Value("Düsseldorf"));
        t->close();
    }
    const auto rows = readDunningPlaces("C:\\XOTR\\");
    ASSERT_EQ(rows.size(), defaultDunningPlaces().size());
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        EXPECT_EQ(rows[i].key, defaultDunningPlaces()[i].key);
        EXPECT_EQ(rows[i].town, defaultDunningPlaces()[i].town);
    }
    const DunningPlace head = dunningPlaceOf(rows, "  9011");
    EXPECT_EQ(head.postalCode + " " + head.town, "40210 Düsseldorf");
}

}  // namespace
}  // namespace qvrx::data
