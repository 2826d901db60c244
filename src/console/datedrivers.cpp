#include "console/datedrivers.h"

#include <string>

#include "console/protocol.h"
#include "data/opener.h"
#include "menus/boxmenu.h"
#include "menus/funcmenus.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"

namespace qvrx {

namespace {

constexpr const char* kMenuF10 = "!     ";
constexpr const char* kLeaveDate = "11.11.1111";

struct Labels {
    const char* create;
    const char* viewOrChange;
    const char* remove;
};
constexpr Labels kOneRecordLabels{"Anlegen        ", "Anzeigen/Ändern", "Löschen       "};
constexpr Labels kSeveralRecordsLabels{"Anlegen       ", "Anzeige/Ändern", "Löschen       "};

// A date as the drivers compare it: its text in the date format.
std::string dateText(const Value& v) {
    if (v.isDate()) return dtoc(v.date());
    return v.isString() ? v.str() : std::string();
}

bool leaveDate() { return isLeaveDate(vars::get("nr")); }

// Create on a date: one more record, whether or not the date has some.
void appendLoop() {
    for (;;) {
        callScreen("prog1");
        if (leaveDate()) return;
        SATZAPPEND();
        callScreen("prog2");
        vars::set("nr", Value(blankKey()));
    }
}

// View or change (withMask) and delete: every record of the date in turn. The walk goes on from
// wherever the screens left the current record; the end of the table ends it too, since the
// blank record there matches an empty date for ever.
void walkLoop(bool withMask) {
    for (;;) {
        callScreen("prog1");
        if (leaveDate()) return;
        if (areaTable(0, "BEWEGBU").eof()) reportKey("ftextnda");
        for (;;) {
            table::Table& t = areaTable(0, "BEWEGBU");
            if (t.eof() || dateText(t.get("DATUM")) != dateText(vars::get("nr"))) break;
            callScreen("prog3");
            if (withMask && changeAnswered()) callScreen("prog2");
            areaTable(0, "BEWEGBU").skip();
        }
        vars::set("nr", Value(blankKey()));
        if (withMask) vars::set("antw", Value(" "));
    }
}

void dateDriver(const char* name, bool severalPerDate) {
    RoutineFrame frame(name);
    const Labels& labels = severalPerDate ? kSeveralRecordsLabels : kOneRecordLabels;
    for (;;) {
        drawDriverFrame();
        __SETFUNCTION(10, kMenuF10);
        vars::set("funk", Value(AALMENU()));
        // From here F10 types the date that leaves a key loop.
        __SETFUNCTION(10, kLeaveDate);
        mendHeaderCorners();
        const std::string funk = maintenanceText("funk");
        if (textEquals(funk, "1")) {
            showFunction(labels.create, ".1");
            if (severalPerDate)
                appendLoop();
            else
                createLoop(leaveDate);
        } else if (textEquals(funk, "2")) {
            showFunction(labels.viewOrChange, ".2");
            if (severalPerDate)
                walkLoop(true);
            else
                viewOrChangeLoop(leaveDate);
        } else if (textEquals(funk, "3")) {
            showFunction(labels.remove, ".3");
            if (severalPerDate)
                walkLoop(false);
            else
                deleteLoop(leaveDate);
        } else if (textEquals(funk, "!")) {
            leaveProgram();
            __SETFUNCTION(10, kMenuF10);
            return;
        }
    }
}

}  // namespace

bool isLeaveDate(const Value& nr) { return dateText(nr).starts_with("11.11.11"); }

void BBSTAMM() { dateDriver("BBSTAMM", false); }

void BEWEGBU() { dateDriver("BEWEGBU", true); }

void BEWEGBUB() { dateDriver("BEWEGBUB", true); }

void registerDateDriverRoutines() {
    addProgramRoutine("BBSTAMM", BBSTAMM);
    addProgramRoutine("BEWEGBU", BEWEGBU);
    addProgramRoutine("BEWEGBUB", BEWEGBUB);
}

}  // namespace qvrx
