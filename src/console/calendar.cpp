#include "console/calendar.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/datedrivers.h"
#include "console/entryloop.h"
#include "console/protocol.h"
#include "console/upkeep.h"
#include "data/alonestep.h"
#include "data/opener.h"
#include "masterdata/appointments.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

constexpr int kCalendarArea = 1;

const MaintenanceProgram kAppointments{
    "",
    "5.1  ",
    "Verwalten Termine",
    8,
    "Keine Eintragungen zu diesem Datum !!!",
    "",
    "upterm1",
    "upterm2",
    "upterm3",
    "BEWEGBU",
    [] {
        table::areas().select(kCalendarArea);
        DBAUFMACHEN("term", "xterm");
    },
};

// A number variable as a whole number.
int wholeNumber(const char* name) { return int(vars::get(name).numOr(0)); }

// The date a carried entry gets: its day and month in the target year; 29 February in a year
// without it becomes 28 February instead of no date at all.
Date carriedDate(Date from, int targetYear) {
    const Ymd d = toYmd(from);
    if (d.month == 2 && d.day == 29 && !isLeapYear(targetYear)) return makeDate(targetYear, 2, 28);
    return makeDate(targetYear, d.month, d.day);
}

}  // namespace

void PRTERM() {
    RoutineFrame frame("PRTERM");
    runMaintenanceProgram(kAppointments);
}

void UPTERM1() {
    RoutineFrame frame("UPTERM1");
    // The blanks wipe out a longer weekday of the date before.
    datePrompt("UPTERM1", termDateKey, [](Date d) { say(5, 30, cdow(d) + std::string(15, ' ')); });
}

void UPTERM2() {
    RoutineFrame frame("UPTERM2");
    table::Table& t = areaTable(0, "UPTERM2");
    SATZSPERREN();
    const auto fields = [] {
        labelledField(6, 5, "Text          ", "TX");
        labelledField(7, 5, "ü=übertragen  ", "KENNZ");
        labelledField(8, 5, "Berater       ", "BERATER");
        readFields();
        return true;
    };
    const auto store = [&t] {
        storeUnderDateTyped(t);
        endDayWalk();
        return true;
    };
    runEntryMask({.closeRow = 10, .fields = fields, .store = store});
}

void UPTERM3() {
    RoutineFrame frame("UPTERM3");
    table::Table& t = areaTable(0, "UPTERM3");
    say(6, 5, "Text           " + fieldText(t, "TX"));
    say(7, 5, "ü=übertragen   " + fieldText(t, "KENNZ"));
    say(8, 5, "Berater        " + fieldText(t, "BERATER"));
    askDisplayQuestion(10);
}

void LOETERM() {
    RoutineFrame frame("LOETERM");
    PrivateScope scope;
    startUpkeep(scope, "5.3  ", "Löschen Termine");
    scope.declare("edatum", Value(today()));
    scope.declare("eberater", Value("9"));
    say(6, 5, "Alle Termine vor dem ....");
    variableGet(6, 31, "edatum");
    say(6, 42, "sollen gelöscht werden ");
    say(7, 5, "für Berater Nr.(9=alle) ");
    variableGet(7, 30, "eberater");
    if (!upkeepGoesAhead("ACHTUNG: löschen ????? (j/n/a) ?")) return;
    pleaseWait();
    DBAUFMACHEN("term", "xterm", "S");
    table::Table& t = areaTable(0, "LOETERM");
    // Unmarked entries before the limit (no date counts as earlier than every date), of the
    // adviser typed unless "9" chose all. Both texts compare as "=" does: the mark is blank when
    // its first character is, the adviser matches when it begins with the code typed.
    const Date edatum = dateOf(vars::get("edatum"));
    const std::string eberater = maintenanceText("eberater");
    const bool allAdvisers = eberater == "9";
    const int datum = t.fieldPos("DATUM"), kennz = t.fieldPos("KENNZ"), berater = t.fieldPos("BERATER");
    auto old = [&t, edatum, eberater, allAdvisers, datum, kennz, berater] {
        return dateOf(t.get(datum)) < edatum && textEquals(t.get(kennz).strOr(), " ") &&
               (allAdvisers || textEquals(t.get(berater).strOr(), eberater));
    };
    // The count is confirmed once more; an entry another workstation holds (one being typed
    // there has no date yet) is left alone, and each is tested again under its lock.
    DeletionRun run;
    const DeletionOutcome outcome = runDeletion(t, old, run);
    if (outcome == DeletionOutcome::NoneFound) endWithMessage("Datum nicht gefunden !!!");
    // A run broken off between its deletions and its pack left them unpacked: a run that finds
    // nothing more to delete finishes it with the pack.
    bool leftUnpacked = false;
    if (outcome == DeletionOutcome::NoneFound)
        for (std::uint32_t r = 1; r <= t.lastRec() && !leftUnpacked; ++r) {
            t.goTo(r);
            leftUnpacked = t.deleted();
        }
    if (outcome != DeletionOutcome::Done && !leftUnpacked) {
        leaveProgram();
        return;
    }
    // The pack needs the table alone; it also removes what the entry program marked deleted. It
    // is one step of the folder's undo log (data/alonestep.h), packed in place with its index kept
    // in step: a kill leaves the table packed or not, never half packed with its index out of
    // step. The deletions before it are each whole; the run done again finds what is left.
    // The table is opened alone inside the step without a question: while another workstation
    // has it open, the step gives up after a bounded wait, and the clerk reads what the run
    // deleted before (the next run finishes the pack).
    table::areas().close();
    const std::string done =
        outcome != DeletionOutcome::Done
            ? std::string()
            : (run.deleted == 1 ? std::string("1 Termin wurde gelöscht")
                                : std::to_string(run.deleted) + " Termine wurden gelöscht") +
                  ", die Termin-Datei wurde nicht verdichtet (das nächste Löschen holt es nach).";
    if (!upkeepAloneStep("Löschen Termine", done, [](data::AloneStep& step) {
            DBAUFMACHEN("term", "xterm", "E");
            table::Table& packed = areaTable(0, "LOETERM");
            step.watch(packed);
            data::packInPlace(packed);
            step.commit();
        }))
        return;
    table::areas().closeAll();
    if (outcome == DeletionOutcome::Done) endDeletionRun(run);
    leaveProgram();
}

void UEBTERM() {
    RoutineFrame frame("UEBTERM");
    PrivateScope scope;
    startUpkeep(scope, "5.4  ", "Übertragen Termine ins nächste Jahr");
    scope.declare("jahr1", Value(0));
    scope.declare("jahr2", Value(0));
    say(6, 5, "Alle Termine vom Jahr ");
    variableGet(6, 28, "jahr1", "9999");
    say(7, 5, "ins Jahr              ");
    variableGet(7, 28, "jahr2", "9999");
    say(7, 32, "übertragen");
    if (!upkeepGoesAhead("ACHTUNG: übertragen ????? (j/n/a) ?")) return;
    const int jahr1 = wholeNumber("jahr1");
    const int jahr2 = wholeNumber("jahr2");
    // Only forward: into a later year, and neither year may be 0 (undated entries are never
    // carried, and a carry into the same or an earlier year would copy entries onto their own day).
    if (jahr1 < 1 || jahr2 <= jahr1) {
        endWithMessage("Vom Jahr " + std::to_string(jahr1) + " ins Jahr " + std::to_string(jahr2) +
                       " kann nicht übertragen werden !!!");
        leaveProgram();
        return;
    }
    pleaseWait();
    // The table is held alone for the whole run, so no entry changes between reading and
    // appending; the carried entries are kept in memory instead of a work file that another
    // workstation's run could overwrite. The appends are one step of the folder's undo log
    // (data/alonestep.h): a kill leaves every entry carried or none, and the index in step.
    int carriedCount = 0;
    if (!upkeepAloneStep("Übertragen Termine", {}, [&](data::AloneStep& step) {
        DBAUFMACHEN("term", "xterm", "E");
        table::Table& t = areaTable(0, "UEBTERM");
        step.watch(t);
        const int datum = t.fieldPos("DATUM"), kennz = t.fieldPos("KENNZ"), tx = t.fieldPos("TX"),
                  berater = t.fieldPos("BERATER");
        // What stands in the target year already: day, text, adviser and mark.
        auto identity = [&](Date d, table::Table& r) {
            return dtos(d) + "|" + r.get(tx).strOr() + "|" + r.get(berater).strOr() + "|" + r.get(kennz).strOr();
        };
        std::set<std::string> standing;
        std::vector<std::vector<Value>> carried;
        t.setOrder(0);
        for (t.goTop(); !t.eof(); t.skip()) {
            const Date from = dateOf(t.get(datum));
            if (!from.empty() && year(from) == jahr2) standing.insert(identity(from, t));
        }
        for (t.goTop(); !t.eof(); t.skip()) {
            const Date from = dateOf(t.get(datum));
            if (from.empty() || textEquals(t.get(kennz).strOr(), " ") || year(from) != jahr1) continue;
            const Date to = carriedDate(from, jahr2);
            // Inserted at once, so that two equal entries of the source year are carried once.
            if (!standing.insert(identity(to, t)).second) continue;
            std::vector<Value> record;
            for (int i = 1; i <= t.fieldCount(); ++i) record.push_back(i == datum ? Value(to) : t.get(i));
            carried.push_back(std::move(record));
        }
        for (const std::vector<Value>& record : carried) {
            t.appendBlank();
            for (int i = 1; i <= t.fieldCount(); ++i) t.put(i, record[std::size_t(i - 1)]);
        }
        t.commit();
        carriedCount = int(carried.size());
        step.commit();
    }))
        return;
    table::areas().closeAll();
    endWithMessage(std::to_string(carriedCount) + (carriedCount == 1 ? " Termin übertragen" : " Termine übertragen"));
    leaveProgram();
}

void registerCalendarRoutines() {
    addProgramRoutine("PRTERM", PRTERM);
    addProgramRoutine("UPTERM1", UPTERM1);
    addProgramRoutine("UPTERM2", UPTERM2);
    addProgramRoutine("UPTERM3", UPTERM3);
    addProgramRoutine("LOETERM", LOETERM);
    addProgramRoutine("UEBTERM", UEBTERM);
}

}  // namespace qvrx
