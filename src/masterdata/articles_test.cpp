// The article dialog: the currency columns by the leading currency and the two searches.
#include "masterdata/articles.h"

#include <gtest/gtest.h>

#include "platform/gui/essential.h"
#include "platform/gui/textfit.h"

#include <algorithm>
#include <functional>

#include "masterdata/browsedialog.h"
#include "masterdata/masterdata_testhelper.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"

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
        // "VK-Pr.-H" edits the other currency's price; the leading one stays.
        retype(c.other, "77");
        script::key(gk::fn(7));
        script::key(gk::Esc);
        routines::call("ARTIKELEINGABE", {});
        area(6).seek(Value("1234"), false);
        EXPECT_DOUBLE_EQ(area(6).get(c.other).num(), 77.0);
        EXPECT_DOUBLE_EQ(area(6).get(c.vk).num(), vkBefore);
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
