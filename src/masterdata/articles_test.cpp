// The article dialog: the currency columns by the leading currency and the two searches.
#include "masterdata/articles.h"

#include <gtest/gtest.h>

#include "platform/gui/essential.h"
#include "platform/gui/textfit.h"

#include <algorithm>
#include <functional>
#include <map>

#include "masterdata/articlerow.h"
#include "masterdata/browsedialog.h"
#include "masterdata/series.h"
#include "masterdata/masterdata_testhelper.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/term/boxlog.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

class ArticleDialogTest : public testing::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        makeArticles({{"2000", "Kranz", 80, 40.90}, {"1234", "Sarg", 100, 51.13}, {"1299", "Urne", 50, 25.56}});
    }
    static std::string nr() { return rTrim(area(6).get("art_lei").strOr()); }
    static gui::Browse& browse() { return *dynamic_cast<gui::Browse*>(partVariable("appObject")); }
    static gui::RecordEditor& editor() { return *dynamic_cast<gui::RecordEditor*>(partVariable("oEdit")); }
};

TEST_F(ArticleDialogTest, CurrencyColumnsFollowTheLeadingCurrency) {
    struct Case {
        const char* dmeu;
        const char* vk;
        const char* ek;
        const char* umsatz;
        const char* other;
    };
    for (const Case& c : {Case{"E", "vk_preiseu", "ek_preiseu", "umsatzeu", "vk_preis"},
                          Case{"D", "vk_preis", "ek_preis", "umsatz", "vk_preiseu"}}) {
        SCOPED_TRACE(c.dmeu);
        leading(c.dmeu);
        const double vkBefore = area(6).get(c.vk).num();
        script::run([&] {
            const auto& cols = browse().columns();
            ASSERT_EQ(cols.size(), 10u);
            EXPECT_EQ(cols[6].name, c.vk);
            EXPECT_EQ(cols[8].name, c.ek);
            EXPECT_EQ(cols[9].name, c.umsatz);
            EXPECT_EQ(editor().fields()[7].name, c.other);
            EXPECT_EQ(editor().fields()[7].heading, "VK-Pr.-H");
            EXPECT_EQ(editor().fields().size(), 17u);
        });
        // "VK-Pr.-H" edits the other currency's price; the leading one, left as it stood,
        // follows it by the rate.
        retype(c.other, "77");
        script::key(gk::fn(7));
        script::key(gk::Esc);
        routines::call("ARTIKELEINGABE", {});
        area(6).seek(Value("1234"), false);
        EXPECT_DOUBLE_EQ(area(6).get(c.other).num(), 77.0);
        const double rate = 1.95583;
        EXPECT_DOUBLE_EQ(area(6).get(c.vk).num(), roundHalfAway(c.dmeu[0] == 'E' ? 77 / rate : 77 * rate, 2));
        EXPECT_NE(area(6).get(c.vk).num(), vkBefore);
    }
}

TEST_F(ArticleDialogTest, SearchButtonSoftSeeksAndF6SeeksExactly) {
    // The field starts with the current article's number (the first in index order).
    script::run([&] { EXPECT_EQ(dynamic_cast<gui::Sle*>(script::find("cArtLei"))->editBuffer(), "1234  "); });
    retype("cArtLei", "1250");
    script::activate("Such");
    script::run([&] {
        EXPECT_EQ(nr(), "1299");
        EXPECT_TRUE(script::find("cArtLei")->hasInputFocus());
    });
    script::key(gk::fn(6));
    script::run([&] { EXPECT_TRUE(area(6).eof()); });
    // A shorter text finds the first number that begins with it; blanks behind it are trimmed.
    retype("cArtLei", "12  ");
    script::key(gk::fn(6));
    script::run([&] { EXPECT_EQ(nr(), "1234"); });
    retype("cArtLei", "13");
    script::key(gk::alt('S'));
    script::run([&] { EXPECT_EQ(nr(), "2000"); });
    script::key(gk::Esc);
    table::areas().select(3);
    EXPECT_TRUE(routines::call("ARTIKELEINGABE", {}).logical());
    EXPECT_EQ(table::areas().selected(), 3);
    EXPECT_EQ(nr(), "1234");
}

// An article made or changed in the dialog holds every amount in both currencies, whichever
// side was typed, and an invoice row made from it carries both: a side left blank is filled
// from the other by the rate, a side typed over leads and the side left as it stood follows
// (the purchase price and the turnover, whose second side the dialog does not show, too); both
// sides typed and apart are refused and nothing is stored.
TEST_F(ArticleDialogTest, EveryAmountIsStoredInBothCurrenciesWhicheverSideWasTyped) {
    const double rate = 1.95583;
    auto dm = [rate](double eur) { return roundHalfAway(eur * rate, 2); };
    auto eur = [rate](double dm) { return roundHalfAway(dm / rate, 2); };
    struct Amounts {
        double vkDm, vkEur, ekDm, ekEur, umsatzDm, umsatzEur;
    };
    struct Case {
        const char* name;
        const char* number;  // a new article, or 1234 changed
        std::vector<std::pair<const char*, const char*>> typed;
        bool refused;
        Amounts stored;
    };
    const std::vector<Case> cases = {
        {"EUR typed", "2810", {{"vk_preiseu", "300,00"}, {"ek_preiseu", "150,00"}, {"umsatzeu", "1000"}}, false,
         {dm(300), 300, dm(150), 150, dm(1000), 1000}},
        {"DM typed", "2811", {{"vk_preis", "586,75"}}, false, {586.75, eur(586.75), 0, 0, 0, 0}},
        {"both typed alike", "2812", {{"vk_preiseu", "300,00"}, {"vk_preis", "586,74"}}, false,
         {586.74, 300, 0, 0, 0, 0}},
        {"both typed apart", "2813", {{"vk_preiseu", "300,00"}, {"vk_preis", "600,00"}}, true, {}},
        {"EUR changed later", "1234", {{"vk_preiseu", "60,00"}, {"ek_preiseu", "30,00"}, {"umsatzeu", "500"}}, false,
         {dm(60), 60, dm(30), 30, dm(500), 500}},
        {"DM changed later", "1234", {{"vk_preis", "150,00"}}, false, {150, eur(150), 50, 25.57, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table::areas().close(6);
        makeArticles({{"2000", "Kranz", 80, 40.90}, {"1234", "Sarg", 100, 51.13}, {"1299", "Urne", 50, 25.56}});
        area(6).seek(Value("1234"), false);
        area(6).put("EK_PREISEU", Value(25.57));
        area(6).commit();
        const bool isNew = std::string(c.number) != "1234";
        if (isNew) {
            script::key(gk::fn(8));
            retype("art_lei", c.number);
            retype("bez", "Grabschmuck");
        }
        for (const auto& [field, text] : c.typed) retype(field, text);
        script::key(gk::fn(10));
        if (c.refused) {
            script::answerMessageBox(gui::mb::ResOk);
            script::key(gk::Esc);
            script::answerMessageBox(gui::mb::ResNo);  // the edits not stored
        }
        std::vector<std::string> boxes;
        const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.title); });
        routines::call("ARTIKELEINGABE", {});
        term::setBoxWatcher(previous);
        EXPECT_EQ(script::remaining(), 0u);
        table::Table& art = area(6);
        const bool found = art.seek(Value(c.number), false);
        if (c.refused) {
            EXPECT_FALSE(found);
            EXPECT_EQ(boxes, (std::vector<std::string>{"Falsche Werte DM/EUR", "Datensatz wechseln"}));
            continue;
        }
        ASSERT_TRUE(found);
        const Amounts& a = c.stored;
        EXPECT_DOUBLE_EQ(art.get("VK_PREIS").num(), a.vkDm);
        EXPECT_DOUBLE_EQ(art.get("VK_PREISEU").num(), a.vkEur);
        if (a.ekEur != 0) {
            EXPECT_DOUBLE_EQ(art.get("EK_PREIS").num(), a.ekDm);
            EXPECT_DOUBLE_EQ(art.get("EK_PREISEU").num(), a.ekEur);
        }
        EXPECT_DOUBLE_EQ(art.get("UMSATZ").num(), a.umsatzDm);
        EXPECT_DOUBLE_EQ(art.get("UMSATZEU").num(), a.umsatzEur);
        // An invoice row made from it takes both prices, EUR leading.
        ArticleRow row;
        row.number = "ZUGR_Z_ST";
        row.amount = "BETRAGEU";
        row.prices = {{"BETRAGEU", "vk_preiseu"}, {"BETRAG", "vk_preis"}};
        std::map<std::string, double> line;
        for (const auto& [field, value] : articleFill(row, art, art, [](const std::string&) { return Value(); }))
            line[field] = value.numOr(0);
        EXPECT_DOUBLE_EQ(line["BETRAGEU"], a.vkEur);
        EXPECT_DOUBLE_EQ(line["BETRAG"], a.vkDm);
    }
}

// Each amount pair of the dialog (purchase price, sales price, turnover), its leading side
// typed to 0, typed to an amount, left alone, or stored blank and left alone, with EUR or DM
// leading: a side the clerk changed leads and its twin, which the dialog does not show for the
// purchase price and the turnover, follows (0 gives 0); only a side stored blank that nobody
// touched is filled from its twin. A price typed to 0 once came back from its twin.
TEST_F(ArticleDialogTest, EachAmountPairFollowsTheSideTheClerkChanged) {
    const double rate = 1.95583;
    struct Pair {
        const char* name;
        const char* dm;
        const char* eur;
        const char* leadVar;  // the variable naming the shown leading side
        double eurStored;
    };
    const Pair pairs[] = {{"EK-Preis", "EK_PREIS", "EK_PREISEU", "e_p_s", 410},
                          {"VK-Preis", "VK_PREIS", "VK_PREISEU", "v_p_s", 180},
                          {"Umsatz", "UMSATZ", "UMSATZEU", "u_z", 1000}};
    enum class Action { TypedZero, TypedAmount, LeftAlone, StoredBlank };
    const std::pair<Action, const char*> actions[] = {{Action::TypedZero, "typed to 0"},
                                                      {Action::TypedAmount, "typed to 250"},
                                                      {Action::LeftAlone, "left alone"},
                                                      {Action::StoredBlank, "stored blank"}};
    for (const bool dmLeads : {false, true}) {
        for (const Pair& p : pairs) {
            for (const auto& [action, what] : actions) {
                SCOPED_TRACE(std::string(dmLeads ? "DM leading / " : "EUR leading / ") + p.name + " / " + what);
                leading(dmLeads ? "D" : "E");
                table::areas().close(6);
                makeArticles({{"2001", "Kiefernsarg", 0, 0}});
                table::Table& art = area(6);
                ASSERT_TRUE(art.seek(Value("2001"), false));
                // Every pair stored whole, the leading side of the one under test blank for
                // "stored blank".
                for (const Pair& q : pairs) {
                    art.put(q.eur, Value(q.eurStored));
                    art.put(q.dm, Value(roundHalfAway(q.eurStored * rate, 2)));
                }
                if (action == Action::StoredBlank) art.put(dmLeads ? p.dm : p.eur, Value(0));
                art.commit();
                const double eurBefore = art.get(p.eur).num(), dmBefore = art.get(p.dm).num();
                const std::string lead = vars::get(p.leadVar).str();
                if (action == Action::TypedZero) retype(lead, "0");
                if (action == Action::TypedAmount) retype(lead, "250,00");
                retype("bez", "Kiefernsarg natur");  // something typed, so that F10 stores
                script::key(gk::fn(10));
                routines::call("ARTIKELEINGABE", {});
                EXPECT_EQ(script::remaining(), 0u);
                ASSERT_TRUE(art.seek(Value("2001"), false));
                double wantDm = dmBefore, wantEur = eurBefore;
                switch (action) {
                case Action::TypedZero: wantDm = wantEur = 0; break;
                case Action::TypedAmount:
                    wantDm = dmLeads ? 250 : roundHalfAway(250 * rate, 2);
                    wantEur = dmLeads ? roundHalfAway(250 / rate, 2) : 250;
                    break;
                case Action::LeftAlone: break;
                case Action::StoredBlank:
                    if (dmLeads) wantDm = roundHalfAway(eurBefore * rate, 2);
                    else wantEur = roundHalfAway(dmBefore / rate, 2);
                    break;
                }
                EXPECT_DOUBLE_EQ(art.get(p.dm).num(), wantDm);
                EXPECT_DOUBLE_EQ(art.get(p.eur).num(), wantEur);
                // The other pairs as stored.
                for (const Pair& q : pairs) {
                    if (std::string(q.eur) == p.eur) continue;
                    EXPECT_DOUBLE_EQ(art.get(q.eur).num(), q.eurStored) << q.name;
                    EXPECT_DOUBLE_EQ(art.get(q.dm).num(), roundHalfAway(q.eurStored * rate, 2)) << q.name;
                }
            }
        }
    }
    leading("E");
}

// A price typed over while the other side follows it: the pair is stored in one write, after the
// change routine. Another workstation looks at the article the moment the change routine is done
// and, once, takes the record's lock there: it sees the pair as it stood, and the article keeps
// either both old sides (the save refused at the lock) or both new ones, never the computed twin
// beside the old typed side.
TEST_F(ArticleDialogTest, APricePairIsStoredWholeOrNotAtAll) {
    const double rate = 1.95583;
    struct Case {
        const char* name;
        bool otherHoldsTheLock;
        double dm, eur;  // as stored afterwards
    };
    for (const Case& c : {Case{"lock taken between", true, 586.75, 300},
                          Case{"lock free", false, 600, roundHalfAway(600 / rate, 2)}}) {
        SCOPED_TRACE(c.name);
        table::areas().close(6);
        makeArticles({{"2000", "Kranz", 80, 40.90}, {"1234", "Sarg", 586.75, 300}, {"1299", "Urne", 50, 25.56}});
        ASSERT_TRUE(area(6).seek(Value("1234"), false));
        const std::uint32_t rec = area(6).recNo();
        auto other = table::Table::open(xotr() / "art.dbf", table::OpenMode::Shared);
        ASSERT_TRUE(other);
        std::vector<std::pair<double, double>> seen;
        bool held = false;
        routines::add("ARTAEND", [&](Args& a) -> Value {
            Value values = a[0];
            const int answer = ARTAEND(values);
            other->goTo(rec);
            seen.emplace_back(other->get("VK_PREIS").num(), other->get("VK_PREISEU").num());
            if (c.otherHoldsTheLock) held = other->addLock(rec);
            return Value(answer);
        }, RoutineInfo{.minArgs = 1, .maxArgs = 1, .resultType = 'N'});
        retype("vk_preis", "600,00");
        script::key(gk::fn(10));
        if (c.otherHoldsTheLock) {
            script::answerMessageBox(gui::mb::ResOk);  // "Datensatz ... ist z.Zt. gesperrt!"
            script::key(gk::Esc);
            script::answerMessageBox(gui::mb::ResNo);  // the edits not stored
        }
        routines::call("ARTIKELEINGABE", {});
        EXPECT_EQ(script::remaining(), 0u);
        EXPECT_EQ(held, c.otherHoldsTheLock);
        if (held) other->unlock(rec);
        EXPECT_EQ(seen, (std::vector<std::pair<double, double>>{{586.75, 300}}));
        auto stored = table::Table::open(xotr() / "art.dbf", table::OpenMode::Shared, true);
        stored->goTo(rec);
        EXPECT_DOUBLE_EQ(stored->get("VK_PREIS").num(), c.dm);
        EXPECT_DOUBLE_EQ(stored->get("VK_PREISEU").num(), c.eur);
        registerArticleRoutines();
    }
}

// An article stored before the rule with one price side blank: a row made from it takes the blank
// side from the other by the rate; a side stored with an amount is taken as stored.
TEST_F(ArticleDialogTest, ARowFromAnArticleWithABlankSideTakesItFromTheOther) {
    table::Table& art = area(6);
    ASSERT_TRUE(art.seek(Value("1234"), false));
    struct Case {
        double dm, eur;
        double rowDm, rowEur;
    };
    for (const Case& c : {Case{0, 300, roundHalfAway(300 * 1.95583, 2), 300},
                          Case{586.75, 0, 586.75, roundHalfAway(586.75 / 1.95583, 2)}, Case{500, 300, 500, 300},
                          Case{0, 0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.dm) + "/" + std::to_string(c.eur));
        art.put("VK_PREIS", Value(c.dm));
        art.put("VK_PREISEU", Value(c.eur));
        art.commit();
        EXPECT_DOUBLE_EQ(articleAmount(art, "VK_PREIS").num(), c.rowDm);
        EXPECT_DOUBLE_EQ(articleAmount(art, "vk_preiseu").num(), c.rowEur);
        ArticleRow row;
        row.number = "ZUGR_Z_ST";
        row.prices = {{"BETRAGEU", "vk_preiseu"}, {"BETRAG", "vk_preis"}};
        std::map<std::string, double> line;
        for (const auto& [field, value] : articleFill(row, art, art, [](const std::string&) { return Value(); }))
            line[field] = value.numOr(0);
        EXPECT_DOUBLE_EQ(line["BETRAG"], c.rowDm);
        EXPECT_DOUBLE_EQ(line["BETRAGEU"], c.rowEur);
    }
    EXPECT_EQ(rTrim(articleAmount(art, "BEZ").str()), "Sarg");
}

// An article whose amounts were stored with the leading side blank: the dialog's own list shows
// the sales price, the purchase price and the turnover a row made from it takes (the twin
// converted), and so does the series' pick list; an amount stored on both sides shows as stored.
// The lists once showed 0.00.
TEST_F(ArticleDialogTest, TheListsShowTheAmountsARowTakes) {
    const double rate = 1.95583;
    const auto money = [](double v) { return allTrim(str(roundHalfAway(v, 2), 10, 2)); };
    // The text columns as the settings name them.
    PrivateScope texts;
    texts.declare("bezZ1", Value("bez"));
    texts.declare("bezZ2", Value("bezf1"));
    texts.declare("nBezWb1", Value(30));
    texts.declare("nBezWb2", Value(30));
    for (const bool dmLeads : {false, true}) {
        SCOPED_TRACE(dmLeads ? "DM leading" : "EUR leading");
        leading(dmLeads ? "D" : "E");
        table::areas().close(6);
        makeArticles({{"2001", "Kiefernsarg", 0, 0}, {"1234", "Sarg", 100, 51.13}});
        table::Table& art = area(6);
        ASSERT_TRUE(art.seek(Value("2001"), false));
        // The other side of each pair only: 180.00, 410.00 and 1000.00 in the currency that does
        // not lead.
        const double vk = 180, ek = 410, umsatz = 1000;
        art.put(dmLeads ? "VK_PREISEU" : "VK_PREIS", Value(vk));
        art.put(dmLeads ? "EK_PREISEU" : "EK_PREIS", Value(ek));
        art.put(dmLeads ? "UMSATZEU" : "UMSATZ", Value(umsatz));
        art.put(dmLeads ? "VK_PREIS" : "VK_PREISEU", Value(0));
        art.put(dmLeads ? "EK_PREIS" : "EK_PREISEU", Value(0));
        art.put(dmLeads ? "UMSATZ" : "UMSATZEU", Value(0));
        art.commit();
        const auto lead = [&](double other) { return money(dmLeads ? other * rate : other / rate); };
        std::map<std::string, std::string> dialog, series, stored;
        script::run([&] {
            dialog = testing::listedArticle(&browse(), "2001");
            stored = testing::listedArticle(&browse(), "1234");
        });
        script::key(gk::Esc);
        routines::call("ARTIKELEINGABE", {});
        script::run([&] { series = testing::listedArticle(testing::listOfTopDialog(), "2001"); });
        script::key(gk::Esc);
        SERIESUCH("", nullptr);
        EXPECT_EQ(script::remaining(), 0u);
        EXPECT_EQ(dialog["VK-Preis"], lead(vk));
        EXPECT_EQ(dialog["EK-Preis"], lead(ek));
        EXPECT_EQ(dialog["Umsatz"], lead(umsatz));
        EXPECT_EQ(series["Preis/" + vars::get("w_g").str()], lead(vk));
        // Stored on both sides: as stored (the leading side's own figure).
        EXPECT_EQ(stored["VK-Preis"], money(dmLeads ? 100 : 51.13));
    }
    leading("E");
}

TEST_F(ArticleDialogTest, RoutinesByName) {
    EXPECT_EQ(routines::call("ArtEinfg", {Value::array({Value("1")})}).num(), 0);
    EXPECT_EQ(routines::call("ArtAend", {Value::array({Value("1")})}).num(), 0);
    EXPECT_EQ(routines::call("ArtEntf", {Value::array({Value(""), Value(0)})}).num(), 0);
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_EQ(routines::call("ArtEntf", {Value::array({Value("1234")})}).num(), 1);
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(routines::call("ArtEntf", {Value::array({Value("1234")})}).num(), 0);
}

// Every label, button and check box of the dialog shows its whole text, and no control lies on
// another's text, on each of the usual desktops.
TEST_F(ArticleDialogTest, EveryTextReadableOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        script::run([] {
            ASSERT_FALSE(gui::desktop().childList().empty());
            EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        });
        script::key(gk::Esc);
        routines::call("ARTIKELEINGABE", {});
    }
}

// The fields the dialog is opened for (number, texts, prices, stock) are in sight without
// scrolling on each of the usual desktops; from 1024x768 on every field of the editor is.
TEST_F(ArticleDialogTest, TheFieldsOfTheArticleInSightOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        script::run([d] {
            ASSERT_FALSE(gui::desktop().childList().empty());
            EXPECT_EQ(gui::hiddenEssentialsOfOpenDialogs(), "");
            gui::RecordEditor* editor = nullptr;
            std::function<void(gui::Part&)> find = [&](gui::Part& p) {
                if (auto* e = dynamic_cast<gui::RecordEditor*>(&p)) editor = e;
                for (auto& c : p.childList()) find(*c);
            };
            for (auto& c : gui::desktop().childList()) find(*c);
            ASSERT_NE(editor, nullptr);
            std::vector<std::string> named;
            for (gui::Sle* f : editor->editControls())
                if (f->essential) named.push_back(upper(f->cargo.at(1).str()));
            for (const char* want : {"ART_LEI", "BEZ", "BEZF1", "BESTAND"})
                EXPECT_NE(std::find(named.begin(), named.end(), want), named.end()) << want;
            EXPECT_TRUE(std::any_of(named.begin(), named.end(), [](const std::string& n) { return n.starts_with("VK_"); }));
            if (d.w >= 1024) {
                // Every field asked about: none lies in the scrolled-away part of the pane.
                for (gui::Sle* f : editor->editControls()) f->essential = true;
                EXPECT_EQ(gui::hiddenEssentialsOfOpenDialogs(), "");
            }
        });
        script::key(gk::Esc);
        routines::call("ARTIKELEINGABE", {});
    }
}

}  // namespace
}  // namespace qvrx
