// What a routine of the case form takes for its step is given back however the step ends: each
// routine that locks the case (and its letters and lines) for a write step, given up inside it -
// another workstation takes the cases' transfer table alone once the step has begun writing, past
// the bound - leaves nothing held: the case's record (and every letter and line it took) is free
// for a second workstation at once, nothing of the step stands, and the clerk is told once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "billing/invoiceprint.h"
#include "case/case_testhelper.h"
#include "case/exchangekeys.h"
#include "case/form.h"
#include "case/navigation.h"
#include "data/stephold_testhelper.h"
#include "data/stepwait.h"
#include "exchange/ui.h"
#include "platform/core/dates.h"
#include "platform/os/programend.h"
#include "platform/table/writestep.h"

namespace qvrx {
namespace {

using casetest::CaseFormTest;

class GivenBackTest : public CaseFormTest {};

TEST_F(GivenBackTest, EachRoutineGivenUpInsideItsStepHoldsNothingAfterwards) {
    openCases();
    const std::uint32_t kase = addCase(1001, {{"NAME", Value("Krause")}, {"ANSP_NAME", Value("Lehmann")}});
    table::Table& vv = openArea(2, "vv", "xvvauf");
    table::Table& lines = openArea(3, "auftr", "xaufauf");
    // A row of the case (a letter, a line) with one more field; its record number.
    const auto addRow = [](table::Table& t, const char* field, const char* value) {
        t.appendBlank();
        t.put("AUFTRNR", Value(1001));
        t.put(field, Value(value));
        t.commit();
        t.unlockAll();
        return t.recNo();
    };
    const std::uint32_t letter = addRow(vv, "BB", " 1");
    const std::uint32_t line = addRow(lines, "ZEILE", "01");
    makeTransferTables();
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    table::Table& t = *table::areas().table(1);
    ASSERT_EQ(t.recNo(), kase);
    exchange::ExchangeUi answers;
    answers.okCancel = [](const std::string&, const std::string&) { return true; };
    answers.prompt = [](const std::string&, const std::vector<std::string>&, const std::vector<std::string>&) {
        return std::optional<std::vector<std::string>>(std::vector<std::string>{"j", "j", "j"});
    };
    exchange::ExchangeUiScope ui(answers);
    std::vector<std::string> told;
    const data::GaveUpTeller previous = data::setGaveUpTeller([&told](const std::string& text) { told.push_back(text); });
    bool actionRan = false;
    // Something typed for the routines that write what was typed back.
    const auto typed = [&f, this](const char* text) { entry(f, "VORNAME").setData(text); };

    struct Routine {
        const char* name;
        std::function<void()> run;
        bool rowsToo;  // takes the case's letters and lines as well
    };
    const std::vector<Routine> routines = {
        {"a button's save before its action (Variant E)",
         [&] {
             typed("Erika");
             caseform::saveAndAct(f, caseform::Variant::E, nullptr, [&] { actionRan = true; });
         },
         false},
        {"a sub-dialog's save that keeps the lock once stored (Variant D)",
         [&] {
             typed("Emma");
             caseform::saveAndAct(f, caseform::Variant::D, nullptr, [&] { actionRan = true; });
         },
         false},
        {"a field left and stored at once",
         [&] { caseform::storeAndTrack(f, [&] { t.put("VORNAME", Value("Eva")); }); }, false},
        {"the remote deletion (Ctrl+F12)",
         [&] {
             gui::script::answerMessageBox(gui::mb::ResOk);
             gui::script::answerMessageBox(gui::mb::ResOk);
             caseform::remoteDeletion(f, nullptr);
         },
         false},
        {"the whole-case transfer (Ctrl+F11)",
         [&] {
             typed("Elke");
             gui::script::answerMessageBox(gui::mb::ResOk);  // the form's own box
             caseform::wholeCaseTransfer(f);
         },
         false},
        {"the invoice print's record in the case",
         [&] { recordCaseFields(t, {{"ABR_DATUM", Value(makeDate(2026, 3, 17))}}); }, false},
        {"the whole-case deletion (Ctrl+Del)",
         [&] {
             gui::script::answerMessageBox(gui::mb::ResYes);
             LOESCHEN(f.oDlg.get(), 1001);
         },
         true},
        {"the copy of the case (\"B 1001\")", [&] { caseform::copyCase(1001, 1005); }, true},
    };
    // Each called as the form calls it, by a routine whose frame tells a give-up it did not catch.
    const Routine* current = nullptr;
    routines::add("SCHRITTTEST", [&current](Args&) {
        current->run();
        return Value(true);
    });
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.name);
        told.clear();
        actionRan = false;
        current = &r;
        {
            testing::HeldAtFirstWriteOfAStep other(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"));
            routines::call("SCHRITTTEST");
            EXPECT_TRUE(other.held());
        }
        EXPECT_EQ(told.size(), 1u);
        EXPECT_FALSE(actionRan);
        EXPECT_FALSE(table::WriteStep::active());
        EXPECT_TRUE(lockFree("best", kase));
        if (r.rowsToo) {
            EXPECT_TRUE(lockFree("vv", letter));
            EXPECT_TRUE(lockFree("auftr", line));
        }
        // Nothing of the step stands; the case is still marked as this workstation's.
        EXPECT_EQ(rTrim(stored("best", kase, "NAME").str()), "Krause");
        EXPECT_EQ(rTrim(stored("best", kase, "VORNAME").str()), "");
        EXPECT_TRUE(stored("best", kase, "ABR_DATUM").date().empty());
        EXPECT_EQ(stored("best", kase, "STERN").str(), "3");
        EXPECT_EQ(liveRows(t, 1001), 1);
        EXPECT_EQ(liveRows(t, 1005), 0);
        EXPECT_EQ(liveRows(vv, 1001), 1);
        EXPECT_EQ(liveRows(lines, 1001), 1);
        EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 0u);
        table::areas().select(1);
        t.goTo(kase);
    }
    data::setGaveUpTeller(previous);
    caseform::close(f);
}

// The form closed before its save - Esc or the window's close, "Nein" (close the mask) or "Ja"
// (end the program) - while another workstation takes the cases' transfer table once the save's
// step has begun and holds it past the bound: the clerk is told once and is back in the form with
// what was typed, nothing stored; the case stays marked as this workstation's while the form
// shows it, and no lock of its record is held. Left again once the table is free, the form saves
// what was typed (the program ends only then after "Ja") and the case is free.
TEST_F(GivenBackTest, TheFormClosedWhileItsSaveGivesUpStaysWithWhatWasTyped) {
    struct Way {
        const char* name;
        std::function<void()> leave;
        int answer;
    };
    const std::vector<Way> ways = {
        {"Esc, Nein", [] { gui::script::key(term::gkey::Esc); }, gui::mb::ResNo},
        {"Ende, Nein", [] { gui::script::close(); }, gui::mb::ResNo},
        {"Esc, Ja", [] { gui::script::key(term::gkey::Esc); }, gui::mb::ResYes},
        {"Ende, Ja", [] { gui::script::close(); }, gui::mb::ResYes},
    };
    std::vector<std::string> told;
    const data::GaveUpTeller previous = data::setGaveUpTeller([&told](const std::string& text) { told.push_back(text); });
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        told.clear();
        table::areas().closeAll();
        emptyCaseTables();
        openCases();
        const std::uint32_t kase = addCase(1001, {{"NAME", Value("Krause")}});
        makeTransferTables();
        settings().cPubAuf.set("  1001");
        // This workstation's slot and no case entered, again after a program ended by an earlier
        // way: its end leaves the process, in the program nothing of it stays.
        session().cPCNr.set(Value("3"));
        settings().nAufSperre.set(0);
        std::string shownMeanwhile, storedMeanwhile, markerMeanwhile;
        bool formMeanwhile = false, freeMeanwhile = false;
        bool ended = false;
        {
            testing::HeldAtFirstWriteOfAStep other(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"));
            gui::script::run([this] {
                CaseForm* f = caseform::currentForm();
                ASSERT_NE(f, nullptr);
                entry(*f, "NAME").setData("Schulz");
            });
            w.leave();
            gui::script::answerMessageBox(w.answer);
            gui::script::run([&] {
                EXPECT_TRUE(other.held());
                CaseForm* f = caseform::currentForm();
                formMeanwhile = f != nullptr && f->oDlg && f->oDlg->isCreated();
                if (f) shownMeanwhile = rTrim(entry(*f, "NAME").editBuffer());
                storedMeanwhile = rTrim(stored("best", kase, "NAME").str());
                markerMeanwhile = stored("best", kase, "STERN").str();
                freeMeanwhile = lockFree("best", kase);
                other.letGo();
            });
            w.leave();
            gui::script::answerMessageBox(w.answer);
            os::ProgramEndCapture capture;
            try {
                BEST4P(casetest::kTitle, "");
            } catch (const os::ProgramEnded&) {
                ended = true;
            }
            EXPECT_EQ(capture.calls(), w.answer == gui::mb::ResYes ? 1 : 0);
        }
        EXPECT_EQ(ended, w.answer == gui::mb::ResYes);
        EXPECT_EQ(gui::script::remaining(), 0u);
        gui::script::clear();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("Der Auftrag 1001 wurde nicht gespeichert. ", 0), 0u) << told[0];
        EXPECT_NE(told[0].find(w.answer == gui::mb::ResYes ? "Das Programm wurde nicht beendet" : "Die Maske bleibt"),
                  std::string::npos)
            << told[0];
        EXPECT_TRUE(formMeanwhile);
        EXPECT_EQ(shownMeanwhile, "Schulz");
        EXPECT_EQ(storedMeanwhile, "Krause");
        EXPECT_EQ(markerMeanwhile, "3");
        EXPECT_TRUE(freeMeanwhile);
        EXPECT_EQ(caseform::currentForm(), nullptr);
        EXPECT_EQ(rTrim(stored("best", kase, "NAME").str()), "Schulz");
        EXPECT_EQ(stored("best", kase, "STERN").str(), " ");
        EXPECT_TRUE(lockFree("best", kase));
    }
    data::setGaveUpTeller(previous);
}

}  // namespace
}  // namespace qvrx
