// The pre-need table opener on its own: which masks open which areas and what stays selected.
#include "console/preneedtables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/casemask_testhelper.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

class PreneedTablesTest : public consoletest::CaseFixture {};

TEST_F(PreneedTablesTest, OpensTheAreasOfTheMaskAndSelectsTheLastOne) {
    struct Case {
        const char* schdat;
        std::vector<std::string> aliases;  // areas 1 to 7, "" for an empty area
        int selected;                      // afterwards; 9 is the area selected before
    };
    const std::vector<Case> cases = {
        {"0000000", {"", "", "", "", "", "", ""}, 9},
        {"", {"", "", "", "", "", "", ""}, 9},
        {"1110000", {"VBEST", "VVV", "VAUFTR", "", "", "", ""}, 3},
        {"0100000", {"", "VVV", "", "", "", "", ""}, 2},
        {"1111110", {"VBEST", "VVV", "VAUFTR", "VARB", "VERS", "ART", ""}, 6},
        {"0000001", {"", "", "", "", "", "", "LZU"}, 7},
        // Other characters and a short mask open nothing at their positions.
        {"0 2", {"", "", "", "", "", "", ""}, 9},
        {"1", {"VBEST", "", "", "", "", "", ""}, 1},
    };
    for (const Case& c : cases) {
        table::areas().select(9);
        {
            PrivateScope scope;
            scope.declare("schdat", Value(c.schdat));
            VDATEI();
        }
        for (int area = 1; area <= 7; ++area)
            EXPECT_EQ(upper(table::areas().alias(area)), c.aliases[std::size_t(area - 1)])
                << c.schdat << " area " << area;
        EXPECT_EQ(table::areas().selected(), c.selected) << c.schdat;
        table::areas().closeAll();
    }
}

// The contract index is the order number with leading zeros and controls the contract table.
TEST_F(PreneedTablesTest, ContractsAreSoughtByTheNumberWithLeadingZeros) {
    addCase(true, 815, {{"NAME", Value("Groß")}});
    PrivateScope scope;
    scope.declare("schdat", Value("1"));
    VDATEI();
    table::Table& t = *table::areas().table(1);
    EXPECT_TRUE(t.seek(Value("000815")));
    EXPECT_FALSE(t.seek(Value("   815")));
    table::areas().closeAll();
}

}  // namespace
}  // namespace qvrx
