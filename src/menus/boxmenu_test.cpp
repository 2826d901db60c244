#include "menus/boxmenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus/menus_testhelper.h"
#include "menus/menuroutines.h"
#include "platform/expr/routines.h"

namespace qvrx {
namespace {

using term::gkey::Down;
using term::gkey::Enter;
using term::gkey::Esc;
using term::gkey::Up;

Value items(const std::vector<std::string>& texts) {
    ArrayData a;
    for (const auto& t : texts) a.emplace_back(t);
    return Value::array(std::move(a));
}

std::vector<std::string> numbered(int n, int width) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) {
        std::string t = std::to_string(i % 10) + "  Punkt " + std::to_string(i);
        t.resize(std::size_t(width), ' ');
        out.push_back(t);
    }
    return out;
}

class BoxMenuTest : public menustest::ConsoleFixture {};

// Where the items land for a given count and box.
struct Layout {
    int count, width, top, left, bottom, right;
    int firstRow, itemCol;
};

TEST_F(BoxMenuTest, ItemsAreCentredInTheBox) {
    const Layout cases[] = {
        {12, 28, 6, 2, 22, 36, 9, 6},
        {13, 28, 6, 2, 22, 36, 8, 6},
        {4, 24, 6, 20, 15, 60, 9, 29},
        {5, 24, 6, 20, 15, 60, 9, 29},
        {10, 31, 6, 42, 22, 76, 10, 44},
    };
    for (const Layout& c : cases) {
        SCOPED_TRACE(c.count);
        scr.clearAll(0x07);
        const auto texts = numbered(c.count, c.width);
        keys({Esc});
        BOXMENU(items(texts), c.top, c.left, c.bottom, c.right, Value(" Titel "), Value(), Value(" "), Value("W/R,GR+/B"));
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(at(c.firstRow + i, c.itemCol, c.width), texts[std::size_t(i)]);
        EXPECT_EQ(at(c.firstRow - 1, c.itemCol, c.width), std::string(std::size_t(c.width), ' '));
        EXPECT_EQ(at(c.firstRow + c.count, c.itemCol, c.width), std::string(std::size_t(c.width), ' '));
    }
}

TEST_F(BoxMenuTest, FrameTitleShadowAndColours) {
    scr.clearAll(0x1E);  // something under the box and its shadow
    term::console().setColour("W/N");
    keys({Esc});
    const Value r = BOXMENU(items({"1  Eins", "!  Ende"}), 6, 20, 15, 60, Value(" Titel "), Value(), Value("+-+|+-+|"),
                            Value("W/R,GR+/B"));
    EXPECT_EQ(r.num(), 19);
    // Frame corners and edges in the menu colour (W/R = 0x47).
    EXPECT_EQ(scr.charAt(6, 20), "+");
    EXPECT_EQ(scr.charAt(15, 60), "+");
    EXPECT_EQ(scr.charAt(10, 20), "|");
    EXPECT_EQ(scr.cell(10, 20).attr, 0x47);
    // Inside cleared in the menu colour.
    EXPECT_EQ(scr.cell(13, 30).attr, 0x47);
    // Title: "[" + title + "]" from column 20 + (40 - 7) / 2 = 36.
    EXPECT_EQ(at(6, 36, 9), "[ Titel ]");
    // Shadow: row 16 from column 21 to 61, column 61 from row 7 to 15, attribute 7.
    EXPECT_EQ(scr.cell(16, 21).attr, 7);
    EXPECT_EQ(scr.cell(16, 61).attr, 7);
    EXPECT_EQ(scr.cell(7, 61).attr, 7);
    EXPECT_EQ(scr.cell(15, 61).attr, 7);
    EXPECT_EQ(scr.cell(16, 20).attr, 0x1E);  // the shadow starts one column to the right
    EXPECT_EQ(scr.cell(6, 61).attr, 0x1E);   // and one row down
    EXPECT_EQ(scr.cell(17, 30).attr, 0x1E);
    // The colour is back as it was.
    EXPECT_EQ(term::console().colour().substr(0, 3), "W/N");
}

TEST_F(BoxMenuTest, MissingCoordinatesReachTheScreenCorner) {
    keys({Esc});
    BOXMENU(items({"1  Eins"}), Value(), Value(), Value(), Value(), Value(), Value(), Value("+-+|+-+|"));
    EXPECT_EQ(scr.charAt(0, 0), "+");
    EXPECT_EQ(scr.charAt(24, 79), "+");
    EXPECT_EQ(scr.charAt(24, 0), "+");
    EXPECT_EQ(scr.charAt(0, 79), "+");
    // The bottom shadow strip lies on the box's own last row.
    EXPECT_EQ(scr.cell(24, 1).attr, 7);
}

TEST_F(BoxMenuTest, SmallBoxGrowsToHoldTheItems) {
    keys({Esc});
    BOXMENU(items({"1  Eins", "2  Zwei", "3  Drei"}), 2, 2, 3, 4, Value(), Value(), Value("+-+|+-+|"));
    // bottom = 2 + 3 + 2 = 7, right = 2 + 7 + 3 = 12
    EXPECT_EQ(scr.charAt(7, 12), "+");
    // first row 2 + (7 - 2 - 3) / 2 + 1 = 4, column 2 + (12 - 2 - 7) / 2 + 1 = 4
    EXPECT_EQ(at(4, 4, 7), "1  Eins");
    EXPECT_EQ(at(6, 4, 7), "3  Drei");
}

// The sub-menus' box at column 42 (right edge 76): items up to 33 characters leave it where it
// is; longer ones (the cash book's 35) move it left just so far that its frame ends before the
// screen's last column and its shadow falls on that column.
TEST_F(BoxMenuTest, ABoxTooWideForItsPlaceMovesLeftAndKeepsItsShadowOnScreen) {
    struct Case {
        int width;      // of the longest item
        int left, right;  // the frame's columns
    };
    for (const Case c : {Case{30, 42, 76}, Case{33, 42, 78}, Case{35, 40, 78}, Case{39, 36, 78}}) {
        SCOPED_TRACE(c.width);
        scr.clearAll(0);
        keys({Esc});
        BOXMENU(items(numbered(3, c.width)), 6, 42, 22, 76, Value(), Value(), Value("+-+|+-+|"));
        EXPECT_EQ(scr.charAt(6, c.left), "+");
        EXPECT_EQ(scr.charAt(6, c.right), "+");
        EXPECT_EQ(scr.charAt(22, c.right), "+");
        // The right shadow strip on the column after the frame, inside the screen.
        EXPECT_EQ(scr.cell(10, c.right + 1).attr, 7);
        // The items stand whole between the frames.
        const int itemCol = c.left + (c.right - c.left - c.width) / 2 + 1;
        EXPECT_GT(itemCol, c.left);
        EXPECT_LT(itemCol + c.width - 1, c.right);
    }
}

TEST_F(BoxMenuTest, ShortItemsArePaddedToTheLongestBar) {
    keys({Enter});
    const Value r = BOXMENU(items({"1  a", "2  ein langer Punkt"}), 6, 42, 22, 76, Value(), Value(), Value(" "),
                            Value("W/R,GR+/B"));
    EXPECT_EQ(r.num(), 1);
    const int col = 42 + (76 - 42 - 19) / 2 + 1;
    // The highlight bar of item 1 (row 6 + (16 - 2) / 2 + 1 = 14) covers all 19 characters in the
    // enhanced colour (GR+/B = 0x1E).
    for (int c = col; c < col + 19; ++c) EXPECT_EQ(scr.cell(14, c).attr, 0x1E) << c;
    EXPECT_EQ(scr.cell(14, col + 19).attr, 0x47);
    EXPECT_EQ(at(14, col, 19), "1  a               ");
}

struct KeyCase {
    const char* name;
    std::vector<int> guiKeys;
    std::string typed;
    int expected;
};

TEST_F(BoxMenuTest, KeysChooseItems) {
    const std::vector<std::string> list = {"1  Eins", "2  Zwei", "L  Löschen", "-      ", "!, F10 oder ESC = Ende"};
    const KeyCase cases[] = {
        {"Esc gives 19", {Esc}, "", 19},
        {"Enter on the first", {Enter}, "", 1},
        {"digit", {}, "2", 2},
        {"letter", {}, "L", 3},
        {"lower-case letter", {}, "l", 3},
        {"end item", {}, "!", 5},
        {"down and Enter", {Down, Down, Enter}, "", 3},
        {"up wraps to the end", {Up, Enter}, "", 5},
        {"F10 types the end item's key", {term::gkey::fn(10)}, "", 5},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        term::input().clear();
        term::keyboard().reset();
        __SETFUNCTION(10, "!     ");
        term::console().settings().wrap = true;
        for (int k : c.guiKeys) term::input().postKey(k);
        if (!c.typed.empty()) type(c.typed);
        const Value r = BOXMENU(items(list), 6, 42, 22, 76, Value("T"), Value(), Value(" "), Value("W/R,GR+/B"));
        ASSERT_TRUE(r.isNumber());
        EXPECT_EQ(r.num(), c.expected);
        // Nothing of a function-key text is left for the next wait.
        EXPECT_TRUE(term::keyboard().bufferEmpty());
    }
}

TEST_F(BoxMenuTest, StartItemIsHighlightedFirst) {
    keys({Enter});
    EXPECT_EQ(BOXMENU(items({"1  a", "2  b", "3  c"}), 6, 42, 22, 76, Value(), Value(3)).num(), 3);
}

TEST_F(BoxMenuTest, UnusableListsDrawNothing) {
    scr.clearAll(0x07);
    const std::string before = scr.dump();
    EXPECT_TRUE(BOXMENU(Value(), 6, 42, 22, 76).isNil());
    EXPECT_TRUE(BOXMENU(items(numbered(22, 10)), 0, 0).isNil());  // more than 24 - 3 rows
    EXPECT_TRUE(BOXMENU(Value::array({Value("1  a"), Value(5), Value("3  c")}), 6, 42).isNil());
    EXPECT_EQ(scr.dump(), before);
    EXPECT_EQ(scr.cell(6, 42).attr, 0x07);
    // 21 items still fit.
    keys({Esc});
    EXPECT_EQ(BOXMENU(items(numbered(21, 10)), 0, 0).num(), 19);
}

TEST_F(BoxMenuTest, SetFunctionBindsTheKeyAndReturnsThePreviousText) {
    EXPECT_TRUE(__SETFUNCTION(2, "h     ").isNil());
    EXPECT_EQ(__SETFUNCTION(2, "h    ").str(), "h     ");
    EXPECT_EQ(term::keyboard().functionText(2).value(), "h    ");
    // F1 is key 28.
    __SETFUNCTION(1, "x");
    EXPECT_EQ(term::keyboard().functionText(1).value(), "x");
    // The key types its text into a console wait.
    __SETFUNCTION(3, "h10   ");
    keys({term::gkey::fn(3)});
    std::string typed;
    for (int i = 0; i < 6; ++i) typed += term::charOfKey(term::keyboard().waitKey());
    EXPECT_EQ(typed, "h10   ");
}

TEST_F(BoxMenuTest, RegisteredByName) {
    registerMenuRoutines();
    keys({Esc});
    const Value r = routines::call("BOXMENU", {items({"1  a", "!  Ende"}), Value(6), Value(42), Value(22), Value(76),
                                               Value("T"), Value(), Value(" "), Value("W/R,GR+/B")});
    EXPECT_EQ(r.num(), 19);
    EXPECT_TRUE(routines::implemented("__SETFUNCTION"));
    EXPECT_TRUE(routines::implemented("ADMENU"));
}

}  // namespace
}  // namespace qvrx
