#include "console/protocol.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "data/opener.h"
#include "menus/funcmenus.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/codepage.h"
#include "platform/core/collation.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "state/standardset.h"

namespace qvrx {

namespace {

constexpr const char* kContinue = "     Weiter mit ENTER ...";

void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

bool leaveKey() { return textEquals(maintenanceText("nr"), "!"); }

// The maintained table stands at the end of the file when the key prompt did not find the key.
bool keyMissing() { return areaTable(0, "START").eof(); }

bool isAnswer(const std::string& a, char lowerCase) {
    return !a.empty() && (a[0] == lowerCase || a[0] == lowerCase - 32);
}

}  // namespace

std::string maintenanceText(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

std::string blankKey() { return space(std::int64_t(vars::get("lg").numOr(0))); }

void callScreen(const char* variable) { routines::call(maintenanceText(variable)); }

void reportKey(const char* message) {
    say(7, 5, maintenanceText(message));
    term::console().waitPrompt(std::string(kContinue));
}

bool changeAnswered() {
    const std::string antw = maintenanceText("antw");
    return textEquals(antw, "j") || textEquals(antw, "J");
}

void drawDriverFrame() {
    term::Console& con = term::console();
    con.clearScreen();
    con.clearGets();
    BILD();
    vars::set("nr", Value(blankKey()));
    vars::set("funk", Value(" "));
    vars::set("antw", Value(" "));
    SAGE(2, 2, vars::get("unr"));
    SAGE(2, 9, vars::get("ueb"));
    SAGE(3, 50, Value(today()));
    SAGE(3, 65, Value(timeString()));
}

void mendHeaderCorners() {
    say(4, 0, "╚");
    say(4, 79, "╝");
}

void showFunction(const char* label, const char* number) {
    say(3, 9, label);
    say(2, 5, number);
}

void createLoop(LeaveTest leave, void (*afterKey)()) {
    for (;;) {
        callScreen("prog1");
        if (leave()) return;
        if (keyMissing()) {
            SATZAPPEND();
            callScreen("prog2");
        } else {
            reportKey("ftextda");
        }
        if (afterKey) afterKey();
        vars::set("nr", Value(blankKey()));
    }
}

void viewOrChangeLoop(LeaveTest leave) {
    for (;;) {
        callScreen("prog1");
        if (leave()) return;
        if (keyMissing()) {
            reportKey("ftextnda");
        } else {
            callScreen("prog3");
            if (changeAnswered()) callScreen("prog2");
        }
        vars::set("nr", Value(blankKey()));
        vars::set("antw", Value(" "));
    }
}

void deleteLoop(LeaveTest leave) {
    for (;;) {
        callScreen("prog1");
        if (leave()) return;
        if (keyMissing())
            reportKey("ftextnda");
        else
            callScreen("prog3");
        vars::set("nr", Value(blankKey()));
    }
}

void leaveProgram() {
    term::Console& con = term::console();
    table::areas().closeAll();
    vars::releaseAll();
    con.clearGets();
    con.clearScreen();
}

void runMaintenanceProgram(const MaintenanceProgram& p) {
    PrivateScope scope;
    scope.declare("schdat", Value(p.schdat));
    if (p.opener)
        p.opener();
    else
        DATEI();
    if (p.openTables) p.openTables();
    if (p.area > 0) table::areas().select(p.area);
    scope.declare("unr", Value(p.unr));
    scope.declare("ueb", Value(p.ueb));
    scope.declare("lg", Value(p.lg));
    scope.declare("ftextnda", Value(p.ftextnda));
    scope.declare("ftextda", Value(p.ftextda));
    scope.declare("prog1", Value(p.prog1));
    scope.declare("prog2", Value(p.prog2));
    scope.declare("prog3", Value(p.prog3));
    // The driver's own variables live as long as the program.
    scope.declare("nr");
    scope.declare("funk");
    scope.declare("antw");
    routines::call(p.driver);
}

void START() { runDriver({"START", AALMENU}); }

void runDriver(const DriverVariant& variant) {
    RoutineFrame frame(variant.name);
    for (;;) {
        drawDriverFrame();
        vars::set("funk", Value(variant.menu()));
        // The menu's box overwrote the corners of the header box.
        mendHeaderCorners();
        const std::string funk = maintenanceText("funk");
        if (textEquals(funk, "1")) {
            showFunction("Anlegen        ", ".1");
            createLoop(leaveKey, variant.afterCreateKey);
        } else if (textEquals(funk, "2")) {
            showFunction("Anzeigen/Ändern", ".2");
            viewOrChangeLoop(leaveKey);
        } else if (textEquals(funk, "3")) {
            showFunction("Löschen       ", ".3");
            deleteLoop(leaveKey);
        } else if (textEquals(funk, "4")) {
            if (variant.fourth) variant.fourth();
        } else if (textEquals(funk, "!")) {
            leaveProgram();
            return;
        }
    }
}

void fieldGet(int row, int col, const std::string& field) {
    table::Table* t = &areaTable(0, "GET");
    term::console().addGet(
        row, col, term::blockOf([t, field] { return t->get(field); }, [t, field](const Value& v) { t->put(field, v); }),
        lower(field));
}

void variableGet(int row, int col, const std::string& name, const std::string& picture) {
    term::console().addGet(row, col, term::blockForVariable(name), name, picture);
}

void labelledField(int row, int col, const std::string& label, const std::string& field) {
    say(row, col, label);
    fieldGet(row, term::console().col() + 1, field);
}

void readFields() {
    term::Console& con = term::console();
    con.read();
    con.clearGets();
}

void waitForEnter() { term::console().waitPrompt(std::string(kContinue)); }

MaskAnswer askAllCorrect(int row) {
    const bool creating = textEquals(maintenanceText("funk"), "1");
    const std::string question = creating ? "Alle Eingaben O.K. ? (j/n/a)" : "Alle Eingaben O.K. ? (j/n)";
    vars::set("antw", Value(" "));
    for (;;) {
        say(row, 5, question);
        variableGet(row, term::console().col() + 1, "antw");
        readFields();
        const std::string a = maintenanceText("antw");
        if (isAnswer(a, 'j')) return MaskAnswer::Yes;
        if (isAnswer(a, 'a') && creating) return MaskAnswer::Abandon;
        if (isAnswer(a, 'n')) return MaskAnswer::No;
        vars::set("antw", Value(" "));
    }
}

void maskAnsweredNo() {
    if (textEquals(maintenanceText("funk"), "1")) SATZDELETE();
}

void maskAbandoned() {
    SATZDELETE();
    vars::set("antw", Value(" "));
    vars::set("nr", Value(blankKey()));
}

MaskAnswer closeMask(int row) {
    term::console().clearFrom(row, 5);
    const MaskAnswer answer = askAllCorrect(row);
    if (answer == MaskAnswer::Abandon) maskAbandoned();
    if (answer == MaskAnswer::No) maskAnsweredNo();
    return answer;
}

void askDisplayQuestion(int row) {
    const bool deleting = textEquals(maintenanceText("funk"), "3");
    const std::string question =
        deleting ? "Soll dieser Satz gelöscht werden ?" : "Soll dieser Satz geändert werden ?";
    vars::set("antw", Value(" "));
    for (;;) {
        say(row, 5, question);
        variableGet(row, 40, "antw");
        readFields();
        const std::string a = maintenanceText("antw");
        if (isAnswer(a, 'j')) {
            if (deleting) SATZDELETE();
            return;
        }
        if (isAnswer(a, 'n')) return;
        vars::set("antw", Value(" "));
    }
}

namespace {

// The records that match, in the order of the controlling index. When that index is the key
// field itself, the table is read once in record order and the few matches are put into the
// index's order (the key's collation, then the record number, as the index keeps equal keys);
// this is many times faster than a walk along the index. Any other index is walked.
std::vector<std::uint32_t> matchesInKeyOrder(table::Table& t, std::string_view conditionText,
                                             const std::function<bool()>& matches, const std::string& keyField) {
    std::vector<std::uint32_t> found;
    if (t.order() == 0 || upper(allTrim(t.orderKey())) != upper(keyField)) {
        for (t.locate(table::Expr(std::string(conditionText), [&matches] { return Value(matches()); })); !t.eof();
             t.continueLocate())
            found.push_back(t.recNo());
        return found;
    }
    std::vector<std::pair<std::string, std::uint32_t>> keyed;
    const int order = t.order();
    t.setOrder(0);
    for (t.goTop(); !t.eof(); t.skip())
        if (matches()) keyed.emplace_back(collation::sortKey850(cp::utf8ToCp850(t.get(keyField).strOr())), t.recNo());
    t.setOrder(order);
    std::sort(keyed.begin(), keyed.end());
    for (const auto& k : keyed) found.push_back(k.second);
    return found;
}

}  // namespace

void listMatches(table::Table& t, std::string_view conditionText, const std::function<bool()>& matches,
                 const std::function<std::string()>& line, const std::string& keyField, bool clearPages,
                 int firstRow) {
    term::Console& con = term::console();
    const std::vector<std::uint32_t> found = matchesInKeyOrder(t, conditionText, matches, keyField);
    // Past the last match the table stands at the end of the file, on its blank record.
    auto show = [&t, &found](std::size_t i) {
        if (i < found.size()) {
            t.goTo(found[i]);
        } else {
            t.goBottom();
            t.skip();
        }
    };
    show(0);
    int zae = firstRow;
    vars::set("zae", Value(zae));
    say(zae, 5, line());
    for (std::size_t i = 1; i <= found.size(); ++i) {
        show(i);
        ++zae;
        if (zae > 21) {
            waitForEnter();
            if (clearPages) con.clearFrom(firstRow, 0);
            zae = firstRow;
        }
        vars::set("zae", Value(zae));
        if (!allTrim(t.get(keyField).strOr()).empty()) say(zae, 5, line());
    }
}

void addProgramRoutine(const char* name, void (*routine)()) {
    routines::add(name, [routine](Args&) {
        routine();
        return Value();
    }, {0, 0});
}

void registerMaintenanceProtocolRoutines() {
    for (const char* name : {"START", "STVERS", "STFOLG", "STTX"}) addProgramRoutine(name, START);
}

}  // namespace qvrx
