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

// A date as the drivers compare it: its text in the date format.
std::string dateText(const Value& v) {
    if (v.isDate()) return dtoc(v.date());
    return v.isString() ? v.str() : std::string();
}

bool leaveDate() { return isLeaveDate(vars::get("nr")); }

// The records of a date: those whose date reads as the key typed.
bool ofTheDate(table::Table& t) { return dateText(t.get("DATUM")) == dateText(vars::get("nr")); }

void dateDriver(const char* name, bool severalPerDate) {
    const auto menu = [] {
        __SETFUNCTION(10, kMenuF10);
        const std::string funk = AALMENU();
        // From here F10 types the date that leaves a key loop.
        __SETFUNCTION(10, kLeaveDate);
        return funk;
    };
    if (severalPerDate) {
        runDriver(name, menu,
                  {{"Anlegen       ", "Anzeige/Ändern", "Löschen       "},
                   [] { appendLoop(leaveDate); },
                   [] { walkLoop(leaveDate, ofTheDate, true); },
                   [] { walkLoop(leaveDate, ofTheDate, false); },
                   {}});
    } else {
        runDriver(name, menu, oneRecordPerKey(leaveDate));
    }
    __SETFUNCTION(10, kMenuF10);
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
