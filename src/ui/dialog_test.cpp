// The dialog class, the message window, the record lock, focus colouring and control lookup.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/stepwait.h"
#include "platform/core/clock.h"
#include "platform/gui/msgbox.h"
#include "platform/os/lockmap.h"
#include "platform/table/writestep.h"
#include "ui/dialog.h"
#include "state/session.h"
#include "ui/ui_testhelper.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
using gui::script::run;

// Runs dialogs and record locks without a clerk: MODALFEN and SATZSP block until their window is
// left, so a test queues script steps first, and the window's own loop plays them in the order
// queued. Steps that look must be queued ahead of the step that leaves the window, because nothing
// can be read from it afterwards. The tests copy what they see into a FenSeen and check it after
// the call returns. The remaining tests need no modal loop: they call the colouring and lookup
// routines directly or through focus events, and read the results from controls and program
// variables.
class DialogTest : public testing::UiTest {};

// ---- AKDialog

TEST_F(DialogTest, AKDialogAddsTheFontPairLast) {
    // Without pairs from the caller the font is the only pair, so the size of 1 also shows that no
    // colours are added.
    auto plain = AKDIALOG(at(nullptr, {10, 10}, {200, 100}));
    ASSERT_EQ(plain->presParams().size(), 1u);
    EXPECT_EQ(plain->presParams()[0].first, gui::pp::Font);
    EXPECT_EQ(plain->presParams()[0].second.str(), "8.Arial");

    gui::PartArgs a = at(nullptr, {10, 10}, {200, 100});
    // The caller's two pairs keep their order at index 0 and 1, and the font follows at index 2.
    a.presParams = {{gui::pp::Foreground, Value(1)}, {gui::pp::Background, Value(6)}};
    auto coloured = AKDIALOG(a);
    ASSERT_EQ(coloured->presParams().size(), 3u);
    EXPECT_EQ(coloured->presParams()[0].first, gui::pp::Foreground);
    EXPECT_EQ(coloured->presParams()[1].first, gui::pp::Background);
    EXPECT_EQ(coloured->presParams()[2].first, gui::pp::Font);

    // The font is read from cBFont when a dialog is made: the third dialog gets the new value,
    // while the first, made before the change, still answers 8.Arial.
    vars::setPublic("cBFont", Value("10.Arial"));
    auto later = AKDIALOG(at(nullptr, {10, 10}, {200, 100}));
    EXPECT_EQ(later->presParam(gui::pp::Font).str(), "10.Arial");
    EXPECT_EQ(plain->presParam(gui::pp::Font).str(), "8.Arial") << "an open dialog keeps its font";

    // These hold for all three dialogs alike: cFont stays empty even where a font pair was given,
    // since the font travels in the pairs.
    for (auto* d : {plain.get(), coloured.get(), later.get()}) {
        EXPECT_TRUE(d->cFont.empty());
        EXPECT_TRUE(d->taskList);
        EXPECT_EQ(d->icon, 1);
        EXPECT_TRUE(d->isDerivedFrom("GuiDialog"));
        EXPECT_TRUE(d->isDerivedFrom("AKDialog"));
        EXPECT_TRUE(d->hasMember("cFont"));
    }
}

// ---- MODALFEN

struct FenSeen {
    std::string title;
    gui::Point pos;
    gui::Size size;
    std::vector<std::string> lines;
    std::vector<int> ys;
    bool modal = false;
    // Stands for "no background read"; look() falls back to the same number when the drawing area
    // has no numeric background.
    long long background = -99;
};

// Must run from a queued step, while the window is up; with no modal dialog it returns the
// defaults, and modal = false tells that apart from an empty window.
FenSeen look() {
    FenSeen s;
    auto* d = gui::topModal();
    if (!d) return s;
    s.modal = true;
    s.title = d->title;
    s.pos = d->currentPos();
    s.size = d->currentSize();
    s.background = (long long)d->drawingArea().presParam(gui::pp::Background).numOr(-99);
    for (auto& c : d->drawingArea().childList())
        if (auto* st = dynamic_cast<gui::Static*>(c.get())) {
            // Only Static children get here, other controls fail the cast; lines and ys grow
            // together, so the same index means the same text line.
            s.lines.push_back(st->caption());
            s.ys.push_back(st->currentPos().y);
        }
    return s;
}

// Called without arguments, MODALFEN builds its text from the current work area, so moving to
// record 15 puts that number into the message.
TEST_F(DialogTest, ModalFenDefaultsShowTheLockedRecord) {
    makeCases(20);
    table::areas().table()->goTo(15);
    FenSeen seen;
    // Queued before the Esc key: in the other order the window would be gone and seen would keep
    // its defaults.
    run([&] { seen = look(); });
    gui::script::key(gk::Esc);
    EXPECT_EQ(MODALFEN(), "ESC");
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.title, "A C H T U N G !");
    EXPECT_EQ(seen.size, (gui::Size{300, 300}));
    EXPECT_EQ(seen.pos, (gui::Point{250, 160}));  // ((800-300)/2, (600-300+20)/2)
    EXPECT_EQ(seen.background, gui::clr::Neutral);
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_EQ(seen.lines[0], "Datensatz 15 ist z.Zt. gesperrt!");
    // The first line sits at Int(0.75*300)-30 = 225-30 = 195, measured from the bottom edge.
    EXPECT_EQ(seen.ys[0], 195);
    EXPECT_EQ(gui::topModal(), nullptr);
}

// Lines start at y 195 and go down by 30, giving 195, 165, 135. A closing semicolon adds no line,
// and an empty text gives no line rather than the record notice. An empty piece stops the display:
// of "Vorher;;Nachher  " only "Vorher" is shown, and the rest comes back without its trailing
// blanks as the result.
TEST_F(DialogTest, ModalFenSplitsLinesAtSemicolons) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        std::vector<int> ys;
        std::string result;  // left with the OK button
    };
    const std::vector<Case> cases = {
        {"Eins;Zwei;Drei", {"Eins", "Zwei", "Drei"}, {195, 165, 135}, ""},
        {"Nur eine;", {"Nur eine"}, {195}, ""},
        {"", {}, {}, ""},
        {"Vorher;;Nachher  ", {"Vorher"}, {195}, "Nachher"},
    };
    for (const auto& c : cases) {
        FenSeen seen;
        bool hasOk = false;
        // The OK button is looked up here as well, while the window still exists; the result is
        // kept in hasOk for the check after the call.
        run([&] {
            seen = look();
            hasOk = gui::script::find("OK") != nullptr;
        });
        gui::script::activate("OK");
        EXPECT_EQ(MODALFEN(c.text, "Hinweis"), c.result) << c.text;
        EXPECT_EQ(seen.lines, c.lines) << c.text;
        EXPECT_EQ(seen.ys, c.ys) << c.text;
        EXPECT_TRUE(hasOk);
        EXPECT_EQ(seen.title, "Hinweis");
    }
}

// Esc answers "ESC", Enter and function key 10 answer "!". The OK button and closing the window
// return the text left undisplayed, which is empty here because "Text" fits on one line.
TEST_F(DialogTest, ModalFenAnswersByKey) {
    struct Case {
        std::function<void()> leave;
        std::string result;
    };
    const std::vector<Case> cases = {
        {[] { gui::script::key(gk::Esc); }, "ESC"},
        {[] { gui::script::key(gk::Enter); }, "!"},
        {[] { gui::script::key(gk::fn(10)); }, "!"},
        {[] { gui::script::activate("OK"); }, ""},
        {[] { gui::script::close(); }, ""},
    };
    for (const auto& c : cases) {
        // Only queues the step; it takes effect inside the MODALFEN call that follows, so one step
        // leaves one window.
        c.leave();
        EXPECT_EQ(MODALFEN("Text", "T", nullptr, 400, 200), c.result);
        EXPECT_EQ(gui::topModal(), nullptr);
    }
}

TEST_F(DialogTest, ModalFenCentresOverTheOwnersDrawingAreaAndGivesTheFocusBack) {
    auto owner = AKDIALOG(at(nullptr, {100, 100}, {600, 400}));
    owner->create();
    auto field = gui::make<gui::Sle>(at(&owner->drawingArea(), {10, 10}, {100, 24}));
    field->create();
    gui::setFocus(field.get());
    // Lets the focus change arrive before the window opens, so that the field really holds the
    // focus that has to be given back.
    gui::drainEvents();
    FenSeen seen;
    run([&] { seen = look(); });
    gui::script::key(gk::Enter);
    // The owner decides the position: centred in the 800 by 600 desktop the same window would
    // stand at (300, 260) instead of (200, 160).
    EXPECT_EQ(MODALFEN("Hallo", std::nullopt, owner.get(), 200, 100), "!");
    EXPECT_EQ(seen.pos, (gui::Point{200, 160}));  // ((600-200)/2, (400-100+20)/2)
    EXPECT_EQ(seen.ys, std::vector<int>{45});     // Int(0.75*100)-30
    EXPECT_EQ(gui::focusPart(), field.get());
}

// ---- SATZSP

TEST_F(DialogTest, SatzspOnAFreeRecordLocksAtOnceAndKeepsOtherLocks) {
    makeCases(5);
    auto* t = table::areas().table();
    // Record 2 is locked beforehand to show that SATZSP adds its lock to those held and does not
    // release them.
    ASSERT_TRUE(t->lock(2));
    t->goTo(3);
    EXPECT_TRUE(SATZSP());
    EXPECT_TRUE(t->isLocked(2));
    EXPECT_TRUE(t->isLocked(3));
    EXPECT_EQ(gui::script::remaining(), 0u);
}

// With no records the table stands at its end. SATZSP answers true there although it locks
// nothing, so true does not by itself prove that a lock is held.
TEST_F(DialogTest, SatzspOnTheEmptyRecordBehindTheLastHasNothingToLock) {
    makeCases(0);
    auto* t = table::areas().table();
    ASSERT_TRUE(t->eof());
    EXPECT_TRUE(SATZSP());  // no notice, no endless wait
    EXPECT_TRUE(t->lockedRecords().empty());
    EXPECT_EQ(gui::script::remaining(), 0u);
}

TEST_F(DialogTest, SatzspShowsTheNoticeUntilTheOtherHandleReleases) {
    const auto path = makeCases(5);
    // A second handle on the same file; its lock on record 4 keeps the work area's handle out,
    // just as a foreign one would.
    auto other = table::Table::open(path, table::OpenMode::Shared);
    ASSERT_TRUE(other->lock(4));
    auto* t = table::areas().table();
    t->goTo(4);

    int notices = 0;
    std::vector<std::string> texts;
    // Queues the two steps one notice uses up: note its first line, then leave it with Enter.
    // SATZSP then tries the lock again and, if refused, shows the next notice.
    auto acknowledge = [&] {
        run([&] {
            ++notices;
            auto s = look();
            texts.push_back(s.lines.empty() ? "" : s.lines[0]);
        });
        gui::script::key(gk::Enter);
    };
    acknowledge();
    acknowledge();
    // The third notice releases the record instead of reading the text, which is why three notices
    // are counted but only two texts collected.
    run([&] {
        ++notices;
        other->unlock(4);  // the other workstation lets go while the third notice is up
    });
    // Esc does not give up the wait either: SATZSP tries once more after it, finds the record free
    // and returns true.
    gui::script::key(gk::Esc);
    EXPECT_TRUE(SATZSP());
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(texts, std::vector<std::string>(2, "Datensatz 4 ist z.Zt. gesperrt!"));
    EXPECT_TRUE(t->isLocked(4));
    // Asks the other handle, so the lock is proved on the file and not just in the list kept by t.
    EXPECT_FALSE(other->lock(4));
    EXPECT_EQ(gui::script::remaining(), 0u);
}

// Inside a write step SATZSP shows no notice and waits no key: a record another workstation holds
// is waited for a bounded while, and the step gives up, naming the record as the clerk knows it
// (the case, not a record number of a file) and saying that nothing of the step was kept.
TEST_F(DialogTest, SatzspInsideAStepGivesUpNamingTheCase) {
    const auto path = xotr() / "best.dbf";
    std::filesystem::copy_file(makeCases(5, false), path);
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\best"));
    // Another workstation (a process of its own) holds the case.
    testing::OtherProcess other(path, os::lockmap::recordByte(4));
    // Checked first because without the foreign lock SATZSP would succeed, the step would commit
    // and gaveUp would stay empty.
    ASSERT_TRUE(other.locked());
    table::areas().table()->goTo(4);
    clock::setPauseHook([](std::int64_t) {});  // the bound runs out at once
    std::string gaveUp;
    try {
        // SATZSP leaves this block by throwing StepGaveUp, so commit() is not reached and the step
        // is destroyed uncommitted.
        table::WriteStep step(xotr(), "Auftrag 1004 ändern");
        SATZSP();
        step.commit();
    } catch (const data::StepGaveUp& e) {
        gaveUp = e.text();
    }
    // The pause hook outlives the test, so it is taken out before the checks.
    clock::setPauseHook({});
    // rfind with start 0 finds the text only at the very beginning, so this tests a prefix; the
    // message goes on after it.
    EXPECT_EQ(gaveUp.rfind("Auftrag 1004 wird an einem anderen Arbeitsplatz gehalten. Nach 20 Sekunden wurde aufgegeben", 0), 0u)
        << gaveUp;
    EXPECT_NE(gaveUp.find("davon wurde nichts gespeichert"), std::string::npos) << gaveUp;
    EXPECT_EQ(gui::script::remaining(), 0u);
}

// ---- focus colouring

TEST_F(DialogTest, HighlightFollowsTheFocus) {
    auto dlg = AKDIALOG(at(nullptr, {100, 100}, {400, 300}));
    dlg->create();
    auto a = gui::make<gui::Sle>(at(&dlg->drawingArea(), {10, 200}, {100, 24}));
    auto b = gui::make<gui::Sle>(at(&dlg->drawingArea(), {10, 150}, {100, 24}));
    for (auto* s : {a.get(), b.get()}) {
        s->tabStop = true;
        s->create();
        // The colours hang on the focus slots alone, so moving the focus between the two fields is
        // enough to drive both routines.
        s->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& p) { HILITESLE(p); });
        s->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& p) { DEHILITESLE(p); });
    }
    struct Case {
        int bg;
        int fg;
    };
    // Background 3 calls for foreground 0 and background 5 for foreground 1. The second round
    // changes nFeldBGFarbe with the same fields, which shows that it is read anew at a focus
    // change.
    for (Case c : {Case{3, 0}, Case{5, 1}}) {
        vars::setPublic("nFeldBGFarbe", Value(c.bg));
        gui::setFocus(a.get());
        gui::drainEvents();
        EXPECT_EQ(a->presParam(gui::pp::Foreground).num(), c.fg);
        EXPECT_EQ(a->presParam(gui::pp::Background).num(), c.bg);
        gui::setFocus(b.get());
        gui::drainEvents();
        // Losing the focus sets 1 on 0 whatever the highlight colour was, while b takes over the
        // highlight and becomes the object in oFocSle.
        EXPECT_EQ(a->presParam(gui::pp::Foreground).num(), 1);
        EXPECT_EQ(a->presParam(gui::pp::Background).num(), 0);
        EXPECT_EQ(b->presParam(gui::pp::Background).num(), c.bg);
        Value foc = vars::get("oFocSle");
        ASSERT_TRUE(foc.isObject());
        EXPECT_EQ(foc.object().get(), static_cast<Object*>(b.get()));
    }
    // The font the dialog gave stays untouched by the colours.
    EXPECT_TRUE(a->presParam(gui::pp::Font).isNil());
}

TEST_F(DialogTest, HighlightWritesTheCaseFormsOwnVariable) {
    auto dlg = AKDIALOG(at(nullptr, {100, 100}, {400, 300}));
    dlg->create();
    auto a = gui::make<gui::Sle>(at(&dlg->drawingArea(), {10, 200}, {100, 24}));
    a->create();
    gui::setFocus(a.get());
    {
        // The private oFocSle hides the public one while this scope lives, so HILITESLE writes to
        // the private variable; when the block ends, the name means the program-wide one again.
        PrivateScope form;
        form.declare("oFocSle", Value("vorher"));
        HILITESLE(*a);
        EXPECT_TRUE(vars::get("oFocSle").isObject());
    }
    EXPECT_TRUE(vars::get("oFocSle").isNil()) << "the program-wide variable stays as it was";
}

// In the running program the program-wide variable is the session's, read-only for text.
TEST_F(DialogTest, HighlightSetsTheSessionsVariable) {
    initSession();
    auto dlg = AKDIALOG(at(nullptr, {100, 100}, {400, 300}));
    dlg->create();
    auto a = gui::make<gui::Sle>(at(&dlg->drawingArea(), {10, 200}, {100, 24}));
    a->create();
    gui::setFocus(a.get());
    HILITESLE(*a);
    const Value foc = vars::get("oFocSle");
    // The value is copied out first and the session unbound before the checks, because a failing
    // ASSERT_TRUE returns at once and would leave it bound.
    unbindSession();
    ASSERT_TRUE(foc.isObject());
    EXPECT_EQ(foc.object().get(), static_cast<Object*>(a.get()));
}

// ---- GUIOBJEKT

TEST_F(DialogTest, GuiObjektFindsTheLastMatchingCargo) {
    auto dlg = AKDIALOG(at(nullptr, {0, 0}, {400, 300}));
    auto titled = AKDIALOG(at(nullptr, {0, 0}, {10, 10}));
    titled->title = "PLZ_ORT";
    auto untitled = gui::make<gui::Sle>(at(nullptr, {0, 0}, {10, 10}));
    std::vector<gui::PartRef> list;
    // Builds a list with mixed cargo: texts, a number, nil, and objects with and without a title.
    // Those without a usable name must be passed over without an error.
    auto add = [&](Value cargo) {
        auto s = gui::make<gui::Sle>(at(&dlg->drawingArea(), {0, 0}, {10, 10}));
        s->cargo = cargo;
        list.push_back(s);
        return s.get();
    };
    auto* first = add(Value("PLZ_ORT"));
    add(Value(12));
    add(Value());
    add(Value(ObjectRef(untitled)));
    auto* beerd = add(Value("BEERDTAG"));
    auto* second = add(Value("PLZ_ORT"));
    auto* byTitle = add(Value(ObjectRef(titled)));

    // The search ignores case by default and the last match wins, here a control whose cargo is an
    // object titled PLZ_ORT.
    EXPECT_EQ(GUIOBJEKT(list, "plz_ort"), byTitle);
    // With false the case must agree, so "plz_ort" finds nothing although PLZ_ORT is there three
    // times.
    EXPECT_EQ(GUIOBJEKT(list, "plz_ort", false), nullptr);
    EXPECT_EQ(GUIOBJEKT(list, "BEERDTAG", false), beerd);
    EXPECT_EQ(GUIOBJEKT(list, "BEERD"), nullptr) << "no leading-part match";
    EXPECT_EQ(GUIOBJEKT(list, "BEERDTAG "), nullptr) << "no trailing-blank tolerance";
    EXPECT_EQ(GUIOBJEKT({}, "PLZ_ORT"), nullptr);
    // Dropping the last entry uncovers the earlier match, and cutting the list to one entry leaves
    // only the first.
    list.pop_back();
    EXPECT_EQ(GUIOBJEKT(list, "PLZ_ORT"), second);
    list.resize(1);
    EXPECT_EQ(GUIOBJEKT(list, "PLZ_ORT"), first);
    // Counts the dialog's own children, so all seven are found although the list has been cut to
    // one.
    EXPECT_EQ(dialogControls(*dlg).size(), 7u);
}

}  // namespace
}  // namespace qvrx
