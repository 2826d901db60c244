/*
 * Drives the case form with scripted keys, box answers and check steps, then compares the tables
 * with what they held before. The steps queue up first and runLoop plays them in order, so code
 * outside a run lambda takes effect before the form handles its first key. Answers must match the
 * boxes that open, and a remaining count of zero shows the script was used up. One test without a
 * form checks the log's path.
 */
#include "case/history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "case/case_testhelper.h"

namespace qvrx {
namespace {

using casetest::CaseFormTest;
namespace gk = term::gkey;

class CaseHistoryTest : public CaseFormTest {
protected:
    std::string name(CaseForm& f) { return rTrim(entry(f, "NAME").editBuffer()); }
};

TEST(CaseHistoryLog, FileOfTheFirstTwoDigitsOrOfThePreNeedContracts) {
    // The number is padded to six digits before its first two are taken: 5678 becomes 005678 and
    // gives 00. With the pre-need flag the number plays no part.
    EXPECT_EQ(caseform::historyLog(5678, false), "TTFL\\F00BEST.DBF");
    EXPECT_EQ(caseform::historyLog(123456, false), "TTFL\\F12BEST.DBF");
    EXPECT_EQ(caseform::historyLog(5678, true), "TTFL\\FVBEST.DBF");
}

TEST_F(CaseHistoryTest, StatesAfterEachChangeThenTheFormIsItselfAgain) {
    openCases();
    const auto rec = addCase(5678, {{"NAME", Value("Anfang")}});
    const auto next = addCase(5700, {{"NAME", Value("Nachbar")}});
    const auto far = addCase(6001, {{"NAME", Value("Weit")}});
    // A save logs three records: before, after, difference. The three saves in the 5000s thus give
    // nine in the copy, sorted by number: 1 to 6 for 5678, 7 to 9 for 5700. The filter shows the
    // second of each three, so the steps below expect records 2, 5 and 8.
    saveLikeForm(1, rec, {{"NAME", Value("Erste Änderung")}});
    saveLikeForm(1, next, {{"NAME", Value("Nachbar geändert")}});
    saveLikeForm(1, rec, {{"NAME", Value("Zweite Änderung")}});
    // This save lands in the same log, F00BEST.DBF, but its key begins with two blanks and a 6
    // instead of a 5, so the block condition must leave it out.
    saveLikeForm(1, far, {{"NAME", Value("Anderer Tausender")}});
    const std::uint32_t sent = recordCount("C:\\XOTR\\tbest");
    settings().cPubAuf.set("  5678");
    auto o = openForm();
    CaseForm& f = *o.form;
    const std::string title = f.oDlg->title;
    gui::script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::Left);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::run([&] {
        // A failed ASSERT returns from this lambda alone, not from the test; the script steps
        // after it still run.
        ASSERT_TRUE(f.history.has_value());
        EXPECT_EQ(name(f), "Erste Änderung");
        EXPECT_EQ(settings().nTracking.get(), 0);
        EXPECT_EQ(f.area->presParam(gui::pp::Background).numOr(0), f.nBSFarbe);
        // Only the thousand of 5678, in order: 5678 twice, 5700 once.
        EXPECT_EQ(recordCount("C:\\XOTR\\FB_temp"), 9u);
        EXPECT_EQ(f.oDlg->title, title);
        // Code can still fill the disabled entry. The step to the next state must drop this text,
        // and the stored names checked at the end show that it was not saved.
        entry(f, "NAME").setData("Im Verlauf getippt");
    });
    gui::script::keyTo("NAME", gk::PgDn);
    gui::script::run([&] {
        EXPECT_EQ(name(f), "Zweite Änderung");
        EXPECT_NE(f.oDlg->title.find("-anna-FILIALE-PC-"), std::string::npos) << f.oDlg->title;
    });
    gui::script::keyTo("NAME", gk::PgDn);
    gui::script::run([&] { EXPECT_EQ(name(f), "Nachbar geändert"); });
    // Nothing is sent from the copy; a second view is refused.
    gui::script::keyTo("NAME", gk::Ctrl + gk::fn(11));
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::Left);
    // The first answer accepts the question, the second closes the notice that the view is already
    // on: historyView asks before it looks at f.history.
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(f);
    EXPECT_EQ(gui::script::remaining(), 0u);
    caseform::close(f);
    // The case table is back in work area 1, tracking is on, nothing was saved or sent.
    EXPECT_EQ(upper(table::areas().alias(1)), "BEST");
    EXPECT_FALSE(table::areas().table(1)->hasFilter());
    EXPECT_EQ(settings().nTracking.get(), 1);
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), sent);
    EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "Zweite Änderung");
    EXPECT_EQ(rTrim(stored("best", next, "NAME").str()), "Nachbar geändert");
    EXPECT_EQ(stored("best", rec, "STERN").str(), " ");
    // The last state shown belongs to 5700, yet PUBAUF must keep the number set before the form
    // was opened.
    EXPECT_EQ(settingsField("PUBAUF"), "  5678");
}

// The bytes of a table file, to see that nothing at all was written into it.
std::string bytesOf(const std::string& path) {
    // Binary mode keeps line-end translation from altering the bytes. A file that cannot be opened
    // yields an empty string, not an error.
    std::ifstream in(os::resolvePath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CaseHistoryTest, EveryButtonAndKeyButTheRecordOnesIsRefusedInTheView) {
    openCases();
    const auto rec = addCase(5678, {{"NAME", Value("Anfang")}});
    const auto next = addCase(5700, {{"NAME", Value("Nachbar")}});
    saveLikeForm(1, rec, {{"NAME", Value("Erste Änderung")}});
    saveLikeForm(1, next, {{"NAME", Value("Nachbar geändert")}});
    settings().cPubAuf.set("  5678");
    auto o = openForm();
    CaseForm& f = *o.form;
    gui::script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::Left);
    gui::script::answerMessageBox(gui::mb::ResOk);
    std::string cases, copy;
    std::uint32_t logBefore = 0;
    // The baseline is taken once the view is on, because building the copy writes FB_temp.dbf
    // anew; a later difference then comes from a button or key.
    gui::script::run([&] {
        ASSERT_TRUE(f.history.has_value());
        logBefore = recordCount("C:\\XOTR\\TTFL\\F00BEST.DBF");
        cases = bytesOf("C:\\XOTR\\best.dbf");
        copy = bytesOf("C:\\XOTR\\FB_temp.dbf");
        // Nothing can be typed into the states.
        for (const auto& c : f.aEditControls) EXPECT_FALSE(c->isEnabled()) << c->cargo.strOr();
    });
    // Every button but the four record buttons and "Ende": the history message, nothing done.
    const std::set<std::string> moves{"|<<", "<", ">", ">>|", "Ende"};
    std::set<gui::PushButton*> pressed;
    for (const auto& [caption, button] : f.byCaption) {
        if (moves.count(caption) || !pressed.insert(button).second) continue;
        // The lambda runs after the loop has ended, so it needs its own copy of the pointer.
        gui::PushButton* b = button;
        gui::script::run([b] { gui::postEvent(gui::ev::Activate, {}, {}, b); });
        gui::script::answerMessageBox(gui::mb::ResOk);
    }
    // Every command key but the record keys and the way out: the same.
    using namespace term::gkey;
    for (int k : {Alt + fn(7), alt('S'), alt('N'), alt('E'), alt('K'), alt('V'), alt('H'), alt('F'), alt('P'), alt('O'),
                  alt('R'), Ctrl + fn(12), Ctrl + Shift + Right, Ctrl + fn(11), Ctrl + Shift + Up, ctrl('A'), ctrl('F'),
                  ctrl('G'), ctrl('K'), ctrl('S'), fn(1), Ctrl + Delete, Ctrl + Shift + End, Ctrl + Shift + Home,
                  Alt + Virtual + 0xDB}) {
        gui::script::keyTo("NAME", k);
        gui::script::answerMessageBox(gui::mb::ResOk);
    }
    gui::script::run([&] {
        EXPECT_TRUE(f.history.has_value());
        EXPECT_EQ(bytesOf("C:\\XOTR\\best.dbf"), cases);
        EXPECT_EQ(bytesOf("C:\\XOTR\\FB_temp.dbf"), copy);
        EXPECT_EQ(name(f), "Erste Änderung");
    });
    // The record keys still step through the states.
    gui::script::keyTo("NAME", gk::PgDn);
    // Two saves make six copied records with states at 2 and 5, so one step leads from 5678 to
    // 5700.
    gui::script::run([&] { EXPECT_EQ(name(f), "Nachbar geändert"); });
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(f);
    EXPECT_EQ(gui::script::remaining(), 0u);
    caseform::close(f);
    EXPECT_EQ(bytesOf("C:\\XOTR\\FB_temp.dbf"), copy);
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\F00BEST.DBF"), logBefore);
    EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "Erste Änderung");
    EXPECT_EQ(table::areas().table(1)->lastRec(), 2u);
}

TEST_F(CaseHistoryTest, AMissingOrBusyLogIsSaidAndChangesNothing) {
    openCases();
    const auto rec = addCase(5678, {{"NAME", Value("Anfang")}});
    settings().cPubAuf.set("  5678");
    auto o = openForm();
    CaseForm& f = *o.form;
    // No log yet.
    gui::script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::Left);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::run([&] {
        EXPECT_FALSE(f.history.has_value());
        // This save creates the log that the second attempt finds. It goes past the form, so the
        // entry is then given the same text.
        saveLikeForm(1, rec, {{"NAME", Value("Geändert")}});
        entry(f, "NAME").setData("Geändert");
    });
    // The log open elsewhere.
    std::unique_ptr<table::Table> holder;
    // The holder lives outside the steps because one opens it and a later one lets it go. A shared
    // open is enough to block historyView, which asks for the log exclusively.
    gui::script::run([&] {
        holder = table::Table::open(os::resolvePath("C:\\XOTR\\TTFL\\F00BEST.DBF"), table::OpenMode::Shared);
    });
    gui::script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::Left);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::run([&] {
        EXPECT_FALSE(f.history.has_value());
        // With the log busy, historyView returns before it detaches the table in work area 1, so
        // there is nothing to restore.
        EXPECT_EQ(upper(table::areas().alias(1)), "BEST");
        EXPECT_EQ(name(f), "Geändert");
        holder.reset();
    });
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(f);
    EXPECT_EQ(gui::script::remaining(), 0u);
    caseform::close(f);
}

}  // namespace
}  // namespace qvrx
