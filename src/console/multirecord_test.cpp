// The driver of the insurance letters on small test screens over the letter table: the next
// letter number, its claim against another workstation, the end at letter 99 and the overview
// item; the stock-receipt driver is exercised with its own screens in stockreceipts_test.cpp.
#include "console/multirecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "console/protocol.h"
#include "data/letterclaims.h"
#include "data/opener.h"
#include "platform/core/compare.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

using term::gkey::fn;

using consoletest::calls;

const MaintenanceProgram kLetters{
    "01", "1.2  ", "Versicherungs-Anschreiben", 6, "Auftrags-Nr nicht vorhanden !!!", "",
    "tvvkey", "tvvmask", "tvvshow", "BEWEGV",
};

class LetterDriverTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        calls().clear();
        // The key prompt seeks the order; the mask records the number it is given.
        routines::add("TVVKEY", [](Args&) {
            variableGet(5, 20, "nr");
            readFields();
            const std::string nr = maintenanceText("nr");
            if (!textEquals(nr, "!")) areaTable(0, "TVVKEY").seek(Value(str(val(nr).value, 6, 0)));
            return Value();
        });
        routines::add("TVVMASK", [](Args&) {
            table::Table& t = areaTable(0, "TVVMASK");
            calls().push_back("mask:" + maintenanceText("cZeile") + ":" + t.get("BB").str());
            return Value();
        });
        routines::add("TVVSHOW", [](Args&) {
            calls().push_back("show:" + areaTable(0, "TVVSHOW").get("BB").str());
            return Value();
        });
        routines::add("VERS4", [](Args&) {
            calls().push_back("VERS4:" + maintenanceText("nr"));
            return Value();
        });
    }
    static void run() {
        PrivateScope scope;
        scope.declare("cZeile", Value(" "));
        runMaintenanceProgram(kLetters);
    }
    static void leave() {
        type("!\r");
        type("!");
    }
    void addLetter(double order, const char* bb) { addValues("VV", {{"AUFTRNR", Value(order)}, {"BB", Value(bb)}}); }
};

TEST_F(LetterDriverTest, NewLetterTakesTheOrdersHighestNumberPlusOne) {
    addLetter(1002, "01");
    addLetter(1002, "02");
    addLetter(1003, "03");
    addLetter(1002, "05");
    type("1");
    type("1001\r");
    type("1002\r");
    leave();
    run();
    EXPECT_EQ(calls(), (std::vector<std::string>{"mask:1:01", "mask:6:06"}));
    // The new letters are claimed for their orders at once, and hidden (marked deleted) until a
    // mask confirms them: this stand-in mask never does.
    table::Table& t = open("VV");
    EXPECT_FALSE(t.seek(Value("  100101")));
    table::sets::setDeletedHidden(false);
    for (const char* key : {"  100101", "  100206"}) {
        EXPECT_TRUE(t.seek(Value(key))) << key;
        EXPECT_TRUE(t.deleted()) << key;
    }
    table::sets::setDeletedHidden(true);
}

TEST_F(LetterDriverTest, ShowingWalksTheOrdersLettersByNumber) {
    addLetter(1002, "05");
    addLetter(1002, "01");
    addLetter(1003, "02");
    type("2");
    type("1002\r");
    type("1004\r");
    std::vector<std::string> row7;
    keepRow(7, row7);
    type("\r");
    leave();
    run();
    EXPECT_EQ(calls(), (std::vector<std::string>{"show:01", "show:05"}));
    ASSERT_EQ(row7.size(), 1u);
    EXPECT_EQ(cut(row7[0], 5, 31), "Auftrags-Nr nicht vorhanden !!!");
}

TEST_F(LetterDriverTest, AnOrderWithLetterNinetyNineGetsNoFurtherLetter) {
    addLetter(1002, "99");
    const std::uint32_t before = records("VV");
    std::vector<std::string> row7;
    type("1");
    type("1002\r");
    keepRow(7, row7);
    type("\r");
    leave();
    run();
    EXPECT_TRUE(calls().empty());
    ASSERT_EQ(row7.size(), 1u);
    EXPECT_EQ(cut(row7[0], 5, 68), kNoLetterNumberLeft);
    EXPECT_EQ(records("VV"), before);
}

// Two workstations that found the same highest number: the letter appended first keeps it, the
// other moves on, however the two claims interleave.
TEST_F(LetterDriverTest, TwoWorkstationsClaimingOneNumberGetDifferentNumbers) {
    addLetter(1002, "05");
    table::Table& first = open("VV");
    table::Table& second = open("VV");
    ASSERT_TRUE(first.appendBlank());
    ASSERT_TRUE(second.appendBlank());
    const std::uint32_t firstRec = first.recNo(), secondRec = second.recNo();
    EXPECT_EQ(data::claimLetterNumber(second, 1002, 6), 6);  // the later append claims first
    EXPECT_EQ(data::claimLetterNumber(first, 1002, 6), 6);
    EXPECT_EQ(data::claimLetterNumber(second, 1002, 6), 7);  // and looks again
    EXPECT_EQ(first.recNo(), firstRec);
    EXPECT_EQ(second.recNo(), secondRec);
    EXPECT_EQ(second.get("BB").str(), "07");
    EXPECT_EQ(second.get("AUFTRNR").num(), 1002);
}

TEST_F(LetterDriverTest, ClaimPastNinetyNineGivesNoNumber) {
    addLetter(1002, "98");
    addLetter(1002, "99");
    table::Table& t = open("VV");
    ASSERT_TRUE(t.appendBlank());
    const std::uint32_t own = t.recNo();
    EXPECT_EQ(data::claimLetterNumber(t, 1002, 99), 0);
    EXPECT_EQ(t.recNo(), own);
}

// The overview item: a fixed header, the prompt, the message for an order without letters and
// the overview program all the same; "!" returns to the menu.
TEST_F(LetterDriverTest, OverviewCallsTheOverviewProgramAlsoForAnOrderWithoutLetters) {
    addLetter(1002, "01");
    std::vector<std::string> header, row7;
    type("4");
    then([&] { header.push_back(row(2)); header.push_back(row(3)); });
    type("1001\r");
    keepRow(7, row7);
    type("\r");
    type("1002\r");
    type("!\r");
    type("!");
    run();
    ASSERT_EQ(header.size(), 2u);
    EXPECT_EQ(cut(header[0], 2, 5), "1.2.4");
    EXPECT_EQ(cut(header[0], 9, 25), "Versicherungs-Anschreiben");
    EXPECT_EQ(cut(header[1], 9, 21), "Übersicht und Drucken");
    ASSERT_EQ(row7.size(), 1u);
    EXPECT_EQ(cut(row7[0], 5, 31), "Auftrags-Nr nicht vorhanden !!!");
    EXPECT_EQ(calls(), (std::vector<std::string>{"VERS4:1001  ", "VERS4:1002  "}));
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(LetterDriverTest, F10LeavesTheKeyPromptAndTheMenu) {
    type("1");
    key(fn(10));
    key(fn(10));
    run();
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(table::areas().table(2), nullptr);
}

}  // namespace
}  // namespace qvrx
