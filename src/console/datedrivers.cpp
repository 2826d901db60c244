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

// The records of a date: those whose date reads as the key typed.
bool ofTheDate(table::Table& t) { return dateText(t.get("DATUM")) == dateText(vars::get("nr")); }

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
                appendLoop(leaveDate);
            else
                createLoop(leaveDate);
        } else if (textEquals(funk, "2")) {
            showFunction(labels.viewOrChange, ".2");
            if (severalPerDate)
                walkLoop(leaveDate, ofTheDate, true);
            else
                viewOrChangeLoop(leaveDate);
        } else if (textEquals(funk, "3")) {
            showFunction(labels.remove, ".3");
            if (severalPerDate)
                walkLoop(leaveDate, ofTheDate, false);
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
