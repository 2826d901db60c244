// The maintenance protocol and the generic driver on a small test program over the address
// table: its key prompt reads `nr` and seeks it, its mask and its display record their calls.
#include "console/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "menus/submenu.h"
#include "platform/core/compare.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using term::gkey::Esc;
using term::gkey::fn;

using consoletest::calls;

// Whether the test program's mask last ran inside a write step.
bool maskInsideStep = false;

// The 1 in fifth place of "0000100" goes with the 5 further on: place n of that string stands for
// table area n, so area 5 is opened here. The routine names are lower case but registered in upper
// case in SetUp, so the lookup must ignore case. The two messages are 24 and 26 characters long,
// the widths the tests cut from row 7.
const MaintenanceProgram kTestProgram{
    "0000100", "1.7  ", "Test-Datei", 5, "Test nicht vorhanden !!!", "Test bereits vorhanden !!!",
    "tstkey",  "tstmask", "tstshow", "START",
};

class ProtocolTest : public consoletest::MaintenanceFixture {
protected:
    // The list behind calls() outlives a single test, so it is emptied before each one. KH1 is the
    // key that the tests treat as existing; NEU and XX are never added here.
    void SetUp() override {
        MaintenanceFixture::SetUp();
        calls().clear();
        addAddress("KH1", "Krankenhaus");
        // Returns nothing useful: the driver gets its answer through nr and through the position
        // the seek leaves in the area. The key is recorded padded to its field of five, so KH1
        // typed under function 1 gives "key:KH1  :1". An entry of "!" is not looked up.
        routines::add("TSTKEY", [](Args&) {
            variableGet(5, 20, "nr");
            readFields();
            const std::string nr = maintenanceText("nr");
            calls().push_back("key:" + nr + ":" + maintenanceText("funk"));
            if (!textEquals(nr, "!")) areaTable(0, "TSTKEY").seek(Value(nr));
            return Value();
        });
        // Notes the record it was called on, then writes the key into that same record, so the
        // driver must have positioned and locked the area before the call. It reads no input, so
        // the next queued key goes to whatever prompt follows the mask.
        routines::add("TSTMASK", [](Args&) {
            table::Table& t = areaTable(0, "TSTMASK");
            calls().push_back("mask:" + maintenanceText("funk") + ":" + std::to_string(t.recNo()));
            maskInsideStep = data::insideStep();
            t.put("VERSKZ", vars::get("nr"));
            return Value();
        });
        // Reads only antw; whether the mask follows is left to the driver, which looks at that
        // answer after the return.
        routines::add("TSTSHOW", [](Args&) {
            calls().push_back("show:" + maintenanceText("funk"));
            variableGet(14, 40, "antw");
            readFields();
            return Value();
        });
    }
    // The whole input must be queued before this call, because the driver runs until it is left.
    // The scope drops the private variables of one run, so a test can call it repeatedly.
    static void run() {
        PrivateScope scope;
        runMaintenanceProgram(kTestProgram);
    }
};

TEST_F(ProtocolTest, CreateWithAnExistingKeyShowsTheMessageWaitsAndAppendsNothing) {
    const std::uint32_t before = records("VERS");
    std::vector<std::string> row7, row8;
    type("1");
    type("KH1\r");
    // Queued between two inputs, so the row is copied once the key has been handled and the
    // program is waiting, while the message is still on the screen.
    keepRow(7, row7);
    keepRow(8, row8);
    // This key only ends the wait. Were it to stay in the queue, the next prompt would read "x!"
    // and the expected second entry "key:!    :1" would not come.
    type("x");
    type("!\r");
    type("!");
    run();
    ASSERT_EQ(row7.size(), 1u);
    EXPECT_EQ(cut(row7[0], 5, 26), "Test bereits vorhanden !!!");
    EXPECT_EQ(rTrim(cut(row8[0], 0, 40)), "     Weiter mit ENTER ...");
    EXPECT_EQ(calls(), (std::vector<std::string>{"key:KH1  :1", "key:!    :1"}));
    EXPECT_EQ(records("VERS"), before);
}

// The mask works on the new record outside any step (the clerk never types inside one), and the
// record stands in the file marked deleted from its first write on: another workstation reading
// the table, or the next opening after a kill, sees no live blank record.
TEST_F(ProtocolTest, CreateWithANewKeyAppendsABlankLockedRecordForTheMask) {
    const std::uint32_t before = records("VERS");
    type("1");
    type("NEU\r");
    // The mask reads nothing, so this runs when the driver next asks for input, after the mask has
    // returned and before another key is sought.
    then([] {
        table::Table* t = table::areas().table(5);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->isLocked(t->recNo()));
        EXPECT_FALSE(maskInsideStep);
        EXPECT_TRUE(t->deleted());
        // A second table object on the same path shows what has reached the file, not what the
        // first one merely holds in memory.
        auto elsewhere = table::Table::open(t->path(), table::OpenMode::Shared, true);
        ASSERT_NE(elsewhere, nullptr);
        ASSERT_EQ(elsewhere->lastRec(), t->recNo());
        elsewhere->goTo(t->recNo());
        EXPECT_TRUE(elsewhere->deleted());
    });
    type("!\r");
    type("!");
    run();
    // The mask must stand on the appended record: with n records before, its number is n + 1. The
    // entry also proves that the mask ran and set maskInsideStep.
    EXPECT_EQ(calls(), (std::vector<std::string>{"key:NEU  :1", "mask:1:" + std::to_string(before + 1),
                                                 "key:!    :1"}));
    EXPECT_EQ(records("VERS"), before + 1);
}

TEST_F(ProtocolTest, ViewOrDeleteWithAMissingKeyShowsTheMessageAndNoDisplay) {
    for (const char* function : {"2", "L"}) {
        calls().clear();
        std::vector<std::string> row7;
        type(function);
        type("XX\r");
        keepRow(7, row7);
        type("\r");
        type("!\r");
        type("!");
        run();
        ASSERT_EQ(row7.size(), 1u) << function;
        EXPECT_EQ(cut(row7[0], 5, 24), "Test nicht vorhanden !!!") << function;
        // rfind with position 0 finds the text only at the very start, so npos means that the
        // entry is no display call.
        for (const std::string& c : calls()) EXPECT_EQ(c.rfind("show", 0), std::string::npos) << function;
    }
}

TEST_F(ProtocolTest, OnlyJOrUpperJAtTheDisplayOpensTheMask) {
    struct Case {
        const char* answer;
        bool mask;
    };
    for (const Case c : {Case{"j", true}, Case{"J", true}, Case{"n", false}, Case{"x", false}}) {
        calls().clear();
        type("2");
        type("KH1\r");
        type(c.answer);
        type("!\r");
        type("!");
        run();
        bool masked = false;
        // Only the start is compared, since the record number follows the function in a mask
        // entry.
        for (const std::string& s : calls()) masked = masked || s.rfind("mask:2", 0) == 0;
        EXPECT_EQ(masked, c.mask) << c.answer;
        EXPECT_EQ(calls()[1], "show:2") << c.answer;
    }
}

TEST_F(ProtocolTest, DeleteCallsTheDisplayWithFunctionThree) {
    type("L");
    type("KH1\r");
    // Anything but j keeps the mask closed, so the run ends without touching the record; the
    // menu's L arrives at the routines as function 3.
    type("n");
    type("!\r");
    type("!");
    run();
    EXPECT_EQ(calls(), (std::vector<std::string>{"key:KH1  :3", "show:3", "key:!    :3"}));
}

// F10 (which types "!     "), "!" and any entry beginning with "!" end a key loop and go back
// to the function menu, not out of the driver.
TEST_F(ProtocolTest, AnyKeyBeginningWithAnExclamationMarkEndsTheKeyLoop) {
    const std::vector<std::function<void()>> ways = {
        [] { key(fn(10)); }, [] { type("!\r"); }, [] { type("!abc\r"); }};
    for (const auto& way : ways) {
        calls().clear();
        type("1");
        way();
        // Read by the function menu only if the driver is still running. The second entry ending
        // in 2 proves that; had the driver ended, there would be one entry.
        type("2");  // the menu again
        type("!\r");
        type("!");
        run();
        ASSERT_EQ(calls().size(), 2u);
        // Five characters are enough, as the rest of the key differs: "!abc" is recorded as
        // "key:!abc :1", a plain "!" as "key:!    :1".
        EXPECT_EQ(calls()[0].substr(0, 5), "key:!");
        EXPECT_EQ(calls()[1].substr(0, 5), "key:!");
        EXPECT_EQ(calls()[1].back(), '2');
    }
}

TEST_F(ProtocolTest, FunctionMenuChoosesByFirstLetterAndLeavesWithEscOrF10) {
    struct Case {
        std::function<void()> input;
        std::string expected;  // function of the key prompt, "" when the driver left at once
    };
    const std::vector<Case> cases = {
        {[] { type("L"); }, "3"},       {[] { type("2"); }, "2"}, {[] { type("1"); }, "1"},
        {[] { type("!"); }, ""},        {[] { key(Esc); }, ""},   {[] { key(fn(10)); }, ""},
        {[] { type("-"); type("!"); }, ""},
    };
    for (const Case& c : cases) {
        calls().clear();
        c.input();
        // A chosen function needs two exits, "!" with Enter for the key loop and "!" for the menu.
        // Where nothing is expected, the input itself already leaves the driver.
        if (!c.expected.empty()) {
            type("!\r");
            type("!");
        }
        run();
        if (c.expected.empty()) {
            EXPECT_TRUE(calls().empty());
        } else {
            ASSERT_EQ(calls().size(), 1u);
            EXPECT_EQ(calls()[0], "key:!    :" + c.expected);
        }
        // An empty queue shows that the driver read exactly what was typed; a leftover key would
        // also spill into the next case.
        EXPECT_EQ(term::input().size(), 0u);
    }
}

TEST_F(ProtocolTest, HeaderShowsTheProgramNumberWithTheFunction) {
    struct Case {
        const char* function;
        const char* number;
        const char* name;
    };
    for (const Case c : {Case{"1", "1.7.1", "Anlegen        "}, Case{"2", "1.7.2", "Anzeigen/Ändern"},
                         Case{"L", "1.7.3", "Löschen       "}}) {
        std::vector<std::string> row2, row3;
        type(c.function);
        keepRow(2, row2);
        keepRow(3, row3);
        type("!\r");
        type("!");
        run();
        ASSERT_EQ(row2.size(), 1u);
        // The function number fills the two blanks of "1.7  ", so function 1 gives "1.7.1" in the
        // same five columns.
        EXPECT_EQ(cut(row2[0], 2, 5), c.number);
        EXPECT_EQ(cut(row2[0], 9, 10), "Test-Datei");
        EXPECT_EQ(rTrim(cut(row3[0], 9, 16)), rTrim(c.name));
        // Date and time are compared with constants, so the clock must stand still during the
        // test.
        EXPECT_EQ(cut(row3[0], 50, 10), "14.03.2024");
        EXPECT_EQ(cut(row3[0], 65, 8), "10:00:00");
    }
}

TEST_F(ProtocolTest, LeavingClosesEveryTableAndReleasesEveryVariableButTheSession) {
    type("!");
    run();
    for (int area = 1; area <= 250; ++area) EXPECT_FALSE(table::areas().used(area)) << area;
    // Includes settings such as xfaktor and e_p_s, which a caller has to load again after the
    // driver returns.
    for (const char* gone : {"schdat", "unr", "ueb", "lg", "ftextnda", "ftextda", "prog1", "prog2", "prog3", "nr",
                             "funk", "antw", "xfaktor", "w_g", "e_p_s", "cDatver", "upfehl"})
        EXPECT_FALSE(vars::exists(gone)) << gone;
    for (const char* kept : {"cPCName", "cUserName", "cPicture"}) EXPECT_TRUE(vars::exists(kept)) << kept;
    EXPECT_TRUE(term::console().getList().empty());
    EXPECT_TRUE(rTrim(row(2)).empty());
}

// The data-maintenance menu loads the settings again before it draws its next pass, so the
// program-wide variables that the article program released exist again.
TEST_F(ProtocolTest, DataMaintenanceMenuReloadsTheSettingsAfterTheArticleProgram) {
    bool settingsBack = false, menuDrawn = false;
    type("7");  // "7  Artikel- und Leistungsdatei"
    type("!");  // leave the article program at its function menu
    // Runs when the menu waits for its next key, after its redraw; Esc then leaves the menu so
    // that MENUF returns.
    then([&] {
        settingsBack = vars::exists("xfaktor") && vars::exists("e_p_s");
        menuDrawn = screenShows("1  Verwalten der Daten");
    });
    key(Esc);
    MENUF();
    EXPECT_TRUE(settingsBack);
    EXPECT_TRUE(menuDrawn);
    EXPECT_TRUE(notAvailable().empty());
}

TEST_F(ProtocolTest, UnregisteredScreenNameIsTheRegistrysErrorAndNothingElseRuns) {
    const std::uint32_t before = records("VERS");
    MaintenanceProgram program = kTestProgram;
    // prog2 names the mask, so the key prompt and the display still run and the error comes only
    // when the "j" asks for the mask.
    program.prog2 = "keinemaske";
    type("2");
    type("KH1\r");
    type("j");
    PrivateScope scope;
    try {
        runMaintenanceProgram(program);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::NoFunc);
    }
    EXPECT_EQ(calls(), (std::vector<std::string>{"key:KH1  :2", "show:2"}));
    EXPECT_TRUE(notAvailable().empty());
    // The error may leave areas open, so they are closed before the records are counted.
    table::areas().closeAll();
    EXPECT_EQ(records("VERS"), before);
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

// A search listing follows the controlling order: the key index when there is one (read in
// record order and put into the key's order), else the record order.
TEST_F(ProtocolTest, SearchListingFollowsTheControllingOrder) {
    // Entered as 2000, 1000, so record order and key order differ; 1500 lies between them but
    // belongs to another group and must not be listed.
    addArticle("2000  ", "S", "zuerst angelegt");
    addArticle("1000  ", "S", "danach angelegt");
    addArticle("1500  ", "X", "andere Gruppe");
    for (const bool keyOrder : {true, false}) {
        PrivateScope scope;
        // The 1 in sixth place makes DATEI open area 6, which is fetched below.
        scope.declare("schdat", Value("0000010"));
        DATEI();
        table::Table& t = *table::areas().table(6);
        // Order 0 turns the key index off and leaves plain record order.
        if (!keyOrder) t.setOrder(0);
        listMatches(
            t, "such $ kennz", [&t] { return contains("S", t.get("KENNZ").str()); },
            [&t] { return t.get("ART_LEI").str() + "  " + t.get("BEZ").str(); }, "ART_LEI", true);
        EXPECT_TRUE(t.eof());
        // Fourteen characters: the number padded to six, two blanks, and the first six letters of
        // the text.
        const std::string first = keyOrder ? "1000    danach" : "2000    zuerst";
        const std::string second = keyOrder ? "2000    zuerst" : "1000    danach";
        EXPECT_EQ(cut(row(9), 5, 14), first) << keyOrder;
        EXPECT_EQ(cut(row(10), 5, 14), second) << keyOrder;
        // A blank third row shows that the article of group X was filtered out.
        EXPECT_TRUE(allTrim(cut(row(11), 0, 79)).empty()) << keyOrder;
        table::areas().closeAll();
    }
}

}  // namespace
}  // namespace qvrx
