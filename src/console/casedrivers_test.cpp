// The case and contract maintenance as far as the drivers and the order-number prompt go: the
// entries' tables and variables, the F9 binding, the form item, leaving, and the prompt's
// commands and seek.
#include "console/casedrivers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/casemask_testhelper.h"
#include "console/protocol.h"
#include "data/data_testhelper.h"
#include "data/schema.h"
#include "data/stepwait.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/os/lockmap.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "platform/term/boxlog.h"
#include "console/casemask.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using term::gkey::Esc;
using term::gkey::fn;

class CaseDriverTest : public consoletest::CaseFixture {
protected:
    static void runCases() {
        EUROV();
        PRBEST();
    }
    static void runContracts() {
        EUROV();
        VPRBEST();
    }
    static std::string f9() { return term::keyboard().functionText(9).value_or("(none)"); }

    // The prompt alone on the tables of an entry; what it left in nr and where the seek ended.
    void prompt(bool preneed) {
        PrivateScope scope;
        scope.declare("schdat", Value("1111110"));
        routines::call(preneed ? "VDATEI" : "DATEI");
        table::areas().select(1);
        scope.declare("lg", Value(6));
        scope.declare("nr", Value(space(6)));
        scope.declare("funk", Value("2"));
        UPBEST1();
        nr = maintenanceText("nr");
        table::Table& t = *table::areas().table(1);
        found = t.eof() ? 0 : t.get("AUFTRNR").numOr(0);
        table::areas().closeAll();
    }

    std::string nr;
    double found = 0;
};

TEST_F(CaseDriverTest, EntriesOpenTheirTableSetsAndHandTheScreensTheirNumber) {
    struct Seen {
        std::string unr, ueb, area1, area2, area3, area6;
        int selected = 0;
    };
    auto look = [](Seen& s) {
        then([&s] {
            s.unr = maintenanceText("unr");
            s.ueb = maintenanceText("ueb");
            s.area1 = upper(table::areas().alias(1));
            s.area2 = upper(table::areas().alias(2));
            s.area3 = upper(table::areas().alias(3));
            s.area6 = upper(table::areas().alias(6));
            s.selected = table::areas().selected();
        });
    };
    Seen cases, contracts;
    look(cases);
    key(Esc);
    runCases();
    look(contracts);
    key(Esc);
    runContracts();
    EXPECT_EQ(left(cases.unr, 1), "1");
    EXPECT_EQ(cases.ueb, "Bestattungs-Daten");
    EXPECT_EQ(cases.area1 + cases.area2 + cases.area3 + cases.area6, "BESTVVAUFTRART");
    EXPECT_EQ(cases.selected, 1);
    EXPECT_EQ(left(contracts.unr, 1), "9");
    EXPECT_EQ(contracts.ueb, "Vorvertr.-Bestattungs-Daten");
    EXPECT_EQ(contracts.area1 + contracts.area2 + contracts.area3 + contracts.area6, "VBESTVVVVAUFTRART");
    EXPECT_EQ(contracts.selected, 1);
}

TEST_F(CaseDriverTest, FunctionMenuMarksTheOldMasksAndLeavingClosesEverything) {
    std::vector<std::string> menuRows;
    for (int r = 9; r <= 12; ++r) keepRow(r, menuRows);
    key(Esc);
    runCases();
    ASSERT_EQ(menuRows.size(), 4u);
    EXPECT_NE(menuRows[0].find("1  Anlegen (alt)"), std::string::npos);
    EXPECT_NE(menuRows[1].find("2  Ansehen / Ändern (alt)"), std::string::npos);
    EXPECT_NE(menuRows[3].find("N  Neue Maske"), std::string::npos);
    for (int area = 1; area <= 7; ++area) EXPECT_EQ(table::areas().alias(area), "") << area;
    EXPECT_FALSE(vars::find("unr").has_value());
    // F10 leaves the same way.
    key(fn(10));
    runContracts();
    for (int area = 1; area <= 7; ++area) EXPECT_EQ(table::areas().alias(area), "") << area;
    EXPECT_EQ(term::input().size(), 0u);
}

// "N  Neue Maske" opens the form on work area 1 with the title of the entry and comes back to a
// menu drawn anew over whatever the form left on the screen.
TEST_F(CaseDriverTest, NewMaskOpensTheFormWithTheEntrysTitleAndRedrawsTheMenu) {
    std::vector<std::string> header, title;
    type("N");
    keepRow(2, header);
    keepRow(3, title);
    key(Esc);
    runCases();
    type("N");
    key(Esc);
    runContracts();
    ASSERT_EQ(formCalls.size(), 2u);
    EXPECT_EQ(formCalls[0].title, "Bestattungs-Aufnahme/Pflege-Maske -- Tavo Morvellink Zuzezizavo");
    EXPECT_EQ(upper(formCalls[0].alias), "BEST");
    EXPECT_EQ(formCalls[1].title, "Vorvertrags-Aufnahme/Pflege-Maske -- Tavo Morvellink Zuzezizavo");
    EXPECT_EQ(upper(formCalls[1].alias), "VBEST");
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(cut(header[0], 2, 22), "1.1    Bestattungs-Dat");
    // No function's label in the header.
    EXPECT_EQ(cut(title[0], 9, 15), space(15));
}

// STBEST binds F9 to the case each create pass ended on; VSTAMM leaves F9 alone; an abandoned
// create keeps the binding before it.
TEST_F(CaseDriverTest, F9TypesTheOrderNumberOfTheLastCreatePassUnderTheCaseDriverOnly) {
    addCase(false, 1001, {{"NAME", Value("Müller")}});
    struct Case {
        const char* name;
        bool preneed;
        std::function<void()> input;
        const char* f9;
    };
    const std::vector<Case> cases = {
        {"created", false, [] { type("  4711"); firstScreen("j", "Brandt"); secondScreen("j"); }, "  4711"},
        {"abandoned", false, [] { type("  4712"); firstScreen("a"); }, "  4711"},
        {"already there", false, [] { type("  1001"); type("\r"); }, "  1001"},
        {"contract", true, [] { type("000815"); firstScreen("j", "Groß"); secondScreen("j"); }, "  1001"},
    };
    for (const Case& c : cases) {
        type("1");
        c.input();
        key(fn(10));
        key(Esc);
        c.preneed ? runContracts() : runCases();
        EXPECT_EQ(f9(), c.f9) << c.name;
        EXPECT_EQ(term::input().size(), 0u) << c.name;
    }
}

TEST_F(CaseDriverTest, OrderNumberPromptCommandsAndTheValuesItAsksAgainFor) {
    addCase(false, 1001, {{"NAME", Value("Müller")}, {"VORNAME", Value("Käthe")}});
    addCase(false, 4711, {{"NAME", Value("Brandt")}, {"VORNAME", Value("Wilhelm")}});
    addCase(false, 999999, {{"NAME", Value("Letzter")}});
    struct Case {
        const char* name;
        std::function<void()> input;
        const char* nr;       // left in nr; "!" for any text that begins with it (the prompt left)
        double found;         // case the seek found, 0 for none
        const char* listed;   // a text on the screen afterwards ("" for nothing to look for)
    };
    const std::vector<Case> cases = {
        {"F10", [] { key(fn(10)); }, "!", 0, ""},
        {"!", [] { type("!\r"); }, "!", 0, ""},
        {"!x", [] { type("!x\r"); }, "!", 0, ""},
        {"F3", [] { key(fn(3)); type("!\r"); }, "!", 0, "  4711  Wilhelm Brandt"},
        {"h10", [] { type("h10\r!\r"); }, "!", 0, "  1001  Käthe Müller"},
        {"H10", [] { type("H10\r!\r"); }, "!", 0, "999999  "},
        {"F2", [] { key(fn(2)); type("ller\r\r!\r"); }, "!", 0, "  1001  Käthe Müller"},
        {"h", [] { type("h\r"); type("andt\r\r!\r"); }, "!", 0, "  4711  Wilhelm Brandt"},
        {"H", [] { type("H\r"); type("\r\r!\r"); }, "!", 0, "Buchstaben-Folge"},
        {"0", [] { type("0\r!\r"); }, "!", 0, ""},
        {"-5", [] { type("-5\r!\r"); }, "!", 0, ""},
        {"abc", [] { type("abc\r!\r"); }, "!", 0, ""},
        {"h1", [] { type("h1\r!\r"); }, "!", 0, ""},
        {"empty", [] { type("\r!\r"); }, "!", 0, ""},
        {"right-aligned", [] { type("  4711"); }, "  4711", 4711, ""},
        {"from the left", [] { type("4711\r"); }, "4711  ", 4711, ""},
        {"999999", [] { type("999999"); }, "999999", 999999, ""},
        {"12a", [] { type("12a\r"); }, "12a   ", 0, ""},
    };
    for (const Case& c : cases) {
        c.input();
        prompt(false);
        if (std::string(c.nr) == "!") {
            EXPECT_EQ(left(nr, 1), "!") << c.name;
        } else {
            EXPECT_EQ(nr, c.nr) << c.name;
            EXPECT_EQ(found, c.found) << c.name;
        }
        if (*c.listed) {
            EXPECT_TRUE(screenShows(c.listed)) << c.name;
        }
        EXPECT_EQ(row(1).substr(0, 27), "Bestattungs-Daten          ") << c.name;
        EXPECT_EQ(term::input().size(), 0u) << c.name;
    }
}

// Contracts are keyed with leading zeros; however the number is typed, it is sought in that form.
TEST_F(CaseDriverTest, ContractNumbersAreSoughtWithLeadingZeros) {
    addCase(true, 815, {{"NAME", Value("Groß")}});
    for (const char* typed : {"000815", "   815", "815\r"}) {
        type(typed);
        prompt(true);
        EXPECT_EQ(found, 815) << typed;
    }
    type("816\r");
    prompt(true);
    EXPECT_EQ(found, 0);
}

// A number that exists is refused by the create however it is typed: "4711" from the left, a
// contract as "815" or "   815"; no second record is added.
TEST_F(CaseDriverTest, CreateRefusesANumberThatExistsHoweverItIsTyped) {
    addCase(false, 4711, {{"NAME", Value("Brandt")}});
    addCase(true, 815, {{"NAME", Value("Groß")}});
    struct Case {
        const char* typed;
        bool preneed;
    };
    for (const Case& c : {Case{"4711\r", false}, Case{"   815", true}, Case{"815\r", true}}) {
        std::vector<std::string> row7;
        type("1");
        type(c.typed);
        then([&row7, this] { row7.push_back(row(7)); });
        type("\r");
        key(fn(10));
        key(Esc);
        c.preneed ? runContracts() : runCases();
        ASSERT_EQ(row7.size(), 1u) << c.typed;
        EXPECT_NE(row7[0].find("Auftrags-Nr bereits vorhanden !!!"), std::string::npos) << c.typed << row7[0];
        table::Table& t = open(c.preneed ? "VBEST" : "BEST");
        EXPECT_EQ(t.lastRec(), 1u) << c.typed;
        closeTables();
        EXPECT_EQ(term::input().size(), 0u) << c.typed;
    }
}

// Another workstation creates the same number while this one fills in the mask: the save looks
// again, finds it, keeps nothing of this new case and says so - while no step is open, so that the
// clerk's Enter keeps no other workstation waiting.
TEST_F(CaseDriverTest, ANumberTakenWhileTheMaskIsFilledInIsNotCreatedTwice) {
    std::vector<std::string> boxes;
    std::vector<bool> inStep;
    const term::BoxWatcher previous = term::setBoxWatcher([&](const term::ShownBox& b) {
        boxes.push_back(b.text);
        inStep.push_back(data::insideStep());
    });
    type("1");
    type("  4711");
    firstScreen("j", "Brandt");
    // The other workstation's case, written from a thread with work areas of its own.
    then([this] {
        std::thread([this] { addCase(false, 4711, {{"NAME", Value("Andere")}}); }).join();
    });
    secondScreen("j");
    type("\r");  // the message
    key(fn(10));
    key(Esc);
    runCases();
    term::setBoxWatcher(previous);
    EXPECT_EQ(boxes, (std::vector<std::string>{numberTakenText(4711)}));
    EXPECT_EQ(inStep, std::vector<bool>{false});
    int live = 0;
    table::Table& t = open("BEST");
    for (t.goTop(); !t.eof(); t.skip())
        if (t.get("AUFTRNR").numOr(0) == 4711) {
            ++live;
            EXPECT_EQ(rTrim(t.get("NAME").strOr()), "Andere");
        }
    closeTables();
    EXPECT_EQ(live, 1);
    EXPECT_EQ(term::input().size(), 0u);
}

// The same number taken by another workstation while the save waits at its box for the exchange's
// files (an intake holds the cases' transfer table): the save's first look, before its step, found
// the number free; its look inside the step, after that wait, finds it taken. The new case is not
// kept, and the clerk is told once the step has ended.
TEST_F(CaseDriverTest, ANumberTakenWhileTheSaveWaitsAtItsBoxIsNotCreatedTwice) {
    const auto transfer = table::resolveTableName("C:\\XOTR\\tbest", ".dbf");
    if (!std::filesystem::exists(transfer))
        table::Table::create(transfer, exchange::transferStructureOf(data::tableStructure("best")));
    auto intake = std::make_unique<testing::OtherProcess>(transfer, os::lockmap::kOpenByte);
    ASSERT_TRUE(intake->locked());
    int waited = 0;
    exchange::ExchangeUi ui;
    ui.notice = [&](const std::string&) {
        ++waited;
        if (!intake) return;
        // The other workstation's case, written from a thread with work areas of its own.
        std::thread([this] { addCase(false, 4711, {{"NAME", Value("Andere")}}); }).join();
        intake.reset();
    };
    exchange::ExchangeUiScope scope(ui);
    std::vector<std::string> boxes;
    std::vector<bool> inStep;
    const term::BoxWatcher previous = term::setBoxWatcher([&](const term::ShownBox& b) {
        boxes.push_back(b.text);
        inStep.push_back(data::insideStep());
    });
    type("1");
    type("  4711");
    firstScreen("j", "Brandt");
    secondScreen("j");
    type("\r");  // the message
    key(fn(10));
    key(Esc);
    runCases();
    term::setBoxWatcher(previous);
    EXPECT_EQ(waited, 1);
    EXPECT_EQ(boxes, (std::vector<std::string>{numberTakenText(4711)}));
    EXPECT_EQ(inStep, std::vector<bool>{false});
    int live = 0;
    table::Table& t = open("BEST");
    for (t.goTop(); !t.eof(); t.skip())
        if (t.get("AUFTRNR").numOr(0) == 4711) {
            ++live;
            EXPECT_EQ(rTrim(t.get("NAME").strOr()), "Andere");
        }
    closeTables();
    EXPECT_EQ(live, 1);
    EXPECT_EQ(tracked(false), 0u);
    EXPECT_EQ(term::input().size(), 0u);
}

// The create asks what the case form asks: a number that letters or order lines of a case
// deleted without them still carry is refused with the form's words, and another one asked for.
TEST_F(CaseDriverTest, CreateRefusesANumberThatLettersOrLinesOfADeletedCaseStillCarry) {
    addRow(false, 2, 1500, {{"BB", Value(" 1")}});
    addRow(false, 3, 1600, {{"ZEILE", Value(" 1")}});
    std::vector<std::string> boxes;
    const term::BoxWatcher previous =
        term::setBoxWatcher([&boxes](const term::ShownBox& b) { boxes.push_back(b.text); });
    type("1");
    type("1500\r");
    type("\r");  // the refusal
    type("1600\r");
    type("\r");
    type("1700");
    firstScreen("j", "Neu");
    secondScreen("j");
    key(fn(10));
    key(Esc);
    runCases();
    term::setBoxWatcher(previous);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Zur Nr. 1500 gibt es noch Versicherungsschreiben/Zahlungen!",
                                               "Zur Nr. 1600 gibt es noch Rechnungszeilen!"}));
    table::Table& t = open("BEST");
    std::vector<double> numbers;
    for (t.goTop(); !t.eof(); t.skip()) numbers.push_back(t.get("AUFTRNR").numOr(0));
    closeTables();
    EXPECT_EQ(numbers, std::vector<double>{1700});
    EXPECT_EQ(term::input().size(), 0u);
}

// A number that is not there is created at once, whatever office digit it carries.
TEST_F(CaseDriverTest, NewNumberOfAnotherOfficeIsCreatedWithoutAQuestion) {
    bool maskShown = false;
    type("1");
    type("900001");
    then([&] { maskShown = screenShows("V E R S T O R B E N E R"); });
    firstScreen("j", "Fremd");
    secondScreen("j");
    key(fn(10));
    key(Esc);
    runCases();
    EXPECT_TRUE(maskShown);
    table::Table& t = open("BEST");
    t.goTo(1);
    EXPECT_EQ(t.get("AUFTRNR").numOr(0), 900001);
    EXPECT_FALSE(t.deleted());
}

}  // namespace
}  // namespace qvrx
