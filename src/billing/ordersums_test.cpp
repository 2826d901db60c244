// One order with lines in every section code (" ", "0", "1", "2", "A", "3", a code of no
// section, a credit line and a deleted line) walked through every sum a user meets of it: the
// invoice editor's section sums as rows are loaded and deleted, the cost letter, the account
// statement (the order control's figures), the cheque balance and the text-mode order control.
// Each is checked against figures computed here from the lines alone.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "billing/chequebalance.h"
#include "billing/invoicelines.h"
#include "data/install.h"
#include "data/ordersection.h"
#include "letters/costletter.h"
#include "maintenance/dataservices_testhelper.h"
#include "maintenance/ordercontrol.h"
#include "orders/accountstatement.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

namespace script = gui::script;

struct Line {
    const char* rn;
    double euro;
    bool deleted = false;
};

// Every section code, a code of no section, a credit and a deleted line.
const std::vector<Line> kLines = {
    {" ", 1000.00}, {"0", 20.00},  {"1", 30.00},  {"2", 200.00},        {"A", 300.00},
    {"3", 150.00},  {"B", 40.00},  {" ", -50.00}, {" ", 7000.00, true}, {"A", -25.00},
};
const double kPaid = 2000.00;

// The figures of the lines, computed here: the sum of each section by its codes.
struct Figures {
    double i = 0, ii = 0, iii = 0, outside = 0;
    double invoice() const { return i + ii + iii; }
    double total() const { return invoice() + outside; }
};
Figures figures() {
    Figures f;
    for (const Line& l : kLines) {
        if (l.deleted) continue;
        const std::string rn = l.rn;
        if (rn == " " || rn == "0" || rn == "1") f.i += l.euro;
        else if (rn == "2") f.ii += l.euro;
        else if (rn == "A") f.iii += l.euro;
        else if (rn == "3") f.outside += l.euro;
    }
    return f;
}

class OrderSumsTest : public testing::ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        vars::setPublic("b_g", Value("betrageu"));
        vars::setPublic("b_b_g", Value("bez_betreu"));
        vars::setPublic("p_b_g", Value("pol_betreu"));
        vars::setPublic("w_g", Value("EUR"));
        {
            auto t = table::Table::open(tablePath("best"), table::OpenMode::Exclusive);
            t->appendBlank();
            t->put("AUFTRNR", Value(4711));
            t->put("NAME", Value("Brandt"));
            t->close();
        }
        {
            auto t = table::Table::open(tablePath("auftr"), table::OpenMode::Exclusive);
            int zeile = 0;
            for (const Line& l : kLines) {
                t->appendBlank();
                t->put("AUFTRNR", Value(4711));
                t->put("RN", Value(l.rn));
                t->put("KENNZ", Value("1"));
                t->put("ZEILE", Value(str(double(++zeile), 2)));
                t->put("BEZEICH", Value("Posten " + std::to_string(zeile)));
                t->put("BETRAGEU", Value(l.euro));
                t->put("BETRAG", Value(roundHalfAway(l.euro * 1.95583, 2)));
                if (l.deleted) t->deleteRecord();
            }
            t->close();
        }
        auto t = table::Table::open(tablePath("vv"), table::OpenMode::Exclusive);
        t->appendBlank();
        t->put("AUFTRNR", Value(4711));
        t->put("BB", Value("01"));
        t->put("NAME1", Value("AOK"));
        t->put("BEZ_BETREU", Value(kPaid));
        t->close();
        data::createCatalogueIndexes();
    }
    static void openOrder() {
        DATEI("1110000");
        table::areas().table(1)->seek(Value("  4711"));
    }
};

TEST_F(OrderSumsTest, EverySumOfTheOrderIsTheSumOfItsSections) {
    const Figures f = figures();
    ASSERT_EQ(f.i, 1000.00 + 20 + 30 - 50);
    ASSERT_EQ(f.total(), 1000.00 + 20 + 30 + 200 + 300 + 150 - 50 - 25);

    // The invoice editor's sums: every stored row added as the load adds it, then every row
    // deleted as the editor's delete takes it off; a row of no section moves no sum.
    {
        PrivateScope scope;
        for (const char* n : {"nSummeI", "nSummeII", "nSummeIII", "nSumme"}) scope.declare(n, Value(0));
        for (const Line& l : kLines)
            if (!l.deleted) addToSectionSum(l.rn, l.euro);
        EXPECT_DOUBLE_EQ(vars::get("nSummeI").num(), f.i);
        EXPECT_DOUBLE_EQ(vars::get("nSummeII").num(), f.ii);
        EXPECT_DOUBLE_EQ(vars::get("nSummeIII").num(), f.iii);
        EXPECT_DOUBLE_EQ(vars::get("nSumme").num(), f.invoice());
        for (const Line& l : kLines)
            if (!l.deleted) addToSectionSum(l.rn, -l.euro);
        for (const char* n : {"nSummeI", "nSummeII", "nSummeIII", "nSumme"}) EXPECT_EQ(vars::get(n).num(), 0) << n;
    }

    // The cost letter: each section's sum and the total the family is told.
    openOrder();
    script::answerMessageBox(gui::mb::ResOk);  // the line of no section is said
    const std::string letter = KKRECH();
    // The amount closing the line that begins with the caption.
    const auto captionSum = [&letter](const std::string& caption) {
        const auto at = letter.find(caption);
        const auto end = at == std::string::npos ? at : letter.find("\r\n", at);
        return end == std::string::npos || end < 10 ? -99999.0 : val(letter.substr(end - 10, 10)).value;
    };
    EXPECT_DOUBLE_EQ(captionSum("unsere Rechnung über Leistungen I "), f.i) << letter;
    EXPECT_DOUBLE_EQ(captionSum("unsere Rechnung über Leistungen II "), f.ii) << letter;
    EXPECT_DOUBLE_EQ(captionSum("unsere Rechnung über Leistungen III"), f.iii) << letter;
    EXPECT_DOUBLE_EQ(captionSum("unsere Auslagen aus Fremdleistungen"), f.outside) << letter;
    EXPECT_DOUBLE_EQ(captionSum("Summe der Rechnungen"), f.total()) << letter;

    // The account statement, whose figures the order control shows.
    script::answerMessageBox(gui::mb::ResOk);
    const AccountStatement s = accountStatement("  4711");
    EXPECT_DOUBLE_EQ(s.sumI, f.i);
    EXPECT_DOUBLE_EQ(s.sumII, f.ii);
    EXPECT_DOUBLE_EQ(s.sumIII, f.iii);
    EXPECT_DOUBLE_EQ(s.outside, f.outside);
    EXPECT_DOUBLE_EQ(s.sum + s.outside, f.total());
    EXPECT_DOUBLE_EQ(s.paid, kPaid);
    EXPECT_DOUBLE_EQ(s.balance, f.total() - kPaid);

    // The cheque balance: what was paid beyond every cost.
    {
        PrivateScope scope;
        scope.declare("nr", Value("  4711"));
        scope.declare("xbetrag", Value(0.0));
        scope.declare("zbetrag", Value(std::string(12, ' ')));
        RECHNEN();
        EXPECT_DOUBLE_EQ(vars::get("xbetrag").num(), roundHalfAway(kPaid - f.total(), 2));
    }
    EXPECT_EQ(script::remaining(), 0u);
    table::areas().closeAll();

    // The text-mode order control: sections I and II and the outside costs on their rows, the
    // total of every section below them, the difference to the payments.
    type("  4711");
    EXPECT_THROW(KONTR(), term::ScriptExhausted);
    EXPECT_EQ(val(at(4, 63, 9)).value, f.i) << row(4);
    EXPECT_EQ(val(at(5, 63, 9)).value, f.ii) << row(5);
    EXPECT_EQ(val(at(6, 63, 9)).value, f.outside) << row(6);
    EXPECT_EQ(val(at(8, 63, 9)).value, f.total()) << row(8);
    EXPECT_EQ(val(at(14, 64, 10)).value, roundHalfAway(f.total() - kPaid, 2)) << row(14);
}

}  // namespace
}  // namespace qvrx
