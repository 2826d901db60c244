// The invoice table lines: layout of one-, two- and three-line entries from the editor and from
// an order line, and the amounts read back into an order line.
#include <gtest/gtest.h>

#include "data/opener.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "startup/program_testhelper.h"
#include "startup/tableline.h"
#include "state/settings.h"

namespace qvrx::starttest {
namespace {

// Starts each test with a blank order line current in area 1 and tabf pointing at t3. The content
// "vorher" shows whether EUROTABF wrote a line at all, and the rate of 2 lets expected amounts be
// worked out by head.
class TableLineTest : public StartFixture {
protected:
    // The rate is set after EUROV, so nothing done there can replace it.
    void SetUp() override {
        StartFixture::SetUp();
        EUROV();
        vars::set("xfaktor", Value(2.0));
        vars::set("tabf", Value("t3"));
        vars::set("t3", Value("vorher"));
        vars::set("aufzei", Value(3));
        table::areas().select(1);
        DBAUFMACHEN("auftr", std::nullopt, "S");
        ASSERT_TRUE(table::areas().table()->appendBlank());
    }
    static std::string line() { return vars::get("t3").str(); }
    // Cuts n characters from the 1-based column pos, the same counting as secondAmountPosition.
    static std::string at(int pos, int n) { return substr(line(), pos, n); }
    const std::string desc45 = padR("Eichensarg Modell Hubertus, Innenausstattung", 45);
    // The two amounts do not match at rate 2 (1234.50 / 2 is 617.25, not 631.18), so the layout
    // tests also show that EUROTABF prints them as given. Writes betrageu into the current record,
    // so an order line must be selected.
    void editorValues() {
        vars::set("pr_og", Value("prrech"));
        vars::set("zzugr_z_st", Value("004711"));
        vars::set("zbezeich", Value(desc45));
        vars::set("zkennz", Value("1"));
        vars::set("zmwst_schl", Value("1"));
        vars::set("zbetrag", Value(1234.50));
        vars::set("v_p_sh", Value("betrageu"));  // the current record's field for the second amount
        table::areas().table()->put("betrageu", Value(631.18));
    }
};

TEST_F(TableLineTest, OneLineFromTheEditor) {
    editorValues();
    vars::set("anz_zeil", Value(1));
    EUROTABF();
    // 74 columns up to the second amount, 8 for it and 37 blanks; the editor adds no ttmm at the
    // end.
    EXPECT_EQ(len(line()), 119u);
    EXPECT_EQ(at(1, 3), " 3 ");
    EXPECT_EQ(at(4, 6), "004711");
    EXPECT_EQ(at(10, 6), "      ");
    EXPECT_EQ(at(16, 45), desc45);
    EXPECT_EQ(at(62, 8), " 1234.50");
    EXPECT_EQ(at(71, 2), "11");
    EXPECT_EQ(at(75, 8), "  631.18");
    EXPECT_DOUBLE_EQ(vars::get("zbetrag2").num(), 631.18);
}

// From the editor over an article: the second price is the article's, and a side the article
// holds blank (stored before both sides were kept) comes from the other by the rate, as the row
// made from the article takes it.
TEST_F(TableLineTest, TheSecondPriceOfAnArticleWithABlankSideComesFromTheOther) {
    struct Case {
        const char* field;  // the second price's field, as the editor names it
        double dm, eur;     // the article as stored
        double expected;
    };
    // At rate 2 a blank vk_preis comes from 300 * 2 = 600 and a blank vk_preiseu from 500 / 2 =
    // 250. In the third case both sides are filled, and 586.75 stays although 300 would give 600.
    for (const Case c : {Case{"vk_preis", 0, 300, 600}, Case{"vk_preiseu", 500, 0, 250},
                         Case{"vk_preis", 586.75, 300, 586.75}}) {
        SCOPED_TRACE(std::string(c.field) + " " + str(c.dm, 8, 2) + " / " + str(c.eur, 8, 2));
        // The round before leaves area 6 selected, while editorValues needs the order line in area
        // 1.
        table::areas().select(1);
        editorValues();
        table::areas().select(6);
        DBAUFMACHEN("art", std::nullopt, "S");
        table::Table& art = *table::areas().table();
        ASSERT_TRUE(art.appendBlank());
        art.put("art_lei", Value("2810"));
        art.put("vk_preis", Value(c.dm));
        art.put("vk_preiseu", Value(c.eur));
        art.commit();
        // Has to come after editorValues, which points v_p_sh at betrageu. The field is looked up
        // in the current record, by now the article in area 6.
        vars::set("v_p_sh", Value(c.field));
        vars::set("anz_zeil", Value(1));
        EUROTABF();
        EXPECT_DOUBLE_EQ(vars::get("zbetrag2").num(), c.expected);
        EXPECT_EQ(at(75, 8), str(c.expected, 8, 2));
        table::areas().table()->close();
    }
}

TEST_F(TableLineTest, OneLineFromAnOrderLineAndTwoDigitNumber) {
    table::Table* t = table::areas().table();
    t->put("zugr_z_st", Value("004711"));
    t->put("bezeich", Value(desc45));
    t->put("ttmm", Value("2412"));
    t->put("betrag", Value(200.0));
    t->put("betrageu", Value(100.0));
    vars::set("pr_og", Value("prrvor"));
    vars::set("anz_zeil", Value(1));
    vars::set("aufzei", Value(12));
    EUROTABF();
    // The 119 columns of the editor's line plus the four of ttmm, which therefore starts at 120.
    EXPECT_EQ(len(line()), 123u);
    EXPECT_EQ(at(1, 2), "12");
    EXPECT_EQ(at(120, 4), "2412");
    // The leading amount is the one the settings name first.
    const std::string lead = vars::get("b_g").strOr();
    EXPECT_EQ(at(62, 8), lead == "betrag" ? "  200.00" : "  100.00");
}

// Both layouts bring the leading amount to column 62 in spite of different texts before it: 35
// characters and wider gaps with two lines, 45 and narrower gaps with three.
TEST_F(TableLineTest, TwoAndThreeLineLayouts) {
    editorValues();
    vars::set("zbezeich1", Value(padR("Trauerfeier", 35)));
    vars::set("zbezeich2", Value(padR("Kapelle", 15)));
    vars::set("anz_zeil", Value(2));
    EUROTABF();
    EXPECT_EQ(at(16, 35), padR("Trauerfeier", 35));
    EXPECT_EQ(at(62, 8), " 1234.50");
    EXPECT_EQ(at(75, 15), padR("Kapelle", 15));
    EXPECT_EQ(at(124, 8), "  631.18");
    EXPECT_EQ(len(line()), 131u);
    vars::set("zbezeich2", Value(padR("zweite", 45)));
    vars::set("zbezeich3", Value(padR("dritte", 45)));
    vars::set("anz_zeil", Value(3));
    EUROTABF();
    EXPECT_EQ(at(75, 45), padR("zweite", 45));
    EXPECT_EQ(at(125, 45), padR("dritte", 45));
    EXPECT_EQ(at(170, 8), "  631.18");
    // The second amount ends the line here: 169 + 8 = 177, as 123 + 8 = 131 in the two-line
    // layout.
    EXPECT_EQ(len(line()), 177u);
}

TEST_F(TableLineTest, NothingForOtherSourcesOrLineCounts) {
    editorValues();
    // An unknown source, then a line count on either side of the permitted 1 to 3.
    for (auto [src, n] : {std::pair{" ", 1}, {"prrech", 0}, {"prrech", 4}}) {
        vars::set("pr_og", Value(src));
        vars::set("anz_zeil", Value(n));
        EUROTABF();
        EXPECT_EQ(line(), "vorher");
    }
    // For four lines there is no second amount position, so EUROSPEI returns before it writes and
    // the 7 stays.
    vars::set("anz_zeil", Value(4));
    table::areas().table()->put("betrag", Value(7.0));
    EUROSPEI();
    EXPECT_DOUBLE_EQ(table::areas().table()->get("betrag").num(), 7);
}

// l and s are the amounts as they stand in the line, leading and second; lead decides which of
// them is betrag.
TEST_F(TableLineTest, AmountsReadBack) {
    struct Case {
        const char* lead;
        double l, s, wantBetrag, wantEu;
    };
    // At rate 2, "D" with 100 and 0 computes 50, "E" with 100 and 0 computes 200. For -9999.99 and
    // -5000 the half is -4999.995, half a cent away, so the typed -5000 is kept.
    const Case cases[] = {{"D", 100, 50, 100, 50}, {"D", 100, 0, 100, 50}, {"E", 100, 0, 200, 100},
                          {"D", -9999.99, -5000, -9999.99, -5000}, {"E", 50, 100, 100, 50}, {"E", 4999.99, 0, 9999.98, 4999.99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.l) + "/" + std::to_string(c.s));
        vars::set("xdmeu", Value(c.lead));
        // Only the amounts matter to EUROSPEI: 61 blanks put the first at 62, and its 8 characters
        // plus 5 blanks put the second at 75.
        std::string text = space(61) + str(c.l, 8, 2) + space(5) + str(c.s, 8, 2) + space(37);
        vars::set("t3", Value(text));
        vars::set("anz_zeil", Value(1));
        EUROSPEI();
        EXPECT_NEAR(table::areas().table()->get("betrag").num(), c.wantBetrag, 0.005);
        EXPECT_NEAR(table::areas().table()->get("betrageu").num(), c.wantEu, 0.005);
    }
}

}  // namespace
}  // namespace qvrx::starttest
