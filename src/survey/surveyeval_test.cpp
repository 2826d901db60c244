/*
 * Drives the evaluation dialog from outside, as a user would. Each test queues its clicks,
 * keystrokes and checks first and then calls RADCHECK, whose event loop works through the queue
 * until a queued Esc or F10 closes the dialog. Most tests swap the counting routine for a recorder
 * and examine the arguments it was given; one lets the real count run over contracts. Expectations
 * placed inside a queued step see the open dialog, those after RADCHECK see what is left behind.
 */
#include "survey/surveyeval.h"

#include <gtest/gtest.h>

#include "platform/core/typeddate.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "survey/survey_testhelper.h"
#include "survey/surveyrecord.h"
#include "survey/surveyroutines.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
using Kind = print::RecordedOp::Kind;

// The count as the dialog calls it: its five arguments, recorded.
struct CountCall {
    // The query is laid out like a stored SONST1: "~", seven answer digits, two times of five
    // characters and a date of ten.
    std::string query, title;
    // Keeps only whether an object was passed, not the object itself, so nothing here refers to a
    // dialog that has been closed.
    bool parentIsPart = false;
    Date d1, d2;
};

class SurveyEvalTest : public testing::SurveyTest {
protected:
    // Registers the real routines first, so that a test which does not call recordCounts runs the
    // real count.
    void SetUp() override {
        SurveyTest::SetUp();
        registerSurveyRoutines();
    }
    // The recorder holds a pointer to this fixture. Registering the real routines again takes it
    // out of the routine table before the fixture goes away.
    void TearDown() override {
        registerSurveyRoutines();
        SurveyTest::TearDown();
    }
    // Puts a recorder in place of the count.
    void recordCounts() {
        routines::add("AUSWSEITE2", [this](Args& a) {
            calls_.push_back({a[0].strOr(), a[1].strOr(), a[2].isObject(), a[3].date(), a[4].date()});
            return Value();
        });
    }
    // Empties the field in a queued step of its own, because the control does not exist until the
    // dialog is open and typed text would otherwise meet the opening text. The name is captured by
    // copy, since the step runs after this function has returned.
    static void retype(const std::string& name, const std::string& text) {
        script::run([name] { control<gui::Sle>(name)->setData(""); });
        script::typeInto(name, text);
    }
    std::vector<CountCall> calls_;
};

TEST_F(SurveyEvalTest, CountAtOnceAsksForTheOpeningRanges) {
    openCases({});
    recordCounts();
    script::run([] {
        EXPECT_EQ(gui::topModal()->title, "Statistik-Seite");
        EXPECT_EQ(control<gui::Sle>("nAnf")->editBuffer(), " 0.00");
        EXPECT_EQ(control<gui::Sle>("nEnd")->editBuffer(), "24.00");
        EXPECT_EQ(control<gui::Sle>("dDat1")->editBuffer(), "01.01.2001");
        EXPECT_EQ(control<gui::Sle>("dDat2")->editBuffer(), "31.12.2001");
    });
    script::activate("Zähle");
    script::key(gk::Esc);
    RADCHECK();
    ASSERT_EQ(calls_.size(), 1u);
    // No answer chosen gives seven zeros, followed by " 0.00", "24.00" and a blank date. The date
    // range is not part of the query; it travels in the two date arguments.
    EXPECT_EQ(calls_[0].query, "~0000000 0.0024.00  .  .    ");
    EXPECT_EQ(calls_[0].title, "Anzahl:");
    EXPECT_TRUE(calls_[0].parentIsPart);
    EXPECT_EQ(calls_[0].d1, makeDate(2001, 1, 1));
    EXPECT_EQ(calls_[0].d2, makeDate(2001, 12, 31));
}

// Choosing nG1b_3 clears the nG1a_2 chosen before it, so the digits start with 0 and 3. nG5_7 puts
// 7 in the sixth place, which gives 0300070.
TEST_F(SurveyEvalTest, ChoicesAndEntriesShapeTheQuery) {
    openCases({});
    recordCounts();
    script::activate("nG1a_2");  // "MH", then the second row under "DU"
    script::activate("nG1b_3");
    script::activate("nG5_7");
    // A comma is accepted as the separator, and the time comes back padded to five characters as "
    // 8.30". The date typed without a year is completed to 2025, and the emptied one reaches the
    // count as an empty date.
    retype("nAnf", "8,30");
    retype("dDat1", "01.03.");
    retype("dDat2", "");
    script::key(gk::alt('z'));
    // Runs after Alt+Z, so it sees the entries in the form the count left them in.
    script::run([] {
        EXPECT_EQ(control<gui::Sle>("nAnf")->editBuffer(), " 8.30");
        EXPECT_EQ(control<gui::Sle>("dDat1")->editBuffer(), "01.03.2025");
        EXPECT_EQ(control<gui::Sle>("dDat2")->editBuffer(), "");
    });
    script::key(gk::fn(10));
    RADCHECK(Value("v"));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].query, "~0300070 8.3024.00  .  .    ");
    EXPECT_EQ(calls_[0].d1, makeDate(2025, 3, 1));
    EXPECT_TRUE(calls_[0].d2.empty());
}

TEST_F(SurveyEvalTest, TalkTimeOfHundredIsRefused) {
    openCases({});
    recordCounts();
    // 100 can be read as a time, but "100.00" needs six characters. That is why the message is
    // kZeitZuGross and not the one for an unreadable time.
    retype("nEnd", "100");
    script::activate("Zähle");
    script::answerMessageBox(gui::mb::ResOk);
    script::key(gk::alt('d'));
    script::answerMessageBox(gui::mb::ResOk);
    script::key(gk::Esc);
    RADCHECK();
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(boxes_, (std::vector<std::string>{kZeitZuGross, kZeitZuGross}));
    EXPECT_TRUE(recorded(Kind::Text).empty() && spooledJobs().empty()) << "nothing printed";
}

// Opened from the pre-need menu, the real count reads the contracts in work area 1.
TEST_F(SurveyEvalTest, PreNeedCallCountsContracts) {
    // The third answer digit is the one asked for: 700001 and 700002 hold 2 there, 700003 holds 1.
    // All three dates lie in March 2025, so the answer alone decides and the count is 2.
    openCases({{700001, "~0020000 0.00 0.0005.03.2025"},
               {700002, "~0020000 0.00 0.0006.03.2025"},
               {700003, "~0010000 0.00 0.0006.03.2025"}},
              "vbest");
    script::activate("nG2_2");
    retype("dDat1", "1.3.");
    retype("dDat2", "31.3.");
    script::activate("Zähle");
    script::run([] {
        EXPECT_EQ(gui::topModal()->title, "Anzahl:");
        EXPECT_EQ(control<gui::Sle>("Anzahl")->editBuffer(), "         2");
    });
    // Enter closes the result window; the Esc after it closes the questionnaire.
    script::key(gk::Enter);
    script::key(gk::Esc);
    RADCHECK(Value("v"));
    EXPECT_EQ(table::areas().alias(1), "VBEST");
    EXPECT_TRUE(table::areas().used(1)) << "the table stays open";
}

TEST_F(SurveyEvalTest, AltDPrintsWhatTheFieldsShow) {
    openCases({{1001, "", Date{}, "Müller"}});
    vars::setPublic("cLPT", Value("LPTA"));
    script::activate("nG6_4");
    retype("cSONST2a", "Markt");
    retype("SONST3", "Aushang");
    script::key(gk::alt('d'));
    script::key(gk::Esc);
    RADCHECK();
    std::vector<std::string> texts;
    for (const auto& op : recorded(Kind::Text)) texts.push_back(op.text);
    // Checks only that each text was printed, in whatever order. The talk date prints blank, as
    // this dialog has a date range in place of a single date.
    for (const char* t : {"von:  0.00", "bis: 24.00", "Dat.:   .  .    ", "x keinAnr/bekannt", "Markt", "Aushang"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
}

// A date or talk time the readers refuse stays in its field with its message, and neither "Zähle"
// nor Alt+D counts or prints over the value shown before; mended, the count takes what the field
// shows then.
TEST_F(SurveyEvalTest, ARefusedEntryStaysWithItsMessageAndNothingIsCounted) {
    struct Case {
        const char* field;
        const char* typed;
        std::string message;
        const char* mended;
        Date d1, d2;
        const char* query;
    };
    // Each row spoils one field and then mends it; the other fields keep their opening values in
    // the expected query and dates. 9,75 and 9:75 fail because minutes end at 59, and mending a
    // date with an empty text yields an empty date.
    const Case cases[] = {
        {"dDat1", "31.02.2001", dateRefusal("Dat1", "31.02.2001"), "28.02.2001", makeDate(2001, 2, 28),
         makeDate(2001, 12, 31), "~0000000 0.0024.00  .  .    "},
        {"dDat2", "1.13.", dateRefusal("Dat2", "1.13."), "1.12.", makeDate(2001, 1, 1), makeDate(2025, 12, 1),
         "~0000000 0.0024.00  .  .    "},
        {"dDat1", "32.01.2001", dateRefusal("Dat1", "32.01.2001"), "", Date{}, makeDate(2001, 12, 31),
         "~0000000 0.0024.00  .  .    "},
        {"nAnf", "9,75", SurveyRecord::timeRefusal("von", "9,75"), "9,45", makeDate(2001, 1, 1),
         makeDate(2001, 12, 31), "~0000000 9.4524.00  .  .    "},
        {"nEnd", "9:75", SurveyRecord::timeRefusal("bis", "9:75"), "17:15", makeDate(2001, 1, 1),
         makeDate(2001, 12, 31), "~0000000 0.0017.15  .  .    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        openCases({});
        recordCounts();
        // The fixture lives through all rows, so what the previous row recorded has to go first.
        calls_.clear();
        boxes_.clear();
        vars::setPublic("cLPT", Value("LPTA"));
        retype(c.field, c.typed);
        script::activate("Zähle");
        script::answerMessageBox(gui::mb::ResOk);
        script::key(gk::alt('d'));
        script::answerMessageBox(gui::mb::ResOk);
        std::string shownAfter;
        // Starts at a value other than 0, so that the check below fails if the queued step never
        // ran.
        std::size_t countsBefore = 99;
        script::run([&] {
            shownAfter = control<gui::Sle>(c.field)->editBuffer();
            countsBefore = calls_.size();
        });
        retype(c.field, c.mended);
        script::activate("Zähle");
        script::key(gk::Esc);
        RADCHECK();
        EXPECT_EQ(shownAfter, c.typed) << "the refused entry stays on screen";
        EXPECT_EQ(countsBefore, 0u) << "nothing counted over the value shown before";
        EXPECT_EQ(boxes_, (std::vector<std::string>{c.message, c.message}));
        EXPECT_TRUE(recorded(Kind::Text).empty()) << "nothing printed";
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0].query, c.query);
        EXPECT_EQ(calls_[0].d1, c.d1);
        EXPECT_EQ(calls_[0].d2, c.d2);
        // Closes the table so that the next row opens its own.
        table::areas().closeAll();
    }
}

}  // namespace
}  // namespace qvrx
