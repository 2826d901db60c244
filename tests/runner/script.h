// The scenario script: a plain text file, one step per line, read into a list of steps.
//
// A line is a command word followed by words and quoted texts ("..." with \" \\ \n \t \e and
// \xHH escapes). Blank lines and lines whose first non-blank character is '#' are ignored,
// whatever else they hold. The format is described in tests/README.md.
//
// A script is played as one or more starts of the program: the first start, and one more for
// every `restart`. Each start has its settings (clock, names, drives, data set, files put in
// place), given before its first step.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvrx::scenario {

// A script line that cannot be read: the line number and a German reason.
class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& reason)
        : std::runtime_error("Zeile " + std::to_string(line) + ": " + reason), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

enum class StepKind {
    Type,           // text typed key by key (into whichever wait takes it)
    Key,            // one key, `count` times
    Answer,         // answer of the next message box (mb result or Enter/Esc)
    AnswerFile,     // answer of the next file dialog ("" = Cancel)
    GuiType,        // focus the part `name` and type `text` into it
    GuiKey,         // key to the part `name` ("" = the focused part)
    GuiPress,       // activate the push button `name`
    GuiChoose,      // mark item `count` of the list `name` and select it
    GuiClose,       // title-bar close of the topmost dialog (or of the one carrying `name`)
    Wait,           // until `text` shows on the grid or in a dialog; at most `count` seconds
    Intake,         // the head office's intake of the exchange folder of the office `name`
    ExpectText,     // `text` on the grid (at row/col when given); `negate` for "not shown"
    ExpectDialog,   // a dialog titled `text` is open (`negate`: none is)
    ExpectControl,  // the part `name` shows `text`
    ExpectFocus,    // the part `name` has the input focus
    ExpectRecord,   // table `name`: the record whose field `key` is `keyValue` has `field` = `text`
    ExpectPage,     // a printed page carries `text`
    ExpectPort,     // the bytes that reached port `name` contain `text`
    ExpectFile,     // file `text` exists (`negate`: does not)
    ExpectEnd,      // the program has ended, with exit code `count`
    ExpectBox,      // a box showing `text` came since the previous step (`negate`: no box came;
                    // an empty `text` with `negate`: no box at all)
    ExpectProgram,  // a program of role `name` was started with an argument containing `text`
                    // (and its document, read by the real office suite, holds `field`)
    Dump,           // write what the user sees now into the output folder
    Restart,        // end this start of the program; the next start is starts[count]
    Resume,         // leave this start standing and go on with the one left beside, starts[count]
};

// How a run ends at a `restart`.
enum class EndMode {
    User,    // through the program's end service, as when the user ends it (nothing when it has
             // ended already)
    Hard,    // killed where it stands: nothing written or closed any more
    Beside,  // left running as it waits (another workstation still at work) until the script ends
};

struct Step {
    StepKind kind = StepKind::Type;
    int line = 0;
    std::string text;
    std::string name;
    std::string key;
    std::string keyValue;
    std::string field;
    int guiKey = 0;
    int modifiers = 0;  // GUI steps: Shift/Ctrl/Alt held (term::Modifier bits)
    int count = 1;
    bool negate = false;
    std::optional<int> row, col;

    // Steps that hand input to the program; the others look at its state.
    bool isInput() const;
    // Steps that may run after the program has ended.
    bool allowedAfterEnd() const;
    // The step as a short readable text for messages.
    std::string describe() const;
};

// A file the start's workstation holds alone while it runs (runner/holds.h).
struct Hold {
    int line = 0;
    std::string file;  // program path ("C:\XOTR\TTFL\F00AUFTR.DBF")
};

// A file copied from scenarios/files/ into a drive folder before a start.
struct Put {
    int line = 0;
    std::string file;    // name inside scenarios/files/
    std::string target;  // program path ("C:\XOTR\tbest.dbf")
};

struct Settings {
    int year = 2026, month = 3, day = 17;
    std::int64_t hundredths = 10 * 3600 * 100;  // time of day
    std::string computer = "EMPFANG";
    std::string user = "anna";
    bool ctrlHeld = false;
    std::optional<std::pair<int, int>> desktop;  // width, height
    // Drive letters and the folders of the run they stand for (C: "data" unless remapped).
    std::map<char, std::string> drives = {{'C', "data"}};
    std::optional<int> workstation;  // system number written into the local settings first
    // What only the start it is given for does (not carried into a restart).
    std::string dataSet;  // built into the drives before the start ("" = fresh installation)
    int dataSetLine = 0;
    std::vector<Put> puts;
    std::vector<Hold> holds;
};

// One start of the program: its settings, how the run before it ended, its first step.
struct Start {
    Settings settings;
    EndMode previousEnd = EndMode::User;
    int line = 0;                 // the `restart` line (0 for the first start)
    std::size_t firstStep = 0;    // index into Script::steps
};

// A page allowed to carry texts over each other: it prints onto a pre-printed form on purpose.
struct AllowOverlap {
    int line = 0;
    std::string text;  // the pages that carry this text
};

struct Script {
    Settings settings;  // of the first start
    std::vector<AllowOverlap> allowOverlap;  // for every start of the script
    std::vector<Step> steps;
    std::vector<Start> starts;  // at least one
};

// Reads a script text; throws ScriptError naming the first bad line.
Script parseScript(const std::string& text);

// A key name as scripts write it ("Enter", "F10", "Alt+S", "Ctrl+W", "Shift+Tab", "a") to the
// GUI key code; nullopt for an unknown name.
std::optional<int> keyFromName(const std::string& name);

// Splits a line into words; quoted texts become one word with their escapes resolved. Throws
// std::invalid_argument for an unterminated quote or a bad escape.
std::vector<std::string> splitWords(const std::string& line);

}  // namespace qvrx::scenario
