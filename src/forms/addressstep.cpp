#include "forms/addressstep.h"

#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "forms/formprint.h"

namespace qvrx::forms {

namespace {

constexpr int kAddressArea = 5;
constexpr int kFirstListRow = 10, kLastListRow = 21;
constexpr const char* kLineFields[] = {"NAME1", "NAME2", "STRASSE", "PLZ_ORT"};

void say(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

table::Table& addresses() {
    table::areas().select(kAddressArea);
    return areaTable(kAddressArea, "VERS");
}

// Key, two blanks and both name lines as stored; at the end of the table all blanks.
std::string listLine(table::Table& t) {
    return t.get("VERSKZ").strOr() + "  " + t.get("NAME1").strOr() + t.get("NAME2").strOr();
}

}  // namespace

void addressLetterSearch() {
    term::Console& con = term::console();
    vars::set("such", Value(space(5)));
    con.clearFrom(8, 0);
    con.setPos(8, 0);
    labelledField(8, 5, "Buchstaben-Folge   : ", "such");
    readFields();

    table::Table& t = addresses();
    const std::string such = rTrim(textVar("such"));
    vars::set("such", Value(such));
    if (such.empty()) {
        // Blanks only would list the whole directory: they search nothing, like a sequence
        // that no name holds.
        t.goBottom();
        t.skip(1);
    } else {
        t.locate(table::Expr("such $ NAME1", [&t, &such] { return Value(contains(such, t.get("NAME1").strOr())); }));
    }
    int row = kFirstListRow;
    say(row, 5, listLine(t));
    while (!t.eof()) {
        t.continueLocate();
        if (++row > kLastListRow) {
            con.waitPrompt("     Weiter mit ENTER ...");
            con.clearFrom(kFirstListRow, 0);
            row = kFirstListRow;
        }
        // A blank key is not written (so neither is the end of the table), but takes its row.
        if (t.get("VERSKZ").strOr() != space(5)) say(row, 5, listLine(t));
    }
}

AddressResult runAddressStep(const AddressStep& step) {
    term::Console& con = term::console();
    const int keyCol = 5 + int(len(step.prompt)) + 1;
    for (;;) {
        table::Table& t = addresses();
        say(step.row, 5, step.prompt);
        fieldAt(step.row, keyCol, step.keyVar);
        readFields();
        if (step.blankKeyAsksAgain && left(textVar(step.keyVar), 5) == space(5)) continue;
        const std::string key = upper(textVar(step.keyVar));
        vars::set(step.keyVar, Value(key));
        if (step.letterSearch && left(key, 5) == "H    ") {
            addressLetterSearch();
            continue;
        }
        if (step.exclamationLeaves && left(key, 1) == "!") return AddressResult::Left;
        table::areas().select(kAddressArea);
        if (t.seek(Value(key), false)) {
            for (std::size_t i = 0; i < step.lines.size(); ++i) vars::set(step.lines[i], t.get(kLineFields[i]));
            table::areas().select(1);
            return AddressResult::Accepted;
        }
        if (step.unknownKeyBlanks) {
            // The letter then goes to whatever address the user types.
            for (const std::string& line : step.lines) vars::set(line, Value(space(30)));
            table::areas().select(1);
            return AddressResult::Accepted;
        }
        con.clearScreen();
        say(12, 19, kNoSuchAddress);
        con.waitPrompt(space(19) + "Weiter mit ENTER ...");
        vars::set(step.keyVar, Value(space(5)));
    }
}

}  // namespace qvrx::forms
