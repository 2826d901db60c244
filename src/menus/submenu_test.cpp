#include "menus/submenu.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/install.h"
#include "menus/boxmenu.h"
#include "menus/menuroutines.h"
#include "menus/menus_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using term::gkey::Down;
using term::gkey::Enter;
using term::gkey::Esc;

std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

// A fresh installation on drive C:, a headless screen and the menus' routines.
class SubMenuTest : public menustest::InstalledFixture {
protected:
    void SetUp() override {
        InstalledFixture::SetUp();
        calls().clear();
    }
    // Programs behind the items answer by recording their name, their arguments and `prog`.
    static void recordPrograms() {
        for (const std::string& name : subMenuRoutineNames()) {
            routines::add(name, [name](Args& a) {
                std::string c = name;
                for (const Value& v : a.values()) c += "," + v.strOr("?");
                const auto prog = vars::find("prog");
                c += ":" + (prog && prog->isString() ? prog->str() : std::string("-"));
                calls().push_back(c);
                return Value();
            });
        }
    }
    // Chooses box line `line` with the arrow keys and Enter, then leaves with Esc.
    static void choose(int line) {
        for (int i = 1; i < line; ++i) term::input().postKey(Down);
        term::input().postKey(Enter);
    }

};

// Must run before recordPrograms() registers the names (each test runs in its own process under
// CTest; in one run, this one comes first).
TEST_F(SubMenuTest, ItemWithoutItsProgramShowsTheNotAvailableBoxAndReturns) {
    if (routines::implemented("PRBEST")) GTEST_SKIP() << "PRBEST is part of this build";
    choose(1);
    term::input().postKey(Esc);
    MENUF();
    ASSERT_EQ(notAvailable().size(), 1u);
    EXPECT_NE(notAvailable()[0].find("PRBEST"), std::string::npos);
    EXPECT_TRUE(term::input().size() == 0);
}

struct Walk {
    const char* menu;
    std::map<int, std::string> expected;  // box line -> what the program records ("" = nothing)
};

// The command tree as the menus' item texts describe it: every line of every sub-menu.
const std::vector<Walk>& walks() {
    static const std::vector<Walk> w = {
        {"MENUF",
         {{1, "PRBEST:1"}, {2, "PRVV:2"}, {3, "PRRECH:3"}, {4, "PRRECH:4"}, {5, "PRRECH2:5"}, {6, "PRVERS:6"},
          {7, "PRART:7"}, {8, "PRZART:8"}, {9, "KONTR:9"}, {10, "F9:10"}, {11, "PRSER:11"}}},
        {"DRMENUF",
         {{1, "DRBEST:1"}, {2, "DRAKTBE:2"}, {3, "DRVUEB:3"}, {4, "DRBLL:4"}, {5, "DRVADR:5"}, {6, "DRART1:6"},
          {7, "DRUMS:7"}, {8, "DRUMS0:8"}, {9, "DRARTIN:9"}, {10, "DRGESAMT:10"}, {11, "DRFRIED: "},
          {12, "RADCHECK: "}}},
        {"BRMENUF",
         {{1, "PRTX:1"}, {2, "PRFOLG:2"}, {3, "DRFIRMA:3"}, {4, ""}, {5, ""},
          {6, "BLATTDR_,Bl_sfa,?,?,?,?,P,O:6"}, {7, ""}, {8, ""}, {9, ""}, {10, ""}, {11, ""},
          {12, "FORMEDIT,Bl_sfa:12"}}},
        {"FOMENUF",
         {{1, "FOBKV:1"}, {2, "FOBKF:2"}, {3, "FORENTE:3"}, {4, "DRVOLL:4"}, {5, "FOKK:5"}, {6, "FOSTGELD:6"},
          {7, "FOSTERBO:7"}, {8, "FOFRIEDB:8"}, {9, "FOEINAE:9"}, {10, "FOBOTTKH:10"}, {11, "FOBOTTHA:11"},
          {12, "SCHECK:12"}}},
        {"TEMENUF",
         {{1, "PRTERM:1"}, {2, "DRTERM:2"}, {3, "LOETERM:3"}, {4, "UEBTERM:4"}, {5, ""}, {6, "TERMINE:6"},
          {7, ""}, {8, ""}, {9, ""}, {10, ""}, {11, ""}, {12, ""}}},
        {"BEMENUF",
         {{1, "PC_KONFIGURIEREN:1"}, {3, "ZUMABHOLEN:3"}, {4, "VORVERTRAG_WIRD_VERTRAG:4"}, {5, ""}, {7, ""},
          {8, "KONFLIKTLISTE:8"}, {9, "TTPRO5CS:9"}, {10, ""}, {11, ""}}},
        {"JAMENUF",
         {{1, "DRLZU:1"}, {2, "PRINV:2"}, {3, "ERLZU:3"}, {4, ""}, {5, ""}, {6, ""}, {7, ""}, {8, ""}, {9, ""},
          {10, ""}, {11, ""}, {12, ""}}},
        {"VMENUF",
         {{1, "VPRBEST:1"}, {2, "VDRBEST:2"}, {3, ""}, {4, "DRBEST,v:4"}, {5, "DRAKTBE,v:5"}, {6, "DRVUEB,v:6"},
          {7, "DRUMS,v:7"}, {8, "DRUMS0,v:8"}, {9, ""}, {10, "DRGESAMT,v:10"}, {11, ""},
          {12, "RADCHECK,v:12"}}},
        {"SOMENUF",
         {{1, "MWST:1"}, {2, "FARBEN:2"}, {3, "DRBSTAT1:3"}, {4, "DRBSTAT2:4"}, {5, "DRBSTAT3:5"},
          {6, "DRBSTAT4:6"}, {7, "PROFF:7"}, {8, "DROFF:8"}, {9, "RADCHECK:9"}, {10, "FREITEXT:10"},
          {11, "INEUX:11"}, {12, "DRUBEF:12"}}},
    };
    return w;
}

TEST_F(SubMenuTest, EveryItemOfEveryMenuReachesItsProgram) {
    recordPrograms();
    for (const Walk& w : walks()) {
        const SubMenu* menu = findSubMenu(w.menu);
        ASSERT_NE(menu, nullptr) << w.menu;
        for (const auto& [line, expected] : w.expected) {
            SCOPED_TRACE(std::string(w.menu) + " line " + std::to_string(line));
            calls().clear();
            choose(line);
            // No order number: the empty death-registration sheet (a number no case has is said
            // and prints nothing, ordernumber_prompts_test.cpp).
            if (std::string(w.menu) == "BRMENUF" && line == 6) term::input().postText("\r");
            term::input().postKey(Esc);
            ASSERT_TRUE(routines::implemented(w.menu));
            routines::call(w.menu);
            if (expected.empty())
                EXPECT_TRUE(calls().empty()) << calls().front();
            else
                EXPECT_EQ(calls(), std::vector<std::string>{expected});
            EXPECT_EQ(term::input().size(), 0u);
            EXPECT_TRUE(notAvailable().empty());
            table::areas().closeAll();
        }
    }
}

TEST_F(SubMenuTest, EndItemBangF10AndEscLeaveEveryMenu) {
    recordPrograms();
    for (const SubMenu& m : subMenus()) {
        SCOPED_TRACE(m.name);
        __SETFUNCTION(10, "!     ");
        // The end item by the arrow keys, "!", F10, Esc: each leaves at once.
        choose(int(m.items.size()));
        routines::call(m.name);
        term::input().postText("!");
        routines::call(m.name);
        term::input().postKey(term::gkey::fn(10));
        routines::call(m.name);
        term::input().postKey(Esc);
        routines::call(m.name);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(term::input().size(), 0u);
        EXPECT_TRUE(term::keyboard().bufferEmpty());
    }
}

TEST_F(SubMenuTest, HeaderPictureAndBox) {
    struct Shown {
        const char* menu;
        const char* title;
        int titleCol;
        int firstItemRow, itemCol;
        bool marker, archive, euro;
        int boxLeft;  // the box's left frame
    };
    // A menu whose items do not fit between columns 42 and 76 stands further left, its frame on
    // column 78 and its shadow on the last one; the widest (menu 7) then covers the blank end of
    // the main menu's picture rows.
    const Shown cases[] = {
        {"MENUF", "   1  Verwalten der Daten   ", 45, 9, 44, true, true, false, 42},
        {"DRMENUF", "   2  Übersichten/Statistiken   ", 43, 8, 42, true, false, false, 40},
        {"BRMENUF", "   3  Korrespondenz        ", 45, 8, 45, false, false, false, 42},
        {"FOMENUF", "   4  Formular-Programme      ", 44, 8, 43, false, false, false, 41},
        {"TEMENUF", "   5  Terminkalender    ", 47, 8, 43, false, false, true, 41},
        {"BEMENUF", "  7  Programm/Datenpflege  ", 43, 8, 38, false, false, false, 36},
        {"JAMENUF", "   8  Jahresabschluß               ", 41, 8, 42, false, false, true, 40},
        {"VMENUF", "   9  Vorverträge         ", 46, 8, 42, false, false, true, 40},
        {"SOMENUF", "   S  Sonstige Programme    ", 45, 8, 44, false, false, true, 42},
    };
    for (const Shown& c : cases) {
        SCOPED_TRACE(c.menu);
        term::input().postKey(Esc);
        routines::call(c.menu);
        EXPECT_EQ(scr.rowText(1).substr(0, 40), "    BESTATTUNGSVERWALTUNG - MORVELLINK  ");
        EXPECT_EQ(scr.text(6, 0, 40), "    [   H A U P T A U S W A H L   ]     ");
        // The main menu's picture up to the box.
        const int w = std::min(40, c.boxLeft);
        auto picture = [w](std::string row) { return std::string(left(row, w)); };
        EXPECT_EQ(scr.text(8, 0, w), picture("      1  Verwalten der Daten            "));
        EXPECT_EQ(scr.text(18, 0, w), picture("      P  Prüflauf                       "));
        EXPECT_EQ(scr.text(14, 0, w), picture(c.archive ? "      7  Archivierung                   "
                                                        : "      7  Programm/Datenpflege           "));
        EXPECT_EQ(scr.text(19, 0, w), picture(c.euro ? "      X  DM/EURO-Umschaltung            " : std::string(40, ' ')));
        EXPECT_EQ(scr.text(6, c.boxLeft, 1), " ");  // the frame drawn with blanks
        EXPECT_EQ(scr.cell(10, c.boxLeft < 42 ? 79 : 77).attr, 7) << "the shadow right of the frame";
        // Title in brackets, first item.
        const SubMenu* m = findSubMenu(c.menu);
        EXPECT_EQ(scr.text(6, c.titleCol, int(len(c.title)) + 2), std::string("[") + c.title + "]");
        EXPECT_EQ(scr.text(c.firstItemRow, c.itemCol, int(len(m->items[0]))), m->items[0]);
        // Right-hand header: weekday and date of the fake clock (Thursday, 14 March 2024).
        EXPECT_EQ(scr.text(1, 40, 13), "   Donnerstag");
        EXPECT_EQ(scr.text(3, 40, 13), "   14.03.2024");
        EXPECT_EQ(scr.text(1, 76, 4), c.marker ? std::string("E/L ").substr(0, 4) : std::string(4, ' '));
        EXPECT_EQ(scr.text(4, 40, 16), c.marker ? "    Version vom " : std::string(16, ' '));
        EXPECT_EQ(scr.text(5, 40, 40), "    Sie arbeiten LOKAL                  ");
        // Header colours: N/BG on the left header, N/W on the picture.
        EXPECT_EQ(scr.cell(1, 5).attr, 0x30);
        EXPECT_EQ(scr.cell(8, 8).attr, 0x70);
        // Box colour W/R.
        EXPECT_EQ(scr.cell(21, 50).attr, 0x47);
    }
}

TEST_F(SubMenuTest, NetworkModeHeaderLine) {
    vars::releaseAll();
    routines::call("EUROV");
    // The settings say local; a network workstation reads "im Netzwerk".
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\MWSTDAT", {}));
    table::areas().table()->goTop();
    table::areas().table()->put("LOC_OR_NET", Value("N"));
    table::areas().closeAll();
    term::input().postKey(Esc);
    MENUF();
    EXPECT_EQ(scr.text(5, 40, 40), "    Sie arbeiten im Netzwerk            ");
}

TEST_F(SubMenuTest, CodeWordGuardsItemsAndARefusalRunsNothing) {
    recordPrograms();
    // Code word 2 set in the settings (scrambled there).
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\MWSTDAT", {}));
    table::Table* t = table::areas().table();
    t->goTop();
    std::string field;
    for (const auto& f : t->structure())
        if (upper(f.name).find("CODEWORT2") != std::string::npos) field = f.name;
    ASSERT_FALSE(field.empty());
    t->put(field, Value(VERKEY("ZWEI      ")));
    table::areas().closeAll();

    // Line 7 with a wrong word: nothing runs; with a leading part: the list runs.
    choose(7);
    term::input().postText("xy\r");
    choose(7);
    term::input().postText("zw\r");
    term::input().postKey(Esc);
    DRMENUF();
    EXPECT_EQ(calls(), std::vector<std::string>{"DRUMS:7"});
    // Line 8 needs no word.
    calls().clear();
    choose(8);
    term::input().postKey(Esc);
    DRMENUF();
    EXPECT_EQ(calls(), std::vector<std::string>{"DRUMS0:8"});
}

TEST_F(SubMenuTest, EvaluationLineOpensTheCaseTableExclusivelyUntilTheNextPass) {
    bool wasOpenExclusive = false;
    routines::add("RADCHECK", [&](Args&) {
        table::Table* t = table::areas().table();
        wasOpenExclusive = t && table::areas().selected() == 1 && upper(table::areas().alias(1)) == "BEST";
        return Value();
    });
    choose(12);
    term::input().postKey(Esc);
    DRMENUF();
    EXPECT_TRUE(wasOpenExclusive);
    // The next pass's settings reload closed it again.
    EXPECT_NE(upper(table::areas().alias(1)), "BEST");
}

TEST_F(SubMenuTest, FormMenuClosesAndReleasesOnLeaving) {
    vars::setPublic("cMarker", Value("x"));
    term::input().postKey(Esc);
    FOMENUF();
    EXPECT_FALSE(vars::exists("cMarker"));
    EXPECT_FALSE(vars::exists("cFarbe"));
    for (int a = 1; a <= 10; ++a) EXPECT_FALSE(table::areas().used(a));
}

TEST_F(SubMenuTest, YearEndStepThreeClosesAndReleasesWhateverTheAnswer) {
    routines::add("ERLZU", [](Args&) {
        vars::setPublic("cMarker", Value("x"));
        calls().push_back("ERLZU");
        return Value();
    });
    bool markerAfter = true;
    routines::add("DRLZU", [&](Args&) {
        markerAfter = vars::exists("cMarker");
        return Value();
    });
    choose(3);
    choose(1);
    term::input().postKey(Esc);
    JAMENUF();
    EXPECT_EQ(calls(), std::vector<std::string>{"ERLZU"});
    EXPECT_FALSE(markerAfter);
}

TEST_F(SubMenuTest, HotKeysChooseTheTwoDigitLines) {
    recordPrograms();
    term::input().postText("a");
    term::input().postText("s");
    term::input().postKey(Esc);
    MENUF();
    EXPECT_EQ(calls(), (std::vector<std::string>{"F9:10", "PRSER:11"}));
    calls().clear();
    term::input().postText("TPD");
    term::input().postKey(Esc);
    SOMENUF();
    EXPECT_EQ(calls(), (std::vector<std::string>{"FREITEXT:10", "INEUX:11", "DRUBEF:12"}));
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

TEST_F(SubMenuTest, PassAfterAProgramThatReleasedEverythingRedrawsWithFreshSettings) {
    routines::add("PRVERS", [](Args&) {
        vars::releaseAll();
        table::areas().closeAll();
        term::console().clearScreen();
        clock::advance(90 * 60 * 100);  // an hour and a half later
        return Value();
    });
    choose(6);
    term::input().postKey(Esc);
    MENUF();
    EXPECT_EQ(scr.text(4, 40, 16), "    Version vom ");
    EXPECT_EQ(scr.text(5, 40, 40), "    Sie arbeiten LOKAL                  ");
    EXPECT_EQ(scr.text(1, 76, 4), "E/L ");
    EXPECT_EQ(scr.text(3, 40, 26), "   14.03.2024     11:30:00");
    EXPECT_EQ(scr.text(8, 0, 40), "      1  Verwalten der Daten            ");
}

}  // namespace
}  // namespace qvrx
