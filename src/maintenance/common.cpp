/*
 * Gives the check runs a thin layer over the table opener, the work areas, the console and the
 * message box. Table calls act on whichever area is selected at that moment, so a table has to be
 * opened there before an index is built. Index files and work files both get their paths from the
 * opener's rules. The message hook and the exclusive default are program-wide state, and a
 * question's reply travels through the variable `antw`.
 */
#include "maintenance/common.h"

#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"

namespace qvrx::maintenance {

namespace {
// A function-local static is constructed on first use, so a hook can be set even during static
// initialisation.
MessageHook& hook() {
    static MessageHook h;
    return h;
}
}  // namespace

// The old hook is moved out before the new one goes in, so a caller can put it back later by
// passing the returned value in again.
MessageHook setMessageHook(MessageHook h) {
    MessageHook previous = std::move(hook());
    hook() = std::move(h);
    return previous;
}

void showMessage(const std::string& text) {
    if (hook())
        hook()(text);
    else
        gui::msgBox(text);
}

table::Table& selectedTable(const char* operation) { return areaTable(0, operation); }

void openShared(std::string_view name) { DBAUFMACHEN(name, std::nullopt, std::string_view("S")); }

namespace {
// Both index builders take their requests from here, so a file gets the same name whether it is
// built alone or in a list.
table::IndexRequest indexRequest(std::string_view file, std::string_view key, bool descending) {
    table::IndexOptions opt;
    opt.descending = descending;
    return {table::resolveTableName(openerIndexPath(file), ".ntx"), table::Expr(std::string(key)), opt};
}
}  // namespace

void buildIndex(std::string_view file, std::string_view key, bool descending) {
    selectedTable("INDEX").createIndexes({indexRequest(file, key, descending)});
}

void buildIndexes(const std::vector<data::IndexDef>& indexes) {
    // An empty list returns before the selected area is looked up, so no table needs to be open in
    // that case.
    if (indexes.empty()) return;
    std::vector<table::IndexRequest> list;
    for (const auto& ix : indexes) list.push_back(indexRequest(ix.file, ix.key, ix.descending));
    selectedTable("INDEX").createIndexes(list);
}

void eraseWorkFiles(const std::vector<std::string>& patterns) {
    for (const auto& pattern : patterns) {
        for (const auto& entry : os::listDirectory(openerPath(pattern))) {
            std::error_code ec;
            // The listing's names are put through openerPath again before erasing. The error code
            // is taken and dropped, so one failure does not stop the loop.
            os::eraseFile(openerPath(entry.name), &ec);
        }
    }
}

bool beginsWithHash(const Value& v) {
    const std::string s = v.strOr();
    // Only the first character counts: "#Alt" matches, " #" does not. The empty test must come
    // first because s[0] is then known to exist.
    return !s.empty() && s[0] == '#';
}

ExclusiveOpening::ExclusiveOpening() { table::sets::setExclusiveDefault(true); }
// Sets false, not the earlier value, so two of these must not overlap: the end of the inner one
// would switch the setting off for the outer.
ExclusiveOpening::~ExclusiveOpening() { table::sets::setExclusiveDefault(false); }

void clearConsole() {
    term::Console& c = term::console();
    c.clearScreen();
    c.setPos(0, 0);
    // Fields left pending would otherwise still be there when the next question is read.
    c.clearGets();
}

std::string textVariable(std::string_view name) {
    if (auto v = vars::find(name); v && v->isString()) return v->str();
    return {};
}

double orderNumberValue(std::string_view typed) { return val(typed).value; }

std::string amountText(double amount, int width) { return str(amount, width, 2); }

void say(int row, int col, std::string text) { SAGE(row, col, Value(std::move(text))); }

void nextPage(std::string_view prompt, bool printing) {
    // The wait comes before the clearing, so the full page stays readable until the user goes on.
    term::console().waitPrompt(std::string(prompt));
    nextPart(printing);
}

void nextPart(bool printing) {
    term::console().clearScreen();
    // A Windows page would otherwise take the next rows over what it already holds; on a port
    // printer the next row above the current one feeds the sheet by itself.
    if (printing) NEUESEITE();
}

void readAnswer(int row, int col) {
    term::Console& c = term::console();
    // The field edits `antw` itself, so the reply is fetched with answer() once read() has
    // returned.
    c.addGet(row, col, term::blockForVariable("antw"), "antw");
    c.read();
}

std::string answer() { return textVariable("antw"); }

}  // namespace qvrx::maintenance
