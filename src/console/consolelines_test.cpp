// The line table's console routines on a headless screen: the redraw with its overflow listing
// and total, the change, insertion and deletion of lines, and the group listing.
#include "console/consolelines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "console/invoicelinetable.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using linetable::line;
using linetable::setLine;

// An invoice line as the line builder lays it out: number, article, text, amount, group, VAT.
std::string invoiceLine(int n, const std::string& article, const std::string& text, double amount) {
    // The article fills columns 4-9, the text 16-60 and the amount 62-69, the places RECHAE cuts
    // from. Whole lines are compared in the tests, so the layout has to stay fixed.
    return str(n, 2, 0) + " " + padR(article, 6) + space(6) + padR(text, 45) + " " + str(amount, 8, 2) + " 13  " +
           str(amount / 2, 8, 2) + space(37);
}

// Stands in for the editor: it declares the lines and the shared variables the routines work on,
// so that each routine can be called directly.
class ConsoleLinesTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        scope = std::make_unique<PrivateScope>();
        for (int n = 1; n <= linetable::kLines; ++n) scope->declare(linetable::lineName(n), Value(space(125)));
        for (const char* name : {"aufzei", "zaufzei", "merkzei", "aezei", "az", "schneu", "sumrech", "mpreis"})
            scope->declare(name, Value(0));
        for (const char* name : {"nrstamm", "mbezeich", "mbezeich2", "such"}) scope->declare(name, Value(""));
        // The invoice editor is the default; the statement test sets "5" to reach the other branch
        // of RECHAE.
        scope->declare("prog", Value("3"));
        // Records the text of message boxes. The watcher holds `this`, so TearDown has to put the
        // previous one back before the fixture goes away.
        previousWatcher = term::setBoxWatcher([this](const term::ShownBox& b) { boxes.push_back(b.text); });
        // The order section is shared state outside the variable scope; it is cleared before and
        // after so that no mark reaches the next test.
        linetable::orderSection().clear();
    }
    void TearDown() override {
        term::setBoxWatcher(previousWatcher);
        linetable::orderSection().clear();
        table::areas().closeAll();
        // The variables go before the base class takes down the session they were declared in.
        scope.reset();
        MaintenanceFixture::TearDown();
    }
    // Lines 1..count filled, merkzei count + 1.
    void fill(int count) {
        // Line n costs n, so the expected total of n lines is n * (n + 1) / 2, for example 136 for
        // 16.
        for (int n = 1; n <= count; ++n) setLine(n, invoiceLine(n, std::to_string(1000 + n), "Zeile " + std::to_string(n), n));
        vars::set("merkzei", Value(count + 1));
    }
    // A value that is not a number gives -1, which cannot be mistaken for an expected 0.
    static int num(const char* name) { return int(vars::get(name).numOr(-1)); }

    std::unique_ptr<PrivateScope> scope;
    term::BoxWatcher previousWatcher;
    std::vector<std::string> boxes;
};

TEST_F(ConsoleLinesTest, AnEmptyTableShowsTheZeroTotalAndTheCommandLine) {
    AUFBAU();
    EXPECT_EQ(cut(row(3), 72, 8), "    0.00");
    EXPECT_EQ(num("aufzei"), 0);
    EXPECT_EQ(num("zaufzei"), 0);
    EXPECT_EQ(num("az"), 3);
    EXPECT_EQ(rTrim(row(24)), std::string(kCommandLine));
    EXPECT_EQ(cut(row(21), 0, 1), "─");
}

TEST_F(ConsoleLinesTest, SixteenLinesAreListedWithoutAPause) {
    fill(16);
    AUFBAU();
    EXPECT_EQ(cut(row(3), 0, 13), " 1 1001      ");
    EXPECT_EQ(cut(row(18), 0, 7), "16 1016");
    EXPECT_EQ(num("az"), 19);
    EXPECT_EQ(num("aufzei"), 16);
    EXPECT_EQ(cut(row(3), 72, 8), "  136.00");  // 1 + ... + 16
}

TEST_F(ConsoleLinesTest, SeventeenLinesPauseAndListTheLastFifteen) {
    fill(17);
    std::vector<std::string> before;
    keepRow(19, before);  // the forward pass has filled row 19 when the pause comes
    type("\r");
    AUFBAU();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(cut(before[0], 0, 7), "17 1017");
    EXPECT_EQ(cut(row(18), 0, 7), "17 1017");
    EXPECT_EQ(cut(row(4), 0, 7), " 3 1003");
    EXPECT_EQ(rTrim(row(3)).substr(0, 10), space(10));
    EXPECT_EQ(num("az"), 20);
    EXPECT_EQ(num("aufzei"), 17);
    EXPECT_EQ(cut(row(3), 72, 8), "  153.00");  // every line counts, listed or not
}

TEST_F(ConsoleLinesTest, AppendRowsUsedUpRedrawWithoutAPause) {
    fill(5);
    vars::set("schneu", Value(1));
    AUFBAU();  // no key queued: a pause would wait for ever
    EXPECT_EQ(cut(row(18), 0, 7), " 5 1005");
    EXPECT_EQ(cut(row(14), 0, 7), " 1 1001");
    EXPECT_EQ(num("az"), 20);
}

TEST_F(ConsoleLinesTest, TheTotalStopsAtTheFirstEmptyLine) {
    fill(3);
    setLine(5, invoiceLine(5, "1005", "hinter der Lücke", 1000));
    AUFBAU();
    EXPECT_EQ(cut(row(3), 72, 8), "    6.00");
    EXPECT_EQ(num("aufzei"), 3);
}

// `nrstamm` comes back with its trailing blanks, because RECHAE hands over the six columns as they
// stand.
TEST_F(ConsoleLinesTest, ChangeHandsTheLineToTheNextEntry) {
    fill(2);
    vars::set("aezei", Value(2));
    RECHAE();
    EXPECT_EQ(vars::get("nrstamm").str(), "1002  ");
    EXPECT_EQ(rTrim(vars::get("mbezeich").str()), "Zeile 2");
    EXPECT_EQ(vars::get("mpreis").numOr(0), 2.0);
    EXPECT_EQ(cut(row(22), 11, 7), "Zeile 2");
    EXPECT_EQ(cut(row(22), 57, 8), "    2.00");
    EXPECT_EQ(line(2), invoiceLine(2, "1002", "Zeile 2", 2));  // the line itself is not changed
}

TEST_F(ConsoleLinesTest, ChangeInTheStatementEditorShowsBothTexts) {
    vars::set("prog", Value("5"));
    // The shorter first text is filled up with 11 blanks so that the amount still starts in column
    // 62; the second text then starts in column 75.
    setLine(1, " 1 2001      b " + padR("Friedhof", 35) + space(11) + "  120.00 23  " + padR("Gebühr", 15));
    vars::set("aezei", Value(1));
    RECHAE();
    EXPECT_EQ(rTrim(vars::get("mbezeich").str()), "Friedhof");
    EXPECT_EQ(rTrim(vars::get("mbezeich2").str()), "Gebühr");
    EXPECT_EQ(cut(row(23), 11, 6), "Gebühr");
}

TEST_F(ConsoleLinesTest, DeletingLineOneOfThreeMovesTheOthersUp) {
    fill(3);
    linetable::orderSection().booked[1] = 'G';
    vars::set("aezei", Value(1));
    RECHL();
    EXPECT_EQ(line(1), invoiceLine(2, "1002", "Zeile 2", 2));  // keeps its old number in columns 1-2
    EXPECT_EQ(line(2), invoiceLine(3, "1003", "Zeile 3", 3));
    EXPECT_TRUE(linetable::emptyForDisplay(line(3)));
    EXPECT_EQ(linetable::orderSection().bookedMark(1), "G");  // the mark moved with its line
    EXPECT_EQ(num("merkzei"), 3);
    EXPECT_EQ(num("aezei"), 0);
    EXPECT_EQ(num("aufzei"), 2);
}

TEST_F(ConsoleLinesTest, DeletingTheLastOfAFullTableOnlyBlanksIt) {
    fill(27);
    vars::set("aezei", Value(27));
    // The 26 lines left are still more than the 16 that fit, so one Enter has to be queued.
    type("\r");  // the overflow pause of the redraw
    RECHL();
    EXPECT_TRUE(linetable::emptyForDisplay(line(27)));
    EXPECT_EQ(line(26), invoiceLine(26, "1026", "Zeile 26", 26));
}

// After the first insertion the table reads 1001, empty, 1002, 1003.
TEST_F(ConsoleLinesTest, InsertionOpensALineAndASecondOneLosesNothing) {
    fill(3);
    vars::set("aufzei", Value(3));
    vars::set("aezei", Value(1));
    RECHE();
    EXPECT_EQ(num("aezei"), 2);
    EXPECT_EQ(num("merkzei"), 5);
    EXPECT_TRUE(linetable::emptyForDisplay(line(2)));
    EXPECT_EQ(line(4), invoiceLine(3, "1003", "Zeile 3", 3));
    // A second insertion before the opened line is filled: `aufzei` is still 3.
    vars::set("aezei", Value(3));
    RECHE();
    EXPECT_EQ(line(3), invoiceLine(2, "1002", "Zeile 2", 2));
    EXPECT_TRUE(linetable::emptyForDisplay(line(4)));
    EXPECT_EQ(line(5), invoiceLine(3, "1003", "Zeile 3", 3));
}

TEST_F(ConsoleLinesTest, InsertingAfterTheLastLineMovesNothing) {
    fill(3);
    vars::set("aufzei", Value(3));
    vars::set("aezei", Value(3));
    RECHE();
    EXPECT_EQ(num("aezei"), 4);
    EXPECT_EQ(line(3), invoiceLine(3, "1003", "Zeile 3", 3));
    EXPECT_TRUE(linetable::emptyForDisplay(line(4)));
}

// The refusal comes before the first write, so every line and `merkzei` keep their values; `aezei`
// 0 tells the caller that no line was opened.
TEST_F(ConsoleLinesTest, AFullTableRefusesAnInsertionWithoutLosingALine) {
    fill(27);
    vars::set("aufzei", Value(27));
    vars::set("aezei", Value(5));
    type("\r");  // the message
    RECHE();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string(kTableFull));
    for (int n = 1; n <= 27; ++n) EXPECT_EQ(line(n), invoiceLine(n, std::to_string(1000 + n), "Zeile " + std::to_string(n), n));
    EXPECT_EQ(num("aezei"), 0);
    EXPECT_EQ(num("merkzei"), 28);
}

// Adds an article table to the line table: 13 articles whose groups contain K, exactly the rows of
// one page, and one that must not show up under K.
class GroupListingTest : public ConsoleLinesTest {
protected:
    void SetUp() override {
        ConsoleLinesTest::SetUp();
        for (int i = 1; i <= 13; ++i) addArticle(std::to_string(3000 + i), "SK", "Sarg " + std::to_string(i));
        addArticle("4000", "U", "Urne");
        // Comes after the articles, because `addArticle` opens and closes the table itself, while
        // RECHG expects it open in its area.
        DATEI("0000010");
    }
};

// The articles fill rows 6 to 18. The step past the last one still moves to row 19, so the pause
// comes and a new box is drawn before the end is noticed.
TEST_F(GroupListingTest, ThirteenArticlesFillOnePageAndAnEmptySecondFollows) {
    vars::set("such", Value("k"));  // typed in lower case
    std::vector<std::string> page1Top, page1Last, page1Pause, page2Top;
    keepRow(6, page1Top);
    keepRow(18, page1Last);
    keepRow(19, page1Pause);
    // Steps and keys are used in the order queued: the three rows above are kept at the first
    // wait, row 6 below at the second. One Enter is needed for each.
    type("\r");
    keepRow(6, page2Top);
    type("\r");
    RECHG();
    ASSERT_EQ(page1Top.size(), 1u);
    EXPECT_EQ(cut(page1Top[0], 3, 20), "│ 3001    Sarg 1    ");
    EXPECT_EQ(cut(page1Last[0], 5, 14), "3013    Sarg 1");
    EXPECT_EQ(cut(page1Pause[0], 3, 22), "│ Weiter mit ENTER ...");
    EXPECT_EQ(cut(page1Pause[0], 61, 1), "│");
    ASSERT_EQ(page2Top.size(), 1u);
    EXPECT_EQ(cut(page2Top[0], 3, 59), "│" + space(57) + "│");
    EXPECT_EQ(vars::get("such").str(), "K");
    EXPECT_EQ(vars::get("nrstamm").str(), space(6));
    EXPECT_EQ(rTrim(row(24)), std::string(kCommandLine));
}

// No record matches, so the paging loop is never entered and only the closing wait needs a key.
TEST_F(GroupListingTest, AGroupWithoutArticlesShowsAnEmptyBox) {
    vars::set("such", Value("Z"));
    std::vector<std::string> top;
    keepRow(6, top);
    type("\r");
    RECHG();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(cut(top[0], 3, 59), "│" + space(57) + "│");
}

}  // namespace
}  // namespace qvrx
