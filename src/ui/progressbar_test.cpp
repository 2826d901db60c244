// The progress bar: its rules, its drawing, its thread.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/core/clock.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "ui/progressbar.h"

namespace qvrx {
namespace {

// Each test starts from the same application and desktop, and TearDown() destroys the windows
// still hanging on the desktop. The bars' figures are exact because the drawing follows from the
// size alone: the border takes one pixel on each side, and a square with its gap takes the inner
// short side plus one.
class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock::useRealClock();
        gui::ensureApplication();
        // The width matters to the test that sizes its bar as 1920 - 800 = 1120.
        gui::desktop().overrideSize({1920, 1080});
    }
    void TearDown() override {
        for (auto& c : gui::desktop().childList()) c->destroy();
    }
    static gui::PartArgs at(gui::Part* parent, gui::Point pos, gui::Size size, bool visible = true) {
        gui::PartArgs a;
        a.parent = parent;
        a.pos = pos;
        a.size = size;
        a.visible = visible;
        return a;
    }
    // The coloured boxes of the last drawing (everything after the white clearing box).
    static std::vector<gui::PresSpace::Command> squares(ProgressBar& bar) {
        // display() clears the space before it draws, so the snapshot holds a single pass, with
        // the squares in the order they were drawn. A bar whose own colour is -2 would yield none
        // here.
        auto cmds = bar.snapshot();
        std::vector<gui::PresSpace::Command> out;
        for (auto& c : cmds)
            if (c.kind == gui::PresSpace::Command::Box && c.color != -2) out.push_back(c);
        return out;
    }
    // Waits (bounded, without sleeping) until the bar's thread has redrawn `n` times.
    static bool waitForRedraws(ProgressBar& bar, long long n) {
        // The deadline turns a thread that never redraws into a failed test instead of a hang. The
        // count goes up only after the drawing is finished and unlocked, and it also includes
        // display() calls made by the test itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (bar.redraws() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
};

TEST_F(ProgressBarTest, NewBarDefaults) {
    auto bar = PROGRESSBAR(at(nullptr, {0, 0}, {200, 24}));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->runningCount(), 0);
    EXPECT_EQ(bar->color.load(), 2);
    EXPECT_EQ(bar->maxWait.load(), 100);
    // One square for the range 0 to 100 gives floor(100 / 1) = 100, since squares are only counted
    // by create() or a redraw.
    EXPECT_EQ(bar->every(), 100);
    EXPECT_TRUE(bar->isDerivedFrom("GuiStatic"));
    EXPECT_EQ(bar->type, gui::stype::RaisedBox);
    // Never created: destroy does not wait for a thread.
    EXPECT_FALSE(bar->threadActive());
    bar->destroy();
}

TEST_F(ProgressBarTest, RulesOfTheBounds) {
    auto bar = PROGRESSBAR(at(nullptr, {0, 0}, {200, 24}));
    // A minimum above the maximum swaps the two: 150 against 100 leaves 100 to 150, and the count
    // restarts at the new minimum.
    bar->setMinimum(Value(150));
    EXPECT_EQ(bar->minimum(), 100);
    EXPECT_EQ(bar->maximum(), 150);
    EXPECT_EQ(bar->runningCount(), 100);
    // The same from the other side: 20 lies below the minimum 100, so 100 becomes the maximum and
    // 20 the minimum and the count.
    bar->setMaximum(Value(20));
    EXPECT_EQ(bar->minimum(), 20);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->runningCount(), 20);

    const long long every = bar->every();
    // Text is ignored before anything is stored, so neither the count nor the wake-up step
    // changes.
    bar->setCurrent(Value("viel"));
    EXPECT_EQ(bar->runningCount(), 20);
    EXPECT_EQ(bar->every(), every);
    // A missing or non-numeric step counts as 1: 20 + 1 + 1 + 5 = 27.
    bar->increment();
    bar->increment(Value("x"));
    bar->increment(Value(5));
    EXPECT_EQ(bar->runningCount(), 27);
}

TEST_F(ProgressBarTest, CallersPatternDrawsTheFilledSquares) {
    auto bar = PROGRESSBAR(at(nullptr, {400, 350}, {1920 - 800, 24}, false));
    // Set before create(), because the thread reads maxWait as it begins each wait.
    bar->maxWait = 1000000;  // only wake-ups and explicit redraws here
    bar->create();
    EXPECT_TRUE(bar->isVisible()) << "the start shows a bar created invisible";
    // create() divides the outer size, int(1120 / 25) = 44; a redraw divides the inner one,
    // int(1118 / 23) = 48.
    EXPECT_EQ(bar->squares(), 44);
    bar->color = 5;
    bar->setMinimum(Value(1));
    bar->setMaximum(Value(20));
    // floor(19 / 44) is 0, which means that increment() never wakes the thread.
    EXPECT_EQ(bar->every(), 0);
    EXPECT_EQ(bar->runningCount(), 1);

    bar->display();
    EXPECT_EQ(bar->squares(), 48);
    auto sq = squares(*bar);
    // The filled width is 1118 * 1 / 19 = 58.8. Squares ending at 29 and 52 lie inside it, and the
    // one from 55 to 75 is drawn whole as the square in progress.
    ASSERT_EQ(sq.size(), 3u);
    EXPECT_EQ(sq[0].x1, 9);
    EXPECT_EQ(sq[0].x2, 29);
    EXPECT_EQ(sq[0].y1, 2);
    EXPECT_EQ(sq[0].y2, 21);
    EXPECT_EQ(sq[1].x1, 32);
    EXPECT_EQ(sq[2].x1, 55);
    EXPECT_EQ(sq[0].color, 5);
    auto cmds = bar->snapshot();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds[0].color, -2);
    EXPECT_EQ(cmds[0].x1, 1118 * 1 / 19 + 1);  // cleared right of the filled width

    // The count is divided by the range 20 - 1 = 19 without subtracting the minimum, so 19 already
    // fills the bar. No extra square follows, as the next would end at 1133, beyond 1118.
    bar->setCurrent(Value(19));
    bar->display();
    EXPECT_EQ(squares(*bar).size(), 48u);
    // destroy() posts the signal before it joins, so the long maxWait does not hold it up.
    bar->destroy();
    EXPECT_FALSE(bar->threadActive());
}

TEST_F(ProgressBarTest, TallBarFillsFromTheBottom) {
    auto bar = PROGRESSBAR(at(nullptr, {0, 0}, {24, 302}));
    bar->setMinimum(Value(0));
    bar->setMaximum(Value(100));
    bar->setCurrent(Value(50));
    // Inner size 22 by 300 and count 50 of 100 give a filled length of 150. Six squares end below
    // it and a seventh starts at 140.
    bar->display();
    auto sq = squares(*bar);
    ASSERT_FALSE(sq.empty());
    EXPECT_EQ(sq[0].x1, 2);
    EXPECT_EQ(sq[0].x2, 21);
    EXPECT_EQ(sq[1].y1 - sq[0].y1, 23);
    EXPECT_LT(sq.back().y1, 150 + 23);
    EXPECT_EQ(bar->squares(), 300 / 23);
}

TEST_F(ProgressBarTest, EqualBoundsAndNoSquaresDoNotFail) {
    // int(10 / 25) is 0 squares; setCurrent() then stores 0 as the step instead of dividing by it.
    auto bar = PROGRESSBAR(at(nullptr, {0, 0}, {10, 24}));
    bar->setMinimum(Value(5));
    bar->setMaximum(Value(5));
    bar->display();  // empty range
    bar->create();   // squares 0
    EXPECT_EQ(bar->squares(), 0);
    bar->setCurrent(Value(3));
    EXPECT_EQ(bar->every(), 0);
    bar->destroy();
}

TEST_F(ProgressBarTest, ABarWithoutRoomDrawsNothing) {
    // The writers' bar is as wide as the desktop less 800: nothing on a desktop 800 wide.
    for (gui::Size size : {gui::Size{0, 24}, gui::Size{2, 24}, gui::Size{40, 0}}) {
        // The inner sizes are -2, 0 and -2 on the short side, so display() returns right after
        // clearing.
        auto bar = PROGRESSBAR(at(nullptr, {400, 350}, size, false));
        bar->setMinimum(Value(1));
        bar->setMaximum(Value(20));
        bar->setCurrent(Value(10));
        bar->display();
        EXPECT_TRUE(squares(*bar).empty()) << size.w << "x" << size.h;
    }
}

TEST_F(ProgressBarTest, AdvancesFromAWorkerThread) {
    auto dlg = gui::make<gui::Dialog>(at(nullptr, {0, 0}, {260, 60}));
    dlg->create();
    auto bar = PROGRESSBAR(at(&dlg->drawingArea(), {20, 18}, {222, 24}));
    bar->maxWait = 1000000;  // the thread redraws only when woken
    bar->create();
    bar->color = 5;
    bar->setMinimum(Value(0));
    bar->setMaximum(Value(80));  // 8 squares: every 10 counts
    ASSERT_EQ(bar->every(), 10);
    const long long before = bar->redraws();
    // The count passes 10, 20, 30 and 40, each of which posts the signal. Several posts may fall
    // into one redraw, so the test waits for just one.
    std::thread worker([&] {
        for (int i = 0; i < 40; ++i) bar->increment();
    });
    worker.join();
    ASSERT_TRUE(waitForRedraws(*bar, before + 1));
    // The last redraw has seen the count the worker reached.
    bar->display();
    EXPECT_EQ(bar->runningCount(), 40);
    // 220 * 40 / 80 = 110 is the filled width: four squares end at 28, 51, 74 and 97, and the
    // fifth runs on to 120.
    EXPECT_EQ(squares(*bar).size(), 4u + 1u);  // the square where the width ends is shown whole
    QCoreApplication::processEvents();
    const std::string png = (std::filesystem::temp_directory_path() / "qvrx_ui_progress.png").string();
    EXPECT_TRUE(gui::grabToPng(*dlg, png));
    bar->destroy();
    EXPECT_FALSE(bar->threadActive());
}

}  // namespace
}  // namespace qvrx
