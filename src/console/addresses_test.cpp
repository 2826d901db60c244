// The address program: the key prompt and its name search on their own, the mask with its
// change tracking and the display through the driver.
#include "console/addresses.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "console/protocol.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using term::gkey::PgDn;
using term::gkey::fn;

class AddressTest : public consoletest::MaintenanceFixture {
protected:
    void prompt() {
        PrivateScope scope;
        scope.declare("schdat", Value("0000100"));
        DATEI();
        scope.declare("nr", Value(space(5)));
        scope.declare("funk", Value("2"));
        UPVERS1();
        nr = maintenanceText("nr");
        table::Table& t = *table::areas().table(5);
        eof = t.eof();
        found = eof ? std::string() : t.get("VERSKZ").str();
        table::areas().closeAll();
    }
    static void run() {
        EUROV();
        PRVERS();
    }
    static void leave() {
        type("!\r");
        type("!");
    }
    // Triples recorded for the other offices so far.
    std::uint32_t tracked() {
        table::sets::setDeletedHidden(false);
        const std::uint32_t n = records("TVERS");
        table::sets::setDeletedHidden(true);
        return n;
    }

    std::string nr, found;
    bool eof = false;
};

TEST_F(AddressTest, KeyPromptSearchesNamesOnF2OrHAloneAndSeeksOtherEntriesInUpperCase) {
    addAddress("HX", "Hausarzt");
    addAddress("H1", "Heim");
    addAddress("KH1", "Krankenhaus");
    struct Case {
        const char* name;
        std::function<void()> input;
        bool search;
        const char* found;  // key found, "" when the prompt left or the key is missing
    };
    const std::vector<Case> cases = {
        {"F2", [] { key(fn(2)); type("Haus\r!\r"); }, true, ""},
        {"h", [] { type("h\r"); type("Haus\r!\r"); }, true, ""},
        {"H", [] { type("H\r"); type("Haus\r!\r"); }, true, ""},
        {"hx", [] { type("hx\r"); }, false, "HX   "},
        {"H1", [] { type("H1\r"); }, false, "H1   "},
        {"kh1", [] { type("kh1\r"); }, false, "KH1  "},
        {"F10", [] { key(fn(10)); }, false, ""},
        {"blank", [] { type("\r!\r"); }, false, ""},
    };
    for (const Case& c : cases) {
        c.input();
        prompt();
        term::input().clear();  // F10 leaves one blank of its text behind, for the next wait
        EXPECT_EQ(screenShows("Buchstaben-Folge"), c.search) << c.name;
        if (std::string(c.found).empty()) {
            EXPECT_EQ(left(nr, 1), "!") << c.name;
            if (c.search) {
                EXPECT_TRUE(eof) << c.name;
            }
        } else {
            EXPECT_EQ(found, c.found) << c.name;
            EXPECT_EQ(nr, c.found) << c.name;
        }
    }
    // F2 is bound as the start-up binds it again.
    EXPECT_EQ(term::keyboard().functionText(2).value_or(""), "h     ");
}

// The letters are matched in NAME1 only and case-sensitively.
TEST_F(AddressTest, NameSearchMatchesNameOneOnlyAndCaseSensitively) {
    addAddress("A1", "Krankenhaus Nord");
    addAddress("A2", "KRANKENHAUS SÜD");
    addAddress("A3", "Pflegeheim", "Krankenhaus-Stift");
    key(fn(2));
    type("anken");
    type("!\r");
    prompt();
    EXPECT_TRUE(screenShows("A1     Krankenhaus Nord"));
    EXPECT_FALSE(screenShows("A2"));
    EXPECT_FALSE(screenShows("A3"));
}

// Fourteen matches: thirteen lines, the wait, the fourteenth at row 9 over the first while rows
// 10 to 21 keep the first page; exactly thirteen still wait once.
TEST_F(AddressTest, NameSearchPagesWithoutClearing) {
    struct Case {
        int matches;
        const char* word;
        char letter;
    };
    for (const Case c : {Case{14, "Kasse", 'K'}, Case{13, "Fonds", 'F'}}) {
        const std::string first(1, c.letter);
        for (int i = 0; i < c.matches; ++i) addAddress(first + std::to_string(10 + i), c.word + std::to_string(10 + i));
        std::vector<std::string> row21, row22;
        key(fn(2));
        type(c.word);
        keepRow(21, row21);
        keepRow(22, row22);
        type("\r");
        type("!\r");
        prompt();
        ASSERT_EQ(row21.size(), 1u) << c.matches << ": no wait";
        EXPECT_EQ(cut(row21[0], 5, 3), first + "22") << c.matches;
        EXPECT_EQ(cut(row22[0], 0, 25), "     Weiter mit ENTER ...") << c.matches;
        EXPECT_EQ(cut(row(9), 5, 3), first + (c.matches == 14 ? "23" : "10")) << c.matches;
        EXPECT_EQ(cut(row(10), 5, 3), first + "11") << c.matches;
        EXPECT_EQ(cut(row(21), 5, 3), first + "22") << c.matches;
        EXPECT_EQ(term::input().size(), 0u) << c.matches;
    }
}

TEST_F(AddressTest, CreateStoresUpperCaseKeyAndGroupAndTracksOnceOnJ) {
    const std::uint32_t triples = tracked();
    type("1");
    type("kh2\r");
    type("kh");             // group, full
    type("Kreiskrankenhaus\r");
    key(PgDn);
    type("j");
    leave();
    run();
    table::Table& t = open("VERS");
    ASSERT_TRUE(t.seek(Value("KH2  ")));
    EXPECT_EQ(t.get("GRUPPE").str(), "KH");
    EXPECT_EQ(rTrim(t.get("NAME1").str()), "Kreiskrankenhaus");
    closeTables();
    EXPECT_EQ(tracked(), triples + 3);
    table::Table& log = open("TVERS");
    log.goTo(triples + 2);
    EXPECT_EQ(log.get("VERSKZ").str(), "KH2  ");
    EXPECT_EQ(rTrim(log.get("NAME1").str()), "Kreiskrankenhaus");
}

TEST_F(AddressTest, AbandonedCreateLeavesADeletedBlankRecordAndTracksNothing) {
    const std::uint32_t before = records("VERS");
    const std::uint32_t triples = tracked();
    type("1");
    type("kh2\r");
    type("kh");
    type("Kreiskrankenhaus\r");
    key(PgDn);
    type("a");
    leave();
    run();
    EXPECT_EQ(tracked(), triples);
    EXPECT_EQ(records("VERS"), before + 1);
    table::sets::setDeletedHidden(false);
    table::Table& t = open("VERS");
    t.goTo(before + 1);
    EXPECT_TRUE(t.deleted());
    EXPECT_EQ(t.get("VERSKZ").str(), "     ");
    table::sets::setDeletedHidden(true);
}

// A change: "a" is refused, "n" shows the mask again without marking the address deleted, and
// the change is tracked once, against the state before the first pass.
TEST_F(AddressTest, ChangeTracksOnceAgainstTheStateBeforeTheEdit) {
    addAddress("KH1", "Kasse");
    const std::uint32_t triples = tracked();
    bool deletedMeanwhile = true;
    type("2");
    type("kh1\r");
    type("j");
    type("\r");
    type("Klinik\r");
    key(PgDn);
    type("a");   // refused
    type("n");
    then([&] { deletedMeanwhile = table::areas().table(5)->deleted(); });
    type("\r");
    type("Klinikum\r");
    key(PgDn);
    type("j");
    leave();
    run();
    EXPECT_FALSE(deletedMeanwhile);
    EXPECT_EQ(term::input().size(), 0u);
    ASSERT_EQ(tracked(), triples + 3);
    table::Table& log = open("TVERS");
    log.goTo(triples + 1);
    EXPECT_EQ(rTrim(log.get("NAME1").str()), "Kasse");
    log.goTo(triples + 2);
    EXPECT_EQ(rTrim(log.get("NAME1").str()), "Klinikum");
}

// A deletion is local: the address is marked deleted and nothing goes to the other offices.
TEST_F(AddressTest, DeletionIsNotTracked) {
    addAddress("LEER", "");
    const std::uint32_t triples = tracked();
    type("L");
    type("leer\r");
    type("x");
    type("j");
    leave();
    run();
    EXPECT_EQ(tracked(), triples);
    EXPECT_EQ(term::input().size(), 0u);
    table::Table& t = open("VERS");
    EXPECT_FALSE(t.seek(Value("LEER ")));
}

}  // namespace
}  // namespace qvrx
