#include "console/protocol.h"

#include "data/stepwait.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "data/opener.h"
#include "exchange/trackedsave.h"
#include "menus/funcmenus.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/codepage.h"
#include "platform/core/collation.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"
#include "platform/table/workareas.h"
#include "platform/term/maskend.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "state/standardset.h"

namespace qvrx {

namespace {

constexpr const char* kContinue = "     Weiter mit ENTER ...";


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

void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

std::string fieldText(table::Table& t, const char* field) { return t.get(field).strOr(); }

bool keyLeaves() { return textEquals(maintenanceText("nr"), "!"); }

void blankKey() { vars::set("nr", Value(space(std::int64_t(vars::get("lg").numOr(0))))); }

void callScreen(const char* variable) { routines::call(maintenanceText(variable)); }

void reportKey(const char* message) {
    say(7, 5, maintenanceText(message));
    waitForEnter();
}

bool answeredYes() {
    const std::string antw = maintenanceText("antw");
    return textEquals(antw, "j") || textEquals(antw, "J");
}

void drawDriverFrame() {
    term::Console& con = term::console();
    con.clearScreen();
    con.clearGets();
    BILD();
    blankKey();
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

// A new record is appended outside any step, so that the clerk never types inside one: a step
// holds what it wrote (and every lock it took) for every other workstation until it ends, and the
// clerk may sit in the mask for as long as they like. The append is a short step of its own that
// writes the record marked deleted in its first write and commits: a kill while the clerk types
// leaves a deleted record, never a live blank one, and the lists, prints and lookups that skip
// deleted records do not see it. The mask keeps the record's lock (the append took it) and, while
// creating, commits what was typed before its store (entryloop.h); the store's own step recalls
// the record (SATZRECALL) and writes what goes with it, so that a give-up there takes back only
// the store and leaves the clerk in the mask with what was typed. "n" and "a" leave it deleted.
// The append writes none of the exchange's files (a tracked program's store does that in its own
// step), so it waits for none of them before its step.
namespace {

// What an append's give-up tells (the append waited out its bound for another workstation).
constexpr const char* kNewRecordNotSaved = "Der neue Eintrag wurde nicht angelegt: alles steht wie zuvor.";

}  // namespace

bool appendNewRecord() {
    return data::stepOrTell(
        [] {
            auto step = exchange::beginDataStep("Neuer Eintrag: " + allTrim(maintenanceText("ueb")), exchange::kNothingTracked);
            SATZAPPEND();
            table::Table& t = areaTable(0, "SATZAPPEND");
            t.deleteRecord();
            t.commit();
            step->commit();
        },
        kNewRecordNotSaved);
}

void createLoop(LeaveTest leave, void (*afterKey)()) {
    for (;;) {
        callScreen("prog1");
        if (leave()) return;
        if (keyMissing()) {
            if (appendNewRecord()) callScreen("prog2");
        } else {
            reportKey("ftextda");
        }
        if (afterKey) afterKey();
        blankKey();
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
            if (answeredYes()) callScreen("prog2");
        }
        blankKey();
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
        blankKey();
    }
}

void appendLoop(LeaveTest leave, bool (*beforeAppend)(), bool (*afterAppend)()) {
    for (;;) {
        callScreen("prog1");
        if (leave()) return;
        if ((!beforeAppend || beforeAppend()) && appendNewRecord() && (!afterAppend || afterAppend()))
            callScreen("prog2");
        blankKey();
    }
}

void walkLoop(LeaveTest leave, bool (*belongsToKey)(table::Table& t), bool changing) {
    for (;;) {
        callScreen("prog1");
        if (leave()) return;
        if (areaTable(0, "SKIP").eof()) reportKey("ftextnda");
        // The end of the table ends the walk too: its blank record may belong to a blank key.
        for (;;) {
            table::Table& t = areaTable(0, "SKIP");
            if (t.eof() || !belongsToKey(t)) break;
            callScreen("prog3");
            if (changing && answeredYes()) callScreen("prog2");
            areaTable(0, "SKIP").skip();
        }
        blankKey();
        if (changing) vars::set("antw", Value(" "));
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
    if (p.area != 0) table::areas().select(p.area);
    routines::call(p.driver);
}

void runDriver(const char* name, const std::function<std::string()>& menu, const DriverFunctions& functions) {
    RoutineFrame frame(name);
    for (;;) {
        drawDriverFrame();
        vars::set("funk", Value(menu()));
        mendHeaderCorners();
        const std::string funk = maintenanceText("funk");
        if (textEquals(funk, "1")) {
            showFunction(functions.labels[0], ".1");
            functions.create();
        } else if (textEquals(funk, "2")) {
            showFunction(functions.labels[1], ".2");
            functions.viewOrChange();
        } else if (textEquals(funk, "3")) {
            showFunction(functions.labels[2], ".3");
            functions.remove();
        } else if (textEquals(funk, "4") && functions.fourth) {
            functions.fourth();
        } else if (textEquals(funk, "!")) {
            leaveProgram();
            return;
        }
    }
}

DriverFunctions oneRecordPerKey(LeaveTest leave, const std::function<void()>& fourth, void (*afterCreateKey)()) {
    return {{"Anlegen        ", "Anzeigen/Ändern", "Löschen       "},
            [leave, afterCreateKey] { createLoop(leave, afterCreateKey); },
            [leave] { viewOrChangeLoop(leave); },
            [leave] { deleteLoop(leave); },
            fourth};
}

void runGenericDriver(const char* name, std::string (*menu)(), const std::function<void()>& fourth,
                      void (*afterCreateKey)()) {
    runDriver(name, menu, oneRecordPerKey(keyLeaves, fourth, afterCreateKey));
}

void START() { runGenericDriver("START", AALMENU); }

term::GetRef fieldGet(int row, int col, const std::string& field) {
    table::Table* t = &areaTable(0, "GET");
    return term::console().addGet(
        row, col, term::blockOf([t, field] { return t->get(field); }, [t, field](const Value& v) { t->put(field, v); }),
        lower(field));
}

term::GetRef variableGet(int row, int col, const std::string& name, const std::string& picture) {
    return term::console().addGet(row, col, term::blockForVariable(name), name, picture);
}

void labelledField(int row, int col, const std::string& label, const std::string& field) {
    say(row, col, label);
    fieldGet(row, term::console().col() + 1, field);
}

void amountFields(int row, const char* label, const char* leadVar, const char* secondVar, int col2, int col3) {
    // Each field's unit stands after it; a refusal names a field by the row's label and its own
    // unit, never by the unit of the field before it.
    const std::string lead = maintenanceText("w_g"), second = maintenanceText("w_gh");
    say(row, 5, label);
    fieldGet(row, term::console().col() + 1, maintenanceText(leadVar))->caption = amountCaption(label, lead);
    say(row, col2, lead);
    fieldGet(row, col2 + 4, maintenanceText(secondVar))->caption = amountCaption(label, second);
    say(row, col3, second);
}

std::string amountCaption(std::string_view label, std::string_view currency) {
    const std::string words = allTrim(std::string(label)), unit = allTrim(std::string(currency));
    return unit.empty() ? words : words + " " + unit;
}

void amountTexts(int row, const char* label, const char* leadVar, const char* secondVar, int width1, int width2,
                 int col2, int col3) {
    table::Table& t = areaTable(0, "SAY");
    const auto amount = [&t](const char* var) {
        const std::string field = maintenanceText(var);
        return field.empty() ? 0.0 : t.get(field).numOr(0);
    };
    say(row, 5, std::string(label) + str(amount(leadVar), width1, 2));
    say(row, col2, maintenanceText("w_g") + " " + str(amount(secondVar), width2, 2));
    say(row, col3, maintenanceText("w_gh"));
}

void readFields() {
    term::Console& con = term::console();
    con.read();
    con.clearGets();
}

bool readFieldsLeft() { return term::console().readLeft(); }

void deleteRecordsOf(int area, const std::vector<std::uint32_t>& recs) {
    table::areas().select(area);
    table::Table& t = areaTable(0, "SATZDELETE");
    for (const std::uint32_t rec : recs) {
        t.goTo(rec);
        SATZDELETE();
    }
    t.commit();
}

void waitForEnter() { term::console().waitPrompt(std::string(kContinue)); }

MaskAnswer askAllCorrect(int row, bool dropOffered) {
    const bool creating = textEquals(maintenanceText("funk"), "1");
    const bool abandons = creating || dropOffered;
    const std::string question = abandons ? "Alle Eingaben O.K. ? (j/n/a)" : "Alle Eingaben O.K. ? (j/n)";
    // At the question the mask ends with its answer.
    const term::MaskWayOut wayOut(abandons ? "Ende mit a (verwerfen) oder j (speichern)" : "Ende mit j (speichern)");
    vars::set("antw", Value(" "));
    for (;;) {
        say(row, 5, question);
        variableGet(row, term::console().col() + 1, "antw");
        readFields();
        const std::string a = maintenanceText("antw");
        if (isAnswer(a, 'j')) return MaskAnswer::Yes;
        if (isAnswer(a, 'a') && abandons) return MaskAnswer::Abandon;
        if (isAnswer(a, 'n')) return MaskAnswer::No;
        vars::set("antw", Value(" "));
    }
}

bool pairCheckAccepts(const char* check) {
    vars::set("eurofehl", Value(0));
    routines::call(check);
    if (vars::get("eurofehl").numOr(0) != 1) return true;
    vars::set("eurofehl", Value(0));
    return false;
}

void maskAnsweredNo() {
    if (textEquals(maintenanceText("funk"), "1")) SATZDELETE();
}

void maskAbandoned() {
    SATZDELETE();
    vars::set("antw", Value(" "));
    blankKey();
}

MaskAnswer closeMask(int row, bool dropOffered) {
    term::console().clearFrom(row, 5);
    const MaskAnswer answer = askAllCorrect(row, dropOffered);
    if (answer == MaskAnswer::Abandon) {
        // A change dropped leaves its record to the caller, never marked deleted (see the rule of
        // an interrupted edit above).
        if (textEquals(maintenanceText("funk"), "1")) maskAbandoned();
        else vars::set("antw", Value(" "));
    }
    if (answer == MaskAnswer::No) maskAnsweredNo();
    return answer;
}

void askDisplayQuestion(int row, const std::function<void()>& onYes) {
    askDisplayQuestionChecked(row, [&onYes] {
        if (onYes) onYes();
        return true;
    });
}

void askDisplayQuestionChecked(int row, const std::function<bool()>& onYes) {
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
            if (onYes && !onYes()) {
                vars::set("antw", Value(" "));
                return;
            }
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
