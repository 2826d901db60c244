#include "case/exchangekeys.h"

#include <gtest/gtest.h>

#include "case/case_testhelper.h"
#include "exchange/ui.h"
#include "platform/core/error.h"
#include "platform/table/writestep.h"

namespace qvrx {
namespace {

using casetest::CaseFormTest;
namespace gk = term::gkey;

class CaseExchangeKeysTest : public CaseFormTest {
protected:
    void TearDown() override {
        orderControlStandIn() = nullptr;
        CaseFormTest::TearDown();
    }
    // What the order control over the branch copy does in a test; registered once per run.
    static std::function<Value(Args&)>& orderControlStandIn() {
        static std::function<Value(Args&)> standIn;
        static bool registered = false;
        if (!registered) {
            routines::add("AUFTRKONTROLLE_2", [](Args& a) { return standIn ? standIn(a) : Value(); });
            registered = true;
        }
        return standIn;
    }
    // A stick with the branch folders on drive F: for the length of a test.
    struct Stick {
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("qvrx_stick_" + std::to_string(::getpid()));
        Stick() {
            std::filesystem::create_directories(dir / "BAK" / "DU");
            os::setDrive('F', dir);
        }
        ~Stick() {
            os::removeDrive('F');
            std::filesystem::remove_all(dir);
        }
    };
    void closeForm(CaseForm& f) {
        gui::script::close();
        gui::script::answerMessageBox(gui::mb::ResNo);
        caseform::runLoop(f);
        EXPECT_EQ(gui::script::remaining(), 0u);
        caseform::close(f);
    }
};

TEST(CaseDeletionMark, KeepsTheWidthAndMarksAgain) {
    EXPECT_EQ(caseform::deletionMark("Abcd", 4), "#Abc");
    EXPECT_EQ(caseform::deletionMark(caseform::deletionMark("Abcd", 4), 4), "##Ab");
    EXPECT_EQ(caseform::deletionMark("Ab", 4), "#Ab ");
    EXPECT_EQ(caseform::deletionMark("", 3), "#  ");
    EXPECT_EQ(caseform::deletionMark("Öztürk", 6), "#Öztür");
}

TEST_F(CaseExchangeKeysTest, RemoteDeletionMarksBothNamesAndKeepsWhatWasTyped) {
    openCases();
    const auto rec = addCase(1001, {{"NAME", Value("Krause")}, {"ANSP_NAME", Value("Lehmann")}});
    settings().cPubAuf.set("  1001");
    const int width = table::areas().table(1)->field(table::areas().table(1)->fieldPos("NAME")).len;
    // Cancel at the second question: nothing written, nothing sent.
    {
        auto o = openForm();
        gui::script::keyTo("NAME", gk::Ctrl + gk::fn(12));
        gui::script::answerMessageBox(gui::mb::ResOk);
        gui::script::answerMessageBox(gui::mb::ResCancel);
        gui::script::run([&] { EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "Krause"); });
        closeForm(*o.form);
        EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 0u);
    }
    auto o = openForm();
    CaseForm& f = *o.form;
    entry(f, "VORNAME").setData("Getippt");
    gui::script::keyTo("NAME", gk::Ctrl + gk::fn(12));
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::run([&] {
        EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "#Krause");
        EXPECT_EQ(rTrim(stored("best", rec, "ANSP_NAME").str()), "#Lehmann");
        EXPECT_EQ(rTrim(stored("best", rec, "VORNAME").str()), "Getippt");
        EXPECT_EQ(rTrim(entry(f, "NAME").editBuffer()), "#Krause");
        EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 3u);  // the marks travel
    });
    gui::script::keyTo("NAME", gk::Ctrl + gk::fn(12));
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::answerMessageBox(gui::mb::ResOk);
    closeForm(f);
    EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "##Krause");
    EXPECT_EQ(int(stored("best", rec, "NAME").str().size()), width);
}

TEST_F(CaseExchangeKeysTest, WholeCaseTransferSendsWhatWasChosen) {
    openCases();
    addCase(1001, {{"NAME", Value("Krause")}});
    settings().cPubAuf.set("  1001");
    exchange::ExchangeUi hooks;
    hooks.okCancel = [](const std::string&, const std::string&) { return true; };
    hooks.prompt = [](const std::string&, const std::vector<std::string>&, const std::vector<std::string>&) {
        return std::optional<std::vector<std::string>>(std::vector<std::string>{"j", "n", "J"});
    };
    exchange::ExchangeUiScope scope(hooks);
    auto o = openForm();
    CaseForm& f = *o.form;
    // Cancel in the form's own box asks nothing further.
    gui::script::keyTo("NAME", gk::Ctrl + gk::fn(11));
    gui::script::answerMessageBox(gui::mb::ResCancel);
    gui::script::run([&] { EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 0u); });
    entry(f, "VORNAME").setData("Getippt");
    gui::script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::Up);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::run([&] {
        // The case alone: "n" and an upper-case "J" send nothing.
        EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 3u);
        EXPECT_FALSE(os::exists("C:\\XOTR\\tvv.dbf") && recordCount("C:\\XOTR\\tvv") > 0);
        EXPECT_FALSE(os::exists("C:\\XOTR\\tauftr.dbf") && recordCount("C:\\XOTR\\tauftr") > 0);
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\tbest", 2, "VORNAME").str()), "Getippt");
    });
    closeForm(f);
}

// Ctrl+F11 asks its transfer's questions ("Die Daten dieser Maske wirklich übertragen?", then the
// three parts) before its step: while the clerk is asked, no step is open and the case is free for
// another workstation. Cancelled at either, what was typed is stored all the same, and nothing is
// sent.
TEST_F(CaseExchangeKeysTest, TheTransfersQuestionsComeBeforeItsStepAndACancelStoresWhatWasTyped) {
    openCases();
    const auto rec = addCase(1001, {{"NAME", Value("Krause")}});
    settings().cPubAuf.set("  1001");
    struct Asked {
        std::string question;
        bool stepOpen, caseFree;
    };
    std::vector<Asked> asked;
    bool cancelAtTheBox = true;
    exchange::ExchangeUi hooks;
    hooks.okCancel = [&](const std::string& title, const std::string&) {
        asked.push_back({title, table::WriteStep::active(), lockFree("best", rec)});
        return !cancelAtTheBox;
    };
    hooks.prompt = [&](const std::string& title, const std::vector<std::string>&, const std::vector<std::string>&) {
        asked.push_back({title, table::WriteStep::active(), lockFree("best", rec)});
        return std::optional<std::vector<std::string>>();  // left with Esc
    };
    exchange::ExchangeUiScope scope(hooks);
    for (const bool atTheBox : {true, false}) {
        SCOPED_TRACE(atTheBox ? "cancelled at the box" : "left at the three parts");
        cancelAtTheBox = atTheBox;
        asked.clear();
        const std::string typed = atTheBox ? "Getippt" : "Nochmal";
        const std::uint32_t sent = recordCount("C:\\XOTR\\tbest");
        auto o = openForm();
        CaseForm& f = *o.form;
        entry(f, "VORNAME").setData(typed);
        gui::script::keyTo("NAME", gk::Ctrl + gk::fn(11));
        gui::script::answerMessageBox(gui::mb::ResOk);  // the form's own box
        gui::script::run([&] {
            EXPECT_EQ(rTrim(stored("best", rec, "VORNAME").str()), typed);
            EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), sent);
            EXPECT_TRUE(lockFree("best", rec));
        });
        closeForm(f);
        ASSERT_EQ(asked.size(), atTheBox ? 1u : 2u);
        for (const Asked& a : asked) {
            EXPECT_FALSE(a.stepOpen) << a.question;
            EXPECT_TRUE(a.caseFree) << a.question;
        }
    }
}

// What was typed before the comparison is tracked as every save (before, it was stored here but
// never reached the other offices); the note the order control takes over from the branch is not.
TEST_F(CaseExchangeKeysTest, NotesComparisonNeedsTheStickAndTracksWhatWasTyped) {
    openCases();
    const auto rec = addCase(1001, {{"NAME", Value("Krause")}});
    settings().cPubAuf.set("  1001");
    int called = 0;
    // A stand-in for the order control over the branch copy, which stores a note.
    auto& standIn = orderControlStandIn();
    standIn = [&](Args& a) {
        ++called;
        EXPECT_EQ(a[0].strOr(), "  1001");
        EXPECT_EQ(settings().nTracking.get(), 0);
        table::Table& t = *table::areas().table(1);
        t.lock(t.recNo());
        t.put("NOTIZ", Value("Notiz der Filiale übernommen"));
        t.commit();
        t.unlock(t.recNo());
        return Value(true);
    };
    auto o = openForm();
    CaseForm& f = *o.form;
    // Without a stick: a message, and the form goes on.
    gui::script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::Right);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::run([&] { EXPECT_EQ(called, 0); });
    // With a stick on a removable drive.
    const auto stick = std::filesystem::temp_directory_path() / ("qvrx_stick_" + std::to_string(::getpid()));
    std::filesystem::create_directories(stick / "BAK" / "DU");
    gui::script::run([&] {
        os::setDrive('F', stick);
        settings().nTracking.set(0);  // whatever it was, it is on afterwards
        entry(f, "VORNAME").setData("Getippt");
    });
    gui::script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::Right);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::run([&] {
        EXPECT_EQ(called, 1);
        EXPECT_EQ(settings().nTracking.get(), 1);
        EXPECT_EQ(rTrim(stored("best", rec, "VORNAME").str()), "Getippt");
        // The typed first name's triple, for the other offices; no note in it.
        ASSERT_EQ(recordCount("C:\\XOTR\\tbest"), 3u);
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\tbest", 2, "VORNAME").str()), "Getippt");
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\tbest", 2, "NOTIZ").str()), "");
    });
    closeForm(f);
    os::removeDrive('F');
    std::filesystem::remove_all(stick);
    standIn = nullptr;
    // The save at the close found nothing new: the note is in the snapshot.
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 3u);
    EXPECT_EQ(rTrim(stored("best", rec, "NOTIZ").str()), "Notiz der Filiale übernommen");
}

TEST_F(CaseExchangeKeysTest, NotesComparisonBrokenOffByAnErrorLeavesTrackingOn) {
    openCases();
    const auto rec = addCase(1001, {{"NAME", Value("Krause")}});
    settings().cPubAuf.set("  1001");
    Stick stick;
    int called = 0;
    // The order control breaks off with a run-time error (the copy on the stick cannot be read).
    orderControlStandIn() = [&](Args&) -> Value {
        ++called;
        ErrorInfo e;
        e.description = "Lesefehler";
        e.operation = "AUFTRKONTROLLE_2";
        e.genCode = gen::Read;
        throwError(e);
    };
    gui::script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::Right);
    gui::script::answerMessageBox(gui::mb::ResOk);
    // The error box: "Datenretten + Ende" closes the tables and breaks off the step.
    gui::script::answerMessageBox(gui::mb::ResNo);
    EXPECT_THROW(BEST4P(casetest::kTitle, ""), RuntimeError);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(gui::script::remaining(), 0u);
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 0u);

    // Where the work goes on after the error (the cases opened again), the next save of this
    // workstation reaches the other office.
    openCases();
    gui::script::clear();
    gui::script::run([&] { entry(*caseform::currentForm(), "VORNAME").setData("Später"); });
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    BEST4P(casetest::kTitle, "");
    EXPECT_EQ(gui::script::remaining(), 0u);
    EXPECT_EQ(rTrim(stored("best", rec, "VORNAME").str()), "Später");
    ASSERT_EQ(recordCount("C:\\XOTR\\tbest"), 3u);
    EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\tbest", 2, "VORNAME").str()), "Später");
}

}  // namespace
}  // namespace qvrx
