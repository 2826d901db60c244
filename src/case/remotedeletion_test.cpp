// The case form as users at four offices reach it. The remote deletion ("Auftrag fernlöschen",
// Ctrl+F12): a case the office already holds deleted, deleted again after another office changed
// it in between, is gone at every office, and the change is logged as lost everywhere. A routine
// started from the form that moves the case area: what the form stores reaches the other office
// for the shown case alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "case/form.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "exchange/offices_testhelper.h"
#include "exchange/tracking.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "state/session.h"
#include "state/settings.h"
#include "ui/dialog.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
using caseform::Layout;

constexpr const char* kTitle = "Bestattungs-Aufnahme/Pflege-Maske -- Tavo Morvellink Zuzezizavo";

class RemoteDeletionTest : public testing::OfficesTest {
protected:
    void SetUp() override {
        OfficesTest::SetUp();
        gui::desktop().overrideSize({800, 600});
        initSession();
        session().cPCNr.set(Value("3"));
        const std::string lon = settings().cLon.getOr(std::string());
        EUROV();
        // The exchange as the offices run it (EUROV declared these anew): in the network mode.
        settings().cLon.set(lon);
        vars::setPublic("b_b_g", Value("bez_betrag"));
        vars::setPublic("b_b_gh", Value("bez_betreu"));
        vars::setPublic("lTrans", Value(true));
        table::areas().closeAll();
    }
    void TearDown() override {
        for (auto& c : gui::desktop().childList()) c->destroy();
        term::input().clear();
        gui::script::clear();
        table::areas().closeAll();
        unbindSession();
        OfficesTest::TearDown();
    }

    // A user at `office` opens the case form on `order` (as BEST4P does), `acts` in it, closes it
    // through its loop (the quit question answered No) and the form saves.
    void inTheForm(int office, double order, const std::function<void(CaseForm&)>& acts) {
        actAs(office);
        os::setDefaultDirectory("C:\\XOTR\\");
        auto& wa = table::areas();
        wa.select(1);
        table::UseOptions o;
        o.mode = table::OpenMode::Shared;
        o.indexes = {"C:\\XOTR\\xauftrnr"};
        ASSERT_TRUE(wa.use("C:\\XOTR\\best", o));
        settings().cPubAuf.set(str(order, 6, 0));
        PrivateScope scope;
        const gui::Size d = gui::desktop().currentSize();
        CaseForm f{Layout(d.w, d.h)};
        caseform::open(f, kTitle, scope);
        caseform::enterCase(f);
        acts(f);
        gui::script::close();
        gui::script::answerMessageBox(gui::mb::ResNo);
        caseform::runLoop(f);
        caseform::close(f);
        EXPECT_EQ(gui::script::remaining(), 0u);
        table::areas().closeAll();
    }
    // The same with Ctrl+F12 pressed and both questions answered with OK.
    void remoteDeletion(int office, double order) {
        inTheForm(office, order, [](CaseForm&) {
            gui::script::keyTo("NAME", gk::Ctrl + gk::fn(12));
            gui::script::answerMessageBox(gui::mb::ResOk);
            gui::script::answerMessageBox(gui::mb::ResOk);
        });
    }

    // The live records of case `order` at an office, as "NAME/ANSP_NAME/VORNAME".
    std::vector<std::string> caseAt(int office, double order) {
        actAs(office);
        std::vector<std::string> out;
        const std::string path = settings().cDatver.get() + "best";
        for (const auto& row : records(path)) {
            auto named = [&](const char* field) {
                auto t = table::Table::open(table::resolveTableName(path, ".dbf"), table::OpenMode::Shared, true);
                const int pos = t->fieldPos(field);
                return rTrim(row[std::size_t(pos - 1)].strOr());
            };
            if (row[0].numOr(0) == order) out.push_back(named("NAME") + "/" + named("ANSP_NAME") + "/" + named("VORNAME"));
        }
        return out;
    }
};

// E deletes case 0234567 through the form's remote deletion; the deletion reaches the head office
// and DU, which then holds the case deleted. GE, which has not taken the deletion in yet, changes
// the first name (a change later than the deletion, which takes it back wherever it arrives). DU's
// user, still holding the case deleted, deletes it again through the remote deletion. That
// deletion is later than GE's change: after the exchange the case is gone at every office (both
// names marked, so the check run removes it) and GE's change is logged as lost at every office.
TEST_F(RemoteDeletionTest, ACaseHeldDeletedDeletedRemotelyAgainIsGoneEverywhereAfterAnEditElsewhere) {
    const double order = testing::kCaseOrders[1];
    setClock(5);
    remoteDeletion(1, order);
    ASSERT_TRUE(branchExchange(1));
    headIntake(1);
    distribute();
    ASSERT_TRUE(branchExchange(2));
    const auto heldAtDu = caseAt(2, order);
    ASSERT_EQ(heldAtDu.size(), 1u);
    EXPECT_TRUE(heldAtDu[0].starts_with("#Al")) << heldAtDu[0];
    setClock(10);
    actAs(3);
    caseSave(1, "VORNAME", "Berg");  // GE has not seen the deletion
    setClock(20);
    remoteDeletion(2, order);
    exchangeAll();
    const std::string date = clockDate();
    for (int o = 0; o < kOffices; ++o) {
        SCOPED_TRACE(codeOf(o));
        for (const auto& held : caseAt(o, order)) {
            // A record may stay until the check run, with both names marked.
            const auto slash = held.find('/');
            EXPECT_TRUE(held.starts_with("#") && held.substr(slash + 1).starts_with("#")) << "the case stands: " << held;
        }
        const auto lines = conflictsAt(o);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with("best;0234567;VORNAME;gelöscht;" + sys(2) + ";" + date + ";10:00:20;") && l.ends_with(";Berg;" + sys(3) + ";" + date + ";10:00:10");
        })) << ::testing::PrintToString(lines);
    }
}

// The remote deletion gives up inside its step: another program takes the cases' transfer table
// once the step has begun (before it, the key would wait with its box). The clerk is told once;
// nothing of the deletion is saved, the form still shows the names unmarked, and the case's lock
// is let go at once, while the form stays open, so that another workstation can take the case.
os::File* gTransferHeld = nullptr;
std::filesystem::path gTransferPath;
void holdTransferOnce(const std::filesystem::path&) {
    table::WriteStep::setJournalMadeHook(nullptr);
    gTransferHeld->open(gTransferPath, os::Access::ReadOnly, os::Share::Shared);
}

TEST_F(RemoteDeletionTest, ADeletionGivenUpInsideItsStepLeavesTheCaseUnmarkedAndFree) {
    const double order = testing::kCaseOrders[1];
    setClock(5);
    const auto before = caseAt(1, order);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_FALSE(before[0].starts_with("#"));
    std::vector<std::string> told;
    const auto previousTeller = data::setGaveUpTeller([&told](const std::string& text) { told.push_back(text); });
    os::File transfer;
    bool heldInStep = false, freeWhileShown = false;
    std::string shownName;
    inTheForm(1, order, [&](CaseForm& f) {
        gTransferHeld = &transfer;
        gTransferPath = table::resolveTableName("C:\\XOTR\\tbest", ".dbf");
        ASSERT_TRUE(std::filesystem::exists(gTransferPath));
        table::WriteStep::setJournalMadeHook(&holdTransferOnce);
        gui::script::keyTo("NAME", gk::Ctrl + gk::fn(12));
        gui::script::answerMessageBox(gui::mb::ResOk);
        gui::script::answerMessageBox(gui::mb::ResOk);
        gui::script::run([&] {
            heldInStep = transfer.isOpen();
            transfer.close();
            shownName = dynamic_cast<gui::Sle&>(*GUIOBJEKT(f.aEditControls, "NAME")).getData();
            // Another workstation's handle on the cases: the case's lock is free.
            auto other = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Shared);
            for (std::uint32_t r = 1; other && r <= other->lastRec(); ++r) {
                other->goTo(r);
                if (other->get("AUFTRNR").numOr(0) != order) continue;
                freeWhileShown = other->lock(r);
                other->unlockAll();
            }
        });
    });
    table::WriteStep::setJournalMadeHook(nullptr);
    data::setGaveUpTeller(previousTeller);
    EXPECT_TRUE(heldInStep);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told.front().find("der Auftrag 234567 wurde nicht gespeichert"), std::string::npos) << told.front();
    EXPECT_FALSE(rTrim(shownName).starts_with("#")) << shownName;
    EXPECT_TRUE(freeWhileShown);
    EXPECT_EQ(caseAt(1, order), before);
}

// From the case form at branch E on one case, "Stap-V" starts a routine that stands the case area on
// another case, reads the form's entries there (as a field's event would while it stands there) and
// forgets to put the area back; then a first name is typed and the form closed. After the branch's
// hand-over and the head office's intake both offices hold the other case as it was and the shown
// case with the name typed, alike.
class ShownCaseAtOfficesTest : public RemoteDeletionTest {};

TEST_F(ShownCaseAtOfficesTest, WhatTheFormStoresReachesTheOtherOfficeForTheShownCaseAlone) {
    const double shown = testing::kCaseOrders[0];
    const double other = testing::kCaseOrders[1];
    setClock(5);
    const auto otherBefore = caseAt(0, other);
    ASSERT_EQ(caseAt(1, other), otherBefore);
    inTheForm(1, shown, [other](CaseForm& f) {
        routines::add("STAPELVEINGABE", [&f, other](Args&) {
            table::Table& t = *table::areas().table(1);
            t.seek(Value(caseform::orderKey(other)));
            for (const auto& c : f.aEditControls)
                if (auto* s = dynamic_cast<gui::Sle*>(c.get())) s->getData();
            return Value();
        });
        dynamic_cast<gui::Sle&>(*GUIOBJEKT(f.aEditControls, "VORNAME")).setData("Getippt");
        f.button("Stap-V")->activate();
    });
    routines::add("STAPELVEINGABE", {});
    ASSERT_TRUE(branchExchange(1));
    headIntake(1);
    for (int o : {0, 1}) {
        SCOPED_TRACE(codeOf(o));
        EXPECT_EQ(caseAt(o, other), otherBefore);
        const auto held = caseAt(o, shown);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_TRUE(held[0].ends_with("/Getippt")) << held[0];
    }
    EXPECT_EQ(caseAt(0, shown), caseAt(1, shown));
}

}  // namespace
}  // namespace qvrx
