// A case is held only under its lock: the occupancy marker is read and set under the record lock,
// a marker of a switched-off workstation can be taken over after a question naming it, and every
// writer of a held case is refused.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "case/case_testhelper.h"
#include "case/navigation.h"
#include "data/stepwait.h"
#include "platform/os/file.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"
#include "state/standardset.h"
#include "ui/helpers.h"

namespace qvrx {
namespace {

using casetest::CaseFormTest;
namespace killrun = table::killrun;
namespace gk = term::gkey;

class OccupancyTest : public CaseFormTest {
protected:
    void SetUp() override {
        CaseFormTest::SetUp();
        previousWatcher_ = term::setBoxWatcher([this](const term::ShownBox& b) { shown.push_back(b.text); });
    }
    void TearDown() override {
        term::setBoxWatcher(previousWatcher_);
        CaseFormTest::TearDown();
    }

    // This workstation registers under `name` in the registration table, as the standard table
    // set does at start; the other slots get the names given. Returns this workstation's slot.
    int registerAs(const std::string& name, const std::vector<std::pair<int, std::string>>& others) {
        auto& wa = table::areas();
        wa.select(4);
        table::UseOptions o;
        o.mode = table::OpenMode::Shared;
        EXPECT_TRUE(wa.use("C:\\XOTR\\arb", o));
        table::Table& arb = *wa.table(4);
        arb.goTop();
        EXPECT_TRUE(arb.lock(arb.recNo()));
        for (const auto& [slot, other] : others) arb.put("TEXT1" + std::to_string(slot), Value(other));
        arb.commit();
        arb.unlockAll();
        const auto slot = registerWorkstation(name);
        EXPECT_TRUE(slot.has_value());
        session().cPCNr.set(Value(std::to_string(slot.value_or(0))));
        wa.close(4);
        wa.select(1);
        return slot.value_or(0);
    }

    std::vector<std::string> shown;

private:
    term::BoxWatcher previousWatcher_;
};

// Another workstation marks the case between this one's read of it and its entering: the marker
// it finds under the lock counts, never the one read before.
TEST_F(OccupancyTest, AMarkerSetElsewhereAfterTheCaseWasReadIsNotOverwritten) {
    openCases();
    const auto rec = addCase(1001, {{"NAME", Value("Frei")}});
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    table::Table& t = *table::areas().table(1);
    RAUS_AUS_AUFTRAG();
    t.goTo(rec);
    ASSERT_EQ(allTrim(t.get("STERN").strOr()), "");  // this workstation has read the case free
    otherWorkstationSaves(rec, "STERN", Value("5"));
    EXPECT_TRUE(REIN_IN_AUFTRAG());
    EXPECT_EQ(stored("best", rec, "STERN").str(), "5");
    EXPECT_TRUE(f.heldElsewhere);
    EXPECT_FALSE(entry(f, "NAME").isEnabled());
    EXPECT_TRUE(lockFree("best", rec));
    caseform::close(f);
    EXPECT_EQ(stored("best", rec, "STERN").str(), "5");
}

// A marker whose workstation no longer runs: the question names it; Yes takes the case over,
// No leaves it held. A marker of a workstation that runs, or of a slot without a name, is never
// offered.
TEST_F(OccupancyTest, AMarkerOfASwitchedOffWorkstationIsTakenOverAfterTheQuestion) {
    const int own = registerAs("PLATZ-EIGEN", {{5, "PLATZ-AUS"}, {6, "PLATZ-AN"}});
    ASSERT_NE(own, 0);
    ASSERT_NE(own, 5);
    ASSERT_NE(own, 6);
    // Slot 6 runs: its program holds the presence of its slot.
    os::File running;
    running.open(os::resolvePath("C:\\XOTR\\arb.dbf"), os::Access::ReadWrite, os::Share::None);
    ASSERT_TRUE(running.tryLock(os::lockmap::presenceByte(6), 1, os::LockKind::Exclusive));

    openCases();
    const auto off = addCase(1001, {{"STERN", Value("5")}});
    const auto on = addCase(1002, {{"STERN", Value("6")}});
    const auto unnamed = addCase(1003, {{"STERN", Value("4")}});
    const auto kept = addCase(1004, {{"STERN", Value("5")}});
    settings().cPubAuf.set("  1003");
    auto o = openForm();
    CaseForm& f = *o.form;
    table::Table& t = *table::areas().table(1);
    const std::string ownMarker = std::to_string(own);
    struct Step {
        std::uint32_t rec;
        std::optional<int> answer;  // the question's answer; none: no question may come
        std::string stern;          // the marker stored after entering
        bool heldElsewhere;
    } steps[] = {
        {on, std::nullopt, "6", true},
        {unnamed, std::nullopt, "4", true},
        {kept, gui::mb::ResNo, "5", true},
        {off, gui::mb::ResYes, ownMarker, false},
    };
    for (const auto& s : steps) {
        RAUS_AUS_AUFTRAG();
        t.goTo(s.rec);
        shown.clear();
        if (s.answer) gui::script::answerMessageBox(*s.answer);
        EXPECT_TRUE(REIN_IN_AUFTRAG());
        EXPECT_EQ(gui::script::remaining(), 0u) << s.rec;
        EXPECT_EQ(stored("best", s.rec, "STERN").str(), s.stern) << s.rec;
        EXPECT_EQ(f.heldElsewhere, s.heldElsewhere) << s.rec;
        EXPECT_EQ(entry(f, "NAME").isEnabled(), !s.heldElsewhere) << s.rec;
        EXPECT_TRUE(lockFree("best", s.rec)) << s.rec;
        if (s.answer) {
            ASSERT_EQ(shown.size(), 1u) << s.rec;
            EXPECT_EQ(shown[0], "Der Auftrag ist noch für Arbeitsplatz PLATZ-AUS belegt, der nicht mehr läuft. Soll "
                                "dieser Arbeitsplatz den Auftrag übernehmen?");
        } else {
            EXPECT_TRUE(shown.empty()) << s.rec;
        }
    }
    // Once the switched-off workstation starts again, its marker is no longer offered.
    os::File back;
    back.open(os::resolvePath("C:\\XOTR\\arb.dbf"), os::Access::ReadWrite, os::Share::None);
    ASSERT_TRUE(back.tryLock(os::lockmap::presenceByte(5), 1, os::LockKind::Exclusive));
    RAUS_AUS_AUFTRAG();
    t.goTo(kept);
    EXPECT_TRUE(REIN_IN_AUFTRAG());
    EXPECT_EQ(gui::script::remaining(), 0u);
    EXPECT_TRUE(f.heldElsewhere);
    EXPECT_EQ(stored("best", kept, "STERN").str(), "5");
    caseform::close(f);
}

// A held case's workstation is named one way: EMPFANG, registered in slot 5, marks case 1001 and
// holds its record inside its step. A step here that waits for the record names EMPFANG as its
// journal names it; Ctrl+Del on the case, refused, names it by the same computer name, read from
// the registration table for the marker's slot — never by the slot's digit.
TEST_F(OccupancyTest, CtrlDelOnAHeldCaseNamesItsWorkstationAsAWaitForTheCaseDoes) {
    // Left to the other process's end: never destroyed there.
    static std::unique_ptr<table::WriteStep> held;
    static os::File presence;
    killrun::Workstation other(
        [] {
            os::setComputerName("EMPFANG");
            // EMPFANG runs: its program holds the presence of its slot.
            presence.open(os::resolvePath("C:\\XOTR\\arb.dbf"), os::Access::ReadWrite, os::Share::None);
            if (!presence.tryLock(os::lockmap::presenceByte(5), 1, os::LockKind::Exclusive))
                throw std::runtime_error("Platz 5 nicht zu halten");
        },
                               {[] {
                                    table::areas().select(1);
                                    if (!table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}))
                                        throw std::runtime_error("best nicht zu öffnen");
                                    table::Table& t = *table::areas().table(1);
                                    for (t.goTop(); !t.eof() && t.get("AUFTRNR").numOr(0) != 1001;) t.skip(1);
                                    held = std::make_unique<table::WriteStep>(t.path().parent_path(), "Auftrag 1001 speichern");
                                    if (t.eof() || !t.addLock(t.recNo())) throw std::runtime_error("nicht zu sperren");
                                    t.put("NAME", Value("Gehalten-Neu"));
                                    t.commit();
                                },
                                [] {
                                    held->commit();
                                    table::areas().table(1)->unlockAll();
                                }});
    ASSERT_TRUE(other.opened());
    registerAs("PLATZ-EIGEN", {{5, "EMPFANG"}});
    openCases();
    const auto rec = addCase(1001, {{"NAME", Value("Gehalten")}, {"STERN", Value("5")}});
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    ASSERT_TRUE(f.heldElsewhere);
    ASSERT_TRUE(other.run(0));

    table::Table& t = *table::areas().table(1);
    t.goTo(rec);
    std::string gaveUp;
    try {
        table::WriteStep step(t.path().parent_path(), "Auftrag 1001 löschen");
        data::waitInStepOrGiveUp({data::recordWords(t, rec), data::recordHolder(t, rec)},
                                 [&] { return t.addLock(rec); }, 1);
        step.commit();
    } catch (const data::StepGaveUp& e) {
        gaveUp = e.text();
    }
    EXPECT_NE(gaveUp.find("Auftrag 1001 wird an Arbeitsplatz EMPFANG („Auftrag 1001 speichern“) gehalten"),
              std::string::npos)
        << gaveUp;
    ASSERT_TRUE(other.run(1));

    shown.clear();
    gui::script::keyTo("NAME", gk::Ctrl + gk::Delete);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(f);
    caseform::close(f);
    EXPECT_EQ(gui::script::remaining(), 0u);
    ASSERT_EQ(shown.size(), 2u);  // the refusal, then the quit question
    EXPECT_EQ(shown[0], "Der Auftrag wird an einem anderen Arbeitsplatz bearbeitet (Arbeitsplatz EMPFANG). Er kann "
                        "nur dort geändert oder gelöscht werden.");
    EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "Gehalten-Neu");  // EMPFANG's save stands
    EXPECT_EQ(stored("best", rec, "STERN").str(), "5");
}

// Ctrl+Shift+End opens the order number for renumbering only on a case this workstation may change.
TEST_F(OccupancyTest, RenumberingKeyOpensTheNumberOnlyOfACaseThisWorkstationHolds) {
    openCases();
    addCase(1001, {{"NAME", Value("Frei")}});
    addCase(1002, {{"STERN", Value("5")}, {"NAME", Value("Gehalten")}});
    for (const bool held : {false, true}) {
        settings().cPubAuf.set(held ? "  1002" : "  1001");
        auto o = openForm();
        CaseForm& f = *o.form;
        shown.clear();
        gui::script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::End);
        if (held) gui::script::answerMessageBox(gui::mb::ResOk);
        gui::script::run([&] { EXPECT_EQ(entry(f, "AUFTRNR").isEnabled(), !held) << held; });
        gui::script::close();
        gui::script::answerMessageBox(gui::mb::ResNo);
        caseform::runLoop(f);
        caseform::close(f);
        EXPECT_EQ(gui::script::remaining(), 0u);
        ASSERT_EQ(shown.size(), held ? 2u : 1u) << held;  // the refusal, then the quit question
        if (held) EXPECT_EQ(shown[0], heldCaseText("5"));
    }
}

}  // namespace
}  // namespace qvrx
