// The invoice article picker: number and text search, the steps by 100, the target row of the
// chosen article, cancelling, and the article table's filter afterwards.
#include "billing/articlepicker.h"

#include <gtest/gtest.h>

#include "billing/billing_testhelper.h"
#include "billing/scratchinvoice.h"
#include "platform/core/numbers.h"
#include "platform/gui/browse.h"
#include "data/schema.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

class ArticlePickerTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        for (const char* n : {"nSummeI", "nSummeII", "nSummeIII", "nSumme"}) vars::setPublic(n, Value(0));
        vars::setPublic("lModi", Value(false));
        table::Table::create(xotr() / "auf3004711.dbf", data::tableStructure("auftr"));
        table::areas().select(13);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\auf3004711", {.mode = table::OpenMode::Exclusive}));
        for (int i = 0; i < 3; ++i) area(13).appendBlank();
        area(13).goTop();
    }
    // The article the list stands on ("eof" past the end).
    static std::string at() {
        table::Table& a = area(6);
        return a.eof() ? std::string("eof") : rTrim(a.get("ART_LEI").str());
    }
    // The numbers of the articles the list shows now.
    static std::vector<std::string> shown() {
        table::Table& a = area(6);
        const std::uint32_t rec = a.recNo();
        std::vector<std::string> out;
        for (a.goTop(); !a.eof(); a.skip(1)) out.push_back(rTrim(a.get("ART_LEI").str()));
        a.goTo(rec);
        return out;
    }
    static int pick(const std::string& start, bool forRow = false) {
        return routines::call("RECH3SUCH", {Value("  4711"), Value(start), Value(), Value(forRow)}).num();
    }
};

// An article whose price was stored with one side blank (made before both sides were kept): the
// invoice's and the scratch invoice's pick lists show the price a row made from it takes, its
// other side converted, in the leading currency's column; a side stored with an amount shows as
// stored. The lists once showed 0.00 while the row charged the converted price.
TEST_F(ArticlePickerTest, EveryPickListShowsThePriceARowTakes) {
    const double rate = 1.95583;
    struct Case {
        const char* name;
        double dm, eur;
        std::string shown;
    };
    const Case cases[] = {{"EUR side blank", 352.05, 0, str(roundHalfAway(352.05 / rate, 2), 10, 2)},
                          {"both sides", 352.05, 180, "180.00"},
                          {"DM side blank", 0, 180, "180.00"}};
    struct Picker {
        const char* name;
        std::function<void()> open;
    };
    // The scratch invoice's list takes the console's font, as the settings give it.
    vars::setPublic("cFont", vars::find("cBFont").value_or(Value("10.Courier")));
    // The text columns as the settings name them.
    PrivateScope texts;
    texts.declare("bezZ1", Value("bez"));
    texts.declare("bezZ2", Value("bezf1"));
    texts.declare("nBezWb1", Value(30));
    texts.declare("nBezWb2", Value(30));
    const Picker pickers[] = {{"RECH3SUCH", [] { pick(""); }},
                              {"RECH4SUCH", [] { RECH4SUCH("  4711", "", nullptr); }}};
    for (const Picker& p : pickers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " / " + c.name);
            table::Table& art = area(6);
            ASSERT_TRUE(art.seek(Value("1000"), false));
            art.put("VK_PREIS", Value(c.dm));
            art.put("VK_PREISEU", Value(c.eur));
            art.commit();
            std::string shown;
            script::run([&] { shown = testing::listedArticle(testing::listOfTopDialog(), "1000")["Preis/EUR"]; });
            script::key(gk::Esc);
            p.open();
            EXPECT_EQ(script::remaining(), 0u);
            EXPECT_EQ(shown, allTrim(c.shown));
        }
    }
}

TEST_F(ArticlePickerTest, DigitsSeekTheNumberAndOtherCharactersSearchTheText) {
    std::vector<std::string> steps;
    std::vector<std::vector<std::string>> lists;
    std::string title;
    script::run([&] {
        steps.push_back(at());  // opened without start number: "1"
        if (auto* d = dynamic_cast<gui::Dialog*>(gui::topModal())) title = d->title;
    });
    script::key('1');
    script::run([&] { steps.push_back(at()); });
    script::key('2');
    script::run([&] { steps.push_back(at()); });
    for (int i = 0; i < 2; ++i) script::key(gk::Backspace);
    for (char c : std::string("053")) script::key(c);
    script::run([&] { lists.push_back(shown()); });
    for (int i = 0; i < 3; ++i) script::key(gk::Backspace);
    for (char c : std::string("sARG")) script::key(c);
    script::run([&] { lists.push_back(shown()); });
    script::key(gk::Esc);
    EXPECT_EQ(pick(""), 1);
    EXPECT_EQ(steps, (std::vector<std::string>{"1000", "1000", "1200"}));
    EXPECT_EQ(title, "Artikel/Leistung auswählen  (oder Artikelnr / Textteil eintippen und wählen)");
    EXPECT_EQ(lists[0], std::vector<std::string>{});
    // Every article whose text holds the word, in any case and whatever its number.
    EXPECT_EQ(lists[1], (std::vector<std::string>{"1200", "1250", "5100"}));
    // Cancelled: nothing written, and the article table shows every article again.
    EXPECT_EQ(rows(area(13))[0], " | |  |||0.00");
    EXPECT_FALSE(area(6).hasFilter());
    EXPECT_FALSE(vars::get("lModi").logical());
    EXPECT_EQ(table::areas().selected(), 13);
}

TEST_F(ArticlePickerTest, CtrlStepsStayBetween1000And4900) {
    std::vector<std::string> steps;
    auto look = [&] { script::run([&] { steps.push_back(at()); }); };
    script::key(gk::Ctrl + gk::fn(5));  // 1000 - 100: not below 1000
    look();
    script::key(gk::Ctrl + gk::fn(6));  // 1100: the first article from there on
    look();
    script::key(gk::Ctrl + gk::fn(6));  // 1300 from the found 1200
    look();
    script::key(gk::Esc);
    pick("1000");
    script::key(gk::Ctrl + gk::fn(6));  // 4950 + 100: not above 4900
    look();
    script::key(gk::Esc);
    pick("4950");
    EXPECT_EQ(steps, (std::vector<std::string>{"1000", "1200", "2850", "4950"}));
}

TEST_F(ArticlePickerTest, ATakenArticleGoesIntoTheFirstFreeRowWhenTheCurrentOneIsFilled) {
    table::Table& t = area(13);
    t.goTo(1);
    t.put("ZUGR_Z_ST", Value("1000"));
    t.put("BEZEICH", Value("schon da"));
    t.goTo(1);
    script::key('2');
    script::key('8');
    script::key(gk::Enter);
    EXPECT_EQ(pick("1"), 0);
    EXPECT_EQ(rows(t)[1], "A|2| 2|2850|Grabstelle|300.00");
    EXPECT_EQ(vars::get("nSummeIII").num(), 300);
    EXPECT_TRUE(vars::get("lModi").logical());
    // Every row holds an article: a new row at the end.
    t.goTo(3);
    t.put("ZUGR_Z_ST", Value("1250"));
    t.goTo(1);
    script::key(gk::Enter);
    pick("3000");
    EXPECT_EQ(rows(t).size(), 4u);
    EXPECT_EQ(rows(t)[3], "2|2| 4|3000|Kranz|90.00");
    EXPECT_FALSE(area(6).hasFilter());
}

// The row the user stands on takes the article unless it holds one; then a blank row, never one
// holding typed text or an amount. The article fills texts only where empty and the price only
// where no amount was typed.
TEST_F(ArticlePickerTest, APickedArticleFillsOnlyWhatWasLeftEmpty) {
    struct Row {
        const char* art;
        const char* text;
        double amount;
    };
    struct Case {
        const char* name;
        std::vector<Row> before;  // rows 1 to 3
        std::uint32_t current;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"leer", {{"", "", 0}, {"", "", 0}, {"", "", 0}}, 1,
         {"A|2| 1|2850|Grabstelle|300.00", " | |  |||0.00", " | |  |||0.00"}},
        {"nur Text", {{"", "Blumen", 0}, {"", "", 0}, {"", "", 0}}, 1,
         {"A|2| 1|2850|Blumen|300.00", " | |  |||0.00", " | |  |||0.00"}},
        {"Betrag getippt", {{"", "", 1250}, {"", "", 0}, {"", "", 0}}, 1,
         {"A|2| 1|2850|Grabstelle|1250.00", " | |  |||0.00", " | |  |||0.00"}},
        {"Text und Betrag davor, Artikel hier", {{"", "Blumen", 1250}, {"1000", "schon da", 0}, {"", "", 0}}, 2,
         {" | |  ||Blumen|1250.00", " | |  |1000|schon da|0.00", "A|2| 3|2850|Grabstelle|300.00"}},
    };
    table::Table& t = area(13);
    const std::string amount = vars::get("b_g").str();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t r = 1; r <= 3; ++r) {
            t.goTo(r);
            t.put("RN", Value(" "));
            t.put("KENNZ", Value(" "));
            t.put("ZEILE", Value("  "));
            t.put("ZUGR_Z_ST", Value(c.before[r - 1].art));
            t.put("BEZEICH", Value(c.before[r - 1].text));
            t.put(amount, Value(c.before[r - 1].amount));
        }
        t.goTo(c.current);
        script::key(gk::Enter);  // the list starts at 2850: Grabstelle, 300.00
        EXPECT_EQ(pick("2850"), 0);
        EXPECT_EQ(rows(t), c.after);
    }
}

TEST_F(ArticlePickerTest, OpenedForAFilledRowItAsksBeforeOverwriting) {
    table::Table& t = area(13);
    t.goTo(1);
    t.put("ZUGR_Z_ST", Value("1000"));
    t.put("BEZEICH", Value("schon da"));
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_EQ(pick("1200", true), 0);
    EXPECT_EQ(rows(t)[0], " | |  |1000|schon da|0.00");
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(pick("1200", true), 0);
    EXPECT_EQ(rows(t)[0], " |1| 1|1200|Sarg Eiche|800.00");
}

TEST_F(ArticlePickerTest, TheArticleTablesOwnFilterComesBack) {
    area(6).setFilter(table::Expr("kennz = 'S'", [] { return Value(table::contextTable()->get("KENNZ").str() == "S "); }));
    for (char c : std::string("Kranz")) script::key(c);
    script::key(gk::Esc);
    pick("1");
    ASSERT_TRUE(area(6).hasFilter());
    EXPECT_EQ(area(6).filterText(), "kennz = 'S'");
}

}  // namespace
}  // namespace qvrx
