/*
 * Shows a menu of workstation kinds, reads a two-character choice and writes the chosen kind's
 * paths and system value into the settings record. One list of kinds feeds both the menu and the
 * lookup, so the lines shown and the codes accepted stay in step. The settings table is opened
 * only after the entry has been read, so its record is not locked while the user is still
 * choosing.
 */
#include "startup/workstation.h"

#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"

namespace qvrx {

const std::vector<WorkstationKind>& workstationKinds() {
    // The thirteen lines fill screen rows 6 to 18; one more would be overwritten by the note on
    // row 19.
    static const std::vector<WorkstationKind> kinds = {
        {"0", "0 = Server in OB - Am Ruhehain 7", "C:\\XOTR\\", "T:\\XOTR\\MS\\", "16"},
        {"1", "1 = Arbeitsplatz in Zuzezizavo", "M:\\XOTR\\", "OB", "16"},
        {"2", "2 = Nebenrechner in Zidudodo", "M:\\XOTR\\", "DU", "18"},
        {"3", "3 = Hauptrechner in Zidudodo", "C:\\XOTR\\", "T:\\XOTR\\DU\\", "18"},
        {"4", "4 = Nebenrechner in Darar", "M:\\XOTR\\", "E", "19"},
        {"5", "5 = Hauptrechner in Darar", "C:\\XOTR\\", "T:\\XOTR\\E\\", "19"},
        {"6", "6 = Nebenrechner in Vadiriruzezov", "M:\\XOTR\\", "GE", "17"},
        {"7", "7 = Hauptrechner in Vadiriruzezov", "C:\\XOTR\\", "T:\\XOTR\\GE\\", "17"},
        {"8", "8 = LapTop", "M:\\XOTR\\", "LT", "10"},
        {"91", "91 = Nebenrechner in Duror", "M:\\XOTR\\", "HE", "15"},
        {"92", "92 = Hauptrechner in Duror", "C:\\XOTR\\", "T:\\XOTR\\HE\\", "15"},
        {"A1", "A1 = Nebenrechner in Zadazavi", "M:\\XOTR\\", "DO", "14"},
        {"A2", "A2 = Hauptrechner in Zadazavi", "C:\\XOTR\\", "T:\\XOTR\\DO\\", "14"},
    };
    return kinds;
}

// No code may be the beginning of a later one: a "9" listed before "91" would catch the entry "91"
// too. As it stands, "1 " and "1x" both give kind 1, while "9 " gives none. The pointer stays
// valid because the list is static.
const WorkstationKind* workstationKindFor(const std::string& entry) {
    for (const WorkstationKind& k : workstationKinds())
        if (entry.compare(0, k.code.size(), k.code) == 0) return &k;
    return nullptr;
}

void PC_KONFIGURIEREN() {
    RoutineFrame frame("PC_KONFIGURIEREN");
    PrivateScope scope;
    term::Console& con = term::console();
    // The screen below the header cleared.
    con.clearFrom(4, 0);
    con.setPos(4, 0);
    // The kinds of workstation to choose from.
    SAGE(5, 5, Value("Wählen Sie Ihren Arbeitsplatz:"));
    int row = 6;
    for (const WorkstationKind& k : workstationKinds()) SAGE(row++, 5, Value(k.line));
    SAGE(19, 5, Value("(Hauptrechner = PC zur Verbindung mit Zuzezizavo)"));
    SAGE(20, 5, Value("Welches ist dieser Arbeitsplatz? "));
    // The user's choice.
    scope.declare("ap", Value("  "));
    // The field starts one column behind the question, at the cursor the prompt left; the two
    // blanks in ap give room for codes such as "A1".
    con.addGet(con.row(), con.col() + 1, term::blockForVariable("ap"), "ap");
    con.read();
    con.clearGets();
    const Value ap = vars::get("ap");
    const std::string entry = ap.isString() ? ap.str() : std::string();
    // The workstation's settings record, locked.
    DBAUFMACHEN("mwstdat", std::nullopt, "S");
    table::Table* t = table::areas().table();
    t->goTop();
    SATZSPERREN();
    // 5., 6. A known choice stores its network path, office path and system; any other entry
    // changes nothing.
    if (const WorkstationKind* k = workstationKindFor(entry)) {
        t->put("NETVER", Value(k->netver));
        t->put("OBVER", Value(k->obver));
        t->put("SYSTEM", Value(k->system));
        t->commit();
    }
    // The settings table closed.
    table::areas().close();
}

}  // namespace qvrx
