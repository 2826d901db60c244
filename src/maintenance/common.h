// Helpers shared by the check runs of this folder: the selected table, index building, the
// erasing of leftover work files, the message box and the program-wide exclusive switch.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/catalogue.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace qvrx::maintenance {

// How the runs show a message box (OK button). The default is the GUI's message box; tests
// install a recorder. Returns the previous hook; an empty function restores the default.
using MessageHook = std::function<void(const std::string& text)>;
MessageHook setMessageHook(MessageHook hook);
void showMessage(const std::string& text);

// The table of the selected work area; run-time error when the area is empty.
table::Table& selectedTable(const char* operation);

// Opens a table into the selected area through the table opener in mode "S".
void openShared(std::string_view name);

// Builds an index file for the table of the selected area (replacing the file), named as the
// opener names index files (the data directory in front of a name without a drive).
void buildIndex(std::string_view file, std::string_view key, bool descending = false);
// The same for several index files at once (one pass over an exclusive table); the last one
// controls.
void buildIndexes(const std::vector<data::IndexDef>& indexes);

// Erases every file of the data directory that matches one of the patterns, one name at a
// time; a file that cannot be erased (held open) is skipped without a word.
void eraseWorkFiles(const std::vector<std::string>& patterns);

// The non-exact comparison of a field with "#": true when the text begins with "#".
bool beginsWithHash(const Value& v);

// Switches the program-wide exclusive-open setting on for its lifetime and off again, also
// when a run is broken off by an error.
class ExclusiveOpening {
public:
    ExclusiveOpening();
    ~ExclusiveOpening();
    ExclusiveOpening(const ExclusiveOpening&) = delete;
    ExclusiveOpening& operator=(const ExclusiveOpening&) = delete;
};

// Clears the console screen, puts the cursor to 0,0 and discards pending entry fields.
void clearConsole();

// ---- the text-mode inquiries

// The text of a memory variable ("" when it is absent or holds no text).
std::string textVariable(std::string_view name);
// The numeric value of an order number as typed (leading blanks skipped, the digits up to the
// first other character).
double orderNumberValue(std::string_view typed);
// An amount right-aligned in `width` positions with two decimals.
std::string amountText(double amount, int width);
// Positioned output of a text through SAGE.
void say(int row, int col, std::string text);
// The first row after which a page of the inquiries is full: a line that would fall below it
// starts a new page.
inline constexpr int kLastListRow = 20;
// Starts the next page of an inquiry: waits on the screen at the prompt, clears the screen and,
// while the output goes to the printer, breaks the printed page as well.
void nextPage(std::string_view prompt, bool printing);
// Clears the screen for the next part of an inquiry, breaking the printed page while printing.
void nextPart(bool printing);

// One-character question field on the variable `antw` at (row, col); reads it modally.
void readAnswer(int row, int col);
// The answer variable as text ("" when absent).
std::string answer();

}  // namespace qvrx::maintenance
