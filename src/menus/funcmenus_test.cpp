/*
 * Runs the function menus against a table of expected positions, with keys queued before each
 * call, and checks both the drawn box and the returned code. The same steps serve all menus;
 * ADMENU, with four items instead of five, is the exception in several of them.
 */
#include "menus/funcmenus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "menus/boxmenu.h"
#include "menus/menus_testhelper.h"

namespace qvrx {
namespace {

using term::gkey::Down;
using term::gkey::Enter;
using term::gkey::Esc;

class FunctionMenuTest : public menustest::ConsoleFixture {};

struct Member {
    const char* name;
    std::function<std::string()> fn;
    // Column where the item texts begin; AALNMENU's longest text is one character wider, which
    // moves it from 29 to 28.
    int itemCol;
    // Row of the end item: the first item stands in row 9, so four items end in row 12 and five in
    // row 13.
    int lastRow;
    const char* fourthKey;  // typed to reach the fourth item, "" where it is the blank line
};

const std::vector<Member>& members() {
    static const std::vector<Member> m = {
        {"ADMENU", ADMENU, 29, 12, ""},
        {"AALMENU", AALMENU, 29, 13, ""},
        {"AALNMENU", AALNMENU, 28, 13, "N"},
        {"AALUMENU", AALUMENU, 29, 13, "4"},
        {"AALUDMENU", AALUDMENU, 29, 13, "4"},
    };
    return m;
}

TEST_F(FunctionMenuTest, EveryMemberShowsItsBoxAndEndsOnEscAndF10) {
    for (const Member& m : members()) {
        SCOPED_TRACE(m.name);
        // Wipes the previous menu's box, which could otherwise satisfy the checks below.
        scr.clearAll(0x07);
        keys({Esc});
        EXPECT_EQ(m.fn(), "!");
        EXPECT_EQ(at(6, 26, 29), "[ Bitte Funktion eingeben : ]");
        EXPECT_EQ(at(9, m.itemCol, 1), "1");
        EXPECT_EQ(at(m.lastRow, m.itemCol, 22), "!, F10 oder ESC = Ende");
        EXPECT_EQ(scr.cell(7, 20).attr, 0x70);  // N/W
        EXPECT_TRUE(term::console().settings().wrap);

        __SETFUNCTION(10, "!     ");
        keys({term::gkey::fn(10)});
        EXPECT_EQ(m.fn(), "!");
        keys({Enter});
        EXPECT_EQ(m.fn(), "1");
        type("2");
        EXPECT_EQ(m.fn(), "2");
        if (std::string(m.name) != "ADMENU") {  // ADMENU has no "L" item
            type("L");
            EXPECT_EQ(m.fn(), "3");
        }
        if (*m.fourthKey) {
            type(m.fourthKey);
            EXPECT_EQ(m.fn(), "4");
        }
        // The code is the position: the blank line returns its number.
        keys({Down, Down, Down, Enter});
        // Three steps down from the first item reach the fourth, which in ADMENU is already the
        // end item.
        EXPECT_EQ(m.fn(), std::string(m.name) == "ADMENU" ? "!" : "4");
        keys({Down, Down, Enter});
        EXPECT_EQ(m.fn(), "3");
    }
}

TEST_F(FunctionMenuTest, AdmenuBlankLineGivesThree) {
    // The blank line is an item like the others and can be picked by its first character.
    type("-");
    EXPECT_EQ(ADMENU(), "3");
}

}  // namespace
}  // namespace qvrx
