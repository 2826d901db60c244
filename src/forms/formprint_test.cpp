// The form-print dialogue: order prompt, confirmation, print run and closing, shown with the
// cemetery office form and the home town's death registration.
#include "forms/formprint.h"

#include <gtest/gtest.h>

#include "output/printjob.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "forms/forms_testhelper.h"
#include "forms/officialforms.h"

namespace qvrx {
namespace {

using testing::FormTest;
namespace gkey = term::gkey;

// Drives the form-print dialogue from scripted keys and checks what it leaves on the screen, among
// the variables and at the printer. Each test queues its keys first and then starts a form; run
// gives true when the dialogue came to its end and false when it was still waiting for input, so
// the screen can be read as it stood at that point. SetUp adds the cases 1234 and 4711 for the
// lookups. The closing releases the settings, so they are declared again before a further dialogue
// starts.
class FormDialogueTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        addCase(1234, {{"NAME", Value("Meier")}, {"VORNAME", Value("Anna")}, {"GEB_NAME", Value("Schmidt")}});
        addCase(4711, {{"NAME", Value("Kraus")}, {"VORNAME", Value("Otto")}});
    }
    // The names reach beyond the dialogue's own scope: t1 is a form field and cLPT is read by the
    // print run, so a plain return is not enough, the closing must have released them too.
    static bool nothingLeft() { return FormTest::nothingLeft({"auf", "nr", "schdat", "antw", "t1", "cLPT", "xdmeu"}); }
};

TEST_F(FormDialogueTest, OrderPromptEntries) {
    enum class Then { Ends, Lists, Letters, AskedAgain, Found, NotFound };
    struct Case {
        const char* entry;  // nullptr: F10 in the empty field
        Then then;
    };
    // Each entry fills all six places of the field, which ends the read without Enter. Only the
    // first three characters decide for the lists, so "h100" opens them too, while "h1" matches
    // neither lookup and has no value in range. "12a4" passes the range test and fails only at the
    // seek; "000000" gives 0, below the lowest number 1, and is never sought.
    const Case cases[] = {
        {"h10   ", Then::Lists},      {"h100  ", Then::Lists},      {"H10   ", Then::Lists},
        {"h     ", Then::Letters},    {"H     ", Then::Letters},    {"h1    ", Then::AskedAgain},
        {"!     ", Then::Ends},       {"!x    ", Then::Ends},       {nullptr, Then::Ends},
        {"  1234", Then::Found},      {"1234  ", Then::Found},      {" 1234 ", Then::Found},
        {"001234", Then::Found},      {"1235  ", Then::NotFound},   {"12a4  ", Then::NotFound},
        {"000000", Then::AskedAgain}, {"abcdef", Then::AskedAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry ? c.entry : "F10");
        // The entry before may have stopped in the middle of the dialogue, with tables open and
        // keys unread.
        table::areas().closeAll();
        term::input().clear();
        declareSettings();
        if (c.entry) type(c.entry);
        else key(gkey::fn(10));
        const bool ended = run(FOFRIEDB);
        EXPECT_EQ(ended, c.then == Then::Ends);
        switch (c.then) {
            case Then::Ends: EXPECT_TRUE(nothingLeft()); break;
            case Then::Lists:  // the latest cases, newest first, then the wait
                // No Enter is queued, so the dialogue stands at the wait after the list and the
                // rows are still there to read.
                EXPECT_EQ(rTrim(at(7, 5, 30)), "  4711  Otto Kraus");
                EXPECT_EQ(rTrim(at(8, 5, 30)), "  1234  Anna Meier");
                EXPECT_EQ(at(4, 0, 1), "╚");
                break;
            case Then::Letters: EXPECT_TRUE(onScreen("Buchstaben-Folge")); break;
            case Then::AskedAgain:  // no message, the entry stays in the field
                // chooseCase blanks the number only when a new prompt screen is drawn; the range
                // loop calls the order prompt again with the variable as it was typed.
                EXPECT_EQ(at(6, 46, 6), c.entry);
                EXPECT_FALSE(onScreen("nicht vorhanden"));
                EXPECT_FALSE(onScreen("Buchstaben-Folge"));
                break;
            case Then::Found: EXPECT_TRUE(onScreen("Verstorbener")); break;
            case Then::NotFound: EXPECT_EQ(at(12, 19, 27), "Auftrags-Nr nicht vorhanden"); break;
        }
    }
}

// The order prompt blanks only rows 6 to 23, which removes the list but not the corners in row 4.
// A failed seek goes back to promptScreen, which clears and draws everything.
TEST_F(FormDialogueTest, AfterAListThePromptComesBackEmptyAndTheMessageRedrawsTheScreen) {
    type("h10   ");
    key(gkey::Enter);
    EXPECT_FALSE(run(FOFRIEDB));
    EXPECT_EQ(at(6, 19, 26), "Bitte Auftr-Nr eingeben : ");
    EXPECT_EQ(at(6, 46, 6), "      ");
    EXPECT_FALSE(onScreen("4711  Otto"));
    EXPECT_EQ(at(4, 0, 1), "╚") << "the lower frame stays away until the next prompt screen";

    table::areas().closeAll();
    declareSettings();
    type("9999  ");
    key(gkey::Enter);
    EXPECT_FALSE(run(FOFRIEDB));
    EXPECT_EQ(at(2, 9, 20), "Friedhofsamt Virediz");
    EXPECT_EQ(at(6, 46, 6), "      ");
    EXPECT_FALSE(onScreen("nicht vorhanden"));
    EXPECT_EQ(at(4, 0, 1), "╔") << "whole prompt screen drawn again";
}

TEST_F(FormDialogueTest, AnswersOtherThanSmallJAndAEditAgainWithTheEditedValues) {
    windowsPrinter();
    struct Answer {
        const char* text;  // nullptr: Esc
    };
    for (const Answer a : {Answer{"n"}, Answer{"J"}, Answer{"A"}, Answer{" "}, Answer{nullptr}}) {
        SCOPED_TRACE(a.text ? a.text : "Esc");
        table::areas().closeAll();
        term::input().clear();
        declareSettings();
        windowsPrinter();
        type("  1234");
        // The entry field reached after five steps down is the hour at row 6, column 16.
        for (int i = 0; i < 5; ++i) key(gkey::Down);
        type("14");  // the hour, then the read goes on in the minute
        key(gkey::PgDn);
        if (a.text) type(a.text);
        else key(gkey::Esc);
        EXPECT_FALSE(run(FOSTERBO));
        // The pre-fill runs once, ahead of the edit loop. The row also proves that no print run
        // began, since that clears the screen first.
        EXPECT_EQ(at(6, 16, 2), "14") << "the edited hour, no new pre-fill";
        EXPECT_EQ(at(1, 16, 22), "Anna Meier geb.Schmidt");
        EXPECT_TRUE(rec_->ops().empty()) << "nothing printed before j";
    }
}

TEST_F(FormDialogueTest, AAbandonsWithoutPrintingAndJPrintsOneCopy) {
    windowsPrinter();
    type("  1234");
    key(gkey::PgDn);
    type("a");
    EXPECT_TRUE(run(FOSTERBO));
    EXPECT_TRUE(rec_->ops().empty());
    EXPECT_TRUE(nothingLeft());
    {
        // The dialogue has closed its tables, so the record is read through one opened here.
        auto t = table::Table::open(tablePath("best"), table::OpenMode::Shared);
        t->goTop();
        EXPECT_EQ(rTrim(t->get("NAME").str()), "Meier") << "the case is unchanged";
        EXPECT_EQ(t->get("AUFTRNR").num(), 1234);
    }

    declareSettings();
    windowsPrinter();
    type("  1234");
    key(gkey::PgDn);
    type("n");
    // The answer "n" shows the input screen again, and that needs its own PgDn before the next
    // answer.
    key(gkey::PgDn);
    type("j");
    key(gkey::Enter);  // the sheet is in
    EXPECT_TRUE(run(FOSTERBO));
    EXPECT_EQ(rec_->ops(print::RecordedOp::Kind::BeginDocument).size(), 1u) << "one copy";
    EXPECT_EQ(pages().size(), 1u);
    EXPECT_TRUE(nothingLeft());
    EXPECT_EQ(at(0, 0, 80), space(80)) << "screen cleared at the end";
}

TEST_F(FormDialogueTest, CancelledPrinterStartPrintsNothingAndGoesBackToThePrompt) {
    setPrinterReadyTest([] { return false; });
    type("  1234");
    key(gkey::PgDn);
    type("j");
    // The prompt to insert the form comes before the printer start, so this Enter is used up
    // first.
    key(gkey::Enter);
    type("A");  // "Abbrechen" in "Drucker ist nicht bereit"
    EXPECT_FALSE(run(FOSTERBO));
    EXPECT_EQ(at(6, 19, 26), "Bitte Auftr-Nr eingeben : ");
    // The case is not offered again: chooseCase runs without a given number and starts with six
    // blanks.
    EXPECT_EQ(at(6, 46, 6), "      ");
    EXPECT_TRUE(portJobs().empty());
    EXPECT_EQ(term::console().device(), term::Device::Screen);
}

TEST_F(FormDialogueTest, ASecondSideStartsOnTheNextSheetOnThePortWithoutAFormFeedOfItsOwn) {
    forms::FormProgram f;
    f.name = "ZWEISEITIG";
    f.title = "Zwei Seiten";
    f.screens = {{{1, "Name", "t1"}}};
    f.preFill = [](table::Table& t) {
        vars::set("t1", Value(forms::trimmed(t, "NAME")));
        vars::set("t2", Value(forms::trimmed(t, "VORNAME")));
    };
    // The second side prints t2, which stands on no input screen and so keeps its pre-filled
    // value.
    f.sides = {{{3, 2, "t1"}}, {{1, 4, "t2"}}};
    type("  4711");
    key(gkey::PgDn);
    type("j");
    key(gkey::Enter);
    type("\n");  // the turn prompt
    ASSERT_NO_THROW(forms::runFormDialogue(f));
    const auto jobs = portJobs();
    ASSERT_EQ(jobs.size(), 1u);
    // Row 3, column 2 becomes three line ends and two blanks. The form feed comes from
    // feedOutOnPort between the sides, after which rows count from the top again: row 1, column 4
    // is one line end and four blanks. No feed follows the last side.
    EXPECT_EQ(jobs[0], "\r\n\r\n\r\n  Kraus\f\r\n    Otto");

    // On the Windows printer each side is a page.
    declareSettings();
    windowsPrinter();
    type("  4711");
    key(gkey::PgDn);
    type("j");
    key(gkey::Enter);
    type("\n");
    ASSERT_NO_THROW(forms::runFormDialogue(f));
    using C = testing::PrintedCell;
    // Exactly two pages: feedOutOnPort returns early here, as a second page end after the front is
    // not wanted.
    EXPECT_EQ(pages(), (std::vector<std::vector<C>>{{{3, 2, "Kraus"}}, {{1, 4, "Otto"}}}));
}

}  // namespace
}  // namespace qvrx
