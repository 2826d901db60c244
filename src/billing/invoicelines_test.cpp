// The invoice line routines on a work copy: the article range, the section rule, the rows an
// article or a typed row becomes, the questions and their answers, the currency pair, bad input,
// the delete routine and the row insertion.
#include "billing/invoicelines.h"

#include <gtest/gtest.h>

#include "billing/billing_testhelper.h"
#include "data/schema.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

class InvoiceLinesTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        for (const char* n : {"nSummeI", "nSummeII", "nSummeIII", "nSumme"}) vars::setPublic(n, Value(0));
        vars::setPublic("lModi", Value(false));
        workCopy(8);
    }
    // A work copy of n blank rows in area 13, standing on row 1.
    void workCopy(int n) {
        table::areas().close(13);
        table::Table::create(xotr() / "auf3004711.dbf", data::tableStructure("auftr"));
        table::areas().select(13);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\auf3004711", {.mode = table::OpenMode::Exclusive}));
        for (int i = 0; i < n; ++i) area(13).appendBlank();
        area(13).goTop();
    }
    // Fills row r of the work copy.
    static void row(std::uint32_t r, const char* rn, const char* art, const char* bez, double amount) {
        table::Table& t = area(13);
        t.goTo(r);
        t.put("AUFTRNR", Value(4711));
        t.put("RN", Value(rn));
        t.put("ZUGR_Z_ST", Value(art));
        t.put("BEZEICH", Value(bez));
        t.put(vars::get("b_g").str(), Value(amount));
        t.commit();
    }
    static Value values(const std::string& art, const std::string& bez, double amount, const std::string& rn = " ",
                        const std::string& kennz = " ", const std::string& zeile = "  ") {
        return Value::array({Value(art), Value(bez), Value(amount), Value(rn), Value(kennz), Value(zeile)});
    }
    static std::string current() { return rows(area(13))[area(13).recNo() - 1]; }
    static double sum(const char* n) { return vars::get(n).num(); }
};

TEST_F(InvoiceLinesTest, ArticleNumbersOfOtherServicesAreRefused) {
    struct Case {
        const char* art;
        bool refused;
    };
    const Case cases[] = {{"5000", true}, {"600", true}, {"9", true}, {"10000", true}, {"12a", true},
                          {"1200", false}};
    for (const Case& c : cases) {
        vars::set("lModi", Value(false));
        area(13).goTo(2);
        if (c.refused) script::answerMessageBox(gui::mb::ResOk);
        const int result = RECH3AEND(values(c.art, "", 0), true);
        EXPECT_EQ(result, c.refused ? 1 : 0) << c.art;
        EXPECT_TRUE(vars::get("lModi").logical()) << c.art;  // set even when refused
        EXPECT_EQ(script::remaining(), 0u) << c.art;
        if (c.refused) EXPECT_EQ(current(), " | |  |||0.00") << c.art;
        else EXPECT_EQ(current(), " |1| 2|1200|Sarg Eiche|800.00") << c.art;
    }
    // The first character decides: a leading blank passes the check, and as no article is
    // numbered " 600" the picker opens (left with Esc).
    workCopy(3);
    script::key(gk::Esc);
    EXPECT_EQ(RECH3AEND(values(" 600", "", 0), true), 1);
    EXPECT_EQ(script::remaining(), 0u);
}

TEST_F(InvoiceLinesTest, TheSectionRule) {
    struct Case {
        const char* kennz;
        const char* nr;
        const char* section;
    };
    const Case cases[] = {{"A", "2850", "A"}, {"B", "2850", " "}, {"A", "2900", " "}, {"Z", "2900", "2"},
                          {"E", "3000", "2"}, {"K", "2899", " "}, {"E", "2850", " "}, {"A ", "2800", "A"},
                          {"", "2850", " "},  {"A", "2950", " "}};
    for (const Case& c : cases) EXPECT_EQ(articleSection(c.kennz, Value(c.nr)), c.section) << c.kennz << c.nr;
}

TEST_F(InvoiceLinesTest, AFoundArticleFillsTheRowAndMovesTheSums) {
    row(3, " ", "", "", 0);
    area(13).goTo(7);
    EXPECT_EQ(RECH3AEND(values("2850", "", 0), true), 0);
    table::Table& t = area(13);
    EXPECT_EQ(current(), "A|2| 7|2850|Grabstelle|300.00");  // the record number as row number
    EXPECT_EQ(t.get("MWST_SCHL").str(), "0");
    EXPECT_DOUBLE_EQ(t.get("BETRAG").num(), 586.75);  // the article's DM price
    EXPECT_EQ(t.get("AUFTRNR").num(), 4711);
    EXPECT_EQ(sum("nSummeIII"), 300);
    EXPECT_EQ(sum("nSumme"), 300);

    // A filled row asks first; Yes takes the new article, and the amount leaves section III.
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(RECH3AEND(values("3000", "Grabstelle", 300, "A", "2", " 7"), true), 0);
    EXPECT_EQ(current(), "2|2| 7|3000|Kranz|90.00");
    EXPECT_EQ(sum("nSummeIII"), 0);
    EXPECT_EQ(sum("nSummeII"), 90);
    // No leaves it as it is.
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_EQ(RECH3AEND(values("1000", "Kranz", 90, "2", "2", " 7"), true), 0);
    EXPECT_EQ(current(), "2|2| 7|3000|Kranz|90.00");
    EXPECT_EQ(script::remaining(), 0u);
}

// An article stored with one price side blank (as the article dialog once stored it) still gives
// a row both amounts: the blank side comes from the other by the rate, whichever currency leads.
TEST_F(InvoiceLinesTest, AnArticleWithABlankPriceSideGivesTheRowBothAmounts) {
    makeArt({{"1200", "Sarg Eiche", "S", "1", "1", 800}, {"2810", "Grabschmuck", "S", "1", "1", 300}});
    const double rate = 1.95583;
    struct Case {
        const char* dmeu;
        const char* blank;  // the article's side stored blank
        double eur, dm;     // the row's amounts
    };
    for (const Case& c : {Case{"E", "VK_PREIS", 300, roundHalfAway(300 * rate, 2)},
                          Case{"D", "VK_PREISEU", roundHalfAway(586.75 / rate, 2), 586.75}}) {
        SCOPED_TRACE(c.dmeu);
        table::Table& art = area(6);
        ASSERT_TRUE(art.seek(Value("2810"), false));
        art.put("VK_PREISEU", Value(300));
        art.put("VK_PREIS", Value(586.75));
        art.put(c.blank, Value(0));
        art.commit();
        currency(c.dmeu);
        workCopy(3);
        area(13).goTo(1);
        EXPECT_EQ(RECH3AEND(values("2810", "", 0), true), 0);
        table::Table& t = area(13);
        EXPECT_DOUBLE_EQ(t.get("BETRAGEU").num(), c.eur);
        EXPECT_DOUBLE_EQ(t.get("BETRAG").num(), c.dm);
        EXPECT_EQ(script::remaining(), 0u);
    }
}

TEST_F(InvoiceLinesTest, ARowTypedWithoutArticleBecomesAnOwnOrAnOutsideService) {
    struct Case {
        int second;
        const char* expected;
    };
    for (const Case& c : {Case{gui::mb::ResYes, " |1| 4|1999|Trauerfeier|120.00"},
                          Case{gui::mb::ResNo, "2|1| 4|4999|Trauerfeier|120.00"}}) {
        workCopy(8);
        area(13).goTo(4);
        script::answerMessageBox(gui::mb::ResYes);
        script::answerMessageBox(c.second);
        EXPECT_EQ(RECH3AEND(values("", "Trauerfeier", 120), false), 0);
        EXPECT_EQ(current(), c.expected);
        EXPECT_EQ(area(13).get("MWST_SCHL").str(), "3");
    }
    // Declined at the first question: nothing written.
    workCopy(8);
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_EQ(RECH3AEND(values("", "Trauerfeier", 120), false), 0);
    EXPECT_EQ(current(), " | |  |||0.00");
}

TEST_F(InvoiceLinesTest, ATypedArticleRowIsWrittenOnlyWhenTextOrAmountChanged) {
    row(2, "2", "3000", "Kranz", 90);
    area(13).goTo(2);
    area(13).put("KENNZ", Value("2"));
    area(13).put("MWST_SCHL", Value("1"));
    // Same text and amount: no question, nothing written.
    EXPECT_EQ(RECH3AEND(values("3001", "Kranz", 90, "2", "2", " 2"), false), 0);
    EXPECT_EQ(current(), "2|2|  |3000|Kranz|90.00");
    // Changed amount, Yes: typed values, stored section, group and VAT key.
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(RECH3AEND(values("3001", "Kranz groß", 95, "2", " ", "  "), false), 0);
    EXPECT_EQ(current(), "2|2| 2|3001|Kranz groß|95.00");
    EXPECT_EQ(area(13).get("MWST_SCHL").str(), "1");
    EXPECT_EQ(sum("nSummeII"), 5);  // 90 left, 95 came
}

TEST_F(InvoiceLinesTest, TypedAmountsGoThroughTheCurrencyPair) {
    currency("D");
    area(13).goTo(1);
    script::answerMessageBox(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResYes);
    RECH3AEND(values("", "Blumen", 195.58), false);
    table::Table& t = area(13);
    EXPECT_DOUBLE_EQ(t.get("BETRAG").num(), 195.58);
    EXPECT_DOUBLE_EQ(t.get("BETRAGEU").num(), 100.00);
    EXPECT_EQ(sum("nSummeI"), 195.58);
    // A found article gives both prices as the article holds them.
    area(13).goTo(2);
    RECH3AEND(values("1200", "", 0), true);
    EXPECT_DOUBLE_EQ(t.get("BETRAG").num(), 1564.66);
    EXPECT_DOUBLE_EQ(t.get("BETRAGEU").num(), 800);
}

TEST_F(InvoiceLinesTest, AnAmountTooLargeForTheFieldIsRefused) {
    area(13).goTo(1);
    script::answerMessageBox(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResOk);  // the box naming the amount
    EXPECT_EQ(RECH3AEND(values("", "Zu teuer", 123456), false), 1);
    EXPECT_EQ(current(), " | |  |||0.00");
    // In EUR mode an amount that fits the EUR field but not the DM field is refused too.
    script::answerMessageBox(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_EQ(RECH3AEND(values("", "Zu teuer", 60000), false), 1);
    EXPECT_EQ(current(), " | |  |||0.00");
    EXPECT_EQ(sum("nSumme"), 0);
}

TEST_F(InvoiceLinesTest, DeletingTakesTheAmountOffItsSection) {
    vars::set("nSummeI", Value(100));
    vars::set("nSummeII", Value(50));
    vars::set("nSummeIII", Value(30));
    // A blank row goes without a question and changes nothing.
    EXPECT_EQ(RECH3ENTF(values("", "", 0, "", "", "")), 0);
    EXPECT_FALSE(vars::get("lModi").logical());
    struct Case {
        const char* rn;
        double amount;
        int answer;
        int result;
        std::vector<double> sums;
    };
    const Case cases[] = {{"A", 10, gui::mb::ResYes, 0, {100, 50, 20, 170}},
                          {" ", 40, gui::mb::ResYes, 0, {60, 50, 20, 130}},
                          // A row with code "1" is never saved, so it cannot be deleted either.
                          {"1", 10, gui::mb::ResOk, 1, {60, 50, 20, 130}},
                          {" ", 10, gui::mb::ResNo, 1, {60, 50, 20, 130}},
                          {"2", 50, gui::mb::ResYes, 0, {60, 0, 20, 80}},
                          // Codes of no section were counted in no sum: deleting them leaves every sum.
                          {"B", 40, gui::mb::ResYes, 0, {60, 0, 20, 80}},
                          {"*", 40, gui::mb::ResYes, 0, {60, 0, 20, 80}},
                          {"3", 5, gui::mb::ResYes, 0, {60, 0, 20, 80}},
                          {"0", 60, gui::mb::ResYes, 0, {0, 0, 20, 20}}};
    for (const Case& c : cases) {
        script::answerMessageBox(c.answer);
        EXPECT_EQ(RECH3ENTF(values("1000", "x", c.amount, c.rn)), c.result) << c.rn;
        EXPECT_EQ((std::vector<double>{sum("nSummeI"), sum("nSummeII"), sum("nSummeIII"), sum("nSumme")}), c.sums) << c.rn;
    }
    EXPECT_TRUE(vars::get("lModi").logical());
}

TEST_F(InvoiceLinesTest, InsertionPutsABlankRowBeforeTheGivenRecord) {
    struct Case {
        std::uint32_t arg;
        int deletedRecord;  // 0: none
        std::vector<std::string> arts;
        std::uint32_t standsOn;
    };
    const std::vector<Case> cases = {
        {3, 0, {"1", "2", "", "3", "4", "5", ""}, 3},
        {3, 1, {"2", "", "3", "4", "5", ""}, 3},
        {3, 3, {"1", "2", "4", "5", ""}, 3},
        {9, 0, {"1", "2", "3", "4", "5", ""}, 7},  // no record 9: the end
    };
    const bool hidden = table::sets::deletedHidden();
    for (const Case& c : cases) {
        workCopy(5);
        for (std::uint32_t r = 1; r <= 5; ++r) row(r, " ", std::to_string(r).c_str(), "x", 0);
        if (c.deletedRecord) {
            area(13).goTo(std::uint32_t(c.deletedRecord));
            area(13).deleteRecord();
        }
        vars::set("lModi", Value(false));
        table::areas().select(13);
        table::sets::setDeletedHidden(false);
        EXPECT_TRUE(routines::call("R3SATZEINFG", {Value(double(c.arg))}).logical());
        table::sets::setDeletedHidden(hidden);
        std::vector<std::string> arts;
        for (const auto& r : rows(area(13))) arts.push_back(r.substr(7, r.find('|', 7) - 7));
        EXPECT_EQ(arts, c.arts) << c.arg << "/" << c.deletedRecord;
        EXPECT_EQ(area(13).recNo(), c.standsOn);
        EXPECT_TRUE(vars::get("lModi").logical());
    }
}

TEST_F(InvoiceLinesTest, TheRoutinesAreCalledByName) {
    EXPECT_EQ(routines::call("Rech3Einfg", {Value()}).num(), 0);
    EXPECT_TRUE(vars::get("lModi").logical());
    table::areas().select(13);
    area(13).goTo(2);
    const Value read = routines::call("R3SATZLESE", {});
    ASSERT_TRUE(read.isArray());
    EXPECT_EQ(read.arrayLen(), std::size_t(area(13).fieldCount()));
    // The record editor's array (one value per field) for an unknown-free direct look-up.
    Value full = read;
    full.at(std::size_t(area(13).fieldPos("ZUGR_Z_ST"))) = Value("1250");
    EXPECT_EQ(routines::call("Rech3Aend", {full, Value(), Value(true)}).num(), 0);
    EXPECT_EQ(current(), " |1| 2|1250|Sargdecke|50.00");
}

}  // namespace
}  // namespace qvrx
