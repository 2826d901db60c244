// A write-back of the text-mode invoice editor seen from another office: it sends its section
// whole, so the other office takes the written lines and loses a line removed here too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/invoicelinetable.h"
#include "console/orderlines.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/merge.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "startup/routines.h"

namespace qvrx {
namespace {

class WriteBackExchangeTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        registerStartupRoutines();
        for (bool head : {true, false}) {
            if (head) actAsHeadOffice();
            else actAsBranch();
            for (const char* z : {" 1", " 2", " 3"})
                addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value(" ")}, {"KENNZ", Value("2")},
                                    {"ZEILE", Value(z)}, {"BEZEICH", Value(std::string("Zeile") + z)},
                                    {"BETRAG", Value(10)}, {"BETRAGEU", Value(5.11)}});
            addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value("3")}, {"KENNZ", Value("2")},
                                {"ZEILE", Value(" 1")}, {"BEZEICHF1", Value("Friedhof")}});
        }
    }
    void TearDown() override {
        linetable::orderSection().clear();
        ExchangeTest::TearDown();
    }
};

TEST_F(WriteBackExchangeTest, TheOtherOfficeTakesTheSectionAsItNowStands) {
    actAsHeadOffice();
    use(3, "auftr");
    PrivateScope scope;
    for (int n = 1; n <= linetable::kLines; ++n) scope.declare(linetable::lineName(n), Value(space(125)));
    for (const char* name : {"aufzei", "anz_zeil"}) scope.declare(name, Value(0));
    scope.declare("tabf", Value(""));
    scope.declare("schl", Value(""));
    scope.declare("auf", Value("123456"));
    scope.declare("nt", Value(" "));
    scope.declare("zttmm", Value("    "));
    scope.declare("zkzoffge", Value("  "));
    scope.declare("xdmeu", Value("E"));
    scope.declare("xfaktor", Value(1.95583));
    // The section as the loader left it, after the user deleted its first line and changed the
    // text of the next one.
    linetable::OrderSection& section = linetable::orderSection();
    section.records = {1, 2, 3};
    section.loaded = true;
    auto line = [](const char* text) {
        return " 1 000000      " + padR(text, 45) + "    10.00 23      5.11";
    };
    linetable::setLine(1, line("Zeile 2 neu"));
    linetable::setLine(2, line("Zeile 3"));
    PRSPEI();
    table::areas().closeAll();

    // One new-row triple per line of the section, then the end-of-block triple.
    const auto triples = records("T:\\XOTR\\tauftr");
    ASSERT_EQ(triples.size(), 9u);
    // The before state is the empty record but for the key.
    EXPECT_EQ(rTrim(triples[0][5].str()), "");
    EXPECT_EQ(triples[0][8].numOr(-1), 0);
    EXPECT_EQ(triples[0][0].numOr(-1), 123456);
    EXPECT_EQ(triples[0][2].str(), " 1");
    for (std::size_t r = 6; r < 9; ++r) EXPECT_EQ(triples[r][0].numOr(-1), 0) << r;
    EXPECT_EQ(rTrim(triples[1][5].str()), "Zeile 2 neu");
    EXPECT_EQ(triples[1][0].numOr(-1), 123456);
    EXPECT_EQ(triples[4][2].str(), " 2");

    actAsBranch();
    TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
    std::vector<std::string> section1;
    for (const auto& r : records("C:\\XOTR\\auftr"))
        if (r[13].str() == " ") section1.push_back(r[2].str() + ":" + rTrim(r[5].str()));
    // Lines " 1" and " 2" take the new content; line " 3", removed at the head office, goes too.
    EXPECT_EQ(section1, (std::vector<std::string>{" 1:Zeile 2 neu", " 2:Zeile 3"}));
    std::size_t section3 = 0;
    for (const auto& r : records("C:\\XOTR\\auftr")) section3 += r[13].str() == "3";
    EXPECT_EQ(section3, 1u);
}

// Every line of the section deleted in the editor: the empty-section triple tells the other
// office, which empties the section too and keeps the statement's lines.
TEST_F(WriteBackExchangeTest, AnEmptiedSectionIsEmptiedAtTheOtherOfficeToo) {
    actAsHeadOffice();
    use(3, "auftr");
    PrivateScope scope;
    for (int n = 1; n <= linetable::kLines; ++n) scope.declare(linetable::lineName(n), Value(space(125)));
    for (const char* name : {"aufzei", "anz_zeil"}) scope.declare(name, Value(0));
    for (const char* name : {"tabf", "schl"}) scope.declare(name, Value(""));
    scope.declare("auf", Value("123456"));
    scope.declare("nt", Value(" "));
    scope.declare("zttmm", Value("    "));
    scope.declare("zkzoffge", Value("  "));
    scope.declare("xdmeu", Value("E"));
    scope.declare("xfaktor", Value(1.95583));
    linetable::OrderSection& section = linetable::orderSection();
    section.records = {1, 2, 3};
    section.loaded = true;
    PRSPEI();
    table::areas().closeAll();

    const auto triples = records("T:\\XOTR\\tauftr");
    ASSERT_EQ(triples.size(), 6u);
    EXPECT_EQ(triples[1][0].numOr(-1), 123456);
    EXPECT_EQ(triples[1][13].str(), " ");
    EXPECT_EQ(rTrim(triples[1][2].str()), "");
    EXPECT_EQ(triples[3][0].numOr(-1), 0);

    actAsBranch();
    TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
    std::size_t section1 = 0, section3 = 0;
    for (const auto& r : records("C:\\XOTR\\auftr")) {
        section1 += r[13].str() == " ";
        section3 += r[13].str() == "3";
    }
    EXPECT_EQ(section1, 0u);
    EXPECT_EQ(section3, 1u);
}

}  // namespace
}  // namespace qvrx
