// The letter place: rule order, the default, the table of a new installation.
#include "data/officetowns.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "data/data_testhelper.h"
#include "data/alonestep.h"
#include "data/dunningplaces.h"
#include "data/install.h"
#include "data/officefooters.h"
#include "data/statementplaces.h"
#include "platform/os/files.h"
#include "platform/table/killrun_testhelper.h"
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

// Each table of defaults made anew (as the check run makes a missing one), killed before a
// sample of its engine and file steps (the one kill harness; QVRX_KILL_ALL=1 walks every step):
// after the next step begun in the folder the table stands whole or not at all, and the run that
// misses it makes it whole. A table cut short would be read as it stands, its missing rows lost.
TEST_F(OfficeTownTableTest, ATableOfDefaultsKilledWhileMadeStandsWholeOrNotAtAll) {
    namespace killrun = table::killrun;
    struct Made {
        std::string_view name;
        void (*make)(std::string_view);
        std::function<std::size_t()> rows, want;
    };
    const std::string dir = "C:\\XOTR\\";
    const Made tables[] = {
        {kOfficeTownTable, createOfficeTownTable, [&] { return readOfficeTowns(dir).size(); },
         [] { return defaultOfficeTowns().size(); }},
        {kOfficeFooterTable, createOfficeFooterTable, [&] { return readOfficeFooters(dir).size(); },
         [] { return defaultOfficeFooters().size(); }},
        {kStatementPlaceTable, createStatementPlaceTable, [&] { return readStatementPlaces(dir).size(); },
         [] { return defaultStatementPlaces().size(); }},
        {kDunningPlaceTable, createDunningPlaceTable, [&] { return readDunningPlaces(dir).size(); },
         [] { return defaultDunningPlaces().size(); }},
    };
    createInstallation();
    for (const Made& m : tables) {
        SCOPED_TRACE(std::string(m.name));
        const std::string file = dir + std::string(m.name) + ".dbf";
        os::eraseFile(file);
        const long total = killrun::stepsOf(killrun::Steps::Both, [&] { m.make(dir); });
        ASSERT_GT(total, 0);
        for (int n : killrun::stepsToTry(int(total), std::max(1, int(total) / 6), 2, std::string(m.name))) {
            SCOPED_TRACE("Abbruch vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
            os::eraseFile(file);
            ASSERT_TRUE(killrun::killedBefore(n, killrun::Steps::Both, [&] { m.make(dir); }));
            // The next step begun in the folder takes up what the killed one left.
            AloneStep::begin(dir)->commit();
            if (os::exists(file)) EXPECT_EQ(m.rows(), m.want());
            m.make(dir);
            EXPECT_EQ(m.rows(), m.want());
        }
    }
}

}  // namespace
}  // namespace qvrx::data
