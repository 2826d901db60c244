#include "console/multirecord.h"

#include <algorithm>

#include "console/protocol.h"
#include "data/letterclaims.h"
#include "data/opener.h"
#include "menus/funcmenus.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

// What tells the two drivers apart.
struct MultiRecordDriver {
    const char* name;
    std::string (*menu)();
    const char* labels[3];  // create, show or change, delete
    // The current record of the selected area belongs to the key typed.
    bool (*belongsToKey)(table::Table& t);
    // Mode "1": what happens before the blank record is appended (false: nothing is appended) and
    // right after the append, before the mask (false: no mask); nullptr: nothing.
    bool (*beforeAppend)();
    bool (*afterAppend)();
    // Mode "4"; nullptr: the item only redraws the menu.
    void (*fourth)();
};

table::Table& selected(const char* op) { return areaTable(0, op); }

double keyNumber() { return val(maintenanceText("nr")).value; }

void runMultiRecordDriver(const MultiRecordDriver& d) {
    runDriver(d.name, d.menu,
              {{d.labels[0], d.labels[1], d.labels[2]},
               [&d] { appendLoop(keyLeaves, d.beforeAppend, d.afterAppend); },
               [&d] { walkLoop(keyLeaves, d.belongsToKey, true); },
               [&d] { walkLoop(keyLeaves, d.belongsToKey, false); },
               d.fourth});
}

// ---- stock receipts ----

bool receiptOfKey(table::Table& t) { return textEquals(t.get("ART_LEI").strOr(), maintenanceText("nr")); }

// ---- insurance letters ----

bool letterOfKey(table::Table& t) { return keyNumber() == t.get("AUFTRNR").numOr(0); }

void noLetterNumberLeft() {
    say(7, 5, kNoLetterNumberLeft);
    waitForEnter();
}

// The next letter number: the highest of the order plus one, the numbers claimed by letter
// masks still open (here or elsewhere) counted like the letters.
bool nextLetterNumber() {
    table::Table& t = selected("BEWEGV");
    const int next = data::highestLetterNumber(t, keyNumber()) + 1;
    vars::set("cZeile", Value(std::to_string(next)));
    if (next > 99) {
        noLetterNumberLeft();
        return false;
    }
    return true;
}

// The number is claimed in the appended record and checked against the other workstations. The
// record stays marked deleted until its mask is confirmed (the letter mask recalls it then), so a
// program that ends, or is ended, in the middle of the mask leaves no empty letter in the order:
// lists, prints and the other editors do not see it, while the claim walk still does.
bool claimAppendedLetter() {
    table::Table& t = selected("BEWEGV");
    const int number = data::claimLetterNumber(t, keyNumber(), int(val(maintenanceText("cZeile")).value));
    if (number == 0) {
        SATZDELETE();
        noLetterNumberLeft();
        return false;
    }
    t.deleteRecord();
    t.commit();
    vars::set("cZeile", Value(std::to_string(number)));
    return true;
}

// Mode "4": the order's letters listed and printed, under a header of its own, until "!".
void overviewAndPrint() {
    term::Console& con = term::console();
    for (;;) {
        BILD();
        mendHeaderCorners();
        say(2, 9, "Versicherungs-Anschreiben");
        SAGE(3, 50, Value(today()));
        SAGE(3, 65, Value(timeString()));
        say(3, 9, "Übersicht und Drucken");
        say(2, 2, "1.2.4");
        callScreen("prog1");
        if (keyLeaves()) return;
        if (selected("BEWEGV").eof()) reportKey("ftextnda");
        // Also for an order without letters.
        routines::call("VERS4");
        con.clearScreen();
        con.clearGets();
        blankKey();
        vars::set("antw", Value(" "));
    }
}

const MultiRecordDriver kReceipts{
    "BEWART", AALMENU, {"Anlegen        ", "Anzeigen/Ändern", "Löschen        "}, receiptOfKey, nullptr, nullptr,
    nullptr,
};

const MultiRecordDriver kLetters{
    "BEWEGV",           AALUDMENU,           {"Anlegen       ", "Anzeige/Ändern", "Löschen       "},
    letterOfKey,        nextLetterNumber,    claimAppendedLetter,
    overviewAndPrint,
};

}  // namespace

void BEWART() { runMultiRecordDriver(kReceipts); }

void BEWEGV() { runMultiRecordDriver(kLetters); }

void registerMultiRecordDriverRoutines() {
    addProgramRoutine("BEWART", BEWART);
    addProgramRoutine("BEWEGV", BEWEGV);
}

}  // namespace qvrx
