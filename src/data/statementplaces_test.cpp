// The places of the statement's cover letter: made by the installation, read back, and the
// default rows without the table.
#include "data/statementplaces.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/data_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {
namespace {

using StatementPlacesTest = qvrx::testing::DriveCTest;

TEST_F(StatementPlacesTest, TheTableHoldsTheDefaultRowsAndEditedRowsAreRead) {
    const auto rowsOf = [](const std::vector<StatementPlace>& v) {
        std::vector<std::string> out;
        for (const auto& p : v) out.push_back(p.office + "|" + p.place + "|" + std::to_string(p.column));
        return out;
    };
    std::filesystem::create_directories(xotr());
    EXPECT_EQ(rowsOf(readStatementPlaces("C:\\XOTR\\")), rowsOf(defaultStatementPlaces()));
    createStatementPlaceTable("C:\\XOTR\\");
    {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\abrorte", ".dbf"), table::OpenMode::Exclusive);
        t->goTo(4);
        t->put("ORT", Value("40210 Düsseldorf"));
        t->close();
    }
    const auto rows = rowsOf(readStatementPlaces("C:\\XOTR\\"));
    EXPECT_EQ(rows, (std::vector<std::string>{"1|46399 Duror|47", "2|46397 Zadazavi|44", "3|46395 Vadiriruzezov|39",
                                              "0|40210 Düsseldorf|42"}));
    // With ", " and a date each default line ends in column 69.
    for (const auto& p : defaultStatementPlaces()) EXPECT_EQ(p.column + int(p.place.size()) + 2 + 10 - 1, 69) << p.place;
}

}  // namespace
}  // namespace qvrx::data
