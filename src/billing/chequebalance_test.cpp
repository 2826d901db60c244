#include "billing/chequebalance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/stepunderway_testhelper.h"
#include "data/stepwait.h"
#include "maintenance/dataservices_testhelper.h"
#include "data/install.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

struct Line {
    std::string rn;
    double euro;
    bool deleted = false;
};
struct Payment {
    double euro;
    bool deleted = false;
};

class ChequeBalanceTest : public testing::ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        vars::setPublic("b_g", Value("betrageu"));
        vars::setPublic("b_b_g", Value("bez_betreu"));
    }

    // Writes the rows of one order; the indexes are rebuilt by open().
    void order(int no, const std::vector<Line>& lines, const std::vector<Payment>& payments) {
        {
            auto t = table::Table::open(tablePath("auftr"), table::OpenMode::Exclusive);
            int zeile = 0;
            for (const Line& l : lines) {
                t->appendBlank();
                t->put("AUFTRNR", Value(no));
                t->put("RN", Value(l.rn));
                t->put("KENNZ", Value("R"));
                t->put("ZEILE", Value(std::to_string(10 + ++zeile)));
                t->put("BETRAGEU", Value(l.euro));
                t->put("BETRAG", Value(l.euro * 1.95583));
                if (l.deleted) t->deleteRecord();
            }
            t->close();
        }
        auto t = table::Table::open(tablePath("vv"), table::OpenMode::Exclusive);
        int bb = 0;
        for (const Payment& p : payments) {
            t->appendBlank();
            t->put("AUFTRNR", Value(no));
            t->put("BB", Value(std::to_string(++bb)));
            t->put("BEZ_BETREU", Value(p.euro));
            t->put("BEZ_BETRAG", Value(p.euro * 1.95583));
            if (p.deleted) t->deleteRecord();
        }
        t->close();
    }

    void open() {
        data::createCatalogueIndexes();
        DATEI("0110000");
    }

    // Runs RECHNEN for an order number as the cheque's number prompt holds it.
    std::pair<double, std::string> balance(const std::string& nr) {
        PrivateScope scope;
        scope.declare("nr", Value(nr));
        scope.declare("xbetrag", Value(0.0));
        scope.declare("zbetrag", Value(std::string(12, ' ')));
        RECHNEN();
        return {vars::get("xbetrag").num(), vars::get("zbetrag").str()};
    }
};

TEST_F(ChequeBalanceTest, CreditOfEachOrder) {
    struct Case {
        int no;
        std::vector<Line> lines;
        std::vector<Payment> payments;
        double xbetrag;
        std::string zbetrag;
    };
    const std::vector<Case> cases = {
        // payments exceed the costs: the credit
        {101, {{" ", 500.00}}, {{620.50}}, 120.5, "**120.50**"},
        // the costs exceed the payments: no credit
        {102, {{" ", 620.50}}, {{500.00}}, 0, "00000"},
        // settled: the credit branch with nothing left
        {103, {{" ", 300.00}, {"2", 200.00}}, {{500.00}}, 0, "**0.00**"},
        // the pre-financed costs (section III) are costs as on the statement
        {104, {{" ", 500.00}, {"A", 100.00}, {"0", 50.00}}, {{500.00}}, 0, "00000"},
        // old rows coded "0" are section I as in the invoice editor's sum, the print and the
        // stored total: 500 + 50 + 30 against 600
        {111, {{" ", 500.00}, {"0", 50.00}, {"1", 30.00}}, {{600.00}}, 20, "**20.00**"},
        {105, {{" ", 500.00}, {"A", 100.00}}, {{620.50}}, 20.5, "**20.50**"},
        // every listed section counts, a deleted line does not
        {106, {{"1", 100.00}, {"2", 100.00}, {"3", 100.00}, {" ", 1000.00, true}}, {{400.00}}, 100, "**100.00**"},
        // unpaid and deleted payment rows do not count, a negative one reduces the payments
        {107, {{" ", 500.00}}, {{620.50}, {0}, {300.00, true}, {-20.50}}, 100, "**100.00**"},
        // an order without rows
        {108, {}, {}, 0, "**0.00**"},
        // a whole-euro credit stays whole although the binary sums are not
        {109, {{" ", 999.10}}, {{1000.10}}, 1, "**1.00**"},
    };
    for (const Case& c : cases) order(c.no, c.lines, c.payments);
    // Neighbouring orders must not leak into the sums.
    order(100, {{" ", 7.00}}, {{70.00}});
    order(110, {{" ", 9.00}}, {{90.00}});
    order(112, {{" ", 9.00}}, {{90.00}});
    table::sets::setDeletedHidden(false);  // the deletion marks are tested by RECHNEN itself
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.no);
        const auto [x, z] = balance("   " + std::to_string(c.no));
        EXPECT_EQ(x, c.xbetrag);
        EXPECT_EQ(z, c.zbetrag);
    }
}

TEST_F(ChequeBalanceTest, LeavesTheLettersSelectedAfterTheOrderAndLocksNothing) {
    order(4711, {{" ", 100.00}, {"1", 50.00}}, {{200.00}, {10.00}});
    order(4712, {{" ", 1.00}}, {{2.00}});
    open();
    EXPECT_EQ(balance("  4711").second, "**60.00**");
    EXPECT_EQ(table::areas().selected(), 2);
    for (int area : {2, 3}) {
        table::Table* t = table::areas().table(area);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->get("AUFTRNR").num(), 4712) << area;
        EXPECT_TRUE(t->lockedRecords().empty()) << area;
    }
}

// Beside a colleague's save of the order under way (a line of 500.00 changed to 100.00, the paid
// 620.50 changed to 2000.00, a line and a payment appended, nothing committed), the cheque proposes
// the committed credit and waits for nothing; once the save has committed, its credit.
TEST_F(ChequeBalanceTest, BesideASaveUnderWayTheCreditIsTheCommittedOne) {
    order(4711, {{" ", 500.00}}, {{620.50}});
    order(4712, {{" ", 1.00}}, {{2.00}});
    open();
    const auto index = [](const char* name) {
        return table::resolveTableName(std::string("C:\\XOTR\\") + name, ".ntx");
    };
    const auto save = [&] {
        auto l = table::Table::open(tablePath("auftr"), table::OpenMode::Shared);
        l->addIndex(index("xaufauf"));
        auto v = table::Table::open(tablePath("vv"), table::OpenMode::Shared);
        v->addIndex(index("xvvauf"));
        l->lock(1);
        l->goTo(1);
        l->put("BETRAGEU", Value(100.0));
        l->commit();
        l->appendBlank();
        l->put("AUFTRNR", Value(4711.0));
        l->put("RN", Value(" "));
        l->put("KENNZ", Value("R"));
        l->put("ZEILE", Value("19"));
        l->put("BETRAGEU", Value(1.0));
        l->commit();
        v->lock(1);
        v->goTo(1);
        v->put("BEZ_BETREU", Value(2000.0));
        v->commit();
        v->appendBlank();
        v->put("AUFTRNR", Value(4711.0));
        v->put("BB", Value("9"));
        v->put("BEZ_BETREU", Value(5.0));
        v->commit();
    };
    testing::PauseCount waits;
    std::pair<double, std::string> proposed;
    testing::whileAStepIsUnderWay(tablePath("auftr").parent_path(), "Auftrag 4711 speichern", save,
                                  [&] { proposed = balance("  4711"); });
    EXPECT_EQ(proposed.first, 620.50 - 500.00);
    EXPECT_EQ(proposed.second, "**120.50**");
    EXPECT_EQ(waits.pauses(), 0) << "the cheque waited for the save";
    EXPECT_EQ(table::areas().selected(), 2);
    EXPECT_EQ(table::areas().table(3)->get("AUFTRNR").num(), 4712);
    EXPECT_EQ(balance("  4711").second, "**" + allTrim(str(2000.00 + 5.00 - 100.00 - 1.00, 10, 2)) + "**");
}

// An order whose lines and payments cannot be read as committed within the bound (a journal under
// way that cannot be read) gets no proposed amount, and the clerk reads why and what to do.
TEST_F(ChequeBalanceTest, AnOrderThatCannotBeReadAsCommittedProposesNothingAndSaysWhy) {
    order(4711, {{" ", 500.00}}, {{620.50}});
    open();
    std::vector<std::string> boxes;
    const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
    std::pair<double, std::string> proposed;
    {
        const data::StepWaitBound bound(1);
        const testing::UnreadableJournal journal(tablePath("auftr").parent_path());
        term::input().postText("\r");
        proposed = balance("  4711");
    }
    term::setBoxWatcher(previous);
    EXPECT_EQ(proposed.first, 0.0);
    EXPECT_EQ(proposed.second, "00000");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(strTran(boxes[0], ";", " "), "Kein Guthaben berechnet: der Auftrag wird gerade gespeichert. Bitte den Scheck später "
                        "noch einmal ausstellen.");
    EXPECT_EQ(balance("  4711").second, "**120.50**");
}

TEST_F(ChequeBalanceTest, ReadsTheDmFieldsInDmMode) {
    order(5, {{" ", 100.00}}, {{150.00}});
    open();
    vars::setPublic("b_g", Value("betrag"));
    vars::setPublic("b_b_g", Value("bez_betrag"));
    EXPECT_EQ(balance("     5").second, "**97.79**");  // (150 - 100) * 1.95583
}

TEST(FramedAmount, KeepsTheCentsAndEveryDigit) {
    EXPECT_EQ(framedAmount(0.5), "**0.50**");
    EXPECT_EQ(framedAmount(1234567.8), "**1234567.80**");
    EXPECT_EQ(framedAmount(12345678.9), "**12345678.90**");
}

}  // namespace
}  // namespace qvrx
