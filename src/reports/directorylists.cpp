// The lists of the calendar and the address directory, and the registration of every list.
#include <string>

#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "reports/listframe.h"
#include "reports/lists.h"

namespace qvrx {

namespace {


// Returns the last row the header takes; pageStart keeps it as the current row, so the first
// appointment lands on row 7.
int appointmentHeader() {
    sayCells({{2, 10, "T E R M I N E "},
              {3, 10, replicate("=", 13)},
              {5, 10, "Datum"},
              {5, 21, "Text"},
              {6, 10, " "}});
    return 6;
}

// Needs the run for its page number, unlike the appointment header. The column titles stand over
// the columns DRVADR writes at: 0, 6, 36 and 66.
int addressHeader(const ListRun& run) {
    run.pageNumberLine(56);
    sayCells({{2, 20, "A D R E S S E N"},
              {3, 20, replicate("=", 15)},
              {5, 0, "Kennz"},
              {5, 6, "Name "},
              {5, 36, "Adresse"},
              {5, 66, "Telefon"},
              {6, 0, replicate("-", 79)}});
    return 6;
}

}  // namespace

void DRTERM() {
    RoutineFrame frame("DRTERM");
    // The 19 is the starting `max`: pageTest starts a new page once the current row is past it. On
    // screen the line after row 19 still fits on row 20, so a page holds rows 7 to 20, 14
    // appointments.
    ListRun run("5.2  ", "Drucken Termine", 19);
    if (!run.titleScreen()) return;

    // Both variables must exist before the prompts, which edit them by name; Enter keeps today's
    // date.
    run.declare("datvon", Value(today()));
    run.declare("datbis", Value(today()));
    ListRun::prompt(17, 15, "    Datum von ", "datvon");
    ListRun::prompt(18, 15, "    Datum bis ", "datbis");
    if (run.selectionLeft()) return;
    run.endSelection(ListOrder::SelectionFirst);

    DBAUFMACHEN("term", std::string_view("xterm"));
    table::Table& t = areaTable(0, "DRTERM");
    t.goTop();
    // Read only after the selection has been accepted. Both ends count, and an end before the
    // start matches no record.
    const Date von = vars::get("datvon").date(), bis = vars::get("datbis").date();
    // The whole table is read; the index orders by date, then adviser.
    while (!t.eof()) {
        const Date datum = t.get("DATUM").date();
        if (datum < von || datum > bis || t.deleted()) {
            t.skip();
            continue;
        }
        // Asked only for a record that will be printed, so an empty selection gets no header.
        // False means the list was left at the pause between pages, and the end-of-list wait is
        // skipped.
        if (!run.pageTest(appointmentHeader)) return;
        const int r = run.next();
        sayAt(r, 3, t.get("BERATER"));
        sayAt(r, 5, t.get("KENNZ"));
        sayAt(r, 7, left(cdow(datum), 2));
        sayAt(r, 10, dtoc(datum));
        sayAt(r, 21, t.get("TX"));
        t.skip();
    }
    ListRun::end();
    term::Console& con = term::console();
    con.clearScreen();
    con.clearGets();
}

void DRVADR() {
    RoutineFrame frame("DRVADR");
    ListRun run("2.5  ", "Adressen-Datei");
    // ScreenOnly also governs selectionLeft below: leaving clears the screen but does not call
    // closeTextModeProgram.
    if (!run.titleScreen(ListLeave::ScreenOnly)) return;

    run.declare("gr", Value(space(2)));
    ListRun::prompt(17, 15, "    Adress-Gruppe eingeben ( 99 = alle ) ", "gr");
    if (run.selectionLeft()) return;
    // Typed "kk" finds group "KK", since the group field is compared exactly.
    const std::string gr = upper(vars::get("gr").strOr());
    vars::set("gr", Value(gr));
    run.endSelection(ListOrder::SelectionFirst);

    // Group and key order in an order of this run's own; the directory stays open shared.
    table::areas().select(5);
    DBAUFMACHEN("vers", std::nullopt, std::string_view("S"));
    // Binds to the selected area, so area 5 must be selected and the table opened first. Its
    // destructor drops the order and removes the file on every return, including the early one
    // from pageTest.
    TemporaryOrder order("gruppe + verskz");
    table::Table& t = areaTable(5, "DRVADR");
    // Must follow the creation of the order, to start at the first record by group and key.
    t.goTop();
    const bool allGroups = gr == "  " || gr == "99";
    const auto header = [&] { return addressHeader(run); };
    while (!t.eof()) {
        if ((!allGroups && t.get("GRUPPE").strOr() != gr) || t.deleted()) {
            t.skip();
            continue;
        }
        if (!run.pageTest(header)) return;
        // Two rows on leaves a blank row before each block: after the header's row 6 the first
        // block stands on rows 8 and 9.
        const int r = run.next(2);
        sayAt(r, 0, t.get("VERSKZ"));
        sayAt(r, 6, t.get("NAME1"));
        sayAt(r, 36, t.get("STRASSE"));
        sayAt(r + 1, 6, t.get("NAME2"));
        sayAt(r + 1, 36, t.get("PLZ_ORT"));
        sayAt(r + 1, 66, t.get("TEL"));
        // Counts the block's second row; without it the next block would start on row 10 instead
        // of 11, with no blank row between.
        run.next();
        t.skip();
    }
    ListRun::end();
}

void registerListRoutines() {
    // The lists of cases and letters read any argument as the pre-need switch.
    const auto preNeedList = [](void (*list)(bool)) {
        // Only the number of arguments decides, so even a false passed in switches pre-need on.
        // The function pointer is captured by value because the wrapper is called after this
        // function has returned.
        return [list](Args& a) {
            list(a.size() > 0);
            return Value();
        };
    };
    routines::add("DRBEST", preNeedList(DRBEST), {0, 1});
    routines::add("DRAKTBE", preNeedList(DRAKTBE), {0, 1});
    routines::add("DRVUEB", preNeedList(DRVUEB), {0, 1});
    routines::add("DRUMS", preNeedList(DRUMS), {0, 1});
    routines::add("DRUMS0", preNeedList(DRUMS0), {0, 1});
    routines::add("DRGESAMT", preNeedList(DRGESAMT), {0, 1});
    const auto plainList = [](void (*list)()) {
        return [list](Args&) {
            list();
            return Value();
        };
    };
    routines::add("DROFF", plainList(DROFF), {0, 0});
    routines::add("DRTERM", plainList(DRTERM), {0, 0});
    routines::add("DRVADR", plainList(DRVADR), {0, 0});
    routines::add("DRART1", plainList(DRART1), {0, 0});
    routines::add("DRARTIN", plainList(DRARTIN), {0, 0});
    routines::add("DRBLL", plainList(DRBLL), {0, 0});
    routines::add("DRLZU", plainList(DRLZU), {0, 0});
    routines::add("DRBUCH", plainList(DRBUCH), {0, 0});
    routines::add("DRBUCHSU", plainList(DRBUCHSU), {0, 0});
    routines::add("DRBUCHAU", plainList(DRBUCHAU), {0, 0});
    routines::add("DRBSTAT1", plainList(DRBSTAT1), {0, 0});
    routines::add("DRBSTAT2", plainList(DRBSTAT2), {0, 0});
    routines::add("DRBSTAT3", plainList(DRBSTAT3), {0, 0});
    routines::add("DRBSTAT4", plainList(DRBSTAT4), {0, 0});
    routines::add("DRFRIED", plainList(DRFRIED), {0, 0});
}

}  // namespace qvrx
