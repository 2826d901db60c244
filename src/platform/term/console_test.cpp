#include "platform/term/console.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/os/drives.h"
#include "platform/term/boxlog.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/term/cp850.h"

namespace qvrx::term {
namespace {

// Collects printer bytes per target.
struct Sinks {
    struct Memory : ByteSink {
        std::string* out;
        bool* closed;
        Memory(std::string* o, bool* c) : out(o), closed(c) {}
        bool write(std::string_view b) override { out->append(b); return true; }
        bool close() override { *closed = true; return true; }
    };
    std::map<std::string, std::string> bytes;
    std::map<std::string, bool> closed;
    SinkFactory factory() {
        return [this](const std::string& target, bool) -> std::unique_ptr<ByteSink> {
            closed[target] = false;
            return std::make_unique<Memory>(&bytes[target], &closed[target]);
        };
    }
};

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        prev = setAppScreen(&scr);
        input().clear();
        input().setInteractive(false);
        keyboard().reset();
        console().reset();
        console().setSinkFactory(sinks.factory());
        setInsertMode(false);
        settings::setDateFormat("dd.mm.yyyy");
        clock::setFake(makeDate(2025, 3, 5), 9 * 3600 * 100);
    }
    void TearDown() override {
        console().reset();
        keyboard().reset();
        input().clear();
        setAppScreen(prev);
        clock::useRealClock();
    }
    static void keys(std::initializer_list<int> guiKeys) {
        for (int k : guiKeys) input().postKey(k);
    }
    static void type(std::string_view text) { input().postText(text); }

    Screen scr;
    Screen* prev = nullptr;
    Sinks sinks;
    Console& con = console();
};

// ---- output

TEST_F(ConsoleTest, SayFormatsEveryTypeAndLeavesTheCursorAfterTheText) {
    con.say(1, 2, Value("Auftrags-Nummer:"));
    EXPECT_EQ(scr.text(1, 2, 16), "Auftrags-Nummer:");
    EXPECT_EQ(con.row(), 1);
    EXPECT_EQ(con.col(), 18);
    con.say(2, 0, Value(42));
    EXPECT_EQ(scr.text(2, 0, 10), "        42");
    con.say(3, 0, Value(makeDate(2025, 3, 5)));
    EXPECT_EQ(scr.text(3, 0, 10), "05.03.2025");
    con.say(4, 0, Value(true));
    EXPECT_EQ(scr.text(4, 0, 1), "T");
    con.say(5, 0, Value(1234.5), "@ 99,999.99");
    EXPECT_EQ(scr.text(5, 0, 10), " 1,234.50 ");
}

TEST_F(ConsoleTest, ColourStringAppliesToSayAndGet) {
    const std::string before = con.setColour("W/R,GR+/B");
    EXPECT_EQ(before.substr(0, 3), "W/N");
    con.say(2, 3, Value("Hallo"));
    EXPECT_EQ(scr.cell(2, 3).attr, 0x47);
    con.say(3, 3, Value("Rot"), {}, "W+/R");
    EXPECT_EQ(scr.cell(3, 3).attr, 0x4F);
    Value v("abc");
    con.addGet(4, 3, blockOf([&] { return v; }, [&](const Value& x) { v = x; }));
    EXPECT_EQ(scr.cell(4, 3).attr, 0x1E);  // field without focus: enhanced (no fifth colour)
    con.settings().intensity = false;
    con.addGet(5, 3, blockOf([&] { return v; }, [&](const Value& x) { v = x; }));
    EXPECT_EQ(scr.cell(5, 3).attr, 0x47);  // intensity off: standard colour
    // While the READ edits it, the field shows in the enhanced colour with intensity on, and
    // afterwards again in the unselected one.
    con.clearGets();
    con.settings().intensity = true;
    con.addGet(6, 3, blockOf([&] { return v; }, [&](const Value& x) { v = x; }));
    int activeAttr = -1;
    keyboard().setKeyHandler(ckey::fn(1), [&](int) { activeAttr = scr.cell(6, 3).attr; });
    con.setColour("W/R,GR+/B,,,W+/G");
    keys({gkey::F1, gkey::Enter});
    con.read();
    EXPECT_EQ(activeAttr, 0x1E);
    EXPECT_EQ(scr.cell(6, 3).attr, 0x2F);
    EXPECT_EQ(con.setColour(before), "W/R,GR+/B,N/N,N/N,W+/G");
    EXPECT_EQ(scr.colours().standard.attr, 0x07);
}

TEST_F(ConsoleTest, WritesClipAtTheEdgesAndNeverScroll) {
    con.say(24, 75, Value("0123456789"));
    EXPECT_EQ(scr.text(24, 75, 5), "01234");
    EXPECT_EQ(con.col(), 85);
    con.say(30, 0, Value("weg"));
    EXPECT_EQ(scr.rowText(0), std::string(80, ' '));
    EXPECT_EQ(scr.text(24, 0, 3), "   ");
}

TEST_F(ConsoleTest, LineOutputScrollsInsideTheWindow) {
    con.setPos(23, 0);
    con.qout(Value("vorletzte"));
    EXPECT_EQ(scr.text(24, 0, 9), "vorletzte");
    con.qout(Value("letzte"));
    EXPECT_EQ(scr.text(23, 0, 9), "vorletzte");
    EXPECT_EQ(scr.text(24, 0, 6), "letzte");
    con.qqout({Value("+"), Value(true)});
    EXPECT_EQ(scr.text(24, 0, 11), "letzte+ .T.");
    // Console echo off: nothing on the screen.
    con.setConsoleEcho(false);
    con.qout(Value("unsichtbar"));
    EXPECT_EQ(scr.dump().find("unsichtbar"), std::string::npos);
}

TEST_F(ConsoleTest, ClearScreenDiscardsGetsAndClearRegionUsesTheColour) {
    Value v("x");
    con.addGet(1, 1, blockOf([&] { return v; }, [&](const Value& x) { v = x; }));
    con.setColour("N/W");
    con.clearRegion(6, 40, 24, 79);
    EXPECT_EQ(scr.cell(6, 40).attr, 0x70);
    EXPECT_EQ(scr.cell(5, 40).attr, 0x07);
    EXPECT_EQ(con.getList().size(), 1u);
    con.clearScreen();
    EXPECT_TRUE(con.getList().empty());
    EXPECT_EQ(con.row(), 0);
    EXPECT_EQ(con.col(), 0);
    EXPECT_EQ(scr.cell(24, 79).attr, 0x70);
}

TEST_F(ConsoleTest, FrameFromCodePage850CodesReadsBackFromTheGrid) {
    std::string frame;
    for (int code : {201, 205, 187, 186, 188, 205, 200, 186}) frame += cp850::utf8Of(cp850::toUnicode(code));
    EXPECT_EQ(frame, kFrameDouble);
    con.box(0, 0, 4, 79, frame);
    con.box(4, 0, 24, 79, frame);
    con.box(2, 50, 2, 72, frame);
    EXPECT_EQ(scr.charAt(0, 0), "╔");
    EXPECT_EQ(scr.charAt(0, 79), "╗");
    EXPECT_EQ(scr.charAt(1, 0), "║");
    EXPECT_EQ(scr.charAt(4, 0), "╔");  // the second box's top edge over the first's bottom
    EXPECT_EQ(scr.charAt(4, 40), "═");
    EXPECT_EQ(scr.charAt(24, 0), "╚");
    EXPECT_EQ(scr.charAt(24, 79), "╝");
    EXPECT_EQ(scr.text(2, 50, 23), "╔═════════════════════╗");
    EXPECT_EQ(scr.charAt(10, 10), " ");  // inside untouched
}

// ---- keyboard

TEST_F(ConsoleTest, InkeyWaitsOnTheFakeClockAndReportsLastAndNextKey) {
    Keyboard& kb = keyboard();
    const auto t0 = clock::hundredthsOfDay();
    EXPECT_EQ(kb.inkeySeconds(2.5), 0);
    EXPECT_EQ(clock::hundredthsOfDay() - t0, 250);
    EXPECT_EQ(kb.inkeySeconds(std::nullopt), 0);  // only looks
    EXPECT_THROW(kb.inkeySeconds(0), ScriptExhausted);
    keys({'a', gkey::Up});
    EXPECT_EQ(kb.nextKey(), 'a');
    EXPECT_EQ(kb.inkey(std::nullopt), 'a');
    EXPECT_EQ(kb.lastKey(), 'a');
    EXPECT_EQ(kb.inkey(100), ckey::Up);
    EXPECT_EQ(kb.lastKey(), ckey::Up);
    keys({'b'});
    kb.clearTypeahead();
    EXPECT_EQ(kb.nextKey(), 0);
    kb.stuff("xy\r");
    EXPECT_EQ(kb.inkey(0), 'x');
    EXPECT_EQ(kb.inkey(0), 'y');
    EXPECT_EQ(kb.inkey(0), ckey::Enter);
    type("ü");
    EXPECT_EQ(kb.inkey(0), 129);
    EXPECT_EQ(charOfKey(129), "ü");
}

TEST_F(ConsoleTest, FunctionKeyTextIsTypedOnlyWhenAConsoleWaitTakesTheKey) {
    Keyboard& kb = keyboard();
    kb.setFunctionText(10, "!     ");
    keys({gkey::fn(10)});
    // A GUI loop fetching the event sees the plain key.
    EXPECT_EQ(input().peek()->key(), gkey::fn(10));
    EXPECT_EQ(kb.nextKey(), '!');
    EXPECT_EQ(kb.inkey(0), '!');
    for (int i = 0; i < 5; ++i) EXPECT_EQ(kb.inkey(0), ' ');
    EXPECT_EQ(kb.inkey(0), 0);
    // Rebinding replaces; unbound keys arrive as keys.
    kb.setFunctionText(10, "11.11.1111");
    EXPECT_EQ(*kb.functionText(10), "11.11.1111");
    kb.setFunctionText(10, "");
    keys({gkey::fn(10)});
    EXPECT_EQ(kb.inkey(0), ckey::fn(10));
}

TEST_F(ConsoleTest, KeyHandlersRunInWaitStatesButNotInInkey) {
    Keyboard& kb = keyboard();
    int calls = 0;
    kb.setKeyHandler(ckey::fn(1), [&](int k) { EXPECT_EQ(k, 28); ++calls; });
    keys({gkey::F1, gkey::F1, 'z'});
    EXPECT_EQ(kb.inkey(0), 28);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(kb.waitKey(), 'z');
    EXPECT_EQ(calls, 1);
    kb.setKeyHandler(ckey::fn(1), nullptr);
    EXPECT_FALSE(kb.hasKeyHandler(28));
}

TEST_F(ConsoleTest, AConsoleWaitRunsCallEventsAndHandsOtherEventsToTheDispatcher) {
    Keyboard& kb = keyboard();
    int ran = 0, dispatched = 0;
    Event call;
    call.code = ev::Call;
    call.call = [&] { ++ran; };
    input().post(call);
    Event close;
    close.code = ev::Close;
    input().post(close);
    keys({'q'});
    EXPECT_EQ(kb.inkey(std::nullopt), 'q');
    EXPECT_EQ(ran, 1);
    kb.setDispatcher([&](const Event& e) { if (e.code == ev::Close) ++dispatched; });
    input().post(close);
    keys({'r'});
    EXPECT_EQ(kb.inkey(std::nullopt), 'r');
    EXPECT_EQ(dispatched, 1);
}

// ---- GET / READ

struct Var {
    Value v;
    BlockRef block() { return blockOf([this] { return v; }, [this](const Value& x) { v = x; }); }
};

TEST_F(ConsoleTest, ASixCharacterFieldEndsWhenTypedFull) {
    Var auf{Value("      ")};
    con.say(10, 10, Value("Auftrags-Nummer:"));
    con.addGet(10, 27, auf.block(), "cAuf");
    type("123456");
    EXPECT_TRUE(con.read());
    EXPECT_EQ(auf.v.str(), "123456");
    EXPECT_EQ(scr.text(10, 27, 6), "123456");
    EXPECT_TRUE(con.getList().empty());
    EXPECT_FALSE(input().pending());
}

TEST_F(ConsoleTest, FunctionKeyTextFillsAFieldAndLeavesTheRestForTheNextRead) {
    keyboard().setFunctionText(10, "!     ");
    Var key{Value("     ")};
    con.addGet(5, 5, key.block());
    keys({gkey::fn(10)});
    con.read();
    EXPECT_EQ(key.v.str(), "!    ");
    Var next{Value("x")};
    con.addGet(6, 5, next.block());
    con.read();
    EXPECT_EQ(next.v.str(), " ");  // the blank that was left over
}

TEST_F(ConsoleTest, F10TypesADateThatFillsTheDateFieldAndEndsTheRead) {
    keyboard().setFunctionText(10, "11.11.1111");
    Var datum{Value(makeDate(2025, 3, 5))};
    con.addGet(8, 20, datum.block());
    EXPECT_EQ(scr.text(8, 20, 10), "05.03.2025");
    keys({gkey::fn(10)});
    EXPECT_TRUE(con.read());
    EXPECT_EQ(datum.v.date(), makeDate(1111, 11, 11));
    EXPECT_EQ(keyboard().inkey(0), 0);  // nothing of the text left over
    // Esc at the date prompt keeps the date.
    con.addGet(8, 20, datum.block());
    type("01");
    keys({gkey::Esc});
    EXPECT_FALSE(con.read());
    EXPECT_EQ(datum.v.date(), makeDate(1111, 11, 11));
}

TEST_F(ConsoleTest, EscKeepsTheOldValueOfTheFieldBeingEdited) {
    Var a{Value("abc")}, b{Value("old")};
    con.addGet(1, 0, a.block());
    con.addGet(2, 0, b.block());
    type("xy");
    keys({gkey::Enter});
    type("new");  // fills b, which ends the read
    EXPECT_TRUE(con.read());
    EXPECT_EQ(a.v.str(), "xyc");
    EXPECT_EQ(b.v.str(), "new");

    Var c{Value("abc")}, d{Value("old")};
    con.addGet(1, 0, c.block());
    con.addGet(2, 0, d.block());
    type("z");
    keys({gkey::Down});
    type("ne");
    keys({gkey::Esc});
    EXPECT_TRUE(con.read());
    EXPECT_EQ(c.v.str(), "zbc");  // left before the Esc: keeps the new value
    EXPECT_EQ(d.v.str(), "old");  // the field being edited keeps its old value
    EXPECT_EQ(scr.text(2, 0, 3), "old");
    EXPECT_EQ(con.readExitKey(), ckey::Esc);

    Var e{Value("abc")};
    con.addGet(3, 0, e.block());
    type("q");
    keys({gkey::Esc});
    EXPECT_FALSE(con.read());
    EXPECT_EQ(e.v.str(), "abc");
    EXPECT_FALSE(con.updated());
}

// A refused entry is shown again whole, and typing over it replaces it: asked again by the
// program for the same name at the same place ("SA0001" is no article number), or refused by the
// field's own check. Moving the cursor first keeps it for editing; another field, another place or
// a value the program changed in between are asked as usual (typing overwrites).
TEST_F(ConsoleTest, ARefusedEntryIsReplacedByWhatIsTypedOverIt) {
    struct Case {
        const char* name;
        int row, col;        // where it is asked the second time
        const char* between; // the value the program sets before asking again ("" none)
        std::vector<int> second;
        const char* result;
    };
    auto chars = [](const char* t) {
        std::vector<int> k;
        for (const char* p = t; *p; ++p) k.push_back(*p);
        return k;
    };
    std::vector<int> homeThen = {gkey::Right, gkey::Right};
    for (int k : chars("01")) homeThen.push_back(k);
    homeThen.push_back(gkey::Enter);
    const Case cases[] = {
        {"asked again", 5, 20, "", [&] { auto k = chars("2001"); k.push_back(gkey::Enter); return k; }(), "2001  "},
        {"cursor moved first", 5, 20, "", homeThen, "SA0101"},
        {"another place", 6, 20, "", [&] { auto k = chars("2001"); k.push_back(gkey::Enter); return k; }(), "200101"},
        {"value set anew", 5, 20, "XY0001", [&] { auto k = chars("20"); k.push_back(gkey::Enter); return k; }(), "200001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Var nr{Value("      ")};
        con.addGet(5, 20, nr.block(), "nr");
        type("SA0001");
        con.read();
        ASSERT_EQ(nr.v.str(), "SA0001");
        if (*c.between) nr.v = Value(c.between);
        con.addGet(c.row, c.col, nr.block(), "nr");
        EXPECT_EQ(scr.text(c.row, c.col, 6), *c.between ? c.between : "SA0001");  // shown whole
        for (int k : c.second) input().postKey(k);
        con.read();
        EXPECT_EQ(nr.v.str(), c.result);
    }
    // Typed full, the field ends the READ and the Enter typed after it passes over the entry asked
    // again: the entry stays the one to replace on the READ after that.
    {
        Var nr{Value("      ")};
        for (int pass = 0; pass < 3; ++pass) {
            con.addGet(5, 20, nr.block(), "nr");
            if (pass == 0) type("SA0001\r");
            if (pass == 2) type("2001\r");
            con.read();
        }
        EXPECT_EQ(nr.v.str(), "2001  ");
    }
    // Refused by the field's own check: "9" is no article number either.
    Var nr{Value("      ")};
    auto valid = blockOf([&nr] { return Value(nr.v.str().find_first_not_of("0123456789 ") == std::string::npos &&
                                              nr.v.str() != "9     "); },
                         [](const Value&) {});
    con.addGet(5, 20, nr.block(), "nr", "", "", valid);
    type("SA0001");
    keys({gkey::Enter});
    type("2001");
    keys({gkey::Enter});
    con.read();
    EXPECT_EQ(nr.v.str(), "2001  ");
}

TEST_F(ConsoleTest, ReadMovesBetweenFieldsAndEndsOnPgDn) {
    Var a{Value("aa")}, b{Value("bb")}, c{Value("cc")};
    con.addGet(1, 0, a.block());
    con.addGet(2, 0, b.block());
    con.addGet(3, 0, c.block());
    keys({gkey::Down, gkey::Down, gkey::Up, 'X', gkey::PgDn});
    EXPECT_TRUE(con.read());
    EXPECT_EQ(a.v.str(), "aa");
    EXPECT_EQ(b.v.str(), "Xb");
    EXPECT_EQ(c.v.str(), "cc");
    EXPECT_EQ(con.readExitKey(), ckey::PgDn);
}

TEST_F(ConsoleTest, HiddenColourKeepsTheTypingOffTheGrid) {
    Var code{Value("           ")};
    con.setColour("W+/N, X");
    con.say(12, 5, Value("Bitte Code-Wort eingeben"));
    con.addGet(12, 30, code.block());
    type("geheim");
    keys({gkey::Enter});
    con.read();
    EXPECT_EQ(code.v.str(), "geheim     ");
    EXPECT_EQ(scr.dump().find("geheim"), std::string::npos);
}

TEST_F(ConsoleTest, ValidAndWhenBlocks) {
    Var a{Value("1")}, b{Value("2")}, c{Value("3")};
    int validCalls = 0;
    // a refuses "x"; b is never entered.
    con.addGet(1, 0, a.block(), "", "", "",
               makeBlock([&](std::span<Value>) { ++validCalls; return Value(a.v.str() != "x"); }));
    con.addGet(2, 0, b.block(), "", "", "", {}, makeBlock([](std::span<Value>) { return Value(false); }));
    con.addGet(3, 0, c.block());
    type("x");   // fills a with "x": refused, stays
    type("y");   // now "y": accepted, moves past b to c
    type("z");
    con.read();
    EXPECT_EQ(validCalls, 2);
    EXPECT_EQ(a.v.str(), "y");
    EXPECT_EQ(b.v.str(), "2");
    EXPECT_EQ(c.v.str(), "z");
}

TEST_F(ConsoleTest, ConfirmOnWaitsForEnter) {
    // A full field does not move on: further typing stays in it until Enter.
    con.settings().confirm = true;
    Var a{Value("ab")}, b{Value("cd")};
    con.addGet(1, 0, a.block());
    con.addGet(2, 0, b.block());
    type("xyq");
    keys({gkey::Enter, gkey::Enter});
    con.read();
    EXPECT_EQ(a.v.str(), "xq");
    EXPECT_EQ(b.v.str(), "cd");
}

// ---- menus, alert, waits

TEST_F(ConsoleTest, PromptMenuWithHotKeysAndWrap) {
    auto setup = [&] {
        con.prompt(7, 28, "1  Anlegen               ");
        con.prompt(8, 28, "2  Ansehen / Ändern      ");
        con.prompt(9, 28, "L  Löschen               ");
        con.prompt(10, 28, "-                        ");
        con.prompt(11, 28, "!, F10 oder ESC = Ende   ");
    };
    con.setColour("W/R,GR+/B");
    setup();
    EXPECT_EQ(scr.rowText(7).substr(28, 10), "          ");  // prompts show only when the menu runs
    keys({gkey::Down, gkey::Enter});
    EXPECT_EQ(con.menuTo(1), 2);
    EXPECT_EQ(scr.text(8, 28, 10), "2  Ansehen");
    EXPECT_EQ(scr.cell(8, 28).attr, 0x1E);  // highlighted in the enhanced colour
    EXPECT_EQ(scr.cell(7, 28).attr, 0x47);

    // Without wrap Up stays on the first item; with wrap it goes to the last.
    setup();
    keys({gkey::Up, gkey::Enter});
    EXPECT_EQ(con.menuTo(1), 1);
    con.settings().wrap = true;
    setup();
    keys({gkey::Up, gkey::Enter});
    EXPECT_EQ(con.menuTo(1), 5);
    setup();
    keys({gkey::Down, gkey::Enter});
    EXPECT_EQ(con.menuTo(5), 1);

    // Hot keys: the first character, letters in either case.
    setup();
    type("l");
    EXPECT_EQ(con.menuTo(1), 3);
    setup();
    type("-");
    EXPECT_EQ(con.menuTo(1), 4);
    setup();
    type("x2");  // x chooses nothing
    EXPECT_EQ(con.menuTo(1), 2);
    setup();
    keys({gkey::Esc});
    EXPECT_EQ(con.menuTo(3), 0);
    EXPECT_EQ(con.menuTo(1), 0);  // no prompts pending
}

TEST_F(ConsoleTest, F10BoundToExclamationMarkEndsAMenu) {
    keyboard().setFunctionText(10, "!     ");
    con.prompt(8, 28, "1  Ansehen               ");
    con.prompt(9, 28, "2  Drucken               ");
    con.prompt(10, 28, "-                        ");
    con.prompt(11, 28, "!, F10 oder ESC = Ende   ");
    keys({gkey::fn(10)});
    EXPECT_EQ(con.menuTo(1), 4);
    // The blanks after the "!" do not reach the next wait.
    EXPECT_EQ(keyboard().inkey(0), 0);
}

TEST_F(ConsoleTest, AlertAnsweredByKeyAndTheScreenRestored) {
    con.say(12, 30, Value("darunter"));
    const std::string before = scr.dump();
    type("a");
    EXPECT_EQ(con.alert("Drucker ist nicht bereit", {"Wiederholen", "Abbrechen"}, "W+/R,BG+/N,,,W/R"), 2);
    EXPECT_EQ(scr.dump(), before);
    keys({gkey::Right, gkey::Right, gkey::Enter});
    EXPECT_EQ(con.alert("Zwei;Zeilen", {"Ja", "Nein", "Vielleicht"}), 3);
    keys({gkey::Esc});
    EXPECT_EQ(con.alert("Nochmal versuchen=JA - Programmabbruch=NEIN", {"Ja", "Nein"}), 0);
    keys({gkey::Enter});
    EXPECT_EQ(con.alert("Hinweis"), 1);
}

TEST_F(ConsoleTest, AlertIsReportedAsItComesUp) {
    std::vector<ShownBox> seen;
    const auto previous = setBoxWatcher([&](const ShownBox& b) { seen.push_back(b); });
    keys({gkey::Enter, gkey::Enter});
    con.alert("Verbindung nach OB steht!", {"Daten übertragen", "nicht übertragen"});
    con.alert("Hinweis");
    setBoxWatcher(previous);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, "Alert");
    EXPECT_EQ(seen[0].text, "Verbindung nach OB steht!");
    EXPECT_EQ(seen[0].buttons, (std::vector<std::string>{"Daten übertragen", "nicht übertragen"}));
    EXPECT_EQ(seen[1].buttons, (std::vector<std::string>{"Ok"}));
}

TEST_F(ConsoleTest, AlertShowsTheMessageAndButtons) {
    // Peek at the box while it waits: a key handler sees the screen.
    std::string shown;
    keyboard().setKeyHandler(ckey::fn(1), [&](int) { shown = scr.dump(); });
    keys({gkey::F1, gkey::Enter});
    con.alert("Drucker ist nicht bereit", {"Wiederholen", "Abbrechen"});
    EXPECT_NE(shown.find("Drucker ist nicht bereit"), std::string::npos);
    EXPECT_NE(shown.find(" Wiederholen "), std::string::npos);
    EXPECT_NE(shown.find(" Abbrechen "), std::string::npos);
    EXPECT_NE(shown.find("┌"), std::string::npos);
}

// A row longer than the box the screen gives is broken at its words by the alert itself, whoever
// calls it: every word stands inside the box, none cut at the screen's edge, and a blank row the
// caller asked for stays.
TEST_F(ConsoleTest, AlertBreaksALongRowAtItsWordsAndCutsNothing) {
    const std::string article = "Artikel 4711 ist inzwischen nicht mehr im Lager (an einem anderen Arbeitsplatz gelöscht) - "
                                "der Lagerzugang wird nicht gespeichert!";
    struct Case {
        const char* name;
        std::string message;
        std::vector<std::string> rows;  // the rows the box shows, in order
    };
    const Case cases[] = {
        {"one row of 117 characters", article,
         {"Artikel 4711 ist inzwischen nicht mehr im Lager (an einem anderen", "Arbeitsplatz gelöscht) - der Lagerzugang wird nicht gespeichert!"}},
        {"rows of the caller kept, a blank one too", "Kurz;;" + article,
         {"Kurz", "", "Artikel 4711 ist inzwischen nicht mehr im Lager (an einem anderen",
          "Arbeitsplatz gelöscht) - der Lagerzugang wird nicht gespeichert!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> shown;
        keyboard().setKeyHandler(ckey::fn(1), [&](int) {
            for (int r = 0; r <= scr.maxRow(); ++r) shown.push_back(scr.rowText(r));
        });
        keys({gkey::F1, gkey::Enter});
        con.alert(c.message);
        // The box's rows, as they stand between its frame's sides.
        std::vector<std::string> rows;
        for (const std::string& row : shown) {
            const std::size_t left = row.find("│"), right = row.rfind("│");
            if (left == std::string::npos || right == left) continue;
            std::string inside = row.substr(left + std::string("│").size(), right - left - std::string("│").size());
            const std::size_t first = inside.find_first_not_of(' '), last = inside.find_last_not_of(' ');
            rows.push_back(first == std::string::npos ? std::string() : inside.substr(first, last - first + 1));
        }
        // The rows of the text, without the blank rows of the frame and the buttons' row.
        ASSERT_GE(rows.size(), c.rows.size() + 2);
        EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + std::ptrdiff_t(c.rows.size())), c.rows);
    }
}

TEST_F(ConsoleTest, WaitWritesItsPromptOnTheNextRowEvenWithEchoOff) {
    con.say(5, 20, Value("Liste"));
    con.setConsoleEcho(false);
    keys({'!'});
    EXPECT_EQ(con.waitPrompt(" Weiter mit ENTER ..."), '!');
    EXPECT_EQ(scr.text(6, 0, 21), " Weiter mit ENTER ...");
    keys({gkey::Enter});
    con.waitPrompt();
    EXPECT_EQ(scr.text(7, 0, 28), "Press any key to continue...");
}

TEST_F(ConsoleTest, MemoEditKeepsWithCtrlWAndAbandonsWithEsc) {
    keys({gkey::End, 'X', gkey::Enter, 'n', 'e', 'u', gkey::ctrl('W')});
    EXPECT_EQ(con.memoEdit("Zeile 1\r\nZeile 2", 17, 5, 22, 75), "Zeile 1X\r\nneu\r\nZeile 2");
    keys({'a', 'b', gkey::Esc});
    EXPECT_EQ(con.memoEdit("alt", 17, 5, 22, 75), "alt");
    keys({gkey::Down, gkey::Backspace, gkey::ctrl('W')});
    EXPECT_EQ(con.memoEdit("a\nb", 17, 5, 22, 75), "ab");
    EXPECT_EQ(scr.text(17, 5, 3), "ab ");
}

TEST_F(ConsoleTest, MemoEditWrapsLongLinesInTheWindowOnly) {
    // Window of 10 columns: "eins zwei drei vier" shows as "eins zwei " / "drei vier".
    std::string shown;
    keyboard().setKeyHandler(ckey::fn(1), [&](int) { shown = scr.text(17, 5, 10) + "|" + scr.text(18, 5, 10); });
    setInsertMode(true);
    keys({gkey::F1, gkey::Down, gkey::End, '!', gkey::Up, gkey::Up, gkey::Home, 'X', gkey::ctrl('W')});
    EXPECT_EQ(con.memoEdit("eins zwei drei vier", 17, 5, 22, 14), "Xeins zwei drei vier!");
    setInsertMode(false);
    EXPECT_EQ(shown, "eins zwei |drei vier ");
    // A word longer than the window is cut at the width.
    keys({gkey::F1, gkey::Esc});
    con.memoEdit("abcdefghijklmnop", 17, 5, 22, 14);
    EXPECT_EQ(shown, "abcdefghij|klmnop    ");
}

TEST_F(ConsoleTest, ToneWaitsItsDurationOnTheClock) {
    const auto t0 = clock::hundredthsOfDay();
    con.tone(1000, 18.2);
    EXPECT_EQ(clock::hundredthsOfDay() - t0, 100);
}

// ---- printer device

TEST_F(ConsoleTest, OutputSwitchedToThePrinterLandsInThePortWithRowAndColumnCounters) {
    EXPECT_EQ(con.setPrinterTo("LPT1"), "");
    con.setDevice(Device::Printer);
    con.setPrc(0, 0);
    con.say(2, 5, Value("Hallo"));
    EXPECT_EQ(con.prow(), 2);
    EXPECT_EQ(con.pcol(), 10);
    con.say(2, 12, Value("ä"));          // same row, further right: blanks
    con.say(2, 3, Value("X"));           // left of the current column: CR and blanks
    con.say(1, 0, Value("Y"));           // a row above: next sheet
    con.say(3, 0, Value(7));
    EXPECT_EQ(con.prow(), 3);
    con.eject();
    EXPECT_EQ(con.prow(), 0);
    EXPECT_EQ(con.pcol(), 0);
    // Nothing reached the screen.
    EXPECT_EQ(scr.dump().find("Hallo"), std::string::npos);
    EXPECT_EQ(con.setPrinterTo(""), "LPT1");
    EXPECT_TRUE(sinks.closed["LPT1"]);
    EXPECT_EQ(sinks.bytes["LPT1"],
              std::string("\r\n\r\n     Hallo  \x84\r   X\f\r\nY\r\n\r\n         7\f"));
}

// The column after a text counts its characters, not its bytes: umlauts, a byte that is no
// UTF-8 (one column, sent as "?"), a sequence cut short, a character outside the code page.
TEST_F(ConsoleTest, ThePrinterColumnCountsCharactersOfEveryKind) {
    struct Case {
        const char* text;
        int width;
        const char* bytes;
    };
    const Case cases[] = {
        {"Größe", 5, "Gr\x94\xE1" "e"}, {"a\xFF" "b", 3, "a?b"}, {"x\xC3", 2, "x?"},
        {"\xE2\x82\xAC 5", 3, "? 5"}, {"", 0, ""},  {"plain text", 10, "plain text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sinks.bytes.clear();
        con.setPrinterTo("LPT1");
        con.setDevice(Device::Printer);
        con.setPrc(0, 0);
        con.say(0, 2, Value(std::string(c.text)));
        EXPECT_EQ(con.pcol(), 2 + c.width);
        con.say(0, 20, Value("|"));
        con.setPrinterTo("");
        EXPECT_EQ(sinks.bytes["LPT1"], "  " + std::string(c.bytes) + std::string(std::size_t(18 - c.width), ' ') + "|");
    }
    con.setDevice(Device::Screen);
}

// Every byte value at every place of a text longer than two words: a text of ASCII only goes to
// the printer as it is, anything else converted to the printer's code page, and the column counts
// the characters either way.
TEST_F(ConsoleTest, EveryByteAtEveryPlaceReachesThePrinterAsItsCodePageText) {
    const std::string plain = "abcdefghijklmnopq";
    for (int b = 0; b < 256; ++b) {
        for (std::size_t at = 0; at < plain.size(); ++at) {
            std::string text = plain;
            text[at] = char(b);
            sinks.bytes.clear();
            con.setPrinterTo("LPT1");
            con.setDevice(Device::Printer);
            con.setPrc(0, 0);
            con.say(0, 0, Value(text));
            const int width = con.pcol();
            con.setPrinterTo("");
            const std::string expected = b < 0x80 ? text : cp::fromUtf8(text, cp::CodePage::Cp850);
            ASSERT_EQ(sinks.bytes["LPT1"], expected) << b << " at " << at;
            ASSERT_EQ(width, int(cp850::decodeUtf8(text).size())) << b << " at " << at;
        }
    }
    con.setDevice(Device::Screen);
}

// Every kind of move of the print head, short and longer than a move is usually (hundreds of
// rows and columns), with and without a margin.
TEST_F(ConsoleTest, EveryMoveOfThePrintHeadSendsItsBytes) {
    struct Case {
        int fromRow, fromCol, margin, row, col;
        std::string bytes;
        int endRow, endCol;
    };
    const auto crlf = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "\r\n";
        return s;
    };
    const auto blanks = [](int n) { return std::string(std::size_t(n), ' '); };
    const std::vector<Case> cases = {
        {5, 10, 0, 5, 10, "", 5, 10},
        {5, 10, 0, 5, 14, blanks(4), 5, 14},
        {5, 10, 3, 5, 14, blanks(4), 5, 14},
        {5, 10, 0, 5, 4, "\r" + blanks(4), 5, 4},
        {5, 10, 2, 5, 4, "\r" + blanks(2 + 4), 5, 4},
        {5, 10, 0, 7, 3, crlf(2) + blanks(3), 7, 3},
        {5, 10, 2, 7, 0, crlf(2) + blanks(2), 7, 0},
        {5, 10, 0, 3, 1, "\f" + crlf(3) + blanks(1), 3, 1},
        {5, 10, 1, 0, 0, "\f" + blanks(1), 0, 0},
        {5, 10, 0, -1, 5, "\f" + blanks(5), 0, 5},
        {0, 3, 4, 0, -1, "\r", 0, 0},
        {0, 0, 0, 0, 256, blanks(256), 0, 256},
        {0, 0, 0, 0, 257, blanks(257), 0, 257},
        {0, 0, 0, 128, 0, crlf(128), 128, 0},
        {0, 0, 2, 200, 300, crlf(200) + blanks(2 + 300), 200, 300},
        {300, 7, 5, 2, 260, "\f" + crlf(2) + blanks(5 + 260), 2, 260},
        {9, 500, 0, 9, 499, "\r" + blanks(499), 9, 499},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fromRow) + "," + std::to_string(c.fromCol) + " m" + std::to_string(c.margin) +
                     " -> " + std::to_string(c.row) + "," + std::to_string(c.col));
        sinks.bytes.clear();
        con.setPrinterTo("LPT1");
        con.setDevice(Device::Printer);
        con.setMargin(c.margin);
        con.setPrc(c.fromRow, c.fromCol);
        con.devPos(c.row, c.col);
        EXPECT_EQ(con.prow(), c.endRow);
        EXPECT_EQ(con.pcol(), c.endCol);
        con.setPrinterTo("");
        EXPECT_EQ(sinks.bytes["LPT1"], c.bytes);
    }
    con.setMargin(0);
    con.setDevice(Device::Screen);
}

TEST_F(ConsoleTest, PrinterMarginStreamOutputAndPrintFiles) {
    con.setPrinterTo("liste.txt");
    con.setMargin(3);
    con.setDevice(Device::Printer);
    con.say(1, 2, Value("A"));
    EXPECT_EQ(con.pcol(), 3);
    con.setDevice(Device::Screen);
    con.setPrint(true);
    con.setConsoleEcho(false);
    con.qout(Value("Zeile"));
    EXPECT_EQ(con.prow(), 2);
    EXPECT_EQ(con.pcol(), 5);
    con.qqout(Value("!"));
    con.printRaw("\x1b" "E");
    EXPECT_EQ(con.setPrinterTo("LPT1"), "liste.txt");
    EXPECT_EQ(sinks.bytes["liste.txt"], "\r\n     A\r\n   Zeile!\x1b" "E");
    EXPECT_EQ(scr.dump().find("Zeile"), std::string::npos);
    // Without a print file printer output goes to LPT1.
    con.setPrinterTo("");
    con.qqout(Value("p"));
    EXPECT_EQ(sinks.bytes["LPT1"], "p");
}

TEST_F(ConsoleTest, PrintFileThroughTheDriveMapInCodePage850) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qvrx_term_print_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path before = os::defaultDirectory();
    os::setDefaultDirectory(dir.string());
    con.setSinkFactory(openStandardSink);
    con.setPrinterTo("LISTE.TXT");
    con.setDevice(Device::Printer);
    con.say(0, 0, Value("Grüße"));
    con.setPrinterTo("");
    std::ifstream in(dir / "LISTE.TXT", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "Gr\x81\xE1" "e");
    os::setDefaultDirectory(before.string());
    fs::remove_all(dir);
}

TEST_F(ConsoleTest, AlternateFileTakesLineOutputOnly) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qvrx_term_alt_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "alt.txt";
    con.setAlternateTo(file.string());
    con.setAlternate(true);
    con.say(1, 1, Value("nur Bildschirm"));
    con.qout(Value("Zeile ä"));
    con.setAlternate(false);
    con.qout(Value("nicht mehr"));
    EXPECT_EQ(con.setAlternateTo(""), file.string());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "\r\nZeile \x84");
    fs::remove_all(dir);
}

TEST_F(ConsoleTest, APrintTargetThatCannotBeOpenedAsksTheErrorBlock) {
    int asked = 0;
    con.setSinkFactory([](const std::string&, bool) -> std::unique_ptr<ByteSink> { return nullptr; });
    ErrorBlockScope scope([&](const ErrorInfo& e) {
        ++asked;
        EXPECT_EQ(e.genCode, gen::Print);
        return asked == 1 ? ErrorAction::Retry : ErrorAction::Default;
    });
    con.setPrinterTo("LPT1");
    EXPECT_EQ(asked, 2);
    con.setDevice(Device::Printer);
    con.say(1, 1, Value("weg"));  // dropped without asking again
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(con.prow(), 1);
}

}  // namespace
}  // namespace qvrx::term
