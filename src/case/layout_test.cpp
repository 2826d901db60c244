#include "case/layout.h"

#include <gtest/gtest.h>

namespace qvrx::caseform {
namespace {

TEST(CaseLayoutTest, WindowFramesAndPromptSizesFollowTheDesktop) {
    struct Case {
        double w, h;
        Box window;
        Box frame1;
        int nXmod, nYmod, nYehe;
    } cases[] = {
        {800, 600, {5, 30, 790, 570}, {0, 275, 245, 235}, 350, 250, 350},
        {1280, 1024, {7.5, 51, 1264.0625, 973}, {-2.8125, 475, 417 * 0.9375, 395}, 560, 426, 597},
        {1920, 1080, {12, 54, 1896, 1026}, {-4.0 * 4 / 3, 495, 441 * 4.0 / 3, 423}, 840, 450, 630},
        {1024, 768, {6, 38, 1012, 730}, {-1, 352, 312, 300}, 448, 320, 448},
    };
    for (const auto& c : cases) {
        const Layout l(c.w, c.h);
        const Box w = l.window();
        EXPECT_DOUBLE_EQ(w.x, c.window.x) << c.w;
        EXPECT_DOUBLE_EQ(w.y, c.window.y) << c.w;
        EXPECT_DOUBLE_EQ(w.w, c.window.w) << c.w;
        EXPECT_DOUBLE_EQ(w.h, c.window.h) << c.w;
        const Box f = l.frames()[0];
        EXPECT_DOUBLE_EQ(f.x, c.frame1.x) << c.w;
        EXPECT_DOUBLE_EQ(f.y, c.frame1.y) << c.w;
        EXPECT_DOUBLE_EQ(f.w, c.frame1.w) << c.w;
        EXPECT_DOUBLE_EQ(f.h, c.frame1.h) << c.w;
        EXPECT_EQ(l.nXmod(), c.nXmod) << c.w;
        EXPECT_EQ(l.nXehe(), c.nXmod) << c.w;
        EXPECT_EQ(l.nYmod(), c.nYmod) << c.w;
        EXPECT_EQ(l.nYehe(), c.nYehe) << c.w;
    }
}

TEST(CaseLayoutTest, OnTheDesignDesktopEveryFrameStandsWhereItWasDrawn) {
    const Layout l(800, 600);
    const Box want[] = {{0, 275, 245, 235}, {0, 175, 425, 110}, {0, 0, 425, 185}, {245, 275, 175, 235},
                        {425, 275, 355, 235}};
    const auto frames = l.frames();
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(frames[i].x, want[i].x) << i;
        EXPECT_DOUBLE_EQ(frames[i].y, want[i].y) << i;
        EXPECT_DOUBLE_EQ(frames[i].w, want[i].w) << i;
        EXPECT_DOUBLE_EQ(frames[i].h, want[i].h) << i;
    }
    EXPECT_EQ(l.row(0), 505);
    EXPECT_EQ(l.row(20), 5);
}

TEST(CaseLayoutTest, EachConstantIsTruncatedBeforeTheArithmetic) {
    const Layout l(1280, 1024);  // vertical factor 1.7066..., aspect 0.9375
    EXPECT_EQ(l.k(5), 8);
    EXPECT_EQ(l.k(70), 119);
    EXPECT_EQ(l.k(155), 264);
    // 70 + 80 + 5 is three constants, not the constant of 155.
    EXPECT_DOUBLE_EQ(l.across({70, 80, 5}), (119 + 136 + 8) * 0.9375);
    EXPECT_DOUBLE_EQ(l.across({kPlainFive}), 5 * 0.9375);
    EXPECT_EQ(l.up({505, -5}), 861 - 8);
    // The toolkit gets whole pixels; touching neighbours still touch.
    const Box a{0.4, 0, 10.3, 20}, b{10.7, 0, 5, 20};
    EXPECT_EQ(pointOf(a).x + sizeOf(a).w, pointOf(b).x);
}

}  // namespace
}  // namespace qvrx::caseform
