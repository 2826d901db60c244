/*
 * Runs the frame routines against a screen whose cells can be read back, with a scripted BOXMENU
 * giving the answers of the title screen. Some tests call a single routine, others a whole small
 * list through runList, and the results are read from the screen, the spooled port jobs, the
 * recorded print operations and the list's variables. Menu answers and keys have to be queued
 * before the routine that asks for them runs.
 */
#include "output/frame.h"

#include <gtest/gtest.h>

#include "output/output_testhelper.h"
#include "output/printjob.h"
#include "platform/expr/vars.h"
#include "platform/term/console.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

using Kind = print::RecordedOp::Kind;
using testing::ScriptedBoxMenu;

// A variable that does not exist comes back as nil, so a nil result does not tell a missing
// variable from an empty one.
Value var(std::string_view name) { return vars::find(name).value_or(Value()); }
std::string text(std::string_view name) { return var(name).strOr("<none>"); }

// Stands in for the caller of the frame routines: it owns the variables they read and set, and
// reportChoice reaches the scripted BOXMENU because ADMENU, which it would prefer, is not
// registered here.
class FrameTest : public testing::OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        ScriptedBoxMenu::install();
        // Answers and calls are static and outlive a test, so leftovers would otherwise be served
        // to the next one.
        ScriptedBoxMenu::answers().clear();
        ScriptedBoxMenu::calls().clear();
        // The list's own protocol variables.
        list_ = std::make_unique<PrivateScope>();
        // UEBDR, SCPR and LENDE declare none of these; the scope has to exist before they run so
        // that their vars::set lands here and can be read afterwards.
        list_->declare("funk", Value(" "));
        list_->declare("unr", Value("2.1  "));
        list_->declare("ueb", Value("Übersicht Bestattungs-Fälle"));
        list_->declare("max", Value(0));
        list_->declare("nP", Value(0));
    }
    void TearDown() override {
        // Opened after the base set-up, the scope is closed before the base tear-down.
        list_.reset();
        OutputTest::TearDown();
    }
    static void answer(std::initializer_list<int> choices) {
        for (int c : choices) ScriptedBoxMenu::answers().push_back(Value(c));
    }
    // A list of three lines: title screen, output switch, lines, end of the list.
    void runList() {
        UEBDR();
        // Leaving skips SCPR and LENDE together, so no output is opened that would need an end.
        if (text("funk") == "!") return;
        SCPR();
        // Rows 2 to 4 at column 4; three lines stay far below max, so the list needs no paging.
        for (int i = 0; i < 3; ++i) SAGE(2 + i, 4, Value("Zeile " + std::to_string(i + 1)));
        LENDE();
    }

    std::unique_ptr<PrivateScope> list_;
};

TEST_F(FrameTest, BildDrawsTheFrameOverTheScreenAndKeepsTheInside) {
    // The x in every cell shows afterwards which cells BILD has written and which it left alone.
    scr_.fill(0, 0, 24, 79, U'x', 7);
    BILD();
    // Two corners and 78 bars make up the 80 columns.
    EXPECT_EQ(scr_.text(0, 0, 80), "╔" + [] {
        std::string s;
        for (int i = 0; i < 78; ++i) s += "═";
        return s;
    }() + "╗");
    EXPECT_EQ(scr_.text(1, 0, 1), "║");
    EXPECT_EQ(scr_.text(1, 79, 1), "║");
    EXPECT_EQ(scr_.text(1, 50, 23), " Bestattungsverwaltung ");
    EXPECT_EQ(scr_.text(1, 76, 3), "D/N");
    EXPECT_EQ(scr_.text(1, 49, 1), "x") << "nothing else in the upper box is cleared";
    EXPECT_EQ(scr_.text(2, 49, 1), "x");
    EXPECT_EQ(scr_.text(2, 50, 1), "═");
    EXPECT_EQ(scr_.text(2, 72, 1), "═");
    EXPECT_EQ(scr_.text(2, 73, 1), "x");
    EXPECT_EQ(scr_.text(3, 1, 3), "xxx");
    // The lower box's top edge lies over the upper box's bottom edge.
    EXPECT_EQ(scr_.text(4, 0, 3), "╔══");
    EXPECT_EQ(scr_.text(4, 79, 1), "╗");
    EXPECT_EQ(scr_.text(12, 0, 1), "║");
    EXPECT_EQ(scr_.text(12, 1, 78), std::string(78, 'x'));
    EXPECT_EQ(scr_.text(24, 0, 2), "╚═");
    EXPECT_EQ(scr_.text(24, 79, 1), "╝");
    // BILD sets rahmen inside its own PrivateScope, which ends with the call.
    EXPECT_EQ(text("rahmen"), "<none>") << "the frame string lives only for the call";
}

TEST_F(FrameTest, BildTagShowsCurrencyAndWorkingMode) {
    vars::setPublic("xdmeu", Value("E"));
    vars::setPublic("cLon", Value("O"));
    BILD();
    EXPECT_EQ(scr_.text(1, 76, 3), "E/O");
}

TEST_F(FrameTest, UebdrShowsTheTitleScreenAndAsksUntilAChoiceComes) {
    struct Case {
        std::vector<int> answers;
        const char* funk;
    };
    // Position 4 and Esc (19) both become "!". Position 3 comes back as "3", which is no report
    // choice, so UEBDR asks again: 3, 3, 2 takes three calls.
    const std::vector<Case> cases = {
        {{1}, "1"}, {{2}, "2"}, {{4}, "!"}, {{19}, "!"}, {{3, 3, 2}, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.funk);
        ScriptedBoxMenu::calls().clear();
        for (int a : c.answers) ScriptedBoxMenu::answers().push_back(Value(a));
        // The old value must not matter, since UEBDR blanks funk before its loop; a choice left
        // from the previous case would otherwise end it at once.
        vars::set("funk", Value("x"));
        UEBDR();
        EXPECT_EQ(text("funk"), c.funk);
        EXPECT_EQ(ScriptedBoxMenu::calls().size(), c.answers.size()) << "the blank line asks again";
        EXPECT_EQ(scr_.text(2, 2, 5), "2.1  ");
        EXPECT_EQ(scr_.text(2, 9, 27), "Übersicht Bestattungs-Fälle");
        EXPECT_EQ(scr_.text(3, 50, 10), "05.03.2025");
        EXPECT_EQ(scr_.text(3, 65, 8), "09:00:00");
        EXPECT_EQ(scr_.text(1, 50, 23), " Bestattungsverwaltung ");
    }
    // The function menu of the report frame.
    const auto& args = ScriptedBoxMenu::calls().front();
    // The calls are cleared for each case, so this is the first call of the last one.
    ASSERT_EQ(args.size(), 9u);
    ASSERT_TRUE(args[0].isArray());
    ASSERT_EQ(args[0].arrayLen(), 4u);
    EXPECT_EQ(args[0].at(1).str(), "1  Ansehen              ");
    EXPECT_EQ(args[0].at(2).str(), "2  Drucken              ");
    EXPECT_EQ(args[0].at(3).str(), "-                       ");
    EXPECT_EQ(args[0].at(4).str(), "!, F10 oder ESC = Ende  ");
    EXPECT_EQ(args[1].num(), 6);
    EXPECT_EQ(args[2].num(), 20);
    EXPECT_EQ(args[3].num(), 15);
    EXPECT_EQ(args[4].num(), 60);
    EXPECT_EQ(args[5].str(), " Bitte Funktion eingeben : ");
    EXPECT_TRUE(args[6].isNil());
    EXPECT_EQ(args[7].str(), " ");
    EXPECT_EQ(args[8].str(), "N/W");
    // reportChoice switches wrap on before the menu and does not put it back.
    EXPECT_TRUE(term::console().settings().wrap);
}

TEST_F(FrameTest, UebdrClearsTheScreenFirst) {
    // BILD keeps what lies inside the boxes, so only the clearing in UEBDR can remove these cells.
    scr_.fill(0, 0, 24, 79, U'x', 7);
    answer({1});
    UEBDR();
    EXPECT_EQ(scr_.text(12, 1, 5), "     ");
}

TEST_F(FrameTest, ListViewedOnScreen) {
    answer({1});
    // Queued ahead because LENDE waits for a key once funk is "1".
    key(term::gkey::Enter);  // the key at the end of the list
    runList();
    EXPECT_EQ(text("funk"), "1");
    EXPECT_EQ(var("max").num(), 19);
    EXPECT_EQ(scr_.text(2, 4, 7), "Zeile 1");
    EXPECT_EQ(scr_.text(4, 4, 7), "Zeile 3");
    EXPECT_EQ(scr_.text(5, 0, 21), " Weiter mit ENTER ...") << "on the line after the last output";
    EXPECT_EQ(scr_.text(1, 50, 23), "                       ") << "the screen was cleared for the list";
    // Neither way of printing was used: no job on the port and no operation on the Windows
    // printer.
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_TRUE(rec_->ops().empty());
}

TEST_F(FrameTest, ListPrintedOnThePort) {
    answer({2});
    // A margin other than 0 shows up in the printed lines and lets the reset in LENDE be seen.
    term::console().setMargin(3);
    runList();
    EXPECT_EQ(text("funk"), "2");
    EXPECT_EQ(var("max").num(), 50);
    EXPECT_EQ(var("nP").num(), 2);
    EXPECT_EQ(term::console().device(), term::Device::Screen);
    EXPECT_EQ(term::console().margin(), 0);
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    // Row 2 is reached by two line ends. Margin 3 and column 4 give seven blanks before the text
    // of each line.
    EXPECT_EQ(jobs[0], "\r\n\r\n   " "    Zeile 1\r\n       Zeile 2\r\n       Zeile 3");
    EXPECT_EQ(scr_.text(2, 4, 7), "       ") << "nothing on the screen";
}

TEST_F(FrameTest, ListPrintedOnTheWindowsPrinter) {
    // These publics must stand before SCPR opens the job; cLPT sends it to the Windows printer
    // instead of the port.
    vars::setPublic("cLPT", Value("LPTA"));
    vars::setPublic("nPpZ", Value(42));
    vars::setPublic("nPpS", Value(25));
    answer({2});
    runList();
    EXPECT_EQ(text("cLPTSCR"), "S");
    EXPECT_EQ(documentOps(), (std::vector<Kind>{Kind::BeginDocument, Kind::EndDocument, Kind::Release}))
        << "one page, no blank page after the list's page break";
    const auto texts = recorded(Kind::Text);
    ASSERT_EQ(texts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[std::size_t(i)].text, "Zeile " + std::to_string(i + 1));
        // Each row lies 42 units, the value of nPpZ, below the one before: rows 2, 3 and 4 come to
        // 2616, 2574 and 2532. Column 4 keeps the same x throughout.
        EXPECT_EQ(texts[std::size_t(i)].at, (print::Point{250, 2700.0 - 42 * (2 + i)}));
    }
}

TEST_F(FrameTest, ListLeftAtTheTitleScreen) {
    answer({19});
    runList();
    EXPECT_EQ(text("funk"), "!");
    // Still the 0 from SetUp; SCPR would have made it 19 or 50.
    EXPECT_EQ(var("max").num(), 0) << "the output switch was not reached";
    EXPECT_TRUE(spooledJobs().empty());
}

TEST_F(FrameTest, ScprWithACancelAtThePrinterLeavesFunkAtLeave) {
    // A printer that is not ready brings up the prompt, which the queued A then cancels.
    setPrinterReadyTest([] { return false; });
    vars::set("funk", Value("2"));
    scr_.fill(0, 0, 24, 79, U'x', 7);
    keys("A");
    SCPR();
    EXPECT_EQ(text("funk"), "!");
    // SCPR sets max before it opens the printer, so the cancel does not undo it.
    EXPECT_EQ(var("max").num(), 50);
    EXPECT_EQ(scr_.text(10, 10, 3), "   ") << "the screen is cleared all the same";
    EXPECT_EQ(term::console().device(), term::Device::Screen);
}

TEST_F(FrameTest, ScprForTheScreenEndsAJobLeftOpen) {
    vars::setPublic("cLPT", Value("LPTA"));
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    // Goes into the open job, so there is a document for SCPR to end.
    SAGE(0, 0, Value("alt"));
    vars::set("funk", Value("1"));
    SCPR();
    EXPECT_EQ(text("cLPTSCR"), "S");
    EXPECT_TRUE(var("oPrinterPS").isNil());
    EXPECT_EQ(recorded(Kind::EndDocument).size(), 1u);
    EXPECT_EQ(var("max").num(), 19);
}

TEST_F(FrameTest, ReportChoiceLeavesWhenNoMenuAnswers) {
    // A menu that gives no number (nothing drawn) must not keep the title screen asking.
    ScriptedBoxMenu::answers().push_back(Value());
    // The nil answer is no number, so reportChoice returns "!" and the loop ends after one
    // question.
    UEBDR();
    EXPECT_EQ(text("funk"), "!");
}

}  // namespace
}  // namespace qvrx
