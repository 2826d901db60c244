/*
 * Checks the event queue and the tables that translate key codes. The queue tests share a fixture
 * that puts the source in scripted mode on a fake clock, so a timed wait moves the clock instead
 * of sleeping and an untimed wait on an empty queue throws; one test switches to interactive mode
 * to cover blocking. The table tests follow a key through its two translations, from Qt key and
 * modifiers to a GUI code and from a GUI code to a console code, and pin the literal numbers at
 * each step.
 */
#include "platform/term/input.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/term/unstorablekey.h"

namespace qvrx::term {
namespace {

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Scripted mode has to be set before any wait, because in interactive mode an untimed wait
        // on an empty queue would block the test run.
        src.setInteractive(false);
        // The time of day counts hundredths of a second, so this is 10:00 or 3,600,000. It lies
        // far enough from midnight that the tests can subtract two times of day directly.
        clock::setFake(makeDate(2025, 3, 5), 10 * 3600 * 100);
    }
    // The fake clock is shared by the whole process, so it must be undone here or later tests
    // would read a frozen time.
    void TearDown() override { clock::useRealClock(); }
    InputSource src;
};

// Esc is posted last but at the front, so the order out is Esc, 'a', Close, F1. Close travels in
// the same queue as the keys and keeps its place between them.
TEST_F(InputTest, EventsComeOutInOrderAndFrontPostJumpsTheQueue) {
    src.postKey('a');
    Event close;
    close.code = ev::Close;
    src.post(close);
    src.postKey(gkey::F1);
    Event again;
    again.code = ev::Keyboard;
    again.mp1 = Value(gkey::Esc);
    src.postFront(again);

    EXPECT_EQ(src.size(), 4u);
    EXPECT_EQ(src.wait(std::nullopt)->key(), gkey::Esc);
    EXPECT_EQ(src.wait(std::nullopt)->key(), 'a');
    auto e = src.wait(std::nullopt);
    EXPECT_EQ(e->code, ev::Close);
    EXPECT_FALSE(e->isKey());
    // A time-out of 0 still returns an event that is already queued; it only refuses to wait for
    // one.
    EXPECT_EQ(src.wait(0)->key(), gkey::F1);
    EXPECT_FALSE(src.pending());
}

// Nothing could ever arrive in a script that has run out, so the wait reports it by an exception
// instead of hanging.
TEST_F(InputTest, UntimedWaitOnEmptyScriptThrows) {
    EXPECT_THROW(src.wait(std::nullopt), ScriptExhausted);
}

TEST_F(InputTest, TimedWaitOnEmptyQueueAdvancesTheFakeClockByItsTimeOut) {
    // The checks compare differences from this start: the 250 wait moves the clock from 3,600,000
    // to 3,600,250, and neither the look nor the wait that finds a key moves it further.
    const auto before = clock::hundredthsOfDay();
    EXPECT_FALSE(src.wait(250).has_value());
    EXPECT_EQ(clock::hundredthsOfDay() - before, 250);
    // A look (time-out 0) does not move the clock.
    EXPECT_FALSE(src.wait(0).has_value());
    EXPECT_EQ(clock::hundredthsOfDay() - before, 250);
    // With a key queued the timed wait returns it at once.
    src.postKey('x');
    EXPECT_EQ(src.wait(1000)->key(), 'x');
    EXPECT_EQ(clock::hundredthsOfDay() - before, 250);
}

TEST_F(InputTest, WaitForSkipsEventsItDoesNotAcceptAndKeepsTheirOrder) {
    Event c1;
    c1.code = ev::Close;
    src.post(c1);
    src.postKey('1');
    Event c2;
    c2.code = ev::Activate;
    src.post(c2);
    // The key sits between Close and Activate. waitFor takes it out of the middle, and the two
    // events it passed over must still come out in their posted order.
    auto e = src.waitFor(std::nullopt, [](const Event& e) { return e.isKey(); });
    EXPECT_EQ(e->key(), '1');
    EXPECT_EQ(src.wait(0)->code, ev::Close);
    EXPECT_EQ(src.wait(0)->code, ev::Activate);
    // The queue is empty by now, so an untimed waitFor ends the same way as an untimed wait.
    EXPECT_THROW(src.waitFor(std::nullopt, [](const Event& e) { return e.isKey(); }), ScriptExhausted);
}

TEST_F(InputTest, ClearKeysLeavesOtherEventsAndPurgeTargetDropsAWindowsEvents) {
    // Only the addresses of the two objects matter here: events carry a target pointer, and
    // purgeTarget selects by it.
    struct W : Object {
        std::string className() const override { return "W"; }
    } w1, w2;
    src.postKey('a', &w1);
    Event c;
    c.code = ev::Close;
    c.target = &w2;
    src.post(c);
    src.postKey('b', &w2);
    // Both keys go, although they have different targets, and the Close for w2 stays. The purge
    // further down selects the other way round: it drops that Close by its target and leaves the
    // 'c' meant for w1.
    src.clearKeys();
    ASSERT_EQ(src.size(), 1u);
    EXPECT_EQ(src.peek()->target, &w2);
    src.postKey('c', &w1);
    src.purgeTarget(&w2);
    ASSERT_EQ(src.size(), 1u);
    EXPECT_EQ(src.peek()->key(), 'c');
}

TEST_F(InputTest, PostTextQueuesCharactersAndEnter) {
    // The text is UTF-8, so "ä" is two bytes but must become one key with its Unicode code point,
    // 0xE4. The carriage return becomes Enter.
    src.postText("äb\r");
    EXPECT_EQ(src.wait(0)->key(), 0xE4);
    EXPECT_EQ(src.wait(0)->key(), 'b');
    EXPECT_EQ(src.wait(0)->key(), gkey::Enter);
}

// Either order of the threads passes: the key is queued before the wait starts, or the wait blocks
// until the post wakes it.
TEST_F(InputTest, AnotherThreadsPostWakesAnUntimedWaitInInteractiveMode) {
    src.setInteractive(true);  // no Qt application: the wait blocks on the queue itself
    std::thread t([this] { src.postKey('z'); });
    auto e = src.wait(std::nullopt);
    t.join();
    // This check stands after the join because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->key(), 'z');
}

TEST_F(InputTest, ModifierStateScriptedAndCtrlAtStartFromEnvironment) {
    EXPECT_FALSE(src.keyHeld(gkey::CtrlKey));
    src.setScriptedModifiers(int(Modifier::Ctrl) | int(Modifier::Shift));
    EXPECT_TRUE(src.keyHeld(gkey::CtrlKey));
    EXPECT_TRUE(src.keyHeld(gkey::ShiftKey));
    EXPECT_FALSE(src.keyHeld(gkey::AltKey));

    // Without scripted modifiers the next two results depend on the environment variable alone:
    // "1" counts as held, "0" does not.
    src.setScriptedModifiers(0);
    ::setenv("QVRX_CTRL_HELD", "1", 1);
    src.captureStartState();
    EXPECT_TRUE(src.ctrlHeldAtStart());
    ::setenv("QVRX_CTRL_HELD", "0", 1);
    src.captureStartState();
    EXPECT_FALSE(src.ctrlHeldAtStart());
    // The variable is still "0" here, so a held Ctrl is enough by itself. The variable is removed
    // at the end because it belongs to the whole process.
    src.setScriptedModifiers(int(Modifier::Ctrl));
    src.captureStartState();
    EXPECT_TRUE(src.ctrlHeldAtStart());
    ::unsetenv("QVRX_CTRL_HELD");
}

// The Qt key table against the codes the program compares with.
TEST(KeyTable, QtKeysGiveTheGuiCodes) {
    // typed is the character the key press produced, 0 when there was none. With Ctrl and a letter
    // it is the control character, such as 0x14 for Ctrl+T.
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers mods;
        char32_t typed;
        int code;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers sh = Qt::ShiftModifier, ct = Qt::ControlModifier, al = Qt::AltModifier;
    // Modifiers add fixed amounts: End is 65571, Shift adds 131072 (196643), Ctrl adds 524288
    // (589859), both give 720931. Alt adds 262144, and with a function key it drops Ctrl, so
    // Ctrl+Alt+F7 equals Alt+F7. Alt with a letter uses the capital: 327680 + 83 for 's'.
    // Shift+Tab is 131072 + 9 whether Qt reports Tab or Backtab. A modifier pressed alone gives 0.
    const Case cases[] = {
        {Qt::Key_PageDown, none, 0, 65570},
        {Qt::Key_PageUp, none, 0, 65569},
        {Qt::Key_End, none, 0, 65571},
        {Qt::Key_Home, none, 0, 65572},
        {Qt::Key_Left, none, 0, 65573},
        {Qt::Key_Up, none, 0, 65574},
        {Qt::Key_Right, none, 0, 65575},
        {Qt::Key_Down, none, 0, 65576},
        {Qt::Key_Insert, none, 0, 65581},
        {Qt::Key_Delete, none, 0, 65582},
        {Qt::Key_Backtab, sh, 0, 131081},
        {Qt::Key_Tab, sh, 0, 131081},
        {Qt::Key_End, sh, 0, 196643},
        {Qt::Key_Home, sh, 0, 196644},
        {Qt::Key_Left, sh, 0, 196645},
        {Qt::Key_Right, sh, 0, 196647},
        {Qt::Key_Insert, sh, 0, 196653},
        {Qt::Key_Delete, sh, 0, 196654},
        {Qt::Key_PageUp, sh, 0, 196641},
        {Qt::Key_PageDown, sh, 0, 196642},
        {Qt::Key_End, ct, 0, 589859},
        {Qt::Key_Home, ct, 0, 589860},
        {Qt::Key_Left, ct, 0, 589861},
        {Qt::Key_Right, ct, 0, 589863},
        {Qt::Key_Up, ct, 0, 589862},
        {Qt::Key_Down, ct, 0, 589864},
        {Qt::Key_Insert, ct, 0, 589869},
        {Qt::Key_Delete, ct, 0, 589870},
        {Qt::Key_Backspace, ct, 0, 524415},
        {Qt::Key_F4, al, 0, 327795},
        {Qt::Key_F7, al, 0, 327798},
        {Qt::Key_F7, ct | al, 0, 327798},
        {Qt::Key_F8, ct | al, 0, 327799},
        {Qt::Key_F9, ct | al, 0, 327800},
        {Qt::Key_S, al, U's', 327763},
        {Qt::Key_D, al, U'd', 327748},
        {Qt::Key_W, al, U'w', 327767},
        {Qt::Key_S, al | sh, U'S', 458835},
        {Qt::Key_ssharp, al, U'ß', 327899},
        {Qt::Key_F11, ct, 0, 589946},
        {Qt::Key_F12, ct, 0, 589947},
        {Qt::Key_Left, ct | sh, 0, 720933},
        {Qt::Key_Right, ct | sh, 0, 720935},
        {Qt::Key_Up, ct | sh, 0, 720934},
        {Qt::Key_Down, ct | sh, 0, 720936},
        {Qt::Key_End, ct | sh, 0, 720931},
        {Qt::Key_Home, ct | sh, 0, 720932},
        {Qt::Key_F1, none, 0, 65648},
        {Qt::Key_F10, none, 0, 65657},
        {Qt::Key_Backspace, none, 0, 8},
        {Qt::Key_Tab, none, 0, 9},
        {Qt::Key_Return, none, U'\r', 13},
        {Qt::Key_Enter, Qt::KeypadModifier, U'\r', 13},
        {Qt::Key_Escape, none, 0x1B, 27},
        {Qt::Key_T, ct, 0x14, 20},
        {Qt::Key_U, ct, 0x15, 21},
        {Qt::Key_Y, ct, 0x19, 25},
        {Qt::Key_W, ct, 0x17, 23},
        {Qt::Key_F, ct, 0x06, 6},
        {Qt::Key_A, none, U'a', 'a'},
        {Qt::Key_A, sh, U'A', 'A'},
        {Qt::Key_Exclam, sh, U'!', '!'},
        {Qt::Key_Adiaeresis, none, U'ä', 0xE4},
        {Qt::Key_ssharp, none, U'ß', 0xDF},
        {Qt::Key_Space, none, U' ', 32},
        {Qt::Key_5, Qt::KeypadModifier, U'5', '5'},
        {Qt::Key_At, ct | al, U'@', '@'},  // AltGr typed a character
        {Qt::Key_Shift, sh, 0, 0},
        {Qt::Key_Control, ct, 0, 0},
    };
    // EXPECT lets the remaining rows run after a mismatch. std::hex stays in force until std::dec,
    // so the modifiers are printed in hexadecimal too.
    for (const auto& c : cases)
        EXPECT_EQ(guiKeyFromQt(c.qtKey, c.mods, c.typed), c.code)
            << "Qt key " << std::hex << c.qtKey << " mods " << int(c.mods) << " expected " << std::dec
            << guiKeyName(c.code);
}

TEST(KeyTable, GuiCodesBecomeConsoleCodes) {
    struct Case {
        int gui;
        int console;
    };
    // Different keys may share a console code: Home and Ctrl+A are both 1, Ctrl+End and Ctrl+W
    // both 23, and Shift+Left equals Left. Characters become code page 850 codes, so 0xE4 gives
    // 132. A key the console does not know gives 0, which the console waits treat as no key.
    const Case cases[] = {
        {gkey::F1, 28}, {gkey::fn(2), -1}, {gkey::fn(9), -8}, {gkey::fn(10), -9},
        {gkey::fn(11), -40}, {gkey::fn(12), -41},
        {gkey::Shift + gkey::F1, -10}, {gkey::Shift + gkey::fn(10), -19},
        {gkey::Ctrl + gkey::F1, -20}, {gkey::Alt + gkey::fn(10), -39},
        {gkey::Esc, 27}, {gkey::Enter, 13}, {gkey::Backspace, 8}, {gkey::Tab, 9},
        {gkey::ShiftTab, 271}, {gkey::Ctrl + gkey::Enter, 10}, {gkey::CtrlBackspace, 127},
        {gkey::Up, 5}, {gkey::Down, 24}, {gkey::Left, 19}, {gkey::Right, 4},
        {gkey::Home, 1}, {gkey::End, 6}, {gkey::PgUp, 18}, {gkey::PgDn, 3},
        {gkey::Insert, 22}, {gkey::Delete, 7}, {gkey::Shift + gkey::Left, 19},
        {gkey::Ctrl + gkey::Left, 26}, {gkey::Ctrl + gkey::Right, 2}, {gkey::Ctrl + gkey::Home, 29},
        {gkey::Ctrl + gkey::End, 23}, {gkey::Ctrl + gkey::PgUp, 31}, {gkey::Ctrl + gkey::PgDn, 30},
        {gkey::ctrl('W'), 23}, {gkey::ctrl('a'), 1},
        {gkey::alt('A'), 286}, {gkey::alt('w'), 273}, {gkey::alt('Z'), 300}, {gkey::alt('1'), 376},
        {gkey::alt('0'), 385},
        {'!', 33}, {'a', 'a'}, {0xE4, 132}, {0xFC, 129}, {0xDF, 225}, {0xC4, 142},
        // Characters the tables cannot hold keep their own code (never a "?"), Shift or not.
        {0x20AC, ckey::unstorable(0x20AC)}, {gkey::Shift + 0x201E, ckey::unstorable(0x201E)}, {0x2013, ckey::unstorable(0x2013)},
        {gkey::Virtual + 0x5D, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(consoleKeyFromGui(c.gui), c.console) << guiKeyName(c.gui);
}

// The codes do not form one run: F1 is 28, F2 to F10 go from -1 to -9, and F11 starts again at
// -40. The round trip over all twelve covers these jumps. A letter or a shifted function key has
// no plain function key number and gives 0.
TEST(KeyTable, ConsoleFunctionKeyNumbers) {
    for (int n = 1; n <= 12; ++n) EXPECT_EQ(ckey::functionKeyNumber(ckey::fn(n)), n);
    EXPECT_EQ(ckey::fn(1), 28);
    EXPECT_EQ(ckey::fn(10), -9);
    EXPECT_EQ(ckey::functionKeyNumber('a'), 0);
    EXPECT_EQ(ckey::functionKeyNumber(ckey::shiftFn(2)), 0);
}

// These GUI names say "Ctrl+", while consoleKeyName uses "Strg+" for the names shown in messages.
TEST(KeyTable, Names) {
    EXPECT_EQ(guiKeyName(327798), "Alt+F7");
    EXPECT_EQ(guiKeyName(720933), "Ctrl+Shift+Left");
    EXPECT_EQ(guiKeyName('a'), "'a'");
}

}  // namespace
}  // namespace qvrx::term
