// The new case and the copy of a case ("~Neu", "B" and its number) when they fail, as the clerk
// walks them beside a second workstation: the source deleted there meanwhile, the new number taken
// there, a wait the step gives up (a letter of the source, or the append, held there). Before either, the clerk's
// case is left; after the message the clerk stands in that case again, as it was: the form on its
// record and number, its marker this workstation's, its entries writable and saved into it. And
// the copy reads its source as the other workstations committed it: never the half of a step
// under way there that is then taken back.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "case/case_testhelper.h"
#include "billing/killstate_testhelper.h"
#include "case/navigation.h"
#include "data/stepwait.h"
#include "exchange/trackedsave.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"

namespace qvrx {
namespace {
namespace copyfailure {

using casetest::CaseFormTest;
namespace gk = term::gkey;
namespace killrun = table::killrun;

class CaseCopyFailureTest : public CaseFormTest {
protected:
    void SetUp() override {
        CaseFormTest::SetUp();
        // A wait inside a step runs its bound out at once (no real half seconds).
        clock::setPauseHook([](std::int64_t) {});
        previousWatcher_ = term::setBoxWatcher([this](const term::ShownBox& b) { shown.push_back(b.text); });
    }
    void TearDown() override {
        term::setBoxWatcher(previousWatcher_);
        clock::setPauseHook({});
        CaseFormTest::TearDown();
    }
    // Cases 1001 (with a letter and a line) to 1003, on emptied tables, open as the form has them.
    void setUpCases() {
        table::areas().closeAll();
        emptyCaseTables();
        openCases();
        rec1001 = addCase(1001, {{"NAME", Value("Müller")}});
        rec1002 = addCase(1002, {{"NAME", Value("Özdemir")}});
        addCase(1003, {{"NAME", Value("Weiß")}});
        table::Table& vv = openArea(2, "vv", "xvvauf");
        vv.appendBlank();
        vv.put("AUFTRNR", Value(1001));
        vv.put("BB", Value("01"));
        vv.put("BEZ_BETREU", Value(10.0));
        vv.commit();
        vv.unlockAll();
        table::Table& lines = openArea(3, "auftr", "xaufauf");
        lines.appendBlank();
        lines.put("AUFTRNR", Value(1001));
        lines.put("ZEILE", Value("01"));
        lines.commit();
        lines.unlockAll();
        table::areas().select(1);
        settings().cSystem.set("1");
        settings().cPubAuf.set("  1002");
    }
    // The tables open as the form has them (cases, letters, lines).
    void openTables() {
        openCases();
        openArea(2, "vv", "xvvauf");
        openArea(3, "auftr", "xaufauf");
        table::areas().select(1);
    }
public:
    void answerPrompt(const std::string& text) {
        gui::script::typeInto("111", text);
        gui::script::key(gk::Enter);
    }
    // Another workstation's change of case `rec` through its own handle: deleted, or a case
    // with `number` appended (after this one's prompt found the number free: its index does not
    // know it yet, as the form's own check of a new number meets it).
    static void otherDeletes(std::uint32_t rec) {
        auto other = table::Table::open(os::resolvePath("C:\\XOTR\\best.dbf"), table::OpenMode::Shared);
        other->goTo(rec);
        ASSERT_TRUE(other->lock(rec));
        other->deleteRecord();
        other->commit();
        other->unlockAll();
        other->close();
    }
    static void otherAppends(double number) {
        auto other = table::Table::open(os::resolvePath("C:\\XOTR\\best.dbf"), table::OpenMode::Shared);
        other->appendBlank();
        other->put("AUFTRNR", Value(number));
        other->commit();
        other->close();
    }

    std::uint32_t rec1001 = 0, rec1002 = 0;
    std::vector<std::string> shown;

private:
    term::BoxWatcher previousWatcher_;
};

// The clerk stands in case 1002 and presses "~Neu": each way the new case or the copy fails ends
// with its message and the clerk back in 1002 as it was (in the case deleted meanwhile: on it, read
// only, as the form shows a case deleted elsewhere); nothing stands under the new number; the
// clerk's next save goes into 1002.
TEST_F(CaseCopyFailureTest, EveryWayANewCaseOrACopyFailsLeadsBackIntoTheClerksCase) {
    struct Case {
        const char* name;
        std::function<void(CaseCopyFailureTest&)> input;  // the clerk's answers, the other workstation between them
        std::string message;                              // what the clerk is told
        std::uint64_t heldByte = 0;                        // a byte of a table's lock map another workstation holds
        const char* heldTable = "";
        bool ownCaseDeleted = false;
    };
    // A give-up says first that the new case was not made, then what was waited for in the clerk's
    // words (the case's letter by its number, not a record of a file), then that nothing stays and
    // what to do.
    const std::string notMade = "Der neue Auftrag 1010 wurde nicht angelegt. ";
    const std::string nothingKept = ". Nach 20 Sekunden wurde aufgegeben und alles ganz zurückgenommen: davon wurde nichts "
                                    "gespeichert. Bitte später noch einmal versuchen.";
    const std::string gaveUp = notMade + "Die Tabelle der Aufträge (ein neuer Eintrag) wird an einem anderen Arbeitsplatz gehalten" +
                               nothingKept;
    const std::vector<Case> ways = {
        {"Quelle inzwischen gelöscht",
         [](CaseCopyFailureTest& t) {
             t.answerPrompt("B 1001");
             gui::script::run([&t] { otherDeletes(t.rec1001); });
             t.answerPrompt("1010");
         },
         "Auftrag 1001 gibt es nicht mehr! Nichts kopiert."},
        {"der eigene Fall als Quelle inzwischen gelöscht",
         [](CaseCopyFailureTest& t) {
             t.answerPrompt("B 1002");
             gui::script::run([&t] { otherDeletes(t.rec1002); });
             t.answerPrompt("1010");
         },
         "Auftrag 1002 gibt es nicht mehr! Nichts kopiert.", 0, "", true},
        {"Kopie, die Nummer inzwischen vergeben",
         [](CaseCopyFailureTest& t) {
             t.answerPrompt("B 1001");
             gui::script::typeInto("111", "1010");
             gui::script::run([] { otherAppends(1010); });
             gui::script::key(gk::Enter);
         },
         std::string(caseform::kNumberTaken)},
        {"neuer Fall, die Nummer inzwischen vergeben",
         [](CaseCopyFailureTest&) {
             gui::script::typeInto("111", "1010");
             gui::script::run([] { otherAppends(1010); });
             gui::script::key(gk::Enter);
         },
         std::string(caseform::kNumberTaken)},
        {"Kopie, das Warten auf einen Brief der Quelle aufgegeben",
         [](CaseCopyFailureTest& t) {
             t.answerPrompt("B 1001");
             t.answerPrompt("1010");
         },
         notMade + "Der Versicherungsbrief 01 zu Auftrag 1001 wird an einem anderen Arbeitsplatz gehalten" + nothingKept,
         os::lockmap::recordByte(1), "vv"},
        {"neuer Fall, das Warten aufgegeben",
         [](CaseCopyFailureTest& t) { t.answerPrompt("1010"); },
         gaveUp, os::lockmap::kAppendByte, "best"},
    };
    setUpCases();
    table::areas().closeAll();
    const std::filesystem::path saved = driveC() / "VORHER";
    testing::killstate::backup(xotr(), saved);
    for (const Case& c : ways) {
        SCOPED_TRACE(c.name);
        table::areas().closeAll();
        testing::killstate::restore(xotr(), saved);
        openTables();
        shown.clear();
        auto o = openForm();
        CaseForm& f = *o.form;
        ASSERT_EQ(table::areas().table(1)->recNo(), rec1002);
        std::unique_ptr<testing::OtherProcess> holder;
        if (c.heldByte) {
            holder = std::make_unique<testing::OtherProcess>(os::resolvePath(std::string("C:\\XOTR\\") + c.heldTable + ".dbf"),
                                                             c.heldByte);
            ASSERT_TRUE(holder->locked());
        }
        c.input(*this);
        gui::script::answerMessageBox(gui::mb::ResOk);
        // "~Neu" as its button runs it (without the statistics page it opens afterwards): no error
        // comes out of it, its message said what happened.
        {
            Value data = f.aData1;
            NEUVB(f.oDlg.get(), data, f.layout.nXmod(), f.layout.nYmod());
            f.aData1 = data;
            caseform::SCATTER(f.aEditControls);
        }
        holder.reset();
        std::string all;
        for (const auto& b : shown) all += b + "\n";
        EXPECT_EQ(shown.size(), 1u) << all;
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        EXPECT_EQ(gui::script::remaining(), 0u);
        // The clerk stands in 1002 again, marked this workstation's, the entries showing it.
        table::Table& t = *table::areas().table(1);
        EXPECT_EQ(table::areas().selected(), 1);
        EXPECT_EQ(t.recNo(), rec1002);
        EXPECT_DOUBLE_EQ(t.get("AUFTRNR").numOr(0), 1002);
        EXPECT_DOUBLE_EQ(val(entry(f, "AUFTRNR").editBuffer()).value, 1002);
        EXPECT_EQ(rTrim(entry(f, "NAME").editBuffer()), "Özdemir");
        EXPECT_DOUBLE_EQ(settings().nAufSperre.get(), 1002);
        EXPECT_FALSE(f.heldElsewhere);
        EXPECT_EQ(caseform::readOnlyCase(f), c.ownCaseDeleted);
        EXPECT_TRUE(lockFree("best", rec1002));
        // Nothing of the new number stands but the other workstation's own case.
        {
            auto best = table::Table::open(os::resolvePath("C:\\XOTR\\best.dbf"), table::OpenMode::Shared);
            EXPECT_EQ(liveRows(*best, 1010), c.message == caseform::kNumberTaken ? 1 : 0);
            auto vv = table::Table::open(os::resolvePath("C:\\XOTR\\vv.dbf"), table::OpenMode::Shared);
            EXPECT_EQ(liveRows(*vv, 1010), 0);
            auto lines = table::Table::open(os::resolvePath("C:\\XOTR\\auftr.dbf"), table::OpenMode::Shared);
            EXPECT_EQ(liveRows(*lines, 1010), 0);
        }
        if (!c.ownCaseDeleted) {
            EXPECT_EQ(allTrim(stored("best", rec1002, "STERN").strOr()), "3");
            // The clerk types on and saves: into 1002.
            leave(f, "NAME", "Özdemir-Kaya");
            f.button("~ANSP")->activate();
            gui::drainEvents();
            EXPECT_EQ(rTrim(stored("best", rec1002, "NAME").strOr()), "Özdemir-Kaya");
        }
        caseform::close(f);
        table::areas().closeAll();
    }
}

// Another workstation has saved 7.00 more into letter 1001/01 inside its step and not committed
// it when the clerk copies case 1001; then it commits, or is killed there (its step taken back).
// The copy reads the letter under its lock inside its own step: it waits for the other's step to
// end and copies the letter as it then stands, never the 17.00 a killed step took back.
TEST_F(CaseCopyFailureTest, ACopyTakesNothingOfAStepUnderWayElsewhereThatIsThenTakenBack) {
    struct IgnorePipe {
        void (*was)(int) = ::signal(SIGPIPE, SIG_IGN);
        ~IgnorePipe() { ::signal(SIGPIPE, was); }
    } ignorePipe;
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "der andere Arbeitsplatz abgebrochen" : "der andere Arbeitsplatz speichert");
        table::areas().closeAll();
        setUpCases();
        table::areas().closeAll();
        const double expected = killed ? 10.0 : 17.0;
        {
            // Left to the other process's end: never destroyed there.
            static std::unique_ptr<table::WriteStep> open;
            auto other = std::make_unique<killrun::Workstation>(
                [] {
                    exchange::exchangeUi().notice = [](const std::string&) {};
                    table::areas().select(2);
                    if (!table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}))
                        throw std::runtime_error("vv nicht zu öffnen");
                },
                std::vector<std::function<void()>>{[] {
                    table::Table& vv = *table::areas().table(2);
                    if (!vv.seek(Value(str(1001, 6, 0) + "01"), false) || !vv.addLock(vv.recNo()))
                        throw std::runtime_error("Brief nicht zu sperren");
                    open = exchange::beginDataStep("Brief speichern");
                    vv.put("BEZ_BETREU", Value(vv.get("BEZ_BETREU").numOr(0) + 7));
                    vv.commit();
                    killrun::Workstation::sign();
                },
                 [] { killrun::killHere(); },
                 [] {
                     open->commit();
                     table::areas().table(2)->unlockAll();
                 }});
            ASSERT_TRUE(other->opened());
            ASSERT_TRUE(other->start(0));
            ASSERT_TRUE(other->reached());  // its 17.00 written, its step under way
            bool letGo = false;
            // The other workstation's step ends (committed, or killed), and its process with it:
            // once it is gone (waited for), nothing of it holds the letter.
            const auto letItEnd = [&] {
                if (letGo) return;
                letGo = true;
                other->goOn();
                EXPECT_TRUE(other->finish());
                EXPECT_EQ(other->run(killed ? 1 : 2), !killed);
                other.reset();
            };
            // The copy's wait for the letter lets the other workstation end its step first.
            const auto previousNotice = data::setStepWaitNotice([&](const std::string& text) {
                if (!text.empty()) letItEnd();
            });
            openCases();
            openArea(2, "vv", "xvvauf");
            openArea(3, "auftr", "xaufauf");
            table::areas().table(1)->goTo(rec1002);
            std::uint32_t rec = 0;
            try {
                rec = caseform::copyCase(1001, 1010);
            } catch (const data::StepGaveUp& e) {
                ADD_FAILURE() << e.text();
            }
            data::setStepWaitNotice(previousNotice);
            EXPECT_NE(rec, 0u);
            EXPECT_TRUE(letGo) << "die Kopie las den Brief, ohne auf den Schritt des anderen zu warten";
            letItEnd();
            table::areas().closeAll();
        }
        table::WriteStep::takenBack();
        // The letter and its copy as the office holds them after the next opening.
        auto vv = table::Table::open(os::resolvePath("C:\\XOTR\\vv.dbf"), table::OpenMode::Shared);
        std::vector<std::string> letters;
        for (std::uint32_t r = 1; r <= vv->lastRec(); ++r) {
            vv->goTo(r);
            if (!vv->deleted())
                letters.push_back(allTrim(str(vv->get("AUFTRNR").numOr(0), 6, 0)) + " " +
                                  allTrim(str(vv->get("BEZ_BETREU").numOr(0), 10, 2)));
        }
        const std::string paid = allTrim(str(expected, 10, 2));
        EXPECT_EQ(letters, (std::vector<std::string>{"1001 " + paid, "1010 " + paid}));
        vv->close();
    }
}

}  // namespace copyfailure
}  // namespace
}  // namespace qvrx
