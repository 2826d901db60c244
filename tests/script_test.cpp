// The scenario script reader: words and escapes, key names, settings and steps, and the
// messages for lines it cannot read.
#include <gtest/gtest.h>

#include "platform/term/input.h"
#include "runner/script.h"

namespace qvrx::scenario {
namespace {

namespace gkey = term::gkey;

TEST(ScenarioWords, QuotedTextsKeepBlanksAndResolveEscapes) {
    // Two blanks between words separate them like one and give no empty word.
    EXPECT_EQ(splitWords("expect text \"a b\"  at 3 4"),
              (std::vector<std::string>{"expect", "text", "a b", "at", "3", "4"}));
    EXPECT_EQ(splitWords(R"(type "x\"y\\z\n")"), (std::vector<std::string>{"type", "x\"y\\z\n"}));
    // \xHH names a character, not a raw byte: E4 is stored as UTF-8, C3 A4. \e becomes the escape
    // character 1B.
    EXPECT_EQ(splitWords(R"(type "\xe4\e")"), (std::vector<std::string>{"type", "\xc3\xa4\x1b"}));
    // An empty quoted text is still a word. Steps depend on the difference, as an empty file
    // answer means Cancel.
    EXPECT_EQ(splitWords(R"(type "")"), (std::vector<std::string>{"type", ""}));
    // The splitter knows no line numbers and throws std::invalid_argument; parseScript reports the
    // same mistake as a ScriptError with its line.
    EXPECT_THROW(splitWords("type \"open"), std::invalid_argument);
    // A backslash that starts no escape stays, so paths need no doubling.
    EXPECT_EQ(splitWords(R"(expect file "C:\XOTR\x.DBF")"),
              (std::vector<std::string>{"expect", "file", "C:\\XOTR\\x.DBF"}));
}

TEST(ScenarioKeys, NamesGiveTheGuiKeyCodes) {
    // Names are read without regard to case, as "esc" shows. Shift+Tab has a code of its own,
    // while Shift+F3 and Ctrl+Left are the modifier added to the key. The two bytes C3 A4 are one
    // character and give the code E4.
    const std::pair<const char*, int> cases[] = {
        {"Enter", gkey::Enter},    {"esc", gkey::Esc},          {"F10", gkey::fn(10)},
        {"F1", gkey::F1},          {"Alt+S", gkey::alt('s')},   {"Ctrl+W", gkey::ctrl('w')},
        {"Shift+Tab", gkey::ShiftTab}, {"Ctrl+Left", gkey::Ctrl + gkey::Left},
        {"Shift+F3", gkey::Shift + gkey::fn(3)}, {"a", 'a'}, {"!", '!'}, {"\xc3\xa4", 0xE4},
        {"PgDn", gkey::PgDn},      {"Del", gkey::Delete},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        // Stops here for an unknown name, since reading an empty optional is undefined.
        ASSERT_TRUE(keyFromName(name).has_value());
        EXPECT_EQ(*keyFromName(name), code);
    }
    // Near misses: function keys out of range, an unknown modifier, a known modifier and key with
    // no code together, a known name with a letter too many, and the empty name.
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
    // 08:29:59 is 30599 seconds, kept as 3059900 hundredths.
    EXPECT_EQ(s.settings.hundredths, (8 * 3600 + 29 * 60 + 59) * 100);
    EXPECT_TRUE(s.settings.ctrlHeld);
    EXPECT_EQ(s.settings.computer, "KASSE");
    EXPECT_EQ(s.settings.desktop, (std::pair<int, int>{1024, 768}));
    // The checks below index up to step 9, so a wrong count has to stop the test here.
    ASSERT_EQ(s.steps.size(), 10u);
    EXPECT_EQ(s.steps[0].kind, StepKind::Answer);
    // The answer is stored as the message box result, and 7 is the Windows value for No.
    EXPECT_EQ(s.steps[0].count, 7);
    EXPECT_EQ(s.steps[0].line, 8);
    EXPECT_EQ(s.steps[2].guiKey, gkey::fn(10));
    EXPECT_EQ(s.steps[2].count, 2);
    // Row and column are optional; an empty one compares unequal to a number, so this also proves
    // that they were set.
    EXPECT_EQ(s.steps[3].row, 6);
    EXPECT_EQ(s.steps[3].col, 20);
    // "no" does not make a kind of its own: the step keeps its kind and sets negate.
    EXPECT_TRUE(s.steps[4].negate);
    EXPECT_EQ(s.steps[5].name, "C:\\XOTR\\KUNDEN");
    EXPECT_EQ(s.steps[5].keyValue, "1");
    EXPECT_EQ(s.steps[5].field, "NAME");
    // With a single word after "gui key" that word is the key, and the empty name means the
    // focused part.
    EXPECT_EQ(s.steps[6].name, "");
    // With two words the first names the part. "name" is no keyword here but the part's own name.
    EXPECT_EQ(s.steps[7].name, "name");
    // For a wait, count holds the seconds it may take.
    EXPECT_EQ(s.steps[8].count, 5);
    EXPECT_EQ(s.steps[9].kind, StepKind::ExpectEnd);
    EXPECT_TRUE(s.steps[1].isInput());
    EXPECT_FALSE(s.steps[3].isInput());
    // The step kind decides what may follow the program's end: an answer needs a running program,
    // a look into a table does not.
    EXPECT_FALSE(s.steps[0].allowedAfterEnd());
    EXPECT_TRUE(s.steps[5].allowedAfterEnd());
}

TEST(ScenarioScript, CommentsAreIgnoredWhateverTheyHold) {
    const Script s = parseScript("# an \"unbalanced quote\n   # \\x and \" again\ntype \"a\"\n");
    ASSERT_EQ(s.steps.size(), 1u);
    EXPECT_EQ(s.steps[0].line, 3);
}

TEST(ScenarioScript, NewStepsAreRead) {
    const Script s = parseScript(
        "expect box \"Prüflauf\"\n"
        "expect no box\n"
        "expect no box \"Fehler\"\n"
        "expect program office-pdf \"Brief\"\n"
        "expect no program PDF-Viewer\n"
        "expect no record \"C:\\XOTR\\BEST\" AUFTRNR \"1004\"\n"
        "gui press \"Speichern\" held Shift\n"
        "gui key liste Down held Ctrl+Alt\n"
        "expect program office-open \"WriterBrief.html\" reads \"Yıldız\"\n");
    ASSERT_EQ(s.steps.size(), 9u);
    EXPECT_EQ(s.steps[8].kind, StepKind::ExpectProgram);
    EXPECT_EQ(s.steps[8].text, "WriterBrief.html");
    // text already holds the argument to look for, so the text after "reads" goes into field;
    // without "reads" field stays empty, as in step 3.
    EXPECT_EQ(s.steps[8].field, "Yıldız");
    EXPECT_EQ(s.steps[3].field, "");
    EXPECT_EQ(s.steps[0].kind, StepKind::ExpectBox);
    EXPECT_EQ(s.steps[0].text, "Prüflauf");
    EXPECT_FALSE(s.steps[0].negate);
    EXPECT_TRUE(s.steps[1].negate);
    // An empty text together with negate means no box at all; with a text, only a box showing it
    // is ruled out.
    EXPECT_EQ(s.steps[1].text, "");
    EXPECT_EQ(s.steps[2].text, "Fehler");
    EXPECT_EQ(s.steps[3].kind, StepKind::ExpectProgram);
    EXPECT_EQ(s.steps[3].name, "office-pdf");
    // The role is stored in lower case however the script writes it, so later comparisons need one
    // spelling.
    EXPECT_EQ(s.steps[4].name, "pdf-viewer");
    EXPECT_TRUE(s.steps[4].negate);
    EXPECT_EQ(s.steps[5].kind, StepKind::ExpectRecord);
    EXPECT_TRUE(s.steps[5].negate);
    // This form has a key and its value but no field condition: no record with that key may exist.
    EXPECT_EQ(s.steps[5].keyValue, "1004");
    EXPECT_EQ(s.steps[6].kind, StepKind::GuiPress);
    EXPECT_EQ(s.steps[6].name, "Speichern");
    EXPECT_EQ(s.steps[6].modifiers, int(term::Modifier::Shift));
    EXPECT_EQ(s.steps[7].guiKey, gkey::Down);
    // Held keys are collected as bits beside guiKey, which stays the plain Down; keyFromName
    // instead builds a modifier into the code.
    EXPECT_EQ(s.steps[7].modifiers, int(term::Modifier::Ctrl) | int(term::Modifier::Alt));
    EXPECT_FALSE(s.steps[0].allowedAfterEnd());  // boxes are looked for while the program runs
    EXPECT_TRUE(s.steps[5].allowedAfterEnd());
}

// A file a start's workstation holds alone is that start's own: a restart holds nothing unless it
// says so again, and it stands among the settings, before the start's first step.
TEST(ScenarioScript, AHeldFileBelongsToItsStartAlone) {
    const Script s = parseScript(
        "type \"l\"\n"
        "restart beside computer KASSE\n"
        "hold \"C:\\XOTR\\TTFL\\F00AUFTR.DBF\"\n"
        "type \"l\"\n"
        "restart\n"
        "type \"l\"\n");
    ASSERT_EQ(s.starts.size(), 3u);
    // Script::settings are those of the first start, so a hold given after a restart must not show
    // up here.
    EXPECT_TRUE(s.settings.holds.empty());
    ASSERT_EQ(s.starts[1].settings.holds.size(), 1u);
    EXPECT_EQ(s.starts[1].settings.holds[0].file, "C:\\XOTR\\TTFL\\F00AUFTR.DBF");
    // The hold keeps its own script line, so a later message can point to it.
    EXPECT_EQ(s.starts[1].settings.holds[0].line, 3);
    EXPECT_TRUE(s.starts[2].settings.holds.empty());
    // Refused because the start already has a step; a hold must be in place before the program
    // runs.
    EXPECT_THROW(parseScript("type \"l\"\nhold \"C:\\XOTR\\TAUFTR.DBF\"\n"), ScriptError);
    // A file name without drive and folder is not a program path.
    EXPECT_THROW(parseScript("hold \"TAUFTR.DBF\"\n"), ScriptError);
}

TEST(ScenarioScript, EveryRestartIsAStartWithItsOwnSettings) {
    const Script s = parseScript(
        "drive T \"server\"\n"
        "data \"filiale\"\n"
        "put \"tbest.dbf\" \"C:\\XOTR\\OB\\\\tbest.dbf\"\n"
        "set computer FILIALE\n"
        "type \"O\"\n"
        "restart computer ZENTRALE drive C \"zentrale\" time 09:30:00 workstation 1\n"
        "data \"zentrale\"\n"
        "type \"l\"\n"
        "restart hard\n"
        "restart beside ctrl held\n"
        "expect end\n");
    ASSERT_EQ(s.starts.size(), 4u);
    EXPECT_EQ(s.settings.computer, "FILIALE");
    EXPECT_EQ(s.settings.dataSet, "filiale");
    EXPECT_EQ(s.settings.dataSetLine, 2);
    ASSERT_EQ(s.settings.puts.size(), 1u);
    EXPECT_EQ(s.settings.puts[0].file, "tbest.dbf");
    // The script doubles the backslash before tbest.dbf because \t would become a tab; those
    // before XOTR and OB start no escape and stand alone.
    EXPECT_EQ(s.settings.puts[0].target, "C:\\XOTR\\OB\\tbest.dbf");
    // The drive line adds T to the default map and leaves C on "data".
    EXPECT_EQ(s.settings.drives, (std::map<char, std::string>{{'C', "data"}, {'T', "server"}}));

    const Start& head = s.starts[1];
    // The mode is kept with the start that follows: it tells how the run before it was ended.
    EXPECT_EQ(head.previousEnd, EndMode::User);
    EXPECT_EQ(head.line, 6);
    EXPECT_EQ(head.settings.computer, "ZENTRALE");
    // 09:30:00 is 34200 seconds, or 3420000 hundredths.
    EXPECT_EQ(head.settings.hundredths, (9 * 3600 + 30 * 60) * 100);
    EXPECT_EQ(head.settings.workstation, 1);
    // Remapping C on the restart line replaces that one entry; T is carried over from the first
    // start.
    EXPECT_EQ(head.settings.drives, (std::map<char, std::string>{{'C', "zentrale"}, {'T', "server"}}));
    EXPECT_EQ(head.settings.dataSet, "zentrale");  // its own, not carried over
    // Copied files belong to the start that lists them, so the put of the first start must not run
    // again.
    EXPECT_TRUE(head.settings.puts.empty());
    EXPECT_EQ(s.steps[head.firstStep].line, 8);

    EXPECT_EQ(s.starts[2].previousEnd, EndMode::Hard);
    EXPECT_EQ(s.starts[2].settings.computer, "ZENTRALE");  // the rest carried over
    EXPECT_EQ(s.starts[2].settings.dataSet, "");
    EXPECT_EQ(s.starts[3].previousEnd, EndMode::Beside);
    EXPECT_TRUE(s.starts[3].settings.ctrlHeld);
    // The restart steps end the starts before them.
    EXPECT_EQ(s.steps[1].kind, StepKind::Restart);
    // The count of a restart is the index in starts of the start it begins, so the first restart
    // leads to starts[1].
    EXPECT_EQ(s.steps[1].count, 1);
    EXPECT_EQ(s.steps[3].count, 2);
    EXPECT_EQ(s.starts[3].firstStep, 5u);
    EXPECT_EQ(s.steps[5].kind, StepKind::ExpectEnd);
}

TEST(ScenarioScript, ExpectNoRecordTakesAFieldConditionLikeExpectRecord) {
    const Script s = parseScript("expect no record \"C:\\XOTR\\VV\" AUFTRNR \"1001\" VERSKZ \"ALLI\"\n");
    ASSERT_EQ(s.steps.size(), 1u);
    EXPECT_EQ(s.steps[0].kind, StepKind::ExpectRecord);
    EXPECT_TRUE(s.steps[0].negate);
    EXPECT_EQ(s.steps[0].key, "AUFTRNR");
    EXPECT_EQ(s.steps[0].keyValue, "1001");
    EXPECT_EQ(s.steps[0].field, "VERSKZ");
    // The field condition narrows the check: records with this key are allowed as long as the
    // field holds something else.
    EXPECT_EQ(s.steps[0].text, "ALLI");
}

TEST(ScenarioScript, ResumeGoesBackToAStartLeftBeside) {
    const Script s = parseScript(
        "type \"a\"\n"
        "restart beside computer BUERO\n"
        "type \"b\"\n"
        "resume 1\n"
        "type \"c\"\n"
        "restart\n"
        "type \"d\"\n"
        "resume 2\n");
    // Two restarts make three starts; a resume adds a step but no start.
    ASSERT_EQ(s.starts.size(), 3u);
    ASSERT_EQ(s.steps.size(), 8u);
    EXPECT_EQ(s.steps[3].kind, StepKind::Resume);
    // Scripts number the starts from 1 and count is an index, so "resume 1" is stored as 0 and
    // written back as 1 by describe.
    EXPECT_EQ(s.steps[3].count, 0);
    EXPECT_EQ(s.steps[3].describe(), "resume 1");
    EXPECT_EQ(s.steps[5].kind, StepKind::Restart);
    // The new start goes to the end of the list at index 2, although the run had gone back to
    // starts[0].
    EXPECT_EQ(s.steps[5].count, 2);
    // The plain restart ended the first start, but the second still stands beside, so "resume 2"
    // is accepted.
    EXPECT_EQ(s.steps[7].count, 1);
    // The settings after a resume would belong to no start.
    try {
        parseScript("restart beside\nresume 1\nset time 10:00:00\n");
        // Reached only when nothing was thrown. EXPECT_THROW would not do here, as the line inside
        // the exception is checked too.
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.line(), 3);
    }
}

TEST(ScenarioScript, AllowOverlapNamesPagesForTheWholeScript) {
    const Script s = parseScript(
        "type \"a\"\n"
        "allow overlap \"Überweisungsauftrag\"\n"
        "restart\n"
        "allow overlap \"Sterbefallanzeige\"\n"
        "type \"b\"\n");
    // Unlike the settings of a start, these lines may follow a step, and they are gathered in the
    // script itself whichever start they stand in.
    ASSERT_EQ(s.allowOverlap.size(), 2u);
    EXPECT_EQ(s.allowOverlap[0].text, "Überweisungsauftrag");
    EXPECT_EQ(s.allowOverlap[0].line, 2);
    EXPECT_EQ(s.allowOverlap[1].text, "Sterbefallanzeige");
    EXPECT_EQ(s.allowOverlap[1].line, 4);
    // It is no step: the steps are the typing and the restart.
    ASSERT_EQ(s.steps.size(), 3u);
    EXPECT_EQ(s.steps[1].kind, StepKind::Restart);
}

// The head office's intake names the office by its code, which becomes a folder name below the
// data directory: read in capitals; an input step (boxes count from it), not after the end.
TEST(ScenarioScript, IntakeNamesTheOfficeByItsCode) {
    // The code may be quoted or a bare word; both give the same step.
    const Script s = parseScript("intake \"E\"\nintake du\n");
    ASSERT_EQ(s.steps.size(), 2u);
    EXPECT_EQ(s.steps[0].kind, StepKind::Intake);
    EXPECT_EQ(s.steps[0].name, "E");
    EXPECT_EQ(s.steps[0].line, 1);
    // Read as "du" and stored in capitals, so one office does not end up with two spellings of its
    // folder.
    EXPECT_EQ(s.steps[1].name, "DU");
    EXPECT_EQ(s.steps[1].line, 2);
    EXPECT_TRUE(s.steps[0].isInput());
    EXPECT_FALSE(s.steps[0].allowedAfterEnd());
    EXPECT_EQ(s.steps[1].describe(), "intake DU");
}

TEST(ScenarioScript, BadLinesNameTheirLine) {
    // Pairs a script with the line its error must name; good lines before the bad one prove that
    // the number is not just 1. In the resume rows, "restart beside" makes two starts, so 3 does
    // not exist and the number may not be left out. The intake rows keep path characters, letters
    // outside the plain alphabet and a ninth character out of the code.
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
        {"type \"a\"\ndata \"standard\"\n", 2},  // preparation after the first step of a start
        {"data \"a\"\ndata \"b\"\n", 2},
        {"drive T \"../x\"\n", 1},
        {"drive TT \"x\"\n", 1},
        {"put \"../etc/passwd\" \"C:\\XOTR\\x\"\n", 1},
        {"restart soft\n", 1},
        {"restart time\n", 1},
        {"set workstation 21\n", 1},
        {"expect program scanner \"x\"\n", 1},
        {"expect program office-open \"x\" liest \"y\"\n", 1},
        {"expect program office-open \"x\" reads\n", 1},
        {"expect no program office-open \"x\" reads \"y\"\n", 1},
        {"expect box\n", 1},
        {"expect no record t k \"v\" f\n", 1},
        {"gui press \"OK\" held Hyper\n", 1},
        {"type \"a\"\nallow overlap\n", 2},
        {"allow overlap \"\"\n", 1},
        {"allow everything \"x\"\n", 1},
        {"resume 1\n", 1},                      // the start that runs
        {"restart beside\nresume 3\n", 2},      // no such start yet
        {"restart beside\nresume\n", 2},
        {"intake\n", 1},                        // no office
        {"intake \"E\" \"DU\"\n", 1},
        {"intake \"\"\n", 1},
        {"intake \"..\"\n", 1},                  // a code is never a path
        {"intake \"E\\\\OB\"\n", 1},
        {"intake \"E/OB\"\n", 1},
        {"intake \"Dü\"\n", 1},
        {"intake \"ABCDEFGHI\"\n", 1},          // longer than a folder name
    };
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        try {
            // The result is dropped; a script that is read without an error goes on to the failure
            // below.
            parseScript(text);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& e) {
            // Only the line is compared. The German reason is printed when it differs, so its
            // wording can change freely.
            EXPECT_EQ(e.line(), line) << e.what();
        }
    }
}

}  // namespace
}  // namespace qvrx::scenario
