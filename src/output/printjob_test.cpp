#include "output/printjob.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "output/output_testhelper.h"
#include "output/outputroutines.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/print/fonts.h"
#include "platform/term/console.h"
#include "platform/print/backends.h"
#include "platform/print/port.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

using print::RecordedOp;
using Kind = print::RecordedOp::Kind;
using testing::OutputTest;

Value var(std::string_view name) { return vars::find(name).value_or(Value()); }
std::string text(std::string_view name) { return var(name).strOr("<none>"); }

class PrintJobTest : public OutputTest {};

// ---- SAGE on the screen -------------------------------------------------------------------------

TEST_F(PrintJobTest, SageWritesEveryTypeOnTheScreenAndLeavesThePageState) {
    SAGE(5, 10, Value("Auftrags-Nr:"));
    EXPECT_EQ(scr_.text(5, 10, 12), "Auftrags-Nr:");
    EXPECT_EQ(term::console().row(), 5);
    EXPECT_EQ(term::console().col(), 22) << "an entry field can follow after the text";
    SAGE(6, 0, Value(42));
    EXPECT_EQ(scr_.text(6, 0, 10), "        42");
    SAGE(7, 0, Value(makeDate(2025, 3, 5)));
    EXPECT_EQ(scr_.text(7, 0, 10), "05.03.2025");
    SAGE(8, 3, Value(true));
    EXPECT_EQ(scr_.text(8, 3, 1), "T");
    EXPECT_EQ(vars::ref("lSeiteleer")->state(), VarState::Declared) << "screen output never touches the page";
    EXPECT_TRUE(rec_->ops().empty());
}

// Which output SAGE takes, by the screen/printer flag and the route.
TEST_F(PrintJobTest, SageRoutingByFlagAndRoute) {
    struct Case {
        const char* lptscr;
        const char* lpt;
        bool page;
    };
    const Case cases[] = {
        {"S", "LPT1", false}, {"S", "LPTA", false}, {"P", "LPT1", false}, {"P", "LPT2", false}, {"P", "LPTA", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lptscr) + "/" + c.lpt);
        vars::setPublic("cLPT", Value("LPTA"));
        ASSERT_TRUE(DRUCKER_AN(Value(2)));  // a Windows document to draw on
        vars::setPublic("cLPTSCR", Value(c.lptscr));
        vars::setPublic("cLPT", Value(c.lpt));
        scr_.fill(0, 0, 24, 79, U' ', 7);
        rec_->clear();
        SAGE(3, 4, Value("Zelle"));
        EXPECT_EQ(scr_.text(3, 4, 5) == "Zelle", !c.page);
        EXPECT_EQ(recorded(Kind::Text).size(), c.page ? 1u : 0u);
        vars::setPublic("cLPT", Value("LPTA"));
        DRUCKER_AUS();
    }
}

// ---- port route ---------------------------------------------------------------------------------

TEST_F(PrintJobTest, PortJobSendsTheCellsAsBytesWithoutAnEjectForAnUnmarkedPage) {
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    EXPECT_EQ(term::console().device(), term::Device::Printer);
    EXPECT_EQ(term::console().printerTarget(), "LPT1");
    EXPECT_TRUE(var("lSeiteleer").logical());
    SAGE(0, 0, Value("Kopf"));
    SAGE(2, 5, Value("Größe"));
    SAGE(2, 12, Value(7));
    EXPECT_TRUE(var("lSeiteleer").logical()) << "port output does not mark the page";
    EXPECT_EQ(scr_.text(0, 0, 4), "    ");
    DRUCKER_AUS();
    EXPECT_EQ(term::console().device(), term::Device::Screen);
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    // Code page 850: ö = 0x94, ß = 0xE1.
    // Column 12 after the text that ended at 10, then the number in its ten columns.
    EXPECT_EQ(jobs[0], "Kopf\r\n\r\n     Gr\x94\xE1" "e" "  " "         7");
}

TEST_F(PrintJobTest, MarkedPortPageGetsExactlyOneEject) {
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    SAGE(1, 0, Value("Seite 1"));
    vars::set("lSeiteleer", Value(false));  // the caller marks its page
    NEUESEITE();
    NEUESEITE();  // two breaks in a row: one new page
    SAGE(1, 0, Value("Seite 2"));
    vars::set("lSeiteleer", Value(false));
    NEUESEITE();
    DRUCKER_AUS();  // the page is empty after the break: no second eject
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], "\r\nSeite 1\f\r\nSeite 2\f");
}

TEST_F(PrintJobTest, DruckerAusEjectsAMarkedLastPage) {
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    SAGE(0, 0, Value("x"));
    vars::set("lSeiteleer", Value(false));
    DRUCKER_AUS();
    ASSERT_EQ(spooledJobs().size(), 1u);
    EXPECT_EQ(spooledJobs()[0], "x\f");
    EXPECT_TRUE(var("lSeiteleer").logical());
}

TEST_F(PrintJobTest, OtherPortRoutePrintsToLpt1WithoutFormFeeds) {
    vars::setPublic("cLPT", Value("LPT2"));
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    EXPECT_EQ(term::console().printerTarget(), "LPT1");
    SAGE(0, 0, Value("abc"));
    vars::set("lSeiteleer", Value(false));
    NEUESEITE();
    EXPECT_TRUE(var("lSeiteleer").logical());
    DRUCKER_AUS();
    ASSERT_EQ(spooledJobs().size(), 1u);
    EXPECT_EQ(spooledJobs()[0], "abc");
}

TEST_F(PrintJobTest, DruckerAusWithoutAJobSendsNothingAndResetsTheConsole) {
    term::Console& con = term::console();
    vars::setPublic("cBriefKopf", Value("kopf"));
    for (int i = 0; i < 2; ++i) {
        con.setPrint(true);
        con.setConsoleEcho(false);
        con.setDevice(term::Device::Printer);
        EXPECT_TRUE(DRUCKER_AUS());
        EXPECT_FALSE(con.print());
        EXPECT_TRUE(con.consoleEcho());
        EXPECT_EQ(con.device(), term::Device::Screen);
        EXPECT_EQ(text("cBriefKopf"), "n");
        EXPECT_TRUE(var("lSeiteleer").logical());
    }
    EXPECT_TRUE(spooledJobs().empty()) << "no blank sheet from a page break without a job";
}

TEST_F(PrintJobTest, NotReadyPrinterAsksUntilReadyOrCancelled) {
    // Esc and "Wiederholen" test again; "Abbrechen" gives up.
    int tests = 0;
    setPrinterReadyTest([&] {
        ++tests;
        return false;
    });
    PrivateScope scope;
    scope.declare("funk", Value("2"));
    key(term::gkey::Esc);
    keys("W");
    keys("A");
    EXPECT_FALSE(DRUCKER_AN(Value(2)));
    EXPECT_EQ(tests, 3);
    EXPECT_EQ(text("funk"), "!");
    EXPECT_EQ(term::console().device(), term::Device::Screen) << "output stays on the screen";
    EXPECT_EQ(vars::ref("lSeiteleer")->state(), VarState::Declared) << "nothing else changed";

    // Ready after two refusals: the job starts.
    tests = 0;
    setPrinterReadyTest([&] { return ++tests > 2; });
    vars::set("funk", Value("2"));
    key(term::gkey::Enter);  // "Wiederholen" is the preselected button
    key(term::gkey::Esc);
    EXPECT_TRUE(DRUCKER_AN(Value(2)));
    EXPECT_EQ(tests, 3);
    EXPECT_EQ(text("funk"), "2");
    DRUCKER_AUS();
}

TEST_F(PrintJobTest, NotReadyPromptShowsTheAlert) {
    setPrinterReadyTest([] { return false; });
    // With no key to answer, the alert is still on the screen when the script runs out.
    EXPECT_THROW(DRUCKER_AN(Value(2)), term::ScriptExhausted);
    bool message = false, buttons = false;
    for (int r = 0; r < 25; ++r) {
        const std::string line = scr_.text(r, 0, 80);
        if (line.find("Drucker ist nicht bereit") != std::string::npos) message = true;
        if (line.find("Wiederholen") != std::string::npos && line.find("Abbrechen") != std::string::npos) {
            buttons = true;
        }
    }
    EXPECT_TRUE(message);
    EXPECT_TRUE(buttons);
}

TEST_F(PrintJobTest, StreamModeSwitchesPrinterOutputOnAndKeepsThePrintFile) {
    term::Console& con = term::console();
    for (const char* route : {"LPT1", "LPTA"}) {
        SCOPED_TRACE(route);
        vars::setPublic("cLPT", Value(route));
        ASSERT_TRUE(DRUCKER_AN(Value(1)));
        EXPECT_TRUE(con.print());
        EXPECT_FALSE(con.consoleEcho());
        EXPECT_EQ(con.device(), term::Device::Screen);
        EXPECT_EQ(con.printerTarget(), "");
        EXPECT_EQ(text("cLPTSCR"), "S") << "no Windows document in stream mode";
        DRUCKER_AUS();
        EXPECT_FALSE(con.print());
        EXPECT_TRUE(con.consoleEcho());
    }
    EXPECT_TRUE(rec_->ops().empty());
}

// ---- Windows route ------------------------------------------------------------------------------

class WindowsJobTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        vars::setPublic("cLPT", Value("LPTA"));
        vars::setPublic("nPpZ", Value(42));
        vars::setPublic("nPpS", Value(25));
    }
};

TEST_F(WindowsJobTest, SageDrawsTheCellAtItsGridPosition) {
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    EXPECT_EQ(text("cLPTSCR"), "P");
    ASSERT_TRUE(printerSpaceOf(var("oPrinterPS")));
    ASSERT_TRUE(printerFontOf(var("oFont")));
    EXPECT_TRUE(var("lSeiteleer").logical());

    PrivateScope scope;  // the caller's own nZei, nSpa and cText see the cell
    scope.declare("nZei");
    scope.declare("nSpa");
    scope.declare("cText");
    SAGE(10, 4, Value("Abc"));
    EXPECT_FALSE(var("lSeiteleer").logical());
    const auto texts = recorded(Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Abc");
    EXPECT_EQ(texts[0].at, (print::Point{250, 2280}));
    EXPECT_EQ(texts[0].font.compoundName(), "12.Courier New");
    EXPECT_EQ(texts[0].page, 1);
    EXPECT_EQ(text("cText"), "Abc");
    EXPECT_EQ(var("nZei").num(), 10);
    EXPECT_EQ(var("nSpa").num(), 7) << "(100 + 50 + 100 + width of Abc - 150) / 25";
    DRUCKER_AUS();
    EXPECT_EQ(text("cLPTSCR"), "S");
    EXPECT_TRUE(var("oPrinterPS").isNil());
    EXPECT_EQ(term::console().device(), term::Device::Screen);
    EXPECT_EQ(documentOps(), (std::vector<Kind>{Kind::BeginDocument, Kind::EndDocument, Kind::Release}));
}

// Whatever changes a job variable between two cells (by name, through a reference, a private
// that hides the public, a slot set from C++, another thread, a new job, the font list changed in
// place) is what the second cell is printed with: position on the page (x = nPoffX + L +
// nSpa * nPpS, y = T - B - nPoffY - nZei * nPpZ), font, route, and the page state it leaves.
TEST_F(WindowsJobTest, AJobVariableChangedBetweenTwoCellsIsUsedByTheSecond) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::unique_ptr<PrivateScope>>&)> between;
        bool onPage;  // else on the screen
        double x, y;
        const char* font;
        bool newDocument = false;
    };
    Slot<double> step;
    const Case cases[] = {
        {"column step by name", [](auto&) { vars::set("nPpS", Value(30)); }, true, 270, 2280, "12.Courier New"},
        {"row step through a reference", [](auto&) { vars::ref("nPpZ")->set(Value(40)); }, true, 250, 2300,
         "12.Courier New"},
        {"left offset", [](auto&) { vars::setPublic("nPoffX", Value(0)); }, true, 150, 2280, "12.Courier New"},
        {"top offset", [](auto&) { vars::set("nPoffY", Value(20)); }, true, 250, 2360, "12.Courier New"},
        {"column step of a private that hides the public",
         [](auto& scopes) {
             scopes.push_back(std::make_unique<PrivateScope>());
             scopes.back()->declare("nPpS", Value(23));
         },
         true, 242, 2280, "12.Courier New"},
        {"column step set on another thread",
         [](auto&) { std::thread([] { vars::setPublic("nPpS", Value(40)); }).join(); }, true, 310, 2280,
         "12.Courier New"},
        {"column step bound to a slot and set from the program",
         [&](auto&) {
             vars::bindSlot("nPpS", step);
             step.set(25);
             step.set(35);
         },
         true, 290, 2280, "12.Courier New"},
        {"font list replaced", [](auto&) { vars::set("aFonts", Value::array({Value("10.Arial")})); }, true, 250,
         2280, "10.Arial"},
        {"font list entry changed in place", [](auto&) { var("aFonts").at(1) = Value("12.Times New Roman"); }, true,
         250, 2280, "12.Times New Roman"},
        {"a new job", [](auto&) { ASSERT_TRUE(DRUCKER_AN(Value(2))); }, true, 250, 2280, "12.Courier New", true},
        {"output back on the screen", [](auto&) { vars::set("cLPTSCR", Value("S")); }, false, 0, 0, ""},
        {"route to the port", [](auto&) { vars::set("cLPT", Value("LPT1")); }, false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vars::setPublic("nPpS", Value(25));
        vars::setPublic("nPpZ", Value(42));
        vars::setPublic("nPoffX", Value(100));
        vars::setPublic("nPoffY", Value(100));
        vars::setPublic("aFonts", Value::array({Value("12.Courier New")}));
        ASSERT_TRUE(DRUCKER_AN(Value(2)));
        rec_->clear();
        scr_.fill(0, 0, 24, 79, U' ', 7);
        SAGE(10, 4, Value("Abc"));
        vars::set("lSeiteleer", Value(true));  // the caller starts its page afresh
        std::vector<std::unique_ptr<PrivateScope>> scopes;
        c.between(scopes);
        SAGE(10, 4, Value("Xyz"));
        const auto texts = recorded(Kind::Text);
        ASSERT_EQ(texts.size(), c.onPage ? 2u : 1u);
        EXPECT_EQ(texts[0].at, (print::Point{250, 2280}));
        if (c.onPage) {
            EXPECT_EQ(texts[1].text, "Xyz");
            EXPECT_EQ(texts[1].at, (print::Point{c.x, c.y}));
            EXPECT_EQ(texts[1].font.compoundName(), c.font);
            EXPECT_EQ(texts[1].document != texts[0].document, c.newDocument);
            EXPECT_FALSE(var("lSeiteleer").logical()) << "the second cell marks the page again";
        } else {
            EXPECT_EQ(scr_.text(10, 4, 3), "Xyz");
            EXPECT_TRUE(var("lSeiteleer").logical()) << "screen output leaves the page state";
        }
        scopes.clear();
        vars::unbindSlot("nPpS");
        vars::set("cLPT", Value("LPTA"));
        DRUCKER_AUS();
    }
}

// A cell that follows another with no variable changed in between is drawn as a cell after an
// unrelated assignment is (which makes it work everything out again): the same texts at the same
// places, in the same font, on the same page, leaving the same variables. The cases are what can
// differ from the cell before without any assignment: the kind of value, the row and column, an
// orientation command, a font list entry changed in place, a page asked for on the job's space,
// the date format.
TEST_F(WindowsJobTest, ACellAfterAnUnchangedOneIsDrawnAsAfterAnAssignment) {
    struct Case {
        const char* what;
        double row, col;
        Value value;
        std::function<void()> between = [] {};
    };
    const Case cases[] = {
        {"a text at another cell", 12, 6, Value("Xyz")},
        {"a text with control characters", 12, 6, Value("A\tB\x7f")},
        {"an empty text", 12, 6, Value("")},
        {"a number", 12, 6, Value(1234.5)},
        {"a date", 13, 0, Value(makeDate(2025, 3, 5))},
        {"a date in another format", 13, 0, Value(makeDate(2025, 3, 5)),
         [] { settings::setDateFormat("yyyy-mm-dd"); }},
        {"a memo", 12, 6, Value::memo("Notiz")},
        {"a logical", 12, 6, Value(true)},
        {"an orientation command", 12, 6, Value(std::string("\x1b&l1O"))},
        {"a row outside the grid", 80, 6, Value("Xyz")},
        {"a fractional cell", 12.5, 6.5, Value("Xyz")},
        {"the font list entry changed in place", 12, 6, Value("Xyz"),
         [] { var("aFonts").at(1) = Value("12.Times New Roman"); }},
        {"a new page asked for on the job's space", 12, 6, Value("Xyz"),
         [] { printerSpaceOf(var("oPrinterPS"))->requestNewPage(); }},
        // A page break changes nothing but the page state: the cell after it is drawn as the one
        // before was, on the new page, and marks that page used.
        {"a page break", 12, 6, Value("Xyz"), [] { NEUESEITE(); }},
        {"two page breaks", 12, 6, Value("Xyz"), [] { NEUESEITE(); NEUESEITE(); }},
        {"a page break and a number", 12, 6, Value(-0.5), [] { NEUESEITE(); }},
        {"a page break and an orientation command", 12, 6, Value(std::string("\x1b&l0O")), [] { NEUESEITE(); }},
        {"a page break, then a cell variable", 12, 6, Value("Xyz"),
         [] { NEUESEITE(); vars::setPublic("nZei", Value(0)); }},
        {"a cell variable, then a page break", 12, 6, Value("Xyz"),
         [] { vars::setPublic("nSpa", Value(0)); NEUESEITE(); }},
        {"a page break, then the grid", 12, 6, Value("Xyz"),
         [] { NEUESEITE(); vars::setPublic("nPpS", Value(30)); }},
    };
    // The texts of one job as a comparable list: text, place, font, page, same document as the first.
    const auto run = [&](const Case& c, bool assignFirst) {
        vars::setPublic("nPpS", Value(25));
        vars::setPublic("nPpZ", Value(42));
        vars::setPublic("nPoffX", Value(100));
        vars::setPublic("nPoffY", Value(100));
        vars::setPublic("aFonts", Value::array({Value("12.Courier New")}));
        settings::setDateFormat("dd.mm.yyyy");
        EXPECT_TRUE(DRUCKER_AN(Value(2)));
        rec_->clear();
        SAGE(10, 4, Value("Abc"));
        c.between();
        if (assignFirst) vars::setPublic("nUnbeteiligt", Value(1));
        SAGE(c.row, c.col, c.value);
        std::vector<std::string> out;
        const auto texts = recorded(Kind::Text);
        for (const auto& t : texts)
            out.push_back(t.text + " @" + std::to_string(t.at.x) + "," + std::to_string(t.at.y) + " " +
                          t.font.compoundName() + " p" + std::to_string(t.page) +
                          (t.document == texts[0].document ? "" : " other document"));
        const Value empty = var("lSeiteleer");
        out.push_back(std::string("lSeiteleer ") + (!empty.isLogical() ? "none" : empty.logical() ? ".T." : ".F."));
        for (const char* name : {"nZei", "nSpa", "cText", "aPenPos"})
            if (vars::exists(name)) out.push_back(std::string(name) + " exists");
        DRUCKER_AUS();
        for (const char* name : {"nUnbeteiligt", "nZei", "nSpa"}) vars::release(name);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto repeated = run(c, false);
        const auto full = run(c, true);
        EXPECT_EQ(repeated, full);
        ASSERT_GE(repeated.size(), 2u);
        EXPECT_EQ(repeated[0], "Abc @250.000000,2280.000000 12.Courier New p1");
    }
    // The plain case placed by the grid: x = nPoffX + L + col * nPpS, y = T - B - nPoffY - row * nPpZ.
    const auto plain = run(cases[0], false);
    EXPECT_EQ(plain[1], "Xyz @300.000000,2196.000000 12.Courier New p1");
    const auto turned = run(cases[11], false);
    EXPECT_EQ(turned[1], "Xyz @300.000000,2196.000000 12.Times New Roman p1");
    const auto paged = run(cases[12], false);
    EXPECT_EQ(paged[1], "Xyz @300.000000,2196.000000 12.Courier New p2");
    for (const Case& c : {cases[13], cases[14]}) {
        const auto broken = run(c, false);
        EXPECT_EQ(broken, (std::vector<std::string>{"Abc @250.000000,2280.000000 12.Courier New p1",
                                                    "Xyz @300.000000,2196.000000 12.Courier New p2", "lSeiteleer .F."}))
            << c.what;
    }
}

// A row written in one go is written as SAGE writes its texts one after the other: the same
// texts at the same places, in the same font, on the same page, on the screen as well, leaving
// the same page state and variables. The cases are what may come before the row or stand in it
// and makes a text go the full way: a page break, a font list entry changed in place, a page asked
// for on the job's space, the caller's cell variables, an orientation command in the row, a row
// outside the grid, the output on the screen.
TEST_F(WindowsJobTest, ARowWrittenInOneGoIsWrittenAsTextAfterText) {
    struct Case {
        const char* what;
        double row;
        std::vector<RowText> texts;
        std::function<void(std::vector<std::unique_ptr<PrivateScope>>&)> before = [](auto&) {};
    };
    const std::vector<RowText> plain{{0, "A"}, {2, "100017"}, {9, "Sarg Eiche massiv, mit Griffen"},
                                     {55, "  123.45"}, {64, "  12"}, {70, "  1481.40"}};
    const std::vector<RowText> mixed{{0, ""}, {3, "A\tB\x7f"}, {7.5, "halb"}, {20, "\x1b&l1O"}, {30, "nach"},
                                     {40, "  Ä ö ß"}, {79, "Z"}};
    const Case cases[] = {
        {"a row after a cell", 12, plain},
        {"texts that are empty, hold control characters, an orientation command", 12, mixed},
        {"a row after a page break", 12, plain, [](auto&) { NEUESEITE(); }},
        {"a mixed row after a page break", 12, mixed, [](auto&) { NEUESEITE(); }},
        {"a row after the font list entry changed in place", 12, plain,
         [](auto&) { var("aFonts").at(1) = Value("12.Times New Roman"); }},
        {"a row after a new page asked for on the job's space", 12, plain,
         [](auto&) { printerSpaceOf(var("oPrinterPS"))->requestNewPage(); }},
        {"a row with the caller's cell variables",
         12, plain,
         [](auto& scopes) {
             scopes.push_back(std::make_unique<PrivateScope>());
             scopes.back()->declare("nZei");
             scopes.back()->declare("nSpa");
             scopes.back()->declare("cText");
         }},
        {"a row outside the grid", 80, plain},
        {"a row after a page break outside the grid", 80, plain, [](auto&) { NEUESEITE(); }},
        {"a row on the screen", 12, plain, [](auto&) { vars::set("cLPTSCR", Value("S")); }},
        {"a row on the port", 12, plain, [](auto&) { vars::set("cLPT", Value("LPT1")); }},
        {"an empty row", 12, {}},
    };
    const auto run = [&](const Case& c, bool inOneGo) {
        vars::setPublic("nPpS", Value(25));
        vars::setPublic("nPpZ", Value(42));
        vars::setPublic("nPoffX", Value(100));
        vars::setPublic("nPoffY", Value(100));
        vars::setPublic("aFonts", Value::array({Value("12.Courier New")}));
        vars::set("cLPT", Value("LPTA"));
        EXPECT_TRUE(DRUCKER_AN(Value(2)));
        rec_->clear();
        scr_.fill(0, 0, 24, 79, U' ', 7);
        SAGE(10, 4, Value("Abc"));
        std::vector<std::unique_ptr<PrivateScope>> scopes;
        c.before(scopes);
        if (inOneGo) {
            sayRowTexts(c.row, c.texts);
        } else {
            for (const RowText& t : c.texts) SAGE(c.row, t.col, Value(std::string(t.text)));
        }
        std::vector<std::string> out;
        const auto texts = recorded(Kind::Text);
        for (const auto& t : texts)
            out.push_back(t.text + " @" + std::to_string(t.at.x) + "," + std::to_string(t.at.y) + " " +
                          t.font.compoundName() + " p" + std::to_string(t.page) +
                          (t.document == texts[0].document ? "" : " other document"));
        out.push_back("screen " + scr_.text(12, 0, 80));
        const Value empty = var("lSeiteleer");
        out.push_back(std::string("lSeiteleer ") + (!empty.isLogical() ? "none" : empty.logical() ? ".T." : ".F."));
        for (const char* name : {"nZei", "nSpa", "cText"})
            if (vars::exists(name)) out.push_back(std::string(name) + " " + var(name).strOr(std::to_string(var(name).numOr(-1))));
        scopes.clear();
        vars::set("cLPT", Value("LPTA"));
        DRUCKER_AUS();
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto oneGo = run(c, true);
        const auto textByText = run(c, false);
        EXPECT_EQ(oneGo, textByText);
    }
    // The plain row lands where the grid puts each column, after the cell before it, all on page 1;
    // after a page break on page 2, the page marked used.
    const auto first = run(cases[0], true);
    ASSERT_EQ(first.size(), 9u);
    EXPECT_EQ(first[1], "A @150.000000,2196.000000 12.Courier New p1");
    EXPECT_EQ(first[3], "Sarg Eiche massiv, mit Griffen @375.000000,2196.000000 12.Courier New p1");
    EXPECT_EQ(first[6], "  1481.40 @1900.000000,2196.000000 12.Courier New p1");
    const auto broken = run(cases[2], true);
    ASSERT_EQ(broken.size(), 9u);
    EXPECT_EQ(broken[6], "  1481.40 @1900.000000,2196.000000 12.Courier New p2");
    EXPECT_EQ(broken[8], "lSeiteleer .F.");
    const auto turned = run(cases[4], true);
    EXPECT_EQ(turned[6], "  1481.40 @1900.000000,2196.000000 12.Times New Roman p1");
    const auto screen = run(cases[9], true);
    EXPECT_EQ(screen.back(), "lSeiteleer .F.");
}

TEST_F(WindowsJobTest, SageKeepsTheFontsALayoutChoseForItself) {
    // On columns of 2.1 mm: a proportional face, and a fixed-pitch face less than an eighth wider
    // than the column (11-point Courier, 2.33 mm), keep their size; 12-point Courier (2.54 mm) is
    // set to the columns and keeps its face and weight.
    vars::setPublic("nPpS", Value(21));
    const std::pair<const char*, const char*> cases[] = {
        {"12.Times New Roman", "12.Times New Roman"},
        {"11.Courier New Fett", "11.Courier New Fett"},
        {"12.Courier New Fett", "9.5.Courier New Fett"},
    };
    for (const auto& [listed, drawn] : cases) {
        SCOPED_TRACE(listed);
        vars::setPublic("aFonts", Value::array({Value(listed)}));
        ASSERT_TRUE(DRUCKER_AN(Value(2)));
        SAGE(10, 4, Value("Abc"));
        DRUCKER_AUS();
        const auto texts = recorded(Kind::Text);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back().font.compoundName(), drawn);
    }
}

TEST_F(WindowsJobTest, SageSetsAListOfTwelveCharactersToTheInchInColumnsThatDoNotTouch) {
    // Columns of 2.1 mm (twelve to the inch) and a list line of the cash book: the order number
    // in six characters at column 11 and the text at column 18, and the full-width rule of 79
    // characters. In 12-point Courier (ten to the inch) the number ran into the text and the rule
    // past the sheet's right edge.
    vars::setPublic("nPpS", Value(21));
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    SAGE(9, 11, Value("  1001"));
    SAGE(9, 18, Value("Anzahlung"));
    SAGE(10, 0, Value(std::string(79, '-')));
    DRUCKER_AUS();
    const auto texts = recorded(Kind::Text);
    ASSERT_EQ(texts.size(), 3u);
    const double orderEnd = texts[0].at.x + print::textAdvance(texts[0].font, texts[0].text);
    const double blank = print::textAdvance(texts[0].font, " ");
    EXPECT_GE(texts[1].at.x - orderEnd, 0.9 * blank) << "one blank between number and text";
    const double ruleEnd = texts[2].at.x + print::textAdvance(texts[2].font, texts[2].text);
    EXPECT_LE(ruleEnd, 100 + 50 + 79 * 21 + 1);
    EXPECT_LT(ruleEnd, 2100);
}

TEST_F(WindowsJobTest, SageLeavesNoCellVariablesWithACallerThatHasNone) {
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    SAGE(3, 2, Value("Abc"));
    SAGE(4, 2, Value(12));
    EXPECT_EQ(recorded(Kind::Text).size(), 2u);
    for (const char* name : {"nZei", "nSpa", "cText", "aPenPos"}) EXPECT_FALSE(vars::exists(name)) << name;
    DRUCKER_AUS();
}

TEST_F(WindowsJobTest, OrientationCommandsTurnAnUntouchedSheetAndAreNeverDrawn) {
    const std::string landscape = "\x1b&l1O", portrait = "\x1b&l0O";
    // Before the first drawing the sheet turns; once drawn on, it stays.
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    SAGE(0, 0, Value(landscape));
    SAGE(1, 0, Value("quer"));
    SAGE(2, 0, Value(portrait));
    SAGE(3, 0, Value("&l0O"));  // without the escape it is text
    DRUCKER_AUS();
    // A portrait command on a portrait job changes nothing.
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    SAGE(0, 0, Value(portrait));
    SAGE(1, 0, Value("hoch"));
    DRUCKER_AUS();
    const auto begins = recorded(print::RecordedOp::Kind::BeginDocument);
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_EQ(begins[0].rect, (print::Rect{0, 0, 2970, 2100}));
    EXPECT_EQ(begins[1].rect, (print::Rect{0, 0, 2100, 2970}));
    std::vector<std::string> texts;
    for (const auto& op : recorded(print::RecordedOp::Kind::Text)) texts.push_back(op.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"quer", "&l0O", "hoch"}));
}

TEST_F(WindowsJobTest, SageTextOfEachValueType) {
    struct Case {
        Value v;
        const char* shown;  // nullptr: nothing drawn
    };
    const Case cases[] = {
        {Value("Name   "), "Name   "},
        {Value(42), "        42"},
        {Value(makeDate(2025, 3, 5)), "05.03.2025"},
        {Value(true), nullptr},
        {Value(), nullptr},
    };
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    SAGE(0, 0, Value("start"));
    for (const Case& c : cases) {
        rec_->clear();
        vars::set("lSeiteleer", Value(true));
        SAGE(1, 0, c.v);
        const auto texts = recorded(Kind::Text);
        if (c.shown) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].text, c.shown);
        } else {
            EXPECT_TRUE(texts.empty());
        }
        EXPECT_FALSE(var("lSeiteleer").logical()) << "the page counts as used";
    }
    DRUCKER_AUS();
}

TEST_F(WindowsJobTest, PageBreaksGiveOnePageEachAndNeverABlankPage) {
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    NEUESEITE();  // nothing on the page yet
    SAGE(1, 0, Value("Seite 1"));
    NEUESEITE();
    NEUESEITE();
    SAGE(1, 0, Value("Seite 2"));
    NEUESEITE();  // the end of a list breaks the page before the job ends
    DRUCKER_AUS();
    EXPECT_EQ(documentOps(),
              (std::vector<Kind>{Kind::BeginDocument, Kind::NewPage, Kind::EndDocument, Kind::Release}));
    const auto texts = recorded(Kind::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].page, 1);
    EXPECT_EQ(texts[1].page, 2);
}

TEST_F(WindowsJobTest, AJobThatDrewNothingPrintsNothing) {
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    NEUESEITE();
    DRUCKER_AUS();
    EXPECT_TRUE(recorded(Kind::BeginDocument).empty());
    EXPECT_TRUE(spooledJobs().empty());
}

TEST_F(WindowsJobTest, APrinterThatRefusesTheDocumentIsReported) {
    // PDF files into a folder that cannot be made (a file stands in its way).
    std::ofstream(root_ / "belegt") << "x";
    print::PrinterRoute route;
    route.kind = print::PrinterRoute::Kind::PdfFolder;
    route.pdfFolder = root_ / "belegt" / "Druck";
    print::setPrinterRoute(route);
    std::vector<ErrorInfo> seen;
    ErrorBlockScope block([&](const ErrorInfo& e) {
        seen.push_back(e);
        return seen.size() < 2 ? ErrorAction::Retry : ErrorAction::Default;
    });
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    SAGE(0, 0, Value("eins"));  // the document starts here: refused, tried again, refused
    SAGE(1, 0, Value("zwei"));  // no further question for the same job
    DRUCKER_AUS();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].genCode, gen::Print);
    EXPECT_TRUE(seen[0].canRetry);
    EXPECT_TRUE(seen[0].canDefault);
    EXPECT_EQ(text("cLPTSCR"), "S");
}

TEST_F(WindowsJobTest, ASecondJobStartEndsTheOpenDocument) {
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    SAGE(0, 0, Value("eins"));
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    SAGE(0, 0, Value("zwei"));
    DRUCKER_AUS();
    EXPECT_EQ(documentOps(), (std::vector<Kind>{Kind::BeginDocument, Kind::EndDocument, Kind::Release,
                                                Kind::BeginDocument, Kind::EndDocument, Kind::Release}));
}

TEST_F(WindowsJobTest, LetterJobOrientationAndLetterhead) {
    struct Case {
        const char* kopf;
        bool orientationDeclared;
        int orientation;
        const char* loaded;  // file name asked for, nullptr: none
        const char* kopfDuringJob;
    };
    const Case cases[] = {
        {"n", false, 0, nullptr, "n"},
        {"kopf", false, 0, "kopf.BMP", "kopf.BMP"},
        {"logo.png", true, 2, "logo.png", "logo.png"},
        {"a.b.c", true, 1, "a.b.c", "a.b.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kopf);
        rec_->clear();
        vars::setPublic("cBriefKopf", Value(c.kopf));
        PrivateScope scope;
        if (c.orientationDeclared) scope.declare("nOrientierung", Value(c.orientation));
        ASSERT_TRUE(DRUCKER_ANW(Value(2)));
        EXPECT_EQ(text("cBriefKopf"), c.kopfDuringJob);
        auto space = printerSpaceOf(var("oPrinterPS"));
        ASSERT_TRUE(space);
        const bool landscape = c.orientationDeclared && c.orientation == 2;
        EXPECT_EQ(space->raw().orientation(),
                  landscape ? print::Orientation::Landscape : print::Orientation::Portrait);
        SAGE(1, 1, Value("Sehr geehrte Damen und Herren,"));
        NEUESEITE();
        SAGE(1, 1, Value("Seite 2"));
        DRUCKER_AUS();
        EXPECT_EQ(text("cBriefKopf"), "n");
        const auto bitmaps = recorded(Kind::Bitmap);
        if (!c.loaded) {
            EXPECT_TRUE(bitmaps.empty());
            continue;
        }
        ASSERT_EQ(bitmaps.size(), 1u) << "the letterhead lies under the first page only";
        EXPECT_EQ(bitmaps[0].page, 1);
        EXPECT_EQ(bitmaps[0].file, root_ / "C" / "XOTR" / c.loaded);
        const double w = landscape ? 2970 : 2100, h = landscape ? 2100 : 2970;
        EXPECT_EQ(bitmaps[0].rect, (print::Rect{0, 0, w, h}));
    }
}

TEST_F(WindowsJobTest, LetterJobOnThePortWaitsForNoPrinter) {
    vars::setPublic("cLPT", Value("LPT1"));
    setPrinterReadyTest([] { return false; });
    ASSERT_TRUE(DRUCKER_ANW(Value(2)));
    EXPECT_EQ(term::console().device(), term::Device::Printer);
    EXPECT_EQ(term::console().printerTarget(), "LPT1");
    DRUCKER_AUS();
}

// ---- printer and presentation space -------------------------------------------------------------

TEST_F(PrintJobTest, PrinterSpaceOrientationAndRelease) {
    const Value portrait = PRINTERPS();
    const Value landscape = PRINTERPS(Value(""), Value(2));
    ASSERT_TRUE(printerSpaceOf(portrait));
    ASSERT_TRUE(printerSpaceOf(landscape));
    EXPECT_EQ(printerSpaceOf(portrait)->raw().orientation(), print::Orientation::Portrait);
    EXPECT_EQ(printerSpaceOf(portrait)->raw().paper().value(1), 2100);
    EXPECT_EQ(printerSpaceOf(landscape)->raw().orientation(), print::Orientation::Landscape);
    EXPECT_EQ(printerSpaceOf(landscape)->raw().paper().value(1), 2970);

    DESTROYDEVICE(portrait);
    EXPECT_FALSE(printerSpaceOf(portrait)->raw().hasDevice());
    EXPECT_EQ(printerSpaceOf(portrait)->raw().paper().value(2), 2970) << "the space keeps its paper";
    DESTROYDEVICE(portrait);  // again: nothing
    DESTROYDEVICE(Value());   // no space: nothing
    EXPECT_EQ(recorded(Kind::Release).size(), 1u);
}

TEST_F(PrintJobTest, IsPrinterFollowsThePortFolder) {
    EXPECT_TRUE(ISPRINTER());
    print::setPortRoute("LPT1", print::PortRoute::spool(root_ / "fehlt", false));
    EXPECT_FALSE(ISPRINTER());
}

TEST_F(PrintJobTest, RoutinesAreCallableByName) {
    registerOutputRoutines();
    for (const char* name : {"SAGE", "DRUCKER_AN", "DRUCKER_ANW", "DRUCKER_AUS", "NEUESEITE", "PRINTERPS",
                             "DESTROYDEVICE", "ISPRINTER", "FDRG", "BILD", "UEBDR", "SCPR", "LENDE"})
        EXPECT_TRUE(routines::implemented(name)) << name;
    routines::call("SAGE", {Value(2), Value(3), Value("per Name")});
    EXPECT_EQ(scr_.text(2, 3, 8), "per Name");
    EXPECT_TRUE(routines::call("DRUCKER_AN", {Value(2)}).logical());
    routines::call("SAGE", {Value(0), Value(0), Value("P")});
    EXPECT_TRUE(routines::call("DRUCKER_AUS").logical());
    ASSERT_EQ(spooledJobs().size(), 1u);
    EXPECT_EQ(spooledJobs()[0], "P");
}

}  // namespace
}  // namespace qvrx
