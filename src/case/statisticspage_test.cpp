// The case form's statistics page (Alt+R): the page runs outside any write step and without the
// case's lock; the fields typed before it and the page's answers are then recorded for the other
// offices as one save.
#include <gtest/gtest.h>

#include "case/case_testhelper.h"
#include "data/stepwait.h"
#include "platform/expr/routines.h"

namespace qvrx {
namespace {

using casetest::CaseFormTest;
namespace gk = term::gkey;

class StatisticsPageTest : public CaseFormTest {
protected:
    void SetUp() override {
        CaseFormTest::SetUp();
        // The page belongs to another part of the program: a stand-in writes its answers into the
        // case, as the page does when it is closed.
        wasPending_ = routines::pending("RADIO");
        routines::add("RADIO", [this](Args&) {
            table::Table& t = *table::areas().table(1);
            // While the clerk sits in the page: no step of this workstation is open, and another
            // workstation's step gets the case's lock at once.
            stepOpenOnPage = data::insideStep();
            caseFreeOnPage = lockFree("best", t.recNo());
            // The page locks the case as it closes and writes its answers.
            SATZSP();
            t.put("SONST1", Value(std::string("~1~2")));
            t.put("SONST3", Value(std::string("Antwort")));
            return Value();
        });
    }
    void TearDown() override {
        // The other tests of this program find the page as they found it.
        if (wasPending_) routines::add("RADIO", RoutineFn{});
        CaseFormTest::TearDown();
    }
    bool wasPending_ = false;
    bool stepOpenOnPage = true;
    bool caseFreeOnPage = false;
};

TEST_F(StatisticsPageTest, TheAnswersTravelWithTheSave) {
    openCases();
    const auto rec = addCase(1001, {{"NAME", Value("Frei")}});
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    entry(f, "VORNAME").setData("Getippt");
    gui::script::keyTo("NAME", gk::alt('R'));
    gui::script::run([&] {
        EXPECT_FALSE(stepOpenOnPage);
        EXPECT_TRUE(caseFreeOnPage);
        EXPECT_EQ(rTrim(stored("best", rec, "SONST3").str()), "Antwort");
        ASSERT_EQ(recordCount("C:\\XOTR\\tbest"), 3u);  // one save
        // Its after state: the field typed and the page's answers; its before state: neither.
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\tbest", 2, "VORNAME").str()), "Getippt");
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\tbest", 2, "SONST1").str()), "~1~2");
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\tbest", 2, "SONST3").str()), "Antwort");
        EXPECT_NE(rTrim(fieldOf("C:\\XOTR\\tbest", 1, "SONST3").str()), "Antwort");
    });
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(f);
    caseform::close(f);
    // Closing the form records nothing more: the answers went with the page's save.
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 3u);
}

}  // namespace
}  // namespace qvrx
