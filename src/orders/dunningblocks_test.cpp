// The dunning letter's blocks that need no dialog: split of a template text, the two date
// functions, the fixed blocks and the amount block with its intro wording.
#include "orders/dunningblocks.h"

#include <gtest/gtest.h>

#include "orders/accountstatement.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"

namespace qvrx {
namespace {

class DunningBlocksTest : public ::testing::Test {
protected:
    void TearDown() override { clock::useRealClock(); }
    static void on(const char* day) { clock::setFake(ctod(day), 0); }
};

TEST_F(DunningBlocksTest, TemplateSplitsAtTheMarker) {
    struct Case {
        const char* text;
        const char* intro;
        const char* closing;
    };
    const Case cases[] = {
        // alone on its line: the intro keeps its line break, the closing starts on the next line
        {"Wir bitten  \r\n$Tabelle\r\nzu zahlen.\r\n", "Wir bitten  \r\n", "zu zahlen.\r\n"},
        // at the end of an intro line: the rest of the marker line is dropped, leading blanks too
        {"Wir bitten um $Betrag rest\r\n   bis zum 01.01.2030.", "Wir bitten um", "bis zum 01.01.2030."},
        // both markers: "$Tabelle" divides
        {"A $Betrag B\r\nC $Tabelle\r\nD", "A $Betrag B\r\nC", "D"},
        // no marker: the whole text both times, one leading line break off the closing text
        {"\r\n  Text  ", "\r\n  Text", "  Text  "},
        // no line after the marker: no closing text
        {"Text $Tabelle", "Text", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dunningIntroText(c.text), c.intro);
        EXPECT_EQ(dunningClosingText(c.text), c.closing);
    }
}

TEST_F(DunningBlocksTest, DueDateReplacesOnlyTheFirstFutureDate) {
    on("10.04.2024");
    EXPECT_EQ(DATUMERSETZEN("am 01.04.2024 und bis 20.04.2024 oder 30.04.2024.", "24.04.2024"),
              "am 01.04.2024 und bis 24.04.2024 oder 30.04.2024.");
    EXPECT_EQ(DATUMERSETZEN("zahlbar bis 20.04.2024", "24.04.2024"), "zahlbar bis 24.04.2024");
    EXPECT_EQ(DATUMERSETZEN("heute 10.04.2024, kein Datum 99.99.9999", "24.04.2024"),
              "heute 10.04.2024, kein Datum 99.99.9999");
    EXPECT_EQ(DATUMERSETZEN("kurz", "24.04.2024"), "kurz");
}

TEST_F(DunningBlocksTest, DunningDateLooksBackLessThanThirtyDays) {
    const char* text = "Zahlung bis 12.03.2024 erbeten";
    on("10.04.2024");
    ASSERT_TRUE(MAHNDATUM(text).has_value());
    EXPECT_EQ(dtoc(*MAHNDATUM(text)), "12.03.2024");
    on("11.04.2024");
    EXPECT_FALSE(MAHNDATUM(text).has_value());
    EXPECT_EQ(dtoc(*MAHNDATUM("01.01.2020 und 11.04.2024")), "11.04.2024");
}

TEST_F(DunningBlocksTest, FixedBlocks) {
    EXPECT_EQ(MFG(), "Mit freundlichen Grüßen");
    EXPECT_EQ(ANLAGEN(1), "Anlagen");
    for (int kind : {2, 3, 4}) EXPECT_EQ(ANLAGEN(kind), "") << kind;
}

AccountStatement sums(double I, double II, double III, double outside, double paid) {
    AccountStatement s;
    s.sumI = I;
    s.sumII = II;
    s.sumIII = III;
    s.sum = I + II + III;
    s.outside = outside;
    s.paid = paid;
    return s;
}

TEST_F(DunningBlocksTest, AmountTableWithoutFeeAndSectionThree) {
    EXPECT_EQ(dunningAmountBlock(sums(100, 50, 0, 200, 100), 0, "T"),
              "unsere Rechnung über Leistungen I       100.00\r\n"
              "unsere Rechnung über Leistungen II       50.00\r\n"
              "unsere Auslagen aus Fremdleistungen     200.00\r\n"
              "                                    ----------\r\n"
              "Summe der Rechnungen                    350.00\r\n"
              "Bisher eingegangene Zahlungen           100.00\r\n"
              "                                    ----------\r\n"
              "Noch offen stehender Restbetrag         250.00\r\n"
              "                                    ==========");
    EXPECT_EQ(dunningAmountBlock(sums(100, 50, 0, 200, 100), 0, "B"), "    250.00 EUR");
    // any other mode gives the single amount too; payments above the total go negative
    EXPECT_EQ(dunningAmountBlock(sums(10, 0, 0, 0, 30), 0, "X"), "    -20.00 EUR");
}

TEST_F(DunningBlocksTest, FeeAndSectionThreeAddTheirLines) {
    const std::string table = dunningAmountBlock(sums(100, 0, 20, 0, 0), 5.0, "T");
    EXPECT_NE(table.find("unsere Rechnung über Leistungen III      20.00\r\n"), std::string::npos);
    EXPECT_NE(table.find("Bisher eingegangene Zahlungen             0.00\r\n"
                         "Gebühr für diese Mahnung                  5.00\r\n"),
              std::string::npos);
    EXPECT_NE(table.find("Noch offen stehender Restbetrag         125.00\r\n"), std::string::npos);
    EXPECT_EQ(dunningAmountBlock(sums(100, 0, 20, 0, 0), 5.0, "B"), "    125.00 EUR");
}

TEST_F(DunningBlocksTest, IntroWordingFollowsTheMode) {
    const std::string intro = "Bitte zahlen Sie in Höhe von ... (in Höhe von)";
    const std::string asTable = dunningIntroForMode("T", intro);
    EXPECT_EQ(asTable, "Bitte zahlen Sie laut folgender Tabelle ... (in Höhe von)");
    EXPECT_EQ(dunningIntroForMode("B", asTable), intro);
    EXPECT_EQ(dunningIntroForMode("T", dunningIntroForMode("B", asTable)), asTable);
    EXPECT_EQ(dunningIntroForMode("X", asTable), asTable);
    EXPECT_EQ(dunningIntroForMode("T", "ohne Wendung"), "ohne Wendung");
}

}  // namespace
}  // namespace qvrx
