// The get-field family: collection by the controller, a read with validations, the field's keys,
// its context menu and the clipboard.
#include <gtest/gtest.h>

#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/gui/msgbox.h"
#include "ui/getfield.h"
#include "ui/ui_testhelper.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
using gui::script::run;

// Gives each test its own dialog and switches insert mode on. field() ties each field to a public
// variable, so a test can check both the shown text and what was written back.
class GetFieldTest : public testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        term::setInsertMode(true);
        dlg_ = gui::make<gui::Dialog>(at(nullptr, {100, 100}, {400, 300}));
        dlg_->create();
    }
    void TearDown() override {
        term::setInsertMode(false);
        UiTest::TearDown();
    }
    // The order matters: the variable must exist before its block is used, and link and picture
    // must be set before create(), which already fetches the value through the link.
    // FieldDataUndoAndBadDate finds original filled without a call of setData().
    std::shared_ptr<GuiGet> field(const std::string& var, Value initial, int y, const std::string& picture = {}) {
        vars::setPublic(var, initial);
        auto f = gui::make<GuiGet>(at(&dlg_->drawingArea(), {10, y}, {200, 24}));
        f->cargo = Value(var);
        f->dataLink = Value(term::blockForVariable(var));
        if (!picture.empty()) f->picture(Value(picture));
        f->create();
        return f;
    }
    std::shared_ptr<gui::Dialog> dlg_;
};

// One control of each kind goes into the window, some with a tab stop that does not fit their
// kind. The focus ring takes only a and the button, while the get list goes by type. Closing the
// window must then put handlers and back pointers back.
TEST_F(GetFieldTest, ControllerCollectsTheWindowAndRestoresItsHandlers) {
    auto a = field("cA", Value("abc"), 250);
    auto hidden = field("cH", Value("h"), 220);
    hidden->tabStop = false;
    auto disp = gui::make<GuiDispData>(at(&dlg_->drawingArea(), {10, 190}, {100, 24}));
    disp->dataLink = Value(term::blockForVariable("cA"));
    // A tab stop alone does not put a display field into the ring; the same holds for the scroll
    // bar below.
    disp->tabStop = true;
    disp->create();
    auto stat = gui::make<GuiDispStatic>(at(&dlg_->drawingArea(), {10, 160}, {100, 24}));
    stat->create();
    auto mle = gui::make<PqoGuiMle>(at(&dlg_->drawingArea(), {10, 80}, {100, 60}));
    mle->create();
    auto scroll = gui::make<gui::ScrollBar>(at(&dlg_->drawingArea(), {380, 0}, {20, 300}));
    scroll->tabStop = true;
    scroll->create();
    auto ok = gui::make<gui::PushButton>(at(&dlg_->drawingArea(), {150, 10}, {72, 24}), Value("OK"));
    ok->tabStop = true;
    ok->create();
    int ownClose = 0;
    dlg_->setSlot(gui::SlotKind::Close, [&](const Value&, const Value&, gui::Part&) { ++ownClose; });
    gui::Slot okKeys = [](const Value&, const Value&, gui::Part&) {};
    ok->setSlot(gui::SlotKind::Keyboard, okKeys);
    a->setSlot(gui::SlotKind::Keyboard, okKeys);

    EXPECT_TRUE(disp->hasMember("DISPDATA"));
    EXPECT_EQ(stat->staticData, nullptr);
    EXPECT_EQ(mle->controller, nullptr);

    GuiGetController ctl(dlg_.get());
    ctl.create();
    EXPECT_EQ(ctl.aControls, (std::vector<gui::Part*>{a.get(), ok.get()}));
    EXPECT_EQ(ctl.aGetList, (std::vector<gui::Part*>{a.get(), hidden.get(), mle.get()}));
    EXPECT_EQ(ctl.aDispList, (std::vector<gui::Part*>{disp.get()}));
    EXPECT_EQ(ctl.aStaticList, (std::vector<gui::Part*>{stat.get()}));
    EXPECT_EQ(a->controller, &ctl);
    EXPECT_EQ(disp->dispData, &ctl);
    EXPECT_EQ(stat->staticData, &ctl);
    EXPECT_EQ(mle->controller, &ctl);
    EXPECT_FALSE(a->slot(gui::SlotKind::Keyboard)) << "a get field handles its keys itself";
    EXPECT_TRUE(ok->slot(gui::SlotKind::Keyboard));
    EXPECT_TRUE(ctl.getCallback(ok.get(), gui::SlotKind::Keyboard));
    EXPECT_FALSE(ctl.getCallback(hidden.get(), gui::SlotKind::Keyboard));
    // getList() returns a copy; adding the button to it must leave the controller's own three
    // entries alone.
    auto copy = ctl.getList();
    copy.push_back(ok.get());
    EXPECT_EQ(ctl.aGetList.size(), 3u);

    // Closing the window: the read ends, the window's own handler runs once, all is put back.
    dlg_->handleEvent(gui::ev::Close, {}, {});
    EXPECT_TRUE(ctl.readExit);
    // The controller has its own handler in the Close slot and calls the saved one from it, so the
    // counter goes up by exactly one.
    EXPECT_EQ(ownClose, 1);
    EXPECT_EQ(a->controller, nullptr);
    EXPECT_EQ(disp->dispData, nullptr);
    EXPECT_EQ(stat->staticData, nullptr);
    EXPECT_EQ(mle->controller, nullptr);
    EXPECT_TRUE(a->slot(gui::SlotKind::Keyboard));
    dlg_->handleEvent(gui::ev::Close, {}, {});
    EXPECT_EQ(ownClose, 2) << "the window's own handler is back";
}

// The ring is A, B, C, and B refuses entry from both sides, so the focus rests on A and C only.
// The keys are queued before read(), which then works through them modally; the run() steps in
// between note the focus at that point of the script.
TEST_F(GetFieldTest, ReadWithPreAndPostValidation) {
    auto a = field("cA", Value("abc  "), 250);
    auto b = field("cB", Value("bbb"), 220);
    auto c = field("cC", Value("   "), 190);
    b->preBlock = [](GuiGet&) { return Value(false); };
    int postAsked = 0;
    c->postBlock = [&](GuiGet& f) {
        ++postAsked;
        return Value(allTrim(f.value.strOr()) != "x");
    };
    const int tones = gui::toneCount();
    gui::Part* afterTab = nullptr;
    gui::Part* afterRefusal = nullptr;
    gui::script::typeInto("cA", "Z");
    gui::script::key(gk::Tab);  // B refuses entry: on to C
    run([&] { afterTab = gui::focusPart(); });
    gui::script::typeInto("cC", "x");
    gui::script::key(gk::Tab);  // C refuses exit: back to C
    run([&] { afterRefusal = gui::focusPart(); });
    gui::script::key(gk::ctrl('Y'));  // the refused field was sent home: clear it from there
    gui::script::typeInto("cC", "y");
    gui::script::key(gk::ShiftTab);  // up: B refuses, on to A
    gui::script::close();

    GuiGetController ctl(dlg_.get());
    ctl.create();
    ctl.read();
    EXPECT_EQ(afterTab, c.get());
    EXPECT_EQ(afterRefusal, c.get());
    // One tone in the whole run: C refuses once, while B's refusals, one on the way down and one
    // on the way up, stay silent.
    EXPECT_EQ(gui::toneCount(), tones + 1);
    EXPECT_GE(postAsked, 2);
    // Nothing here calls getData(): leaving the field with Tab wrote the variable. The text keeps
    // its five characters, so the inserted Z pushed the last blank out.
    EXPECT_EQ(vars::get("cA").str(), "Zabc ");
    EXPECT_EQ(allTrim(vars::get("cC").str()), "y");
    EXPECT_EQ(vars::get("cB").str(), "bbb");
    EXPECT_TRUE(ctl.readExit);
    EXPECT_EQ(a->controller, nullptr) << "the close tore the controller down";
}

// The ring has four places, A, B, C and the button, but the hidden B is passed over. Each row of
// the table names a key, the control that must hold the focus afterwards and the exit state to
// expect.
TEST_F(GetFieldTest, KeysMoveThroughTheRing) {
    auto a = field("cA", Value("a"), 250);
    auto b = field("cB", Value("b"), 220);
    auto c = field("cC", Value("c"), 190);
    b->hide();
    auto ok = gui::make<gui::PushButton>(at(&dlg_->drawingArea(), {150, 10}, {72, 24}), Value("OK"));
    ok->tabStop = true;
    ok->create();
    int activated = 0;
    ok->setSlot(gui::SlotKind::Activate, [&](const Value&, const Value&, gui::Part&) { ++activated; });
    std::vector<gui::Part*> app;
    // The handler captures the local vector app by reference, so the previous handler must be put
    // back before the test ends.
    auto prevF5 = gui::setAppKeyHandler(gk::fn(5), [&](int, gui::Part* p) { app.push_back(p); });

    GuiGetController ctl(dlg_.get());
    ctl.create();
    struct Step {
        int key;
        gui::Part* focus;
        std::optional<int> exit;
    };
    // The walk starts on A. Tab from A lands on C, since B is hidden, then on the button, then
    // wraps to A, and Shift+Tab wraps back. Enter moves on from a field but stays on the button,
    // and so does Up. Exit states in the rows: 1 for back, 2 for forward, 3 and 4 for the two
    // ends, 0 when the focus stays.
    const std::vector<Step> steps = {
        {gk::Ctrl + gk::End, ok.get(), 4},   {gk::Enter, ok.get(), 0},  {gk::Ctrl + gk::Home, a.get(), 3},
        {gk::Tab, c.get(), 2},              {gk::Tab, ok.get(), 2},    {gk::Tab, a.get(), 2},
        {gk::ShiftTab, ok.get(), 1},        {gk::Up, ok.get(), 0},     {gk::ShiftTab, c.get(), 1},
        {gk::Enter, ok.get(), 2},
    };
    std::vector<gui::Part*> focus;
    std::vector<std::optional<int>> exits;
    for (const auto& st : steps) {
        gui::script::key(st.key);
        run([&] {
            focus.push_back(gui::focusPart());
            exits.push_back(ctl.exitState);
        });
    }
    gui::script::key(gk::fn(5));
    // The focus is on the button here, where Esc ends the read; in a field with the cursor past
    // position 1 it undoes the edit, as KeysEditTheField shows.
    gui::script::key(gk::Esc);
    ctl.read();
    gui::setAppKeyHandler(gk::fn(5), prevF5);
    ASSERT_EQ(focus.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(focus[i], steps[i].focus) << "step " << i;
        if (steps[i].exit) {
            EXPECT_EQ(exits[i], steps[i].exit) << "step " << i;
        }
    }
    EXPECT_EQ(activated, 1) << "Enter on the button activates it and leaves the focus there";
    ASSERT_EQ(app.size(), 1u);
    EXPECT_EQ(app[0], ok.get()) << "an application key handler runs with the current control";
    EXPECT_TRUE(ctl.readExit);
}

// The test itself calls what window events would call and drains the queue in between. lastGui
// remembers the control across a deactivation, and the focus returns to it whatever had it
// meanwhile.
TEST_F(GetFieldTest, WindowDeactivationAndAClickKeepTheRingInStep) {
    auto a = field("cA", Value("abc"), 250);
    auto b = field("cB", Value("def"), 220);
    auto c = field("cC", Value("ghi"), 190);
    int ownDisplayFocus = 0;
    dlg_->setSlot(gui::SlotKind::SetDisplayFocus, [&](const Value&, const Value&, gui::Part&) { ++ownDisplayFocus; });
    GuiGetController ctl(dlg_.get());
    ctl.create();
    ctl.read(3, false);  // not modal: fields filled, C activated, back at once
    gui::drainEvents();
    EXPECT_EQ(gui::focusPart(), c.get());
    EXPECT_EQ(ctl.nCurrent, 3);
    EXPECT_EQ(a->editBuffer(), "abc");

    ctl.killDisplayFocus();
    EXPECT_EQ(ctl.lastGui, c.get());
    EXPECT_EQ(ctl.thisGui, nullptr);
    EXPECT_EQ(ctl.exitState, 10);
    EXPECT_FALSE(ctl.doPostValidate);
    gui::setFocus(a.get());  // focus wanders while the window is inactive
    gui::drainEvents();
    ctl.setDisplayFocus();
    gui::drainEvents();
    EXPECT_EQ(ownDisplayFocus, 1);
    EXPECT_EQ(gui::focusPart(), c.get());
    EXPECT_EQ(ctl.exitState, 10) << "until the next key";

    // A left click on another field of the ring makes it current and previous.
    b->lbUp();
    EXPECT_EQ(ctl.thisGui, b.get());
    EXPECT_EQ(ctl.lastGui, b.get());
    EXPECT_EQ(ctl.nCurrent, 2);
    ctl.destroy();
    EXPECT_EQ(ctl.WINDOW(), nullptr);
}

// Each snap() queues a look at the field behind the keys before it. The steps build on each other:
// an added key moves the cursor for everything after it.
TEST_F(GetFieldTest, KeysEditTheField) {
    auto a = field("cA", Value("abcdef"), 250);
    auto n = field("nN", Value(12.5), 220, "999.99");
    // marked holds 1-based positions with the end exclusive, so {2, 5} covers characters 2 to 4.
    // pos is 1-based too, while the hidden Get counts from 0, hence the + 1 in snap().
    struct Seen {
        std::string text;
        std::pair<int, int> marked;
        int pos = 0;
    };
    std::vector<Seen> seen;
    auto snap = [&](GuiGet& f) { run([&] { seen.push_back({f.editBuffer(), f.queryMarked(), f.Get->pos() + 1}); }); };
    gui::script::key(gk::Right);  // cursor 2
    gui::script::key(gk::Shift + gk::Right);
    gui::script::key(gk::Shift + gk::Right);
    gui::script::key(gk::Shift + gk::Right);
    snap(*a);                     // 0: marked {2,5}, cursor 4
    gui::script::key('X');        // replaces "bcd"
    snap(*a);                     // 1
    // After X the cursor is at 3, on the e: "aXef" becomes "aXf". Backspace then takes the X to
    // the left and leaves "af".
    gui::script::key(gk::Delete); // the character right of the caret
    snap(*a);                     // 2
    gui::script::key(gk::Backspace);
    snap(*a);                     // 3
    gui::script::key(gk::Esc);    // not at position 1: undo
    snap(*a);                     // 4
    gui::script::key(gk::Insert); // overwrite mode
    gui::script::key(gk::Right);  // undo sent the cursor home
    gui::script::key('Q');
    snap(*a);                     // 5
    // Deletes from the cursor to the end. Q was typed at position 2, so the cursor is at 3 and
    // "aQ" remains.
    gui::script::key(gk::ctrl('Y'));
    snap(*a);                     // 6
    gui::script::key(gk::Insert); // back to insert
    gui::script::focus("nN");
    gui::script::key(gk::Right);  // the first move keeps the field from being cleared
    // The comma jumps past the point of the picture: in " 12.50" the point is at position 4, so
    // the cursor lands on 5, the first decimal.
    gui::script::key(',');        // to the decimal position, nothing inserted
    snap(*n);                     // 7
    gui::script::close();
    GuiGetController ctl(dlg_.get());
    ctl.create();
    ctl.read();
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[0].marked, (std::pair<int, int>{2, 5}));
    EXPECT_EQ(seen[0].pos, 4);
    EXPECT_EQ(seen[1].text, "aXef  ");
    EXPECT_EQ(seen[2].text, "aXf   ");
    EXPECT_EQ(seen[3].text, "af    ");
    EXPECT_EQ(seen[4].text, "abcdef");
    EXPECT_EQ(seen[5].text.substr(0, 6), "aQcdef") << "overstrike at the cursor";
    EXPECT_EQ(rTrim(seen[6].text), "aQ");
    EXPECT_EQ(seen[7].text, " 12.50");
    EXPECT_EQ(seen[7].pos, 5);
}

// A key the field refuses (a digit in a field of letters, a letter in a number), typed over a
// marked stretch in insert or overstrike mode, types nothing: the text, its marks and the cursor
// stay as they were (the marked text was once deleted before the key was refused). A key the
// field takes replaces the marked text.
TEST_F(GetFieldTest, ARefusedKeyOverAMarkedStretchKeepsIt) {
    auto a = field("cA", Value("abcdef"), 250, "AAAAAA");
    auto n = field("nN", Value(1234.5), 220, "9999.99");
    struct Seen {
        std::string text;
        std::pair<int, int> marked;
        int pos = 0;
    };
    std::vector<Seen> seen;
    auto snap = [&](GuiGet& f) { run([&] { seen.push_back({f.editBuffer(), f.queryMarked(), f.Get->pos() + 1}); }); };
    // Leaves characters 2 to 4 marked when the cursor starts at 1: "bcd" in the letters, "234" in
    // 1234.50. The last round therefore presses Home first.
    auto markThree = [] {
        gui::script::key(gk::Right);  // a move first: the field is not cleared by the next key
        for (int i = 0; i < 3; ++i) gui::script::key(gk::Shift + gk::Right);
    };
    markThree();
    snap(*a);                  // 0: "bcd" marked, insert mode
    gui::script::key('1');     // refused by the letters' template
    snap(*a);                  // 1
    gui::script::key('X');     // taken: replaces "bcd"
    snap(*a);                  // 2
    gui::script::key(gk::Insert);  // overstrike mode
    gui::script::focus("nN");
    markThree();
    snap(*n);                  // 3
    gui::script::key('x');     // refused by the number
    snap(*n);                  // 4
    gui::script::key(gk::Insert);
    gui::script::key(gk::Home);
    markThree();
    snap(*n);                  // 5: insert mode again
    gui::script::key('x');
    snap(*n);                  // 6
    gui::script::close();
    GuiGetController ctl(dlg_.get());
    ctl.create();
    ctl.read();
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].marked, (std::pair<int, int>{2, 5}));
    // Each pair names the snapshots before and after a refused key: the digit among the letters,
    // the x in the number with overstrike, the x in the number with insert.
    for (const auto& [before, after] : {std::pair{0, 1}, std::pair{3, 4}, std::pair{5, 6}}) {
        SCOPED_TRACE(after);
        EXPECT_NE(seen[before].marked.first, seen[before].marked.second) << "a stretch is marked";
        EXPECT_EQ(seen[after].text, seen[before].text);
        EXPECT_EQ(seen[after].marked, seen[before].marked);
        EXPECT_EQ(seen[after].pos, seen[before].pos);
    }
    EXPECT_EQ(seen[0].text, "abcdef");
    EXPECT_EQ(seen[2].text, "aXef  ");
    EXPECT_NE(seen[3].text.find("1234.50"), std::string::npos) << seen[3].text;
    // What the field held when the focus left it: the key taken, never the one refused.
    EXPECT_EQ(vars::get("cA").str(), "aXef  ");
    EXPECT_EQ(vars::get("nN").num(), 1234.5);
}

TEST_F(GetFieldTest, ContextMenuItemsAndClipboard) {
    auto a = field("cA", Value("Hallo Welt"), 250);
    gui::setClipboardText("");
    GuiGetController ctl(dlg_.get());
    ctl.create();
    std::vector<std::vector<bool>> states;
    auto record = [&] {
        std::vector<bool> s;
        for (int i = 1; i <= GuiGet::contextMenu().numItems(); ++i) s.push_back(GuiGet::contextMenu().isItemEnabled(i));
        states.push_back(s);
    };
    run([&] {
        GuiGet::enableMenuItems(*a);
        record();
        a->setMarked({1, 6});  // "Hallo"
    });
    // Copy through the menu, then paste the copy over "Wel" (three marked characters).
    run([&] { a->rbUp(); });
    gui::script::answerPopup(5);
    run([&] {
        EXPECT_EQ(gui::clipboardText().value_or(""), "Hallo");
        GuiGet::enableMenuItems(*a);
        record();
        a->setMarked({7, 10});
    });
    gui::script::key(gk::Shift + gk::Insert);
    // The paste takes only as many characters as were marked: "Hal" of "Hallo" replaces "Wel", and
    // the t stays. Inserting the whole text would have given "Hallo Hall" in the ten places.
    run([&] { EXPECT_EQ(a->editBuffer(), "Hallo Halt"); });
    gui::script::close();
    ctl.read();
    ASSERT_EQ(states.size(), 2u);
    // The separators are items 3 and 8. Index 7 is erased before index 2, since the other way
    // round everything behind would have moved one place forward.
    for (auto& st : states) st.erase(st.begin() + 7), st.erase(st.begin() + 2);  // the separators
    // Unchanged, nothing marked, no post block, not a date; empty clipboard.
    EXPECT_EQ(states[0], (std::vector<bool>{false, false, false, false, false, false, true}));
    // "Hallo" marked; the clipboard holds text.
    EXPECT_EQ(states[1], (std::vector<bool>{false, false, true, true, true, true, true}));
    EXPECT_EQ(vars::get("cA").str(), "Hallo Welt") << "the read does not write back";
    a->getData();
    EXPECT_EQ(vars::get("cA").str(), "Hallo Halt");
}

TEST_F(GetFieldTest, FieldDataUndoAndBadDate) {
    auto n = field("nV1", Value(12.5), 250);
    EXPECT_EQ(n->original.num(), 12.5);
    EXPECT_EQ(n->vorigerWert.num(), 12.5);
    EXPECT_EQ(n->editBuffer(), "") << "nothing shown before setData";
    n->setData();
    EXPECT_NE(n->editBuffer().find("12.5"), std::string::npos);
    // An explicit nil is a value of its own and empties the field; setData() without an argument
    // fetches from the link.
    n->setData(Value());
    EXPECT_TRUE(n->value.isNil());
    EXPECT_TRUE(n->original.isNil());
    EXPECT_EQ(n->picture(Value(5)), "");
    EXPECT_TRUE(n->clear());

    auto d = field("dD", Value(makeDate(2024, 3, 14)), 220);
    d->setData();
    // Stands for text that gives no date: the field still shows the date from setData() while its
    // value is empty. For e below both are empty, which is not a bad date.
    d->value = Value(Date{});
    EXPECT_TRUE(d->badDate());
    EXPECT_FALSE(d->postValidate());
    EXPECT_EQ(d->value.date(), makeDate(2024, 3, 14)) << "undone";
    auto e = field("dE", Value(Date{}), 190);
    e->setData();
    EXPECT_FALSE(e->badDate());
}

}  // namespace
}  // namespace qvrx
