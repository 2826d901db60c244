#include "survey/surveypage.h"

#include <gtest/gtest.h>

#include "platform/core/typeddate.h"
#include "platform/gui/msgbox.h"
#include "survey/survey_testhelper.h"
#include "survey/surveyrecord.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
using Kind = print::RecordedOp::Kind;

const std::string kEmptyPage = "~0000000 0.00 0.00  .  .    ";

class SurveyPageTest : public testing::SurveyTest {
protected:
    // Replaces what an entry field shows and types the text into it.
    static void retype(const std::string& name, const std::string& text) {
        script::run([name] { control<gui::Sle>(name)->setData(""); });
        script::typeInto(name, text);
    }
    static bool locked() {
        table::Table* t = table::areas().table(1);
        return t->isLocked(t->recNo());
    }
    std::vector<std::string> printedTexts() const {
        std::vector<std::string> out;
        for (const auto& op : recorded(Kind::Text)) out.push_back(op.text);
        return out;
    }
};

TEST_F(SurveyPageTest, EscAtOnceStoresTheEmptyPageAndKeepsTheRecordLocked) {
    openCases({{1001, "", Date{}, "Name", "", "von Nachbarn"}});
    script::run([] {
        auto* d = gui::topModal();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->title, "Statistik-Seite");
        for (const char* none : {"nG1a_0", "nG2_0", "nG3_0", "nG4_0", "nG5_0", "nG6_0"})
            EXPECT_TRUE(control<gui::RadioButton>(none)->selected()) << none;
        EXPECT_FALSE(control<gui::RadioButton>("nG1b_1")->selected());
        for (const char* e : {"nAnf", "nEnd", "dDat", "cSONST2a", "cSONST2b"})
            EXPECT_EQ(control<gui::Sle>(e)->editBuffer(), "") << e;
        EXPECT_EQ(control<gui::Sle>("SONST3")->editBuffer(), "von Nachbarn");
    });
    script::key(gk::Esc);
    RADIO();
    EXPECT_EQ(field("SONST1"), kEmptyPage);
    EXPECT_EQ(field("SONST2"), std::string(28, ' '));
    EXPECT_EQ(field("SONST3"), "von Nachbarn                ");
    EXPECT_TRUE(locked()) << "the caller commits and releases";
    EXPECT_EQ(gui::topModal(), nullptr);
}

TEST_F(SurveyPageTest, ChoicesAndEntriesAreStored) {
    openCases({{1001, ""}});
    script::activate("nG1a_6");  // "GE"
    script::activate("nG1b_3");  // then the third button of the second row
    script::activate("nG2_3");
    script::activate("nG5_8");
    script::activate("nG5_2");  // a later choice in the same box wins
    script::run([] {
        EXPECT_FALSE(control<gui::RadioButton>("nG1a_6")->selected());
        EXPECT_TRUE(control<gui::RadioButton>("nG1b_3")->selected());
        EXPECT_FALSE(control<gui::RadioButton>("nG5_8")->selected());
    });
    script::typeInto("nAnf", "9,5");
    script::typeInto("nEnd", "9:30");
    script::typeInto("dDat", "5.3.");
    script::typeInto("cSONST2a", "Kaiserstr.");
    script::typeInto("cSONST2b", "Nachbar");
    script::typeInto("SONST3", "Aushang im Markt");
    script::key(gk::fn(10));
    RADIO();
    // "9:30" is half past nine: stored as 9.30, once as 9.00.
    EXPECT_EQ(field("SONST1"), "~0330020 9.50 9.3005.03.2025");
    EXPECT_EQ(field("SONST2"), "Kaiserstr.    Nachbar       ");
    EXPECT_EQ(field("SONST3"), "Aushang im Markt            ");
}

// The page of a case this workstation may not change: shown with the stored answers, every choice
// and entry off, and closing it (Esc, F10, the close box) writes nothing.
TEST_F(SurveyPageTest, APageOpenedToBeReadOnlyShowsTheAnswersAndStoresNothing) {
    const std::string stored = "~0330020 9.50 9.0005.03.2025";
    const std::function<void()> ways[] = {[] { script::key(gk::Esc); }, [] { script::key(gk::fn(10)); },
                                          [] { script::close(); }};
    for (const auto& leave : ways) {
        openCases({{1001, stored, Date{}, "Name", "Kaiserstr.", "Aushang"}});
        script::run([] {
            auto* d = gui::topModal();
            ASSERT_TRUE(d);
            EXPECT_EQ(d->title, "Statistik-Seite (nur lesen)");
            EXPECT_TRUE(control<gui::RadioButton>("nG1b_3")->selected());
            EXPECT_FALSE(control<gui::RadioButton>("nG1b_3")->isEnabled());
            EXPECT_FALSE(control<gui::RadioButton>("nG2_0")->isEnabled());
            for (const char* e : {"nAnf", "nEnd", "dDat", "cSONST2a", "cSONST2b", "SONST3"})
                EXPECT_FALSE(control<gui::Sle>(e)->isEnabled()) << e;
            // Typed text reaches no field's value: the entry stays as it was shown.
            control<gui::Sle>("SONST3")->setData("überschrieben");
        });
        leave();
        RADIO(true);
        EXPECT_EQ(field("SONST1"), stored);
        EXPECT_EQ(rTrim(field("SONST3")), "Aushang");
        EXPECT_FALSE(locked()) << "nothing written, nothing locked";
        table::areas().closeAll();
    }
}

// The page runs without the case's lock: while the clerk sits in it, another workstation renumbers
// the case (or removes it). Closing the page then writes nothing into that record - the form that
// called the page stores nothing into it either and says so - and the answers are in no record
// once the tables are written and closed, the other workstation's values stand.
TEST_F(SurveyPageTest, ACaseRenumberedOrRemovedElsewhereWhileThePageIsOpenGetsNoAnswers) {
    const std::function<void(table::Table&)> elsewhere[] = {
        [](table::Table& other) { other.put("AUFTRNR", Value(1101)); },
        [](table::Table& other) { other.deleteRecord(); },
    };
    for (const auto& change : elsewhere) {
        openCases({{1001, "", Date{}, "Name", "", "alt"}, {1002, "", Date{}, "Zweiter", "", "zwei"}});
        script::run([&change] {
            auto other = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Shared);
            ASSERT_TRUE(other->lock(1));
            other->goTo(1);
            change(*other);
            other->commit();
            other->close();
        });
        script::activate("nG2_3");
        script::typeInto("SONST3", "Aushang im Markt");
        script::key(gk::fn(10));
        RADIO();
        table::areas().closeAll();
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Shared);
        t->goTo(1);
        EXPECT_EQ(rTrim(t->get("SONST3").strOr()), "alt");
        EXPECT_EQ(rTrim(t->get("SONST1").strOr()), "");
        t->goTo(2);
        EXPECT_EQ(rTrim(t->get("SONST3").strOr()), "zwei");
        t->close();
    }
}

// Every button without a caption says what it chooses: the second row of question 1 names the
// column it stands under, and each question's no-choice button says that it takes the choice back.
TEST_F(SurveyPageTest, ButtonsWithoutCaptionSayWhatTheyChoose) {
    openCases({{1001, ""}});
    script::run([] {
        const char* branches[] = {"OB", "MH", "DU", "BOT", "E", "GE", "GL", "sonst."};
        for (int k = 1; k <= 8; ++k) {
            auto* b = control<gui::RadioButton>("nG1b_" + std::to_string(k));
            EXPECT_EQ(b->toolTip(), "Zweite Reihe unter \"" + std::string(branches[k - 1]) + "\" (Spalte " +
                                        std::to_string(k) + ")");
        }
        for (const char* none : {"nG1a_0", "nG2_0", "nG3_0", "nG4_0", "nG5_0", "nG6_0"})
            EXPECT_EQ(control<gui::RadioButton>(none)->toolTip(), "Keine Angabe: nimmt die Wahl dieser Frage zurück") << none;
    });
    script::key(gk::Esc);
    RADIO();
}

TEST_F(SurveyPageTest, DateEntries) {
    const std::pair<const char*, const char*> cases[] = {
        {"05.03.24", "05.03.2024"}, {"05.03", "05.03.2025"}, {"5.3", "05.03.2025"}, {"", "  .  .    "}};
    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(typed);
        openCases({{1001, "~0000000 0.00 0.0001.01.2020"}});
        retype("dDat", typed);
        script::key(gk::Esc);
        RADIO();
        EXPECT_EQ(field("SONST1").substr(18), stored);
        table::areas().closeAll();
    }
}

TEST_F(SurveyPageTest, CloseBoxStoresLikeEsc) {
    openCases({{1001, ""}});
    script::activate("nG4_2");
    script::close();
    RADIO();
    EXPECT_EQ(field("SONST1"), "~0000200 0.00 0.00  .  .    ");
    EXPECT_TRUE(locked());
}

TEST_F(SurveyPageTest, PreNeedContractGetsItsAnswers) {
    openCases({{700001, ""}}, "vbest");
    script::activate("nG2_2");
    script::key(gk::Esc);
    RADIO();
    EXPECT_EQ(table::areas().alias(1), "VBEST");
    EXPECT_EQ(field("SONST1"), "~0020000 0.00 0.00  .  .    ");
}

TEST_F(SurveyPageTest, StoredAnswersArePreselectedAndAnUnknownDigitStays) {
    openCases({{1001, "~3090128 9.3010.0005.03.2024", Date{}, "Name", "Kaiserstr.    Nachbar"}});
    script::run([] {
        EXPECT_TRUE(control<gui::RadioButton>("nG1a_3")->selected());
        EXPECT_FALSE(control<gui::RadioButton>("nG1a_0")->selected());
        for (int v = 0; v <= 5; ++v)
            EXPECT_FALSE(control<gui::RadioButton>("nG2_" + std::to_string(v))->selected()) << "9 has no button";
        EXPECT_TRUE(control<gui::RadioButton>("nG6_8")->selected());
        EXPECT_EQ(control<gui::Sle>("nAnf")->editBuffer(), " 9.30");
        EXPECT_EQ(control<gui::Sle>("dDat")->editBuffer(), "05.03.2024");
        EXPECT_EQ(control<gui::Sle>("cSONST2a")->editBuffer(), "Kaiserstr.");
        EXPECT_EQ(control<gui::Sle>("cSONST2b")->editBuffer(), "Nachbar");
    });
    script::key(gk::Esc);
    RADIO();
    EXPECT_EQ(field("SONST1"), "~3090128 9.3010.0005.03.2024");
}

// A talk time that does not fit is refused: the page stays open and writes nothing.
TEST_F(SurveyPageTest, TalkTimeOfHundredIsRefused) {
    openCases({{1001, ""}});
    script::activate("nG2_1");
    script::typeInto("nEnd", "123");
    script::key(gk::Esc);
    script::answerMessageBox(gui::mb::ResOk);
    script::run([this] {
        EXPECT_EQ(boxes_, std::vector<std::string>{kZeitZuGross});
        EXPECT_NE(gui::topModal(), nullptr) << "the page is still open";
        EXPECT_EQ(field("SONST1"), std::string(28, ' '));
        EXPECT_FALSE(locked());
    });
    retype("nEnd", "12,3");
    script::key(gk::Esc);
    RADIO();
    EXPECT_EQ(field("SONST1"), "~0010000 0.0012.30  .  .    ");
}

// A talk time that is no time is refused naming its field: the page stays open and writes
// nothing; the time typed over it is stored.
TEST_F(SurveyPageTest, TalkTimeThatIsNoTimeIsRefused) {
    openCases({{1001, ""}});
    script::activate("nG2_1");
    script::typeInto("nAnf", "9:75");
    script::key(gk::fn(10));
    script::answerMessageBox(gui::mb::ResOk);
    script::run([this] {
        EXPECT_EQ(boxes_, std::vector<std::string>{SurveyRecord::timeRefusal("von", "9:75")});
        EXPECT_NE(gui::topModal(), nullptr) << "the page is still open";
        EXPECT_EQ(field("SONST1"), std::string(28, ' '));
    });
    retype("nAnf", "9:45");
    script::key(gk::fn(10));
    RADIO();
    EXPECT_EQ(field("SONST1"), "~0010000 9.45 0.00  .  .    ");
}

TEST_F(SurveyPageTest, FreeTextStaysUnlessTheAnswersChange) {
    openCases({{1001, "Nachbarin empfahl uns"}});
    script::key(gk::Esc);
    RADIO();
    EXPECT_EQ(field("SONST1"), "Nachbarin empfahl uns       ");
    EXPECT_EQ(field("SONST2"), std::string(28, ' '));

    script::activate("nG5_1");
    script::key(gk::Esc);
    RADIO();
    EXPECT_EQ(field("SONST1"), "~0000010 0.00 0.00  .  .    ");
}

TEST_F(SurveyPageTest, AltDPrintsWhatTheFieldsShow) {
    openCases({{1001, "~0000000 9.0010.00  .  .    ", makeDate(2025, 3, 5), "Müller", "", "Zeitung"}});
    vars::setPublic("cLPT", Value("LPTA"));
    script::activate("nG1a_2");
    retype("nEnd", "11");
    retype("SONST3", "Plakat");
    script::key(gk::alt('d'));
    script::run([this] {
        const auto texts = printedTexts();
        for (const char* t : {"x MH", "von:  9.00", "bis: 11.00", "Plakat", "Tag.: Mittwoch"})
            EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
        EXPECT_EQ(field("SONST1"), "~0000000 9.0010.00  .  .    ") << "printing stores nothing";
    });
    script::key(gk::Esc);
    RADIO();
    EXPECT_EQ(field("SONST1"), "~2000000 9.0011.00  .  .    ");
    EXPECT_EQ(field("SONST3"), "Plakat                      ");
}


// The page's own date refused: Alt+D prints nothing and Esc stores nothing, each with the date's
// message, the entry staying on screen; mended, the page stores it.
TEST_F(SurveyPageTest, ARefusedDateIsNeitherPrintedNorStored) {
    openCases({{1001, "~0000000 9.0010.0001.03.2025", makeDate(2025, 3, 5), "Müller"}});
    vars::setPublic("cLPT", Value("LPTA"));
    retype("dDat", "31.02.2025");
    script::key(gk::alt('d'));
    script::answerMessageBox(gui::mb::ResOk);
    script::key(gk::Esc);
    script::answerMessageBox(gui::mb::ResOk);
    std::string shown;
    std::vector<std::string> printed;
    script::run([&] {
        shown = control<gui::Sle>("dDat")->editBuffer();
        printed = printedTexts();
        EXPECT_EQ(field("SONST1"), "~0000000 9.0010.0001.03.2025") << "nothing stored yet";
    });
    retype("dDat", "28.02.2025");
    script::key(gk::Esc);
    RADIO();
    const std::string refusal = dateRefusal("Dat", "31.02.2025");
    EXPECT_EQ(boxes_, (std::vector<std::string>{refusal, refusal}));
    EXPECT_EQ(shown, "31.02.2025");
    EXPECT_TRUE(printed.empty()) << "nothing printed";
    EXPECT_EQ(field("SONST1"), "~0000000 9.0010.0028.02.2025");
}

// A talk time stored before minutes were read as minutes (9.75) prints and stays as it was while
// its field shows it unchanged; typed anew, "9,75" is refused like "9:75".
TEST_F(SurveyPageTest, AStoredTimePastTheMinutesStaysAndATypedOneIsRefused) {
    openCases({{1001, "~0000000 9.7510.00  .  .    ", makeDate(2025, 3, 5), "Müller"}});
    vars::setPublic("cLPT", Value("LPTA"));
    script::key(gk::alt('d'));
    std::vector<std::string> printed;
    script::run([&] { printed = printedTexts(); });
    script::key(gk::Esc);
    RADIO();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_NE(std::find(printed.begin(), printed.end(), "von:  9.75"), printed.end());
    EXPECT_EQ(field("SONST1"), "~0000000 9.7510.00  .  .    ");

    table::areas().closeAll();
    openCases({{1001, "~0000000 9.7510.00  .  .    "}});
    retype("nEnd", "9,75");
    script::key(gk::Esc);
    script::answerMessageBox(gui::mb::ResOk);
    script::run([] { EXPECT_EQ(field("SONST1"), "~0000000 9.7510.00  .  .    "); });
    retype("nEnd", "10,15");
    script::key(gk::Esc);
    RADIO();
    EXPECT_EQ(boxes_.back(), SurveyRecord::timeRefusal("bis", "9,75"));
    EXPECT_EQ(field("SONST1"), "~0000000 9.7510.15  .  .    ");
}

// The page is laid out for 800 pixels of desktop width and scaled; its font grows above 1000.
TEST_F(SurveyPageTest, PageLayoutScalesWithTheDesktop) {
    struct Case {
        gui::Size desktop;
        int c, G;
        const char* font;
    };
    const Case cases[] = {{{800, 600}, 93, 770, "8.Arial"}, {{1280, 1024}, 150, 1232, "12.Arial"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        gui::desktop().overrideSize(c.desktop);
        openCases({{1001, ""}});
        script::run([&c] {
            gui::Dialog* d = gui::topModal();
            ASSERT_TRUE(d);
            const double f = c.desktop.w / 800.0;
            EXPECT_EQ(d->currentPos(), (gui::Point{int(5 * f), int(30 * f)}));
            EXPECT_EQ(d->drawingArea().presParam(gui::pp::Font).strOr(), c.font);
            std::vector<int> ys;
            for (auto& p : d->drawingArea().childList()) {
                EXPECT_EQ(p->currentSize().w, c.G);
                ys.push_back(p->currentPos().y);
            }
            const int h = int(20 * f), top = int(450 * f);
            EXPECT_EQ(ys, (std::vector<int>{top, top - 3 * h, top - 6 * h, top - 10 * h, top - 13 * h, top - 18 * h,
                                            top - 22 * h}));
            auto* sonstiges = control<gui::Sle>("SONST3");
            EXPECT_EQ(sonstiges->currentPos(), (gui::Point{6 * c.c, h}));
            EXPECT_EQ(sonstiges->presParam(gui::pp::Background).num(), gui::clr::SysEntryBackground);
            EXPECT_TRUE(sonstiges->tabStop);
            EXPECT_EQ(control("nG6_8")->currentPos(), (gui::Point{int(10 * f) + 6 * c.c, h}));
        });
        script::key(term::gkey::Esc);
        RADIO();
        table::areas().closeAll();
    }
}

}  // namespace
}  // namespace qvrx
