#include "maintenance/localruns.h"

#include <string>

#include "data/catalogue.h"
#include "data/install.h"
#include "data/opener.h"
#include "data/packing.h"
#include "maintenance/checkrun.h"
#include "maintenance/common.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace maintenance {

namespace {

std::string local(const std::string& name) { return std::string(data::kInstallDirectory) + name; }

// Opens and packs a table of the local-copy list as every whole pack of it must (data/packing.h):
// at a branch the installation directory is the data directory itself, whose cases and letters
// kept for a deletion that may still give way, and order lines named by a write-back journal,
// must stay as they are.
void packLocal(const std::string& name, bool linesPackable) {
    openShared(local(name));
    data::packTable(selectedTable("INEUXC"), local(""), name, linesPackable);
}

// Opens a table of the local-copy list and builds its index files, the table opened anew for
// every index file.
void indexLocal(const data::LocalCopyEntry& e) {
    for (const auto& ix : e.indexes) {
        openShared(local(e.table));
        buildIndex(local(ix.file), ix.key, ix.descending);
    }
}

}  // namespace

void fullReset() {
    table::areas().closeAll();
    vars::releaseAll();
    term::Console& con = term::console();
    con.clearGets();
    con.setAlternate(false);
    con.setAlternateTo("");
}

}  // namespace maintenance

void INEUXC() {
    using namespace maintenance;
    RoutineFrame frame("INEUXC");
    term::Console& con = term::console();
    // Four-digit years on a clear screen.
    settings::setDateFormat("dd.mm.yyyy");
    clearConsole();
    // What the run does; the other workstations may go on working.
    con.say(5, 5, Value("Prüflauf / Indizierung der Dateien,"));
    con.say(6, 5, Value("die sich nur auf diesem Arbeitsplatz befinden."));
    con.say(7, 5, Value("Achtung, alle Index-Bereiche werden neu gesetzt !!!"));
    con.say(8, 5, Value("Während dieser Zeit darf auf den anderen Plätzen"));
    con.say(9, 5, Value("in der Bestattungs-Verwaltung gearbeitet werden."));
    con.say(15, 5, Value(kWorking));
    // Write-backs of the text-mode editors broken off are finished or taken back first (their
    // tables opened as the other workstations have them).
    const bool linesPackable = data::orderLinesPackable();
    if (!linesPackable) showMessage(data::linesNotPackedText("in diesem Prüflauf"));
    {
        // Every table opened exclusively until the run ends.
        ExclusiveOpening exclusive;
        // Leftover work copies of the editors.
        eraseWorkFiles(data::localCopyErasePatterns());
        const auto& list = data::localCopyRun();
        // The packs of the cases and letters ask the stamp store what stays (at a branch it lies
        // here): its index is built anew first, so that one a kill left out of step does not
        // stop them.
        data::packStampStore(local(""));
        // Phase 1: packs.
        for (const auto& e : list)
            if (e.packPhase == 1) packLocal(e.table, linesPackable);
        // Phase 2: indexes of the tables up to the first pre-need table.
        std::size_t i = 0;
        for (; i < list.size() && list[i].packPhase != 3; ++i) indexLocal(list[i]);
        // Phase 3: packs of the pre-need tables.
        for (const auto& e : list)
            if (e.packPhase == 3) packLocal(e.table, linesPackable);
        // Phase 4: indexes from the pre-need tables up to the cash book.
        for (; i < list.size() && list[i].packPhase != 9; ++i) indexLocal(list[i]);
        // Cash book: brought up to the program's layout, packed, then indexed.
        for (; i < list.size(); ++i) {
            widenToLayout(local(list[i].table));
            packLocal(list[i].table, linesPackable);
            for (const auto& ix : list[i].indexes) buildIndex(local(ix.file), ix.key, ix.descending);
        }
        // (the last table stays open with its new index)
    }
    clearConsole();
}

void KINEU() {
    using namespace maintenance;
    RoutineFrame frame("KINEU");
    term::Console& con = term::console();
    // Four-digit years on a clear screen; the answer variable.
    settings::setDateFormat("dd.mm.yyyy");
    clearConsole();
    vars::setPublic("antw", Value(" "));
    // The warning: nobody may work while the cash book is indexed.
    con.say(5, 5, Value("Achtung, alle Index-Bereiche werden neu gesetzt !!!"));
    con.say(7, 5, Value("Während dieser Zeit darf nicht in der Bestattungs-"));
    con.say(8, 5, Value("Verwaltung gearbeitet werden."));
    con.say(10, 5, Value(kQuestion));
    // The question.
    readAnswer(10, 5 + int(std::string_view(kQuestion).size()) + 1);
    // Anything but "j" leaves without a change.
    if (answer() != "j") {
        clearConsole();
        fullReset();
        return;
    }
    // The user is told the run is working; every table opened exclusively until it ends.
    con.say(15, 5, Value(kWorking));
    {
        ExclusiveOpening exclusive;
        // Each cash-book table brought up to the program's layout (the wider day-end columns among
        // it), packed and indexed.
        for (const auto& ix : data::cashBookIndexes()) {
            widenToLayout(ix.table);
            openShared(ix.table);
            selectedTable("KINEU").pack();
            buildIndex(ix.file, ix.key, ix.descending);
        }
    }
    // A clear screen; tables, variables and entry fields closed and released.
    clearConsole();
    fullReset();
}

}  // namespace qvrx
