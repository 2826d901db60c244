// The overview of the cash-book texts' driver, on the text table; the series overview is tested
// with the series program in invoiceseries_test.cpp.
#include "console/overviewdrivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "console/protocol.h"
#include "data/opener.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

const MaintenanceProgram kTexts{
    "", "6.2  ", "Verwalten der Texte (Kassenbuch)", 2, "Zeilen-Nr nicht vorhanden !!!",
    "Zeilen-Nr bereits vorhanden !!!", "uptext1", "uptext2", "uptext3", "KBSTAMM", nullptr, 9,
};

class CashBookTextsOverviewTest : public consoletest::MaintenanceFixture {
protected:
    static void run() {
        PrivateScope scope;
        table::areas().select(9);
        // The fresh installation has no index of the texts yet.
        DBAUFMACHEN("kbtext");
        areaTable(0, "TEST").createIndex(table::resolveTableName(openerIndexPath("xkbtext"), ".ntx"),
                                         table::Expr(std::string("TXNR")));
        runMaintenanceProgram(kTexts);
    }
    void addTexts(int count) {
        for (int i = 0; i < count; ++i)
            addValues("KBTEXT", {{"TXNR", Value(std::to_string(10 + i))}, {"TX", Value("Text " + std::to_string(i))}});
    }
};

// A single text is listed: the overview starts with the first text in key order.
TEST_F(CashBookTextsOverviewTest, ASingleTextIsListed) {
    addTexts(1);
    std::vector<std::string> rows;
    type("4");
    keepRow(0, rows);
    keepRow(1, rows);
    type("\r");
    type("!");
    run();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rTrim(rows[0]), "     10  Text 0");
    EXPECT_EQ(rTrim(rows[1]), "Weiter mit ENTER ...");
}

// 24 texts: the first 23 fill rows 0 to 22, the page prompt stands in row 23, the 24th follows on
// the next page.
TEST_F(CashBookTextsOverviewTest, TwentyThreeTextsFillAPage) {
    addTexts(24);
    std::vector<std::string> page[24], after[2];
    type("4");
    for (int r = 0; r < 24; ++r) keepRow(r, page[r]);
    type("\r");
    for (int r = 0; r < 2; ++r) keepRow(r, after[r]);
    type("\r");
    type("!");
    run();
    EXPECT_EQ(rTrim(page[0][0]), "     10  Text 0");
    EXPECT_EQ(rTrim(page[22][0]), "     32  Text 22");
    EXPECT_EQ(rTrim(page[23][0]), "Weiter min ENTER...");
    EXPECT_EQ(rTrim(after[0][0]), "     33  Text 23");
    EXPECT_EQ(rTrim(after[1][0]), "Weiter mit ENTER ...");
}

}  // namespace
}  // namespace qvrx
