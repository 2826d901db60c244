// The invoice-series program: the line-number prompt on its own, the mask, the display and the
// overview through the driver as the menu starts them.
#include "console/invoiceseries.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "console/protocol.h"
#include "data/opener.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using term::gkey::fn;

class InvoiceSeriesTest : public consoletest::MaintenanceFixture {
protected:
    // The line-number prompt as the driver calls it: the series selected, `nr` four blanks.
    void prompt() {
        PrivateScope scope;
        table::areas().select(8);
        DBAUFMACHEN("serie", "xserie");
        scope.declare("nr", Value(space(4)));
        scope.declare("funk", Value("2"));
        table::Table& t = *table::areas().table(8);
        t.goTop();
        const std::uint32_t start = t.recNo();
        UPSER1();
        nr = maintenanceText("nr");
        moved = t.recNo() != start || t.eof();
        found = !t.eof();
        foundLine = found ? t.get("ZEILE").num() : 0;
        table::areas().closeAll();
    }
    static void run() {
        EUROV();
        PRSER();
    }
    static void leave() {
        type("!\r");
        type("!");
    }
    void addLine(double zeile, const char* text, const char* stop = " ") {
        addValues("SERIE", {{"ZEILE", Value(zeile)}, {"B1", Value(text)}, {"STOP", Value(stop)}});
    }
    // The line with that number (deleted ones included); nullptr when there is none.
    table::Table* line(double zeile) {
        table::sets::setDeletedHidden(false);
        table::Table& t = open("SERIE");
        const bool there = t.seek(Value(str(zeile, 4, 0)));
        table::sets::setDeletedHidden(true);
        return there ? &t : nullptr;
    }

    std::string nr;
    bool moved = false, found = false;
    double foundLine = 0;
};

TEST_F(InvoiceSeriesTest, PromptAcceptsNumbersFrom1To9999) {
    addLine(1, "Erste");
    addLine(9999, "Letzte");
    struct Case {
        const char* name;
        std::function<void()> input;
        double line;  // 0: left with "!"
    };
    const std::vector<Case> cases = {
        {"!", [] { type("!\r"); }, 0},
        {"0", [] { type("0\r!\r"); }, 0},
        {"abc", [] { type("abc\r!\r"); }, 0},
        {"blanks", [] { type("\r!\r"); }, 0},
        {"1", [] { type("1\r"); }, 1},
        {"9999", [] { type("9999"); }, 9999},
    };
    for (const Case& c : cases) {
        c.input();
        prompt();
        EXPECT_EQ(term::input().size(), 0u) << c.name;
        if (c.line == 0) {
            EXPECT_EQ(left(nr, 1), "!") << c.name;
            EXPECT_FALSE(moved) << c.name << ": sought although left";
        } else {
            EXPECT_TRUE(found) << c.name;
            EXPECT_EQ(foundLine, c.line) << c.name;
        }
    }
    // F10 types "!" and five blanks into the four places: the prompt is left at once.
    key(fn(10));
    prompt();
    EXPECT_EQ(left(nr, 1), "!");
    term::input().clear();
}

// F10 types six characters into the four places: the two blanks left over do not choose a
// function, so the menu's next answer is the user's.
TEST_F(InvoiceSeriesTest, F10LeavesThePromptAndTheMenuTakesTheNextAnswer) {
    type("2");
    key(fn(10));
    type("!");
    run();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(table::areas().table(8), nullptr);
}

TEST_F(InvoiceSeriesTest, LineTwelveIsFoundHoweverItIsTyped) {
    addLine(2, "Zwei");
    addLine(12, "Zwölf");
    addLine(120, "Hundertzwanzig");
    for (const char* typed : {"12\r", "  12", "0012"}) {
        type(typed);
        prompt();
        EXPECT_TRUE(found) << typed;
        EXPECT_EQ(foundLine, 12) << typed;
    }
}

TEST_F(InvoiceSeriesTest, CreatingAnExistingLineIsRefused) {
    addLine(12, "Zwölf");
    const std::uint32_t before = records("SERIE");
    std::vector<std::string> row7;
    type("1");
    type("12\r");
    keepRow(7, row7);
    type("\r");
    leave();
    run();
    ASSERT_EQ(row7.size(), 1u);
    EXPECT_EQ(cut(row7[0], 5, 31), "Zeilen-Nr bereits vorhanden !!!");
    EXPECT_EQ(records("SERIE"), before);
}

// A new line takes the article's text and prices; lines 999 and 1000 are stored as typed, the
// one in the invoice series, the other in the statement series.
TEST_F(InvoiceSeriesTest, CreateCopiesTheArticleAndWritesTheLineNumber) {
    addValues("ART", {{"ART_LEI", Value("1000  ")}, {"BEZ", Value("Eichensarg")}, {"VK_PREIS", Value(195.58)},
                      {"VK_PREISEU", Value(100.0)}});
    std::vector<std::string> header;
    type("1");
    then([&] { header.push_back(row(2)); });
    type("999\r");
    type("1000\r");    // article number: text and prices copied
    type("\r\r\r");    // text and prices as copied
    type("x");         // stop mark: the read ends
    type("j");
    type("1000");      // the four places full: the read ends
    type("\r");        // no article
    type("Freitext\r");
    type("20\r\r");
    type("\r");
    type("j");
    leave();
    run();
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(cut(header[0], 2, 5), "1.5.1");
    table::Table* t = line(999);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(rTrim(t->get("ART").str()), "1000");
    EXPECT_EQ(rTrim(t->get("B1").str()), "Eichensarg");
    EXPECT_DOUBLE_EQ(t->get("VK_PREU").num(), 100.0);
    EXPECT_DOUBLE_EQ(t->get("VK_PR").num(), 195.58);
    EXPECT_EQ(t->get("STOP").str(), "x");
    closeTables();
    t = line(1000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rTrim(t->get("B1").str()), "Freitext");
    EXPECT_DOUBLE_EQ(t->get("VK_PREU").num(), 20.0);
    EXPECT_DOUBLE_EQ(t->get("VK_PR").num(), 39.12);
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(InvoiceSeriesTest, ChangeCopiesTheArticleAfreshAndABlankArticleKeepsTheLine) {
    addValues("ART", {{"ART_LEI", Value("1000  ")}, {"BEZ", Value("Sarg neu")}, {"VK_PREIS", Value(39.12)},
                      {"VK_PREISEU", Value(20.0)}});
    addValues("SERIE", {{"ZEILE", Value(5)}, {"ART", Value("1000  ")}, {"B1", Value("Sarg alt")},
                        {"VK_PR", Value(19.56)}, {"VK_PREU", Value(10.0)}});
    addValues("SERIE", {{"ZEILE", Value(6)}, {"B1", Value("Eigener Text")}, {"VK_PR", Value(9.78)},
                        {"VK_PREU", Value(5.0)}});
    type("2");
    type("5\r");
    type("j");
    type("\r\r\r\r\r");  // article confirmed: copied; the rest as it stands
    type("j");
    type("6\r");
    type("j");
    type("\r\r\r\r\r");
    type("j");
    leave();
    run();
    table::Table* t = line(5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rTrim(t->get("B1").str()), "Sarg neu");
    EXPECT_DOUBLE_EQ(t->get("VK_PREU").num(), 20.0);
    closeTables();
    t = line(6);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rTrim(t->get("B1").str()), "Eigener Text");
    EXPECT_DOUBLE_EQ(t->get("VK_PREU").num(), 5.0);
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(InvoiceSeriesTest, AbandonedCreateLeavesADeletedLineZeroAndTheNumberFree) {
    const std::uint32_t before = records("SERIE");
    type("1");
    type("12\r");
    type("\rEins\r\r\r\r");
    type("a");
    type("12\r");  // at once again: the mask, not the message
    type("\rZwei\r\r\r\r");
    type("j");
    leave();
    run();
    EXPECT_EQ(records("SERIE"), before + 2);
    table::sets::setDeletedHidden(false);
    table::Table& t = open("SERIE");
    t.goTo(before + 1);
    EXPECT_TRUE(t.deleted());
    EXPECT_EQ(t.get("ZEILE").num(), 0);
    t.goTo(before + 2);
    EXPECT_FALSE(t.deleted());
    EXPECT_EQ(t.get("ZEILE").num(), 12);
    EXPECT_EQ(rTrim(t.get("B1").str()), "Zwei");
    table::sets::setDeletedHidden(true);
}

TEST_F(InvoiceSeriesTest, DeleteMarksTheLineDeletedOnYes) {
    addLine(7, "Sieben");
    type("L");
    type("7\r");
    type("n");
    type("7\r");
    type("j");
    leave();
    run();
    table::Table* t = line(7);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->deleted());
}

TEST_F(InvoiceSeriesTest, OverviewOfAnEmptySeriesShowsOnlyTheFinalPrompt) {
    std::vector<std::string> rows;
    type("4");
    keepRow(0, rows);
    keepRow(1, rows);
    type("\r");
    type("!");
    run();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rTrim(rows[0]).empty());
    EXPECT_EQ(rTrim(rows[1]), "Weiter mit ENTER ...");
}

// 22 lines: 21 fill rows 0 to 20 with the page prompt in row 21, the 22nd stands in row 0 of a
// cleared screen; a stop-marked line begins with "x".
TEST_F(InvoiceSeriesTest, OverviewPagesTwentyOneLines) {
    for (int i = 1; i <= 22; ++i) addLine(i * 10, ("Zeile " + std::to_string(i)).c_str(), i == 3 ? "x" : " ");
    std::vector<std::string> first[22], second[3];
    type("4");
    for (int r = 0; r < 22; ++r) keepRow(r, first[r]);
    type("\r");
    for (int r = 0; r < 3; ++r) keepRow(r, second[r]);
    type("\r");
    type("!");
    run();
    EXPECT_EQ(rTrim(first[0][0]), "         10  Zeile 1");
    EXPECT_EQ(rTrim(first[2][0]), "     x   30  Zeile 3");
    EXPECT_EQ(rTrim(first[20][0]), "        210  Zeile 21");
    EXPECT_EQ(rTrim(first[21][0]), "Weiter mit ENTER...");
    EXPECT_EQ(rTrim(second[0][0]), "        220  Zeile 22");
    EXPECT_EQ(rTrim(second[1][0]), "Weiter mit ENTER ...");
    EXPECT_TRUE(rTrim(second[2][0]).empty());
}

}  // namespace
}  // namespace qvrx
