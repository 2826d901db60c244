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
        {800, 600, {5, 30, 790, 570}, {0, 294, 245, 251}, 350, 250, 350},
        {1280, 1024, {7.5, 51, 1264.0625, 973}, {-2.8125, 503, 417 * 0.9375, 427}, 560, 426, 597},
        {1920, 1080, {12, 54, 1896, 1026}, {-4.0 * 4 / 3, 530, 441 * 4.0 / 3, 451}, 840, 450, 630},
        {1024, 768, {6, 38, 1012, 730}, {-1, 378, 312, 321}, 448, 320, 448},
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

// The window's drawing area is as high as the window (570 on the design desktop): the 21 rows
// share it, 10 free above the first row's fields and 5 below the last row, so that no empty band
// stands above the first row while the rows below stand tight. 570 - 10 - 5 - 20 = 535 over 20
// steps: 26.75 a step.
TEST(CaseLayoutTest, OnTheDesignDesktopTheRowsShareTheDrawingArea) {
    const Layout l(800, 600);
    EXPECT_DOUBLE_EQ(l.rowStep(), 26.75);
    EXPECT_EQ(l.row(20), 5);
    EXPECT_EQ(l.row(19), 5 + 27);   // 26.75 rounded
    EXPECT_EQ(l.row(13), 5 + 187);  // 7 x 26.75 = 187.25
    EXPECT_EQ(l.row(9), 5 + 294);   // 11 x 26.75 = 294.25
    EXPECT_EQ(l.row(0), 5 + 535);
    // Above the first row's fields (20 high) 10 pixels of the 570 stay free.
    EXPECT_EQ(570 - (l.row(0) + 20), 10);
    for (int r = 0; r < 20; ++r) {
        EXPECT_GE(l.row(r) - l.row(r + 1), 26) << r;
        EXPECT_LE(l.row(r) - l.row(r + 1), 27) << r;
    }
    // Each frame reaches from 5 below its lowest row to 5 above the lower edge of the row above
    // its first: rows 1-9 (294 to 545), 10-13 (187 to 304), 14-20 (0 to 197).
    const Box want[] = {{0, 294, 245, 251}, {0, 187, 425, 117}, {0, 0, 425, 197}, {245, 294, 175, 251},
                        {425, 294, 355, 251}};
    const auto frames = l.frames();
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(frames[i].x, want[i].x) << i;
        EXPECT_DOUBLE_EQ(frames[i].y, want[i].y) << i;
        EXPECT_DOUBLE_EQ(frames[i].w, want[i].w) << i;
        EXPECT_DOUBLE_EQ(frames[i].h, want[i].h) << i;
    }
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
