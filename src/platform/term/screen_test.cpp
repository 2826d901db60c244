/*
 * Checks the screen model without a window: colour parsing, clipping, boxes, saved regions,
 * scrolling, change reports and the choice of application screen. Most tests draw on a fresh
 * screen of their own and read cells or text back. The expected attributes are written in hex,
 * with the background in the high digit and the foreground in the low one.
 */
#include "platform/term/screen.h"

#include <gtest/gtest.h>

namespace qvrx::term {
namespace {

TEST(Colour, ParsesLettersBrightBlinkNumbersAndHidden) {
    struct Case {
        const char* text;
        int attr;
        bool hidden;
    };
    // For example "RB/G" is 5 in front of 2, so 0x25, and "W/B*" is 0x17 with the bright
    // background bit 0x80, so 0x97. "GB/N" shows that letter order does not matter, and "/R" that
    // a missing foreground counts as 7.
    const Case cases[] = {
        {"W/N", 0x07, false},  {"W+/B", 0x1F, false}, {"GR+/B", 0x1E, false}, {"N/W", 0x70, false},
        {"N/BG", 0x30, false}, {"W/R", 0x47, false},  {"RB/G", 0x25, false},  {"N+/W", 0x78, false},
        {"W/B*", 0x97, false}, {"BG/RB", 0x53, false}, {"GB/N", 0x03, false}, {"7/1", 0x17, false},
        {"15/0", 0x0F, false}, {"W", 0x07, false},     {"/R", 0x47, false},   {"X", 0x00, true},
        {" W+/N ", 0x0F, false},
    };
    for (const auto& c : cases) {
        auto col = parseColour(c.text);
        // Has to be an ASSERT, which leaves the test on failure, because the next lines
        // dereference the optional.
        ASSERT_TRUE(col) << c.text;
        EXPECT_EQ(col->attr, c.attr) << c.text;
        EXPECT_EQ(col->hidden, c.hidden) << c.text;
    }
    EXPECT_FALSE(parseColour(""));
    EXPECT_FALSE(parseColour("Q/N"));
    EXPECT_EQ(colourText(*parseColour("GR+/B")), "GR+/B");
    EXPECT_EQ(colourText(*parseColour("X")), "X");
}

TEST(Colour, ColourStringKeepsSlotsNotGiven) {
    ColourSet cs;
    cs.apply("W/R,GR+/B");
    EXPECT_EQ(cs.standard.attr, 0x47);
    EXPECT_EQ(cs.enhanced.attr, 0x1E);
    // Four commas make a full string: the empty third and fourth parts keep their colours, and the
    // fifth sets unselected directly.
    cs.apply("N/BG,W/N,,,W/N");
    EXPECT_EQ(cs.standard.attr, 0x30);
    EXPECT_EQ(cs.enhanced.attr, 0x07);
    EXPECT_EQ(cs.unselected.attr, 0x07);
    cs.apply("W+/N, X");
    EXPECT_EQ(cs.standard.attr, 0x0F);
    EXPECT_TRUE(cs.enhanced.hidden);
    // Border and background were never given and still hold 0x00, written "N/N". The final X comes
    // from the enhanced part, because the string had no fifth part.
    EXPECT_EQ(cs.text(), "W+/N,X,N/N,N/N,X");
}

TEST(Screen, WriteClipsAtTheLastColumnAndIgnoresRowsOutside) {
    Screen s;
    const int end = s.write(3, 75, "abcdefgh", Colour{0x1E});
    // 75 + 8 = 83, although only the five characters for columns 75 to 79 are drawn.
    EXPECT_EQ(end, 83);
    EXPECT_EQ(s.text(3, 75, 5), "abcde");
    EXPECT_EQ(s.cell(3, 79).attr, 0x1E);
    EXPECT_EQ(s.cell(4, 0).ch, U' ');  // nothing wrapped
    s.write(25, 0, "zz", Colour{});
    s.write(-1, 0, "zz", Colour{});
    EXPECT_EQ(s.dump().find('z'), std::string::npos);
    // Each umlaut is two bytes in UTF-8 but takes one column, so two of the three fit into columns
    // 78 and 79.
    s.write(24, 78, "ÄÖÜ", Colour{});
    EXPECT_EQ(s.text(24, 78, 2), "ÄÖ");
    EXPECT_EQ(s.rowText(23), std::string(80, ' '));  // no scrolling
}

TEST(Screen, HiddenColourWritesBlanks) {
    Screen s;
    // The letters are replaced on the way into the grid, so reading the cells back cannot reveal
    // them.
    s.write(0, 0, "geheim", *parseColour("X"));
    EXPECT_EQ(s.text(0, 0, 6), "      ");
}

TEST(Screen, DoubleFrameBoxReadsBackWithCodePage850Characters) {
    Screen s;
    s.box(0, 0, 4, 79, kFrameDouble, Colour{0x1F});
    EXPECT_EQ(s.rowText(0), "╔" + [] { std::string x; for (int i = 0; i < 78; ++i) x += "═"; return x; }() + "╗");
    EXPECT_EQ(s.charAt(2, 0), "║");
    EXPECT_EQ(s.charAt(2, 79), "║");
    // The frame has eight characters, so the inside stays as it was.
    EXPECT_EQ(s.charAt(2, 1), " ");
    EXPECT_EQ(s.charAt(4, 0), "╚");
    EXPECT_EQ(s.charAt(4, 79), "╝");
    EXPECT_EQ(s.cell(4, 40), (Cell{U'═', 0x1F}));
    // One row: a rule with the top corners.
    s.box(2, 50, 2, 72, kFrameDouble, Colour{});
    EXPECT_EQ(s.charAt(2, 50), "╔");
    EXPECT_EQ(s.charAt(2, 60), "═");
    EXPECT_EQ(s.charAt(2, 72), "╗");
}

TEST(Screen, SingleCharacterFrameAndFillCharacter) {
    Screen s;
    s.fill(0, 0, 24, 79, U'.', 0x07);
    // A one-character frame is used for all border parts: the blanks overwrite the dots along the
    // edge, and the dots inside remain.
    s.box(5, 10, 8, 20, " ", Colour{0x70});
    EXPECT_EQ(s.text(5, 10, 11), "           ");
    EXPECT_EQ(s.cell(6, 10).attr, 0x70);
    EXPECT_EQ(s.charAt(6, 11), ".");  // inside untouched
    // The ninth character fills rows 6 and 7 from column 11 to 19, nine cells between the two
    // bars.
    s.box(5, 10, 8, 20, "+-+|+-+|#", Colour{0x70});
    EXPECT_EQ(s.text(6, 10, 11), "|#########|");
    EXPECT_EQ(s.text(8, 10, 11), "+---------+");
}

TEST(Screen, SaveRestoreAndAttributesForTheShadow) {
    Screen s;
    s.write(10, 10, "Hallo", Colour{0x1E});
    Region r = s.save(10, 10, 10, 14);
    ASSERT_EQ(r.cells.size(), 5u);
    EXPECT_EQ(r.cells[1], (Cell{U'a', 0x1E}));
    // Wipes the row first, so the text found afterwards can only come from the saved region.
    s.fill(10, 0, 10, 79, U' ', 0x07);
    s.restore(r);
    EXPECT_EQ(s.text(10, 10, 5), "Hallo");
    EXPECT_EQ(s.cell(10, 12).attr, 0x1E);
    // Restore somewhere else, as a rectangle of the same shape.
    s.restore(20, 0, 20, 4, r);
    EXPECT_EQ(s.text(20, 0, 5), "Hallo");
    // Only the attribute changes; the letter under the shadow stays.
    s.setAttr(10, 10, 10, 14, 0x07);
    EXPECT_EQ(s.cell(10, 10), (Cell{U'H', 0x07}));
}

// Filling a rectangle touches its cells and no other: every rectangle of a small screen, clipped
// at the edges, against the cells worked out one by one.
TEST(Screen, FillSetsEveryCellOfTheRectangleAndNoOther) {
    // On a grid of 4 rows and 6 columns, the ranges begin one before the first row and column and
    // run two past the last. Starting bottom at top - 1 and right at left - 1 includes empty
    // rectangles, which must change nothing.
    for (int top = -1; top <= 4; ++top)
        for (int bottom = top - 1; bottom <= 5; ++bottom)
            for (int left = -1; left <= 6; ++left)
                for (int right = left - 1; right <= 7; ++right) {
                    Screen s(4, 6);
                    // Gives the 24 cells different letters, 'a' to 'x', so a cell copied to the
                    // wrong place shows up as well as one wrongly filled.
                    for (int r = 0; r < 4; ++r)
                        for (int c = 0; c < 6; ++c) s.setCell(r, c, Cell{char32_t(U'a' + r * 6 + c), 0x1E});
                    s.fill(top, left, bottom, right, U'#', 0x4F);
                    for (int r = 0; r < 4; ++r)
                        for (int c = 0; c < 6; ++c) {
                            const bool inside = r >= top && r <= bottom && c >= left && c <= right;
                            const Cell expected = inside ? Cell{U'#', 0x4F} : Cell{char32_t(U'a' + r * 6 + c), 0x1E};
                            ASSERT_EQ(s.cell(r, c), expected) << top << "," << left << " " << bottom << "," << right
                                                              << " at " << r << "," << c;
                        }
                }
}

TEST(Screen, ScrollUpAndDownInsideARectangle) {
    Screen s;
    for (int r = 0; r < 5; ++r) s.write(r, 0, std::string(1, char('a' + r)), Colour{});
    // Only rows 1 to 3 move: "b" is pushed out, "c" and "d" go up one row, and "a" and "e" outside
    // the rectangle stay.
    s.scroll(1, 0, 3, 79, 1, 0x07);
    EXPECT_EQ(s.charAt(0, 0), "a");
    EXPECT_EQ(s.charAt(1, 0), "c");
    EXPECT_EQ(s.charAt(2, 0), "d");
    EXPECT_EQ(s.charAt(3, 0), " ");
    EXPECT_EQ(s.charAt(4, 0), "e");
    // Rows 0 to 2 move down by two, so "a" lands in row 2 and rows 0 and 1 become blank.
    s.scroll(0, 0, 4, 79, -2, 0x07);
    EXPECT_EQ(s.charAt(2, 0), "a");
    EXPECT_EQ(s.charAt(0, 0), " ");
    s.scroll(0, 0, 4, 79, 0, 0x07);
    EXPECT_EQ(s.dump().substr(0, 5), "     ");
}

TEST(Screen, ChangeListenerSeesTheTouchedRectangle) {
    Screen s;
    int calls = 0, t = -1, l = -1, b = -1, r = -1;
    s.setChangeListener([&](int a, int bb, int c, int d) { ++calls; t = a; l = bb; b = c; r = d; });
    // Thirteen characters from column 70 leave room for ten, so the report must end at column 79
    // and come as one call for the whole write.
    s.write(2, 70, "0123456789abc", Colour{});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(t, 2);
    EXPECT_EQ(l, 70);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(r, 79);
}

TEST(Screen, ApplicationScreenSwitches) {
    Screen mine;
    Screen* prev = setAppScreen(&mine);
    EXPECT_EQ(&appScreen(), &mine);
    // Must run before mine is destroyed at the end of the test, since only its address is kept.
    setAppScreen(prev);
    EXPECT_NE(&appScreen(), &mine);
}

}  // namespace
}  // namespace qvrx::term
