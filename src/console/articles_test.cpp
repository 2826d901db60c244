// The article program: the number prompt and its group search on their own, the mask and the
// display through the driver as the menu starts them.
#include "console/articles.h"

#include <gtest/gtest.h>

#include "platform/table/killrun_testhelper.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "console/protocol.h"
#include "masterdata/articlerow.h"
#include "platform/core/numbers.h"
#include "data/data_testhelper.h"
#include "platform/os/lockmap.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using term::gkey::Esc;
using term::gkey::PgDn;
using term::gkey::fn;

class ArticleTest : public consoletest::MaintenanceFixture {
protected:
    // The number prompt as the driver calls it: article table selected, `nr` six blanks.
    void prompt() {
        PrivateScope scope;
        scope.declare("schdat", Value("0000010"));
        DATEI();
        scope.declare("nr", Value(space(6)));
        scope.declare("funk", Value("2"));
        table::Table& t = *table::areas().table(6);
        t.goTop();
        startRecord = t.recNo();
        UPART1();
        nr = maintenanceText("nr");
        eof = t.eof();
        recordAfter = t.recNo();
        table::areas().closeAll();
    }
    // The article with that number (deleted ones included); nullptr when there is none.
    table::Table* article(std::string_view number) {
        table::sets::setDeletedHidden(false);
        table::Table& t = open("ART");
        const bool found = t.seek(Value(number));
        table::sets::setDeletedHidden(true);
        return found ? &t : nullptr;
    }
    // Leaves a key loop and the driver.
    // The article program as the data-maintenance menu starts it, after loading the settings.
    static void run() {
        EUROV();
        PRART();
    }
    static void leave() {
        type("!\r");
        type("!");
    }

    std::string nr;
    bool eof = false;
    std::uint32_t startRecord = 0, recordAfter = 0;
};

TEST_F(ArticleTest, NumberPromptAcceptsOnlyNumbersFrom1000To999999) {
    addArticle("1000  ", "S");
    struct Case {
        const char* name;
        std::function<void()> input;
        const char* nr;  // what the prompt leaves; "!" for any entry beginning with it
    };
    const std::vector<Case> cases = {
        {"!", [] { type("!\r"); }, "!"},
        {"F10", [] { key(fn(10)); }, "!"},
        {"blanks", [] { type("\r!\r"); }, "!"},
        {"999", [] { type("999\r!\r"); }, "!"},
        {"0", [] { type("0\r!\r"); }, "!"},
        {"abc", [] { type("abc\r!\r"); }, "!"},
        {"h1", [] { type("h1\r!\r"); }, "!"},
        {"1000", [] { type("1000\r"); }, "1000  "},
        {"999999", [] { type("999999"); }, "999999"},
    };
    for (const Case& c : cases) {
        c.input();
        prompt();
        EXPECT_EQ(term::input().size(), 0u) << c.name;
        if (std::string(c.nr) == "!") {
            EXPECT_EQ(left(nr, 1), "!") << c.name;
            EXPECT_EQ(recordAfter, startRecord) << c.name << ": the table moved";
            EXPECT_FALSE(eof) << c.name;
        } else {
            EXPECT_EQ(nr, c.nr) << c.name;
        }
        EXPECT_FALSE(screenShows("Artikel-Gruppe")) << c.name;
    }
    // A key with letters, as other programs give articles, is refused with the reason, not
    // dropped without a word.
    addArticle("SA0001", "S");
    type("SA0001\r");
    type("!\r");
    prompt();
    EXPECT_EQ(left(nr, 1), "!");
    EXPECT_TRUE(screenShows("Art-/Leist-Nr SA0001 nicht vorhanden: nur Nummern von 1000 bis 999999 !!!"));
    // The refused key is shown again whole; typed over, it is replaced, not mixed with the new one.
    type("SA0001\r");
    type("2001\r");
    prompt();
    EXPECT_EQ(rTrim(nr), "2001");
    // 1000 is there, 999999 is not.
    type("1000\r");
    prompt();
    EXPECT_FALSE(eof);
    type("999999");
    prompt();
    EXPECT_TRUE(eof);
}

TEST_F(ArticleTest, F2OrHAloneStartsTheGroupSearch) {
    addArticle("1000  ", "S", "Sarg Eiche");
    const std::vector<std::function<void()>> ways = {[] { key(fn(2)); }, [] { type("h\r"); }, [] { type("H\r"); }};
    for (const auto& way : ways) {
        way();
        type("s");
        type("!\r");
        prompt();
        EXPECT_TRUE(screenShows("Artikel-Gruppe     :  s"));
        EXPECT_TRUE(screenShows("1000    Sarg Eiche"));
        EXPECT_EQ(left(nr, 1), "!");
        EXPECT_EQ(term::input().size(), 0u);
    }
}

// 20 articles carry an "S" among their group letters, others not: 13 on the first page, a wait,
// the list area cleared, 7 on the second page; the last page stays while the number is asked.
TEST_F(ArticleTest, GroupSearchPagesThirteenLinesAndClearsBetweenPages) {
    for (int i = 0; i < 20; ++i) addArticle(std::to_string(2000 + i) + "  ", i % 3 == 0 ? "AS" : "S");
    addArticle("1500  ", "A", "keine Gruppe S");
    std::vector<std::string> firstPage[25];
    key(fn(2));
    type("s");
    for (int r = 8; r <= 22; ++r) keepRow(r, firstPage[r]);
    type("\r");  // the wait between the pages
    type("!\r");
    prompt();
    EXPECT_TRUE(rTrim(firstPage[8][0]).empty());
    for (int r = 9; r <= 21; ++r) EXPECT_EQ(cut(firstPage[r][0], 5, 4), std::to_string(2000 + r - 9)) << r;
    EXPECT_EQ(cut(firstPage[22][0], 0, 25), "     Weiter mit ENTER ...");
    for (int r = 9; r <= 15; ++r) EXPECT_EQ(cut(row(r), 5, 4), std::to_string(2013 + r - 9)) << r;
    for (int r = 16; r <= 22; ++r) EXPECT_TRUE(allTrim(cut(row(r), 1, 70)).empty()) << r;
    EXPECT_FALSE(screenShows("keine Gruppe S"));
}

TEST_F(ArticleTest, GroupSearchWithExactlyThirteenMatchesWaitsOnceAndClears) {
    for (int i = 0; i < 13; ++i) addArticle(std::to_string(3000 + i) + "  ", "S");
    std::vector<std::string> last;
    key(fn(2));
    type("s");
    keepRow(21, last);
    type("\r");
    type("!\r");
    prompt();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(cut(last[0], 5, 4), "3012");
    for (int r = 9; r <= 22; ++r) EXPECT_TRUE(allTrim(cut(row(r), 1, 70)).empty()) << r;
    EXPECT_EQ(term::input().size(), 0u);
}

// The typed letter is a letter: a quote is searched for like any other, never evaluated.
TEST_F(ArticleTest, GroupSearchTakesAQuoteAsALetter) {
    addArticle("4000  ", "\"X", "mit Anführung");
    addArticle("4001  ", "X", "ohne");
    key(fn(2));
    type("\"");
    type("!\r");
    prompt();
    EXPECT_TRUE(screenShows("4000    mit Anführung"));
    EXPECT_FALSE(screenShows("4001"));
}

TEST_F(ArticleTest, CreateStoresTheNumberAsTypedWithUpperCaseGroupsAndBothPrices) {
    type("1");
    type("1000\r");
    type("ab");             // group letters, full: on to the invoice group
    type("1");              // invoice group "1": the read ends
    type("Sarg Eiche\r");   // own service text
    type("100\r");          // purchase price in the leading currency (EUR)
    key(PgDn);
    type("j");
    leave();
    run();
    table::Table* t = article("1000  ");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(t->get("KENNZ").str(), "AB");
    EXPECT_EQ(rTrim(t->get("BEZ").str()), "Sarg Eiche");
    EXPECT_DOUBLE_EQ(t->get("EK_PREISEU").num(), 100.0);
    EXPECT_DOUBLE_EQ(t->get("EK_PREIS").num(), 195.58);
    closeTables();
    EXPECT_EQ(article("  1000"), nullptr);
}

// A saved article is free for the other workstations while the user sits at the next prompt:
// their stock bookings neither wait nor ask.
TEST_F(ArticleTest, ASavedArticleCanBeLockedByAnotherWorkstationAtOnce) {
    addArticle("1000  ", "S", "Sarg");
    bool freeAfterCreate = false, freeAfterChange = false;
    const auto artFile = table::resolveTableName("C:\\XOTR\\art", ".dbf");
    type("1");
    type("2000\r");
    type("ab1Urne\r100\r");
    key(PgDn);
    type("j");
    then([&] { freeAfterCreate = testing::OtherProcess(artFile, os::lockmap::recordByte(2)).locked(); });
    leave();
    run();
    type("2");
    type("1000\r");
    type("j");
    type("\r\r");
    key(PgDn);
    type("j");
    then([&] { freeAfterChange = testing::OtherProcess(artFile, os::lockmap::recordByte(1)).locked(); });
    leave();
    run();
    EXPECT_TRUE(freeAfterCreate);
    EXPECT_TRUE(freeAfterChange);
    table::Table* t = article("2000  ");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rTrim(t->get("BEZ").str()), "Urne");
    closeTables();
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(ArticleTest, AbandonedCreateLeavesADeletedBlankRecordAndTheNumberIsFreeAgain) {
    const std::uint32_t before = records("ART");
    type("1");
    type("1000\r");
    type("ab1");
    key(PgDn);
    type("a");
    type("1000\r");  // the same number again: the mask, not the message
    type("cd1");
    key(PgDn);
    type("j");
    leave();
    run();
    EXPECT_EQ(records("ART"), before + 2);
    table::sets::setDeletedHidden(false);
    table::Table& t = open("ART");
    t.goTo(before + 1);
    EXPECT_TRUE(t.deleted());
    EXPECT_EQ(t.get("ART_LEI").str(), "      ");
    t.goTo(before + 2);
    EXPECT_FALSE(t.deleted());
    EXPECT_EQ(t.get("ART_LEI").str(), "1000  ");
    EXPECT_EQ(t.get("KENNZ").str(), "CD");
    table::sets::setDeletedHidden(true);
}

// In change mode "a" is refused; "n" shows the mask again, and the existing article is not
// marked deleted meanwhile.
TEST_F(ArticleTest, ChangeRefusesAAndNShowsTheMaskAgainWithoutDeletingTheArticle) {
    addArticle("1000  ", "S", "Sarg");
    std::vector<std::string> question;
    bool deletedMeanwhile = true;
    type("2");
    type("1000\r");
    type("j");            // change it
    type("\r\r");         // group letters and invoice group as they are
    type("Urne\r");
    key(PgDn);
    keepRow(24, question);
    type("a");            // refused: asked again
    type("n");            // the mask again
    then([&] { deletedMeanwhile = table::areas().table(6)->deleted(); });
    type("\r\r");
    key(PgDn);
    type("j");
    leave();
    run();
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(cut(question[0], 5, 26), "Alle Eingaben O.K. ? (j/n)");
    EXPECT_FALSE(deletedMeanwhile);
    table::Table* t = article("1000  ");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(rTrim(t->get("BEZ").str()), "Urne");
    EXPECT_EQ(term::input().size(), 0u);
}

// An invoice group other than "1" or "2", also a blank one after Esc, goes back to the first
// page without a message.
TEST_F(ArticleTest, InvoiceGroupOtherThanOneOrTwoAsksTheFirstPageAgain) {
    struct Case {
        const char* number;
        std::function<void()> wrong;
    };
    for (const Case& c : {Case{"5000", [] { type("s\r3"); }}, Case{"5001", [] { key(Esc); }}}) {
        std::vector<std::string> row8;
        type("1");
        type(std::string(c.number) + "\r");
        c.wrong();
        keepRow(8, row8);
        type("s\r2");         // now an outside service
        type("Fremd\r");
        type("Zeile 2\r");
        key(PgDn);
        type("j");
        leave();
        run();
        ASSERT_EQ(row8.size(), 1u);
        EXPECT_EQ(row8[0].find("Eigenleistung"), std::string::npos);
        EXPECT_EQ(term::input().size(), 0u);
        table::Table* t = article(std::string(c.number) + "  ");
        ASSERT_NE(t, nullptr) << c.number;
        EXPECT_EQ(t->get("AUSG").str(), "2");
        EXPECT_EQ(rTrim(t->get("BEZF1").str()), "Fremd");
        EXPECT_EQ(rTrim(t->get("BEZF2").str()), "Zeile 2");
        closeTables();
    }
}

TEST_F(ArticleTest, PricesThatDisagreeAreRefusedWithTheAmountCheck) {
    bool boxShown = false;
    type("1");
    type("1000\r");
    type("s\r1");
    type("Sarg\r");
    type("100\r");   // purchase price EUR
    type("100\r");   // purchase price DM: disagrees
    key(PgDn);
    then([&] { boxShown = screenShows("falsche Werte DM/EUR !"); });
    type("\r");      // the box's Enter
    type("\r\r");    // first page again
    type("\r");      // text
    type("\r");      // EUR as it is
    type("0\r");     // DM to 0: filled from EUR
    key(PgDn);
    type("j");
    leave();
    run();
    EXPECT_TRUE(boxShown);
    table::Table* t = article("1000  ");
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(t->get("EK_PREIS").num(), 195.58) << t->get("EK_PREISEU").num();
    EXPECT_EQ(term::input().size(), 0u);
}

// The mask stores every amount in both currencies whichever side was typed, by the article's
// one rule (the dialog's too): a side left 0 is filled from the other by the rate, a side typed
// over leads and the side left as it stood follows; an invoice row made from the article takes
// both prices. Both sides typed apart are refused (see above).
TEST_F(ArticleTest, EveryAmountIsStoredInBothCurrenciesWhicheverSideWasTyped) {
    const double rate = 1.95583;
    auto dm = [rate](double eur) { return roundHalfAway(eur * rate, 2); };
    auto eur = [rate](double dm) { return roundHalfAway(dm / rate, 2); };
    addValues("ART", {{"ART_LEI", Value("2000  ")}, {"KENNZ", Value("S")}, {"AUSG", Value("1")}, {"BEZ", Value("Sarg")},
                      {"VK_PREISEU", Value(300)}, {"VK_PREIS", Value(586.75)}, {"EK_PREISEU", Value(150)},
                      {"EK_PREIS", Value(293.37)}});
    addValues("ART", {{"ART_LEI", Value("2001  ")}, {"KENNZ", Value("S")}, {"AUSG", Value("1")}, {"BEZ", Value("Urne")},
                      {"VK_PREISEU", Value(300)}, {"VK_PREIS", Value(586.75)}});
    struct Case {
        const char* name;
        const char* number;
        bool isNew;
        const char* amounts;  // EK EUR, EK DM, VK EUR, VK DM, each closed with Enter
        double vkEur, vkDm, ekEur, ekDm;
    };
    const std::vector<Case> cases = {
        {"EUR typed", "1000", true, "150\r\r300\r\r", 300, dm(300), 150, dm(150)},
        {"DM typed", "1001", true, "\r\r\r586.75\r", eur(586.75), 586.75, 0, 0},
        {"both typed alike", "1002", true, "\r\r300\r586.74\r", 300, 586.74, 0, 0},
        {"EUR changed later", "2000", false, "\r\r350\r\r", 350, dm(350), 150, 293.37},
        {"DM changed later", "2001", false, "\r\r\r600\r", eur(600), 600, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.isNew) {
            type("1");
            type(std::string(c.number) + "\r");
            type("s\r1");
            type("Sarg\r");
        } else {
            type("2");
            type(std::string(c.number) + "\r");
            type("j");     // change it
            type("\r\r");  // group letters and invoice group as they are
            type("\r");    // text
        }
        type(c.amounts);
        key(PgDn);
        type("j");
        leave();
        run();
        EXPECT_EQ(term::input().size(), 0u);
        table::Table* t = article(std::string(c.number) + "  ");
        ASSERT_NE(t, nullptr);
        EXPECT_DOUBLE_EQ(t->get("VK_PREISEU").num(), c.vkEur);
        EXPECT_DOUBLE_EQ(t->get("VK_PREIS").num(), c.vkDm);
        EXPECT_DOUBLE_EQ(t->get("EK_PREISEU").num(), c.ekEur);
        EXPECT_DOUBLE_EQ(t->get("EK_PREIS").num(), c.ekDm);
        // An invoice row made from it, EUR leading.
        ArticleRow row;
        row.number = "ZUGR_Z_ST";
        row.amount = "BETRAGEU";
        row.prices = {{"BETRAGEU", "VK_PREISEU"}, {"BETRAG", "VK_PREIS"}};
        std::map<std::string, double> line;
        for (const auto& [field, value] : articleFill(row, *t, *t, [](const std::string&) { return Value(); }))
            line[field] = value.numOr(0);
        EXPECT_DOUBLE_EQ(line["BETRAGEU"], c.vkEur);
        EXPECT_DOUBLE_EQ(line["BETRAG"], c.vkDm);
        closeTables();
    }
}

// The mask's amount pairs (purchase price, sales price, turnover), the leading side of one typed
// to 0, typed to an amount, left alone, or stored blank and left alone, with EUR or DM leading:
// by the article's one rule (the dialog's too) the side the clerk changed leads and its twin
// follows, 0 giving 0; only a side stored blank that nobody touched is filled from its twin. A
// price typed to 0 once came back from its twin.
TEST_F(ArticleTest, EachAmountPairFollowsTheSideTheClerkChanged) {
    const double rate = 1.95583;
    struct Pair {
        const char* name;
        const char* dm;
        const char* eur;
        int leadField;  // the leading side's place among the mask's amount fields (VAT key between)
        double eurStored;
    };
    const Pair pairs[] = {{"EK-Preis", "EK_PREIS", "EK_PREISEU", 0, 410},
                          {"VK-Preis", "VK_PREIS", "VK_PREISEU", 2, 180},
                          {"Umsatz", "UMSATZ", "UMSATZEU", 5, 1000}};
    enum class Action { TypedZero, TypedAmount, LeftAlone, StoredBlank };
    const std::pair<Action, const char*> actions[] = {{Action::TypedZero, "typed to 0"},
                                                      {Action::TypedAmount, "typed to 250"},
                                                      {Action::LeftAlone, "left alone"},
                                                      {Action::StoredBlank, "stored blank"}};
    int number = 3000;
    for (const bool dmLeads : {false, true}) {
        {
            table::Table& t = open("MWSTDAT");
            t.goTop();
            t.put("DMEU", Value(dmLeads ? "D" : "E"));
            t.commit();
            closeTables();
        }
        for (const Pair& p : pairs) {
            for (const auto& [action, what] : actions) {
                SCOPED_TRACE(std::string(dmLeads ? "DM leading / " : "EUR leading / ") + p.name + " / " + what);
                const std::string nr = std::to_string(number++);
                std::vector<std::pair<const char*, Value>> values = {
                    {"ART_LEI", Value(nr + "  ")}, {"KENNZ", Value("S")}, {"AUSG", Value("1")}, {"BEZ", Value("Sarg")}};
                for (const Pair& q : pairs) {
                    const bool blank = action == Action::StoredBlank && std::string(q.eur) == p.eur;
                    values.emplace_back(q.eur, Value(blank && !dmLeads ? 0 : q.eurStored));
                    values.emplace_back(q.dm, Value(blank && dmLeads ? 0 : roundHalfAway(q.eurStored * rate, 2)));
                }
                addValues("ART", values);
                type("2");
                type(nr + "\r");
                type("j");     // change it
                type("\r\r");  // group letters and invoice group as they are
                type("\r");    // text
                for (int field = 0; field < 7; ++field) {
                    if (field == p.leadField && action == Action::TypedZero) type("0\r");
                    else if (field == p.leadField && action == Action::TypedAmount) type("250\r");
                    else type("\r");
                }
                key(PgDn);
                type("j");
                leave();
                run();
                EXPECT_EQ(term::input().size(), 0u);
                term::input().clear();
                table::Table* t = article(nr + "  ");
                ASSERT_NE(t, nullptr);
                const double eurStored = p.eurStored, dmStored = roundHalfAway(p.eurStored * rate, 2);
                double wantDm = dmStored, wantEur = eurStored;
                if (action == Action::TypedZero) wantDm = wantEur = 0;
                if (action == Action::TypedAmount) {
                    wantDm = dmLeads ? 250 : roundHalfAway(250 * rate, 2);
                    wantEur = dmLeads ? roundHalfAway(250 / rate, 2) : 250;
                }
                if (action == Action::StoredBlank && !dmLeads) wantEur = roundHalfAway(dmStored / rate, 2);
                EXPECT_DOUBLE_EQ(t->get(p.dm).num(), wantDm);
                EXPECT_DOUBLE_EQ(t->get(p.eur).num(), wantEur);
                for (const Pair& q : pairs) {
                    if (std::string(q.eur) == p.eur) continue;
                    EXPECT_DOUBLE_EQ(t->get(q.eur).num(), q.eurStored) << q.name;
                    EXPECT_DOUBLE_EQ(t->get(q.dm).num(), roundHalfAway(q.eurStored * rate, 2)) << q.name;
                }
                closeTables();
            }
        }
    }
}

// The mask over two passes: the clerk types a sales price, answers "n" to "Alle Eingaben O.K."
// (or the DM/EUR check refuses the pass) and corrects it in the second pass. The side the clerk
// changed in the second pass leads, compared with what the mask showed when that pass began: a
// twin the mask computed in the first pass is no change of the clerk's. After a refused pass, a
// side the clerk sets to 0 is filled from its twin, as the refusal asks. A price typed back was
// once stored as the first pass's figure, and a second correction on the same side was refused.
TEST_F(ArticleTest, TheSecondPassTakesTheSideTheClerkChangedInIt) {
    const double rate = 1.95583;
    auto dm = [rate](double eur) { return roundHalfAway(eur * rate, 2); };
    auto eur = [rate](double dm) { return roundHalfAway(dm / rate, 2); };
    // The mask's amount fields in order: EK lead, EK second, VK lead, VK second, VAT key, turnover
    // lead, turnover second; each pass types its entries from the first on and ends with PgDn.
    struct Case {
        const char* name;
        bool dmLeads;
        const char* first;   // the first pass's amount entries
        bool refused;        // the DM/EUR check refuses the first pass (its box answered)
        const char* second;  // the second pass's
        double vkEur, vkDm, ekEur, ekDm;
    };
    const double ekEur = 410, vkEur = 180;
    const std::vector<Case> cases = {
        {"EUR leading, typed back", false, "\r\r250\r", false, "\r\r180\r", vkEur, dm(vkEur), ekEur, dm(ekEur)},
        {"EUR leading, changed again", false, "\r\r250\r", false, "\r\r260\r", 260, dm(260), ekEur, dm(ekEur)},
        {"EUR leading, the DM twin typed in the second pass", false, "\r\r250\r", false, "\r\r\r500\r", eur(500), 500,
         ekEur, dm(ekEur)},
        {"EUR leading, another amount on the EUR side", false, "\r\r250\r", false, "420\r", 250, dm(250), 420, dm(420)},
        {"EUR leading, refused, DM set to 0", false, "\r\r250\r100\r", true, "\r\r\r0\r", 250, dm(250), ekEur, dm(ekEur)},
        {"EUR leading, refused, EUR set to 0", false, "\r\r250\r100\r", true, "\r\r0\r", eur(100), 100, ekEur, dm(ekEur)},
        {"DM leading, typed back", true, "\r\r500\r", false, "\r\r352.05\r", vkEur, dm(vkEur), ekEur,
         dm(ekEur)},
    };
    int number = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            table::Table& t = open("MWSTDAT");
            t.goTop();
            t.put("DMEU", Value(c.dmLeads ? "D" : "E"));
            t.commit();
            closeTables();
        }
        const std::string nr = std::to_string(number++);
        addValues("ART", {{"ART_LEI", Value(nr + "  ")}, {"KENNZ", Value("S")}, {"AUSG", Value("1")}, {"BEZ", Value("Sarg")},
                          {"VK_PREISEU", Value(vkEur)}, {"VK_PREIS", Value(dm(vkEur))}, {"EK_PREISEU", Value(ekEur)},
                          {"EK_PREIS", Value(dm(ekEur))}});
        bool boxShown = false;
        type("2");
        type(nr + "\r");
        type("j");     // change it
        type("\r\r");  // group letters and invoice group as they are
        type("\r");    // text
        type(c.first);
        key(PgDn);
        if (c.refused) {
            then([&] { boxShown = screenShows("VK-Preis hat"); });
            type("\r");  // the box's Enter
        } else {
            type("n");   // "Alle Eingaben O.K.": no, correct it
        }
        type("\r\r");
        type("\r");
        type(c.second);
        key(PgDn);
        type("j");
        leave();
        run();
        EXPECT_EQ(term::input().size(), 0u);
        term::input().clear();
        EXPECT_EQ(boxShown, c.refused);
        table::Table* t = article(nr + "  ");
        ASSERT_NE(t, nullptr);
        EXPECT_DOUBLE_EQ(t->get("VK_PREISEU").num(), c.vkEur);
        EXPECT_DOUBLE_EQ(t->get("VK_PREIS").num(), c.vkDm);
        EXPECT_DOUBLE_EQ(t->get("EK_PREISEU").num(), c.ekEur);
        EXPECT_DOUBLE_EQ(t->get("EK_PREIS").num(), c.ekDm);
        closeTables();
    }
}

// The display shows each amount pair as the lists and a row made from the article take it: a
// side stored blank (an article of the years the office counted in DM) shows its twin converted,
// never 0.00; a side stored shows as stored.
TEST_F(ArticleTest, DisplayShowsABlankSideFromItsTwin) {
    const double rate = 1.95583;
    const double ekDm = 100.01, vkEur = 180, vkDm = 352.05, umsatzDm = 977.92;
    addValues("ART", {{"ART_LEI", Value("3001  ")}, {"KENNZ", Value("S")}, {"AUSG", Value("1")}, {"BEZ", Value("Sarg Eiche")},
                      {"EK_PREIS", Value(ekDm)}, {"VK_PREIS", Value(vkDm)}, {"VK_PREISEU", Value(vkEur)},
                      {"UMSATZ", Value(umsatzDm)}});
    std::vector<std::string> ek, vk, umsatz;
    type("L");
    type("3001\r");
    keepRow(11, ek);
    keepRow(12, vk);
    keepRow(14, umsatz);
    type("n");
    leave();
    run();
    ASSERT_EQ(ek.size(), 1u);
    ASSERT_EQ(vk.size(), 1u);
    ASSERT_EQ(umsatz.size(), 1u);
    // EUR leads: the first amount is the EUR side, the second the DM side.
    EXPECT_EQ(cut(ek[0], 20, 8), str(roundHalfAway(ekDm / rate, 2), 8, 2)) << ek[0];
    EXPECT_EQ(cut(ek[0], 33, 8), str(ekDm, 8, 2)) << ek[0];
    EXPECT_EQ(cut(vk[0], 20, 8), str(vkEur, 8, 2)) << vk[0];
    EXPECT_EQ(cut(vk[0], 33, 8), str(vkDm, 8, 2)) << vk[0];
    EXPECT_EQ(cut(umsatz[0], 20, 10), str(roundHalfAway(umsatzDm / rate, 2), 10, 2)) << umsatz[0];
    EXPECT_EQ(cut(umsatz[0], 35, 10), str(umsatzDm, 10, 2)) << umsatz[0];
    EXPECT_EQ(term::input().size(), 0u);
    table::Table* t = article("3001  ");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(t->get("EK_PREISEU").num(), 0) << "the display stores nothing";
}

// The mask shows a purchase price stored on the DM side alone (its EUR side blank) as 51.13 EUR,
// its twin converted, and stores what it showed: passed over, the EUR side is 51.13 and the DM
// side stays 100.01; 0 typed over the 51.13 shown clears the price in both currencies (it was
// once filled again from the DM side, the clerk's 0 lost); an amount typed leads.
TEST_F(ArticleTest, TheMaskShowsABlankSideFromItsTwinAndStoresWhatItShowed) {
    const double rate = 1.95583, ekDm = 100.01;
    const double shown = roundHalfAway(ekDm / rate, 2);
    struct Case {
        const char* name;
        const char* typed;  // over the EUR purchase price
        double eur, dm;
    };
    const Case cases[] = {{"passed over", "\r\r", shown, ekDm},
                          {"0 typed", "0\r\r", 0, 0},
                          {"60 typed", "60\r\r", 60, roundHalfAway(60 * rate, 2)}};
    int number = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string nr = std::to_string(number++);
        addValues("ART", {{"ART_LEI", Value(nr + "  ")}, {"KENNZ", Value("S")}, {"AUSG", Value("1")}, {"BEZ", Value("Sarg")},
                          {"EK_PREIS", Value(ekDm)}});
        std::vector<std::string> row;
        type("2");
        type(nr + "\r");
        type("j");     // change it
        type("\r\r");  // group letters and invoice group as they are
        type("\r");    // text
        keepRow(11, row);
        type(c.typed);
        key(PgDn);
        type("j");
        leave();
        run();
        EXPECT_EQ(term::input().size(), 0u);
        term::input().clear();
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(cut(row[0], 20, 8), str(shown, 8, 2)) << row[0];
        table::Table* t = article(nr + "  ");
        ASSERT_NE(t, nullptr);
        EXPECT_DOUBLE_EQ(t->get("EK_PREISEU").num(), c.eur);
        EXPECT_DOUBLE_EQ(t->get("EK_PREIS").num(), c.dm);
        closeTables();
    }
}

TEST_F(ArticleTest, DisplayDeletesOnlyOnJ) {
    addArticle("1000  ", "S", "Sarg");
    std::vector<std::string> question;
    type("L");
    type("1000\r");
    keepRow(24, question);
    type("x");   // asked again
    type("n");
    type("1000\r");
    type("J");
    leave();
    run();
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(cut(question[0], 5, 34), "Soll dieser Satz gelöscht werden ?");
    EXPECT_EQ(term::input().size(), 0u);
    table::Table* t = article("1000  ");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->deleted());
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

// Another workstation changes an existing article, answers "n" twice (so that the first mark has
// been written out, as any later step of the program writes it) and is killed before "j": the
// article is not left deleted for the check run to pack away.
TEST_F(ArticleTest, KilledEditAfterNLeavesTheArticleUndeleted) {
    addArticle("1000  ", "S", "Sarg");
    const bool killedWhereItWaits = table::killrun::killedWithin([&] {
        type("2");
        type("1000\r");
        type("j");
        type("\r\r");
        key(PgDn);
        type("n");
        type("\r\r");
        key(PgDn);
        type("n");
        // Killed where it waits for the answer to the second question.
        then([] { table::killrun::killHere(); });
        run();
    });
    ASSERT_TRUE(killedWhereItWaits);
    table::Table* t = article("1000  ");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(rTrim(t->get("BEZ").str()), "Sarg");
}

}  // namespace
}  // namespace qvrx
