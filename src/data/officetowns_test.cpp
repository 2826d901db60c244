// The letter place: rule order, the default, the table of a new installation.
#include "data/officetowns.h"

#include <gtest/gtest.h>

#include "data/data_testhelper.h"
#include "data/install.h"
#include "platform/table/table.h"

namespace qvrx::data {
namespace {

TEST(OfficeTownTest, FirstRuleThatHoldsWins) {
    struct Case {
        const char* system;
        const char* caption;
        const char* town;
    };
    const Case cases[] = {
        {"18", "Filiale Zadazavi", "Zadazavi"},  // the caption's rule comes first in the table
        {"18", "", "Zidudodo"},
        {"3", "PC Darar 2", "Darar"},
        {"3", "pc darar", "Zuzezizavo"},  // letter case counts
        {"17", "", "Vadiriruzezov"},
        {"16", "", "Zuzezizavo"},
        {"", "", "Zuzezizavo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + "/" + c.caption);
        EXPECT_EQ(officeTown(defaultOfficeTowns(), c.system, c.caption), c.town);
    }
}

class OfficeTownTableTest : public testing::DriveCTest {};

TEST_F(OfficeTownTableTest, NewInstallationHasTheRowsAndTheTableIsRead) {
    EXPECT_FALSE(officeTownTableExists("C:\\XOTR\\"));
    EXPECT_EQ(readOfficeTowns("C:\\XOTR\\").size(), defaultOfficeTowns().size());
    createInstallation();
    ASSERT_TRUE(officeTownTableExists("C:\\XOTR\\"));
    auto rows = readOfficeTowns("C:\\XOTR\\");
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].system, "14");
    EXPECT_EQ(rows[0].town, "Zadazavi");
    EXPECT_EQ(rows[6].system, "");
    // An office changes its row: the letters follow the table.
    {
        auto t = table::Table::open(xotr() / "briefort.dbf", table::OpenMode::Exclusive);
        t->goTo(2);
        t->put("ORT", Value("Neustadt"));
        t->close();
    }
    EXPECT_EQ(officeTown(readOfficeTowns("C:\\XOTR\\"), "18", ""), "Neustadt");
}

}  // namespace
}  // namespace qvrx::data
