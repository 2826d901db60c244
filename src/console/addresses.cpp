#include "console/addresses.h"

#include "console/entryloop.h"
#include "console/protocol.h"
#include "data/stepwait.h"
#include "data/opener.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "menus/boxmenu.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/term/console.h"
#include "platform/table/writestep.h"

namespace qvrx {

namespace {

constexpr int kKeyWidth = 5;
constexpr int kAddressArea = 5;

const MaintenanceProgram kAddresses{
    "0000100",
    "1.6  ",
    "Adressen-Datei",
    kKeyWidth,
    "Adress-Kennz. nicht vorhanden !!!",
    "Adress-Kennz. bereits vorhanden !!!",
    "upvers1",
    "upvers2",
    "upvers3",
    "STVERS",
};

// Mask rows: label of the entry mask, label of the display, field.
struct AddressRow {
    int row;
    const char* maskLabel;
    const char* displayLabel;
    const char* field;
};
constexpr AddressRow kRows[] = {
    {6, "Adress-Gruppe ", "Adress-Gruppe  ", "GRUPPE"},  {7, "Name          ", "Name           ", "NAME1"},
    {8, "              ", "               ", "NAME2"},   {9, "Strasse       ", "Strasse        ", "STRASSE"},
    {10, "Plz / Ort     ", "Plz / Ort      ", "PLZ_ORT"}, {11, "Name in Abrech", "Name in Abrech.", "ABRNAME"},
    {12, "Telefon       ", "Telefon        ", "TEL"},
};

table::Table& addresses(const char* op) { return areaTable(0, op); }

// The search by letters of the name: every address whose NAME1 contains them, case-sensitive.
void nameSearch(table::Table& t) {
    term::Console& con = term::console();
    vars::set("such", Value(space(kKeyWidth)));
    con.clearFrom(7, 0);
    say(7, 5, "Buchstaben-Folge   : ");
    variableGet(7, 27, "such");
    readFields();
    const std::string such = rTrim(maintenanceText("such"));
    vars::set("such", Value(such));
    const int name1 = t.fieldPos("NAME1");
    listMatches(
        t, "such $ NAME1", [&t, &such, name1] { return contains(such, t.get(name1).str()); },
        [&t] { return fieldText(t, "VERSKZ") + "  " + fieldText(t, "NAME1") + fieldText(t, "NAME2"); }, "VERSKZ",
        false);
    vars::set("nr", Value(space(kKeyWidth)));
}

}  // namespace

void PRVERS() {
    RoutineFrame frame("PRVERS");
    runMaintenanceProgram(kAddresses);
}

void UPVERS1() {
    RoutineFrame frame("UPVERS1");
    PrivateScope scope;
    scope.declare("such");
    scope.declare("zae");
    term::Console& con = term::console();
    table::Table& t = addresses("UPVERS1");
    con.clearFrom(5, 0);
    while (allTrim(maintenanceText("nr")).empty()) {
        // F2 types one blank less here, so that it fills the five-character key and starts the
        // search at once instead of leaving a blank for the next wait.
        __SETFUNCTION(2, "h    ");
        say(5, 5, "Adress-Kennz  ");
        variableGet(5, 20, "nr");
        readFields();
        __SETFUNCTION(2, "h     ");
        const std::string nr = maintenanceText("nr");
        if (textEquals(nr, "!")) return;
        if (nr == "h    " || nr == "H    ") nameSearch(t);
    }
    con.clearFrom(7, 5);
    vars::set("nr", Value(upper(maintenanceText("nr"))));
    t.seek(vars::get("nr"));
}

void UPVERS2() {
    RoutineFrame frame("UPVERS2");
    table::Table& t = addresses("UPVERS2");
    SATZSPERREN();
    // The state before the edit, which the change tracking compares the saved address with.
    const std::uint32_t rec = t.recNo();
    const Value before = SATZGET(kAddressArea, rec);
    const auto fields = [&] {
        for (const AddressRow& r : kRows) labelledField(r.row, 5, r.maskLabel, r.field);
        readFields();
        return true;
    };
    const auto store = [&] {
        // The address's write and its save for the other offices are one write step.
        // Given up (the exchange's files held elsewhere past the bound): taken back, and said.
        // The address, new or changed, is shown again in the mask with what was typed, under
        // its lock; the key typed stays for its next store.
        const std::string key = allTrim(maintenanceText("nr"));
        const bool stored = data::stepOrTell(
            [&] {
                auto step = exchange::beginRecordSave(kAddressArea);
                t.put("VERSKZ", Value(upper(maintenanceText("nr"))));
                t.put("GRUPPE", Value(upper(fieldText(t, "GRUPPE"))));
                SATZRECALL();
                t.commit();
                TRCKNG(kAddressArea, rec, before);
                step->commit();
            },
            "Die Adresse " + key + " wurde nicht gespeichert.");
        // Saved and recorded: the lock protects nothing any more.
        if (stored) {
            vars::set("nr", Value(space(kKeyWidth)));
            t.unlockAll();
        }
        return stored;
    };
    runEntryMask({.closeRow = 14, .fields = fields, .store = store});
}

void UPVERS3() {
    RoutineFrame frame("UPVERS3");
    table::Table& t = addresses("UPVERS3");
    for (const AddressRow& r : kRows) say(r.row, 5, std::string(r.displayLabel) + fieldText(t, r.field));
    askDisplayQuestion(14);
}

void registerAddressMaintenanceRoutines() {
    addProgramRoutine("PRVERS", PRVERS);
    addProgramRoutine("UPVERS1", UPVERS1);
    addProgramRoutine("UPVERS2", UPVERS2);
    addProgramRoutine("UPVERS3", UPVERS3);
}

}  // namespace qvrx
