/*
 * Exercises the local-copy run, the cash-book run and the calls by name on a small seeded
 * installation and looks at the tables afterwards. Records marked deleted serve as the probe: a
 * pack removes them, so the record count tells which tables were packed and which were left alone.
 * The rebuilt index files are checked against the same key lists the runs work from. Keystrokes
 * have to be queued before a run that asks something is called.
 */
#include "maintenance/localruns.h"

#include <gtest/gtest.h>

#include <fstream>

#include "data/catalogue.h"
#include "maintenance/checkrun.h"
#include "maintenance/maintenance_testhelper.h"
#include "maintenance/routines.h"
#include "platform/core/dates.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

using testing::checkIndex;
using V = Value;

// The starting counts are best 3, vv 2, serie 1, kbbuch 3 and vbest 2, with one deleted record in
// each but vv; the counts expected in the tests follow from these.
class LocalRunsTest : public testing::MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        install();
        add("best", {{{"AUFTRNR", V(7.0)}, {"NAME", V("Zweig")}},
                     {{"AUFTRNR", V(8.0)}, {"NAME", V("Adler")}},
                     {{"AUFTRNR", V(9.0)}, {"NAME", V("Weg")}, {"*", V()}}});
        add("vv", {{{"AUFTRNR", V(7.0)}, {"BB", V(" 3")}}, {{"AUFTRNR", V(7.0)}, {"BB", V("02")}}});
        add("serie", {{{"ZEILE", V(5.0)}, {"*", V()}}});
        add("kbbuch", {{{"DATUM", V(makeDate(2024, 3, 5))}},
                       {{"DATUM", V(makeDate(2023, 12, 24))}},
                       {{"DATUM", V(makeDate(2024, 1, 1))}, {"*", V()}}});
        add("vbest", {{{"AUFTRNR", V(12.0)}, {"*", V()}}, {{"AUFTRNR", V(11.0)}}});
    }
    // lastRec includes records marked deleted, so the figure drops once a pack has removed them.
    std::uint32_t count(const std::string& table) { return open(table, table::OpenMode::Shared)->lastRec(); }
};

TEST_F(LocalRunsTest, LocalCopyRunPacksAndIndexesWithItsOwnKeys) {
    std::ofstream(xotr() / "Auf3000001.dbf") << "x";
    std::ofstream(xotr() / "Se8Abc.ntx") << "x";
    INEUXC();
    EXPECT_EQ(count("best"), 2u);
    EXPECT_EQ(count("kbbuch"), 2u);
    EXPECT_EQ(count("vbest"), 1u);
    EXPECT_EQ(count("serie"), 1u);  // only indexed
    EXPECT_FALSE(std::filesystem::exists(xotr() / "Auf3000001.dbf"));
    EXPECT_FALSE(std::filesystem::exists(xotr() / "Se8Abc.ntx"));
    // The last cash-book table stays open with its new index; the switch is off again.
    ASSERT_TRUE(table::areas().used());
    EXPECT_EQ(table::areas().alias(), "KBBETRAG");
    // str pads with blanks on the left, so 5 March 2024 gives the key "2024 3 5" and 24 December
    // 2023 gives "20231224".
    EXPECT_EQ(table::areas().table()->orderKey(), "str(year(datum),4)+str(month(datum),2)+str(day(datum),2)");
    EXPECT_FALSE(table::sets::exclusiveDefault());
    // Row 15 carried the working notice during the run and is blank again through the closing
    // clearConsole.
    EXPECT_EQ(term::console().screen().rowText(15).find_first_not_of(' '), std::string::npos);

    // The run leaves a table open in a work area; it is closed before checkIndex opens the tables
    // for itself.
    table::areas().closeAll();
    for (const auto& e : data::localCopyRun())
        for (const auto& ix : e.indexes) {
            SCOPED_TRACE(ix.file);
            EXPECT_EQ(checkIndex(table::resolveTableName("C:\\XOTR\\" + e.table, ".dbf"),
                                 table::resolveTableName("C:\\XOTR\\" + ix.file, ".ntx"), ix.key, ix.descending),
                      "");
        }
    // The same file names as the main catalogue, with this run's keys (name ascending).
    EXPECT_EQ(checkIndex(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::resolveTableName("C:\\XOTR\\xname", ".ntx"),
                         "name", false),
              "");
    // The next main check run gives the shared index files their catalogue keys again.
    INEUX(false);
    // With the deleted Weg packed away, the same file now has to lead from ZWEIG to ADLER, where
    // the local run put Adler first.
    EXPECT_EQ(checkIndex(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::resolveTableName("C:\\XOTR\\xname", ".ntx"),
                         "Upper(name)", true),
              "");
}

TEST_F(LocalRunsTest, CashBookRunOnlyOnSmallJ) {
    // The capital J counts as a refusal too, because KINEU accepts nothing but the small letter.
    for (const char* key : {"J", "n", "a", " "}) {
        SCOPED_TRACE(key);
        // Even a refused run ends with the full reset, which releases this variable, so each pass
        // sets it anew.
        vars::setPublic("cDatver", V("C:\\XOTR\\"));
        term::input().clear();
        term::input().postText(key);
        KINEU();
        EXPECT_EQ(count("kbbuch"), 3u);
        EXPECT_FALSE(vars::find("cDatver").has_value());  // the full reset released everything
        EXPECT_FALSE(table::areas().used());
    }
    vars::setPublic("cDatver", V("C:\\XOTR\\"));
    term::input().clear();
    term::input().postText("j");
    KINEU();
    EXPECT_EQ(count("kbbuch"), 2u);
    EXPECT_EQ(count("best"), 3u);  // nothing else is touched
    EXPECT_FALSE(vars::find("antw").has_value());
    EXPECT_FALSE(table::areas().used());
    for (const auto& ix : data::cashBookIndexes()) {
        SCOPED_TRACE(ix.file);
        EXPECT_EQ(checkIndex(table::resolveTableName("C:\\XOTR\\" + ix.table, ".dbf"),
                             table::resolveTableName("C:\\XOTR\\" + ix.file, ".ntx"), ix.key, ix.descending),
                  "");
    }
}

TEST_F(LocalRunsTest, RoutinesCallableByName) {
    registerMaintenanceRoutines();
    for (const char* name : {"INEUX", "INEUXC", "KINEU", "ERWEITERUNG", "ACOMPARE"})
        EXPECT_TRUE(routines::implemented(name)) << name;
    // Equal arrays compare as true; a text against a number in the same place gives false rather
    // than an error.
    EXPECT_TRUE(routines::call("ACOMPARE", {Value::array({V("A")}), Value::array({V("A")})}).logical());
    EXPECT_FALSE(routines::call("ACOMPARE", {Value::array({V("A")}), Value::array({V(1.0)})}).logical());
    routines::call("INEUX", {V(false)});
    EXPECT_EQ(count("best"), 2u);
}

}  // namespace
}  // namespace qvrx
