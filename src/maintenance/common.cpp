#include "maintenance/common.h"

#include "data/opener.h"
#include "platform/core/error.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"

namespace qvrx::maintenance {

namespace {
MessageHook& hook() {
    static MessageHook h;
    return h;
}
}  // namespace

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

void buildIndex(std::string_view file, std::string_view key, bool descending) {
    table::Table& t = selectedTable("INDEX");
    table::IndexOptions opt;
    opt.descending = descending;
    t.createIndex(table::resolveTableName(openerIndexPath(file), ".ntx"), table::Expr(std::string(key)), opt);
}

void eraseWorkFiles(const std::vector<std::string>& patterns) {
    for (const auto& pattern : patterns) {
        for (const auto& entry : os::listDirectory(openerPath(pattern))) {
            std::error_code ec;
            os::eraseFile(openerPath(entry.name), &ec);
        }
    }
}

bool beginsWithHash(const Value& v) {
    const std::string s = v.strOr();
    return !s.empty() && s[0] == '#';
}

ExclusiveOpening::ExclusiveOpening() { table::sets::setExclusiveDefault(true); }
ExclusiveOpening::~ExclusiveOpening() { table::sets::setExclusiveDefault(false); }

void clearConsole() {
    term::Console& c = term::console();
    c.clearScreen();
    c.setPos(0, 0);
    c.clearGets();
}

void readAnswer(int row, int col) {
    term::Console& c = term::console();
    c.addGet(row, col, term::blockForVariable("antw"), "antw");
    c.read();
}

std::string answer() {
    if (auto v = vars::find("antw"); v && v->isString()) return v->str();
    return {};
}

}  // namespace qvrx::maintenance
