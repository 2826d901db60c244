// The turnover lists walk the order of every section code (billing/ordersums_testhelper.h): its
// row carries the sums of its groups over the lines that belong to a section, the total of the
// order's sections, what its letter paid and the balance, each at its column and checked against
// the one table of figures computed from the lines alone; the totals row below says the same.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "billing/ordersums_testhelper.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/term/input.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"

namespace qvrx {
namespace {

class TurnoverOrderSumsTest : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        testing::writeOrderSums();
    }
    // Runs a list over the one order, confirmed with "j", to its end.
    void runOverTheOrder(void (*list)(bool)) {
        reloadSettings();
        screens_.clear();
        choose(1);
        keys("  4711");
        keys("  4711");
        keys("j");
        snapshotAtWait();
        keys("\r");
        list(false);
        EXPECT_EQ(term::input().size(), 0u);
        ASSERT_EQ(screens_.size(), 1u);
    }
};

TEST_F(TurnoverOrderSumsTest, TheOrderOfEverySectionCodeAddsUpOnItsRowAndInTheTotals) {
    const testing::OrderSumsFigures f = testing::orderSumsFigures();
    EXPECT_EQ(f.total(), 1000.00 + 20 + 30 + 200 + 300 + 150 - 50 - 25);
    // The order's row: own services (group 1), the others, their total, the payments, the
    // balance; an order that is not settled is listed in the open amounts too.
    const std::string orderRow = cellsAt({{1, "004711"},
                                          {8, "Brandt"},
                                          {29, str(f.ownGroup, 9, 2)},
                                          {38, str(f.otherGroups, 9, 2)},
                                          {47, str(f.total(), 9, 2)},
                                          {57, str(f.paid, 10, 2)},
                                          {67, str(f.balance(), 10, 2)}});
    // Each total ends under its column (the cells overlap by one column).
    const auto ending = [](int col, int width, double x) {
        const std::string t = allTrim(str(x, width, 2));
        return std::pair<int, std::string>{col + width - int(t.size()), t};
    };
    const std::string totals = cellsAt({{1, "Summen"},
                                        ending(28, 10, f.ownGroup),
                                        ending(37, 10, f.otherGroups),
                                        ending(46, 10, f.total()),
                                        ending(57, 10, f.paid),
                                        ending(67, 10, f.balance())});
    for (void (*list)(bool) : {DRUMS, DRUMS0}) {
        SCOPED_TRACE(list == DRUMS ? "DRUMS" : "DRUMS0");
        runOverTheOrder(list);
        const std::string& s = screens_[0];
        EXPECT_EQ(rowOf(s, 7), orderRow) << s;
        EXPECT_EQ(rowOf(s, 8), "");
        EXPECT_EQ(rowOf(s, 9), totals) << s;
    }
}

}  // namespace
}  // namespace qvrx
