// The scenario script reader: words and escapes, key names, settings and steps, and the
// messages for lines it cannot read.
#include <gtest/gtest.h>

#include "platform/term/input.h"
#include "runner/script.h"

namespace qvrx::scenario {
namespace {

namespace gkey = term::gkey;

TEST(ScenarioWords, QuotedTextsKeepBlanksAndResolveEscapes) {
    EXPECT_EQ(splitWords("expect text \"a b\"  at 3 4"),
              (std::vector<std::string>{"expect", "text", "a b", "at", "3", "4"}));
    EXPECT_EQ(splitWords(R"(type "x\"y\\z\n")"), (std::vector<std::string>{"type", "x\"y\\z\n"}));
    EXPECT_EQ(splitWords(R"(type "\xe4\e")"), (std::vector<std::string>{"type", "\xc3\xa4\x1b"}));
    EXPECT_EQ(splitWords(R"(type "")"), (std::vector<std::string>{"type", ""}));
    EXPECT_THROW(splitWords("type \"open"), std::invalid_argument);
    // A backslash that starts no escape stays, so paths need no doubling.
    EXPECT_EQ(splitWords(R"(expect file "C:\XOTR\x.DBF")"),
              (std::vector<std::string>{"expect", "file", "C:\\XOTR\\x.DBF"}));
}

TEST(ScenarioKeys, NamesGiveTheGuiKeyCodes) {
    const std::pair<const char*, int> cases[] = {
        {"Enter", gkey::Enter},    {"esc", gkey::Esc},          {"F10", gkey::fn(10)},
        {"F1", gkey::F1},          {"Alt+S", gkey::alt('s')},   {"Ctrl+W", gkey::ctrl('w')},
        {"Shift+Tab", gkey::ShiftTab}, {"Ctrl+Left", gkey::Ctrl + gkey::Left},
        {"Shift+F3", gkey::Shift + gkey::fn(3)}, {"a", 'a'}, {"!", '!'}, {"\xc3\xa4", 0xE4},
        {"PgDn", gkey::PgDn},      {"Del", gkey::Delete},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(keyFromName(name).has_value());
        EXPECT_EQ(*keyFromName(name), code);
    }
    for (const char* bad : {"F0", "F25", "Hyper+A", "Ctrl+Enter", "Enterr", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(keyFromName(bad).has_value());
    }
}

TEST(ScenarioScript, SettingsAndStepsAreRead) {
    const Script s = parseScript(
        "# start\n"
        "set date 17.03.2026\n"
        "set time 08:29:59\n"
        "set ctrl held\n"
        "set computer KASSE\n"
        "set desktop 1024x768\n"
        "\n"
        "answer no\n"
        "type \"L\"\n"
        "key F10 2\n"
        "expect text \"H A U P T\" at 6 20\n"
        "expect no dialog \"Start\"\n"
        "expect record \"C:\\XOTR\\KUNDEN\" NR \"1\" NAME \"Meier\"\n"
        "gui key Enter\n"
        "gui key name Tab\n"
        "wait \"fertig\" 5\n"
        "expect end 0\n");
    EXPECT_EQ(s.settings.day, 17);
    EXPECT_EQ(s.settings.hundredths, (8 * 3600 + 29 * 60 + 59) * 100);
    EXPECT_TRUE(s.settings.ctrlHeld);
    EXPECT_EQ(s.settings.computer, "KASSE");
    EXPECT_EQ(s.settings.desktop, (std::pair<int, int>{1024, 768}));
    ASSERT_EQ(s.steps.size(), 10u);
    EXPECT_EQ(s.steps[0].kind, StepKind::Answer);
    EXPECT_EQ(s.steps[0].count, 7);
    EXPECT_EQ(s.steps[0].line, 8);
    EXPECT_EQ(s.steps[2].guiKey, gkey::fn(10));
    EXPECT_EQ(s.steps[2].count, 2);
    EXPECT_EQ(s.steps[3].row, 6);
    EXPECT_EQ(s.steps[3].col, 20);
    EXPECT_TRUE(s.steps[4].negate);
    EXPECT_EQ(s.steps[5].name, "C:\\XOTR\\KUNDEN");
    EXPECT_EQ(s.steps[5].keyValue, "1");
    EXPECT_EQ(s.steps[5].field, "NAME");
    EXPECT_EQ(s.steps[6].name, "");
    EXPECT_EQ(s.steps[7].name, "name");
    EXPECT_EQ(s.steps[8].count, 5);
    EXPECT_EQ(s.steps[9].kind, StepKind::ExpectEnd);
    EXPECT_TRUE(s.steps[1].isInput());
    EXPECT_FALSE(s.steps[3].isInput());
    EXPECT_FALSE(s.steps[0].allowedAfterEnd());
    EXPECT_TRUE(s.steps[5].allowedAfterEnd());
}

TEST(ScenarioScript, BadLinesNameTheirLine) {
    const std::pair<const char*, int> cases[] = {
        {"type \"a\"\nset time 08:00:00\n", 2},  // settings after the first step
        {"set time 25:00:00\n", 1},
        {"set date 31.13.2026\n", 1},
        {"\nkey Hyper\n", 2},
        {"answer vielleicht\n", 1},
        {"expect text \"a\" at 25 0\n", 1},
        {"expect no end\n", 1},
        {"expect record t k \"v\" f\n", 1},
        {"frobnicate\n", 1},
        {"# x\n\ntype \"unclosed\n", 3},
        {"key F1 0\n", 1},
    };
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        try {
            parseScript(text);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.line(), line) << e.what();
        }
    }
}

}  // namespace
}  // namespace qvrx::scenario
