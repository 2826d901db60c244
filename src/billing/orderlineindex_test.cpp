// The order-line index check: a sound index, an empty table, and the newest line missing from
// the index, answered with and without the rebuild.
#include "billing/orderlineindex.h"

#include <gtest/gtest.h>

#include "billing/billing_testhelper.h"
#include "platform/core/text.h"
#include "platform/gui/msgbox.h"
#include "data/catalogue.h"
#include "platform/table/table_testutil.h"

namespace qvrx {
namespace {

namespace script = gui::script;

class OrderLineIndexTest : public testing::InvoiceTest {
protected:
    // Appends a line behind the index's back: the index no longer knows the newest line.
    void appendWithoutIndex() {
        table::areas().close(3);
        auto t = table::Table::open(xotr() / "auftr.dbf", table::OpenMode::Exclusive);
        t->appendBlank();
        t->put("AUFTRNR", Value(4712));
        t->put("RN", Value("2"));
        t->put("ZEILE", Value(" 1"));
        t->close();
        // and its index left by a writer killed inside a change, refused until built anew
        for (const auto& ix : data::indexesOf("auftr")) table::testing::markIndexUnknown(xotr() / (ix.file + ".ntx"));
        table::areas().select(3);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\auftr"));
    }
    static bool check() {
        table::areas().select(3);
        return R5INDEXCHECK();
    }
    static void expectOpenWithIndex() {
        table::Table& t = area(3);
        EXPECT_FALSE(t.exclusive());
        EXPECT_EQ(upper(strTran(t.orderKey(), " ", "")), "STR(AUFTRNR,6,0)+RN+KENNZ+ZEILE");
        EXPECT_EQ(table::areas().selected(), 3);
    }
};

TEST_F(OrderLineIndexTest, ASoundIndexPassesWithoutAQuestion) {
    makeLines({{4711, " ", "1", " 1", "1000", "a", 1}, {4711, "A", "2", " 2", "2850", "b", 2}});
    EXPECT_TRUE(check());
    expectOpenWithIndex();
    EXPECT_EQ(script::remaining(), 0u);
}

TEST_F(OrderLineIndexTest, AnEmptyTableOrAMissingNewestLineBringsTheQuestion) {
    struct Case {
        bool empty;
        int answer;
        bool result;
    };
    for (const Case c : {Case{true, gui::mb::ResNo, false}, Case{false, gui::mb::ResNo, false},
                         Case{false, gui::mb::ResYes, true}}) {
        makeLines({{4711, " ", "1", " 1", "1000", "a", 1}});
        if (c.empty) makeLines({});
        else appendWithoutIndex();
        script::answerMessageBox(c.answer);
        EXPECT_EQ(check(), c.result);
        EXPECT_EQ(script::remaining(), 0u) << "the question was not asked";
        // An index the engine refuses stays closed when the rebuild is declined.
        if (c.result || c.empty) expectOpenWithIndex();
        else EXPECT_EQ(area(3).orderCount(), 0);
        if (c.result) {
            // Rebuilt: the newest line is found.
            table::Table& t = area(3);
            EXPECT_TRUE(t.seek(Value("  47122  1"), false));
        }
    }
}

}  // namespace
}  // namespace qvrx
