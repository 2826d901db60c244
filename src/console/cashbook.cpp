#include "console/cashbook.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/cashdayends.h"
#include "console/datedrivers.h"
#include "console/entryloop.h"
#include "console/protocol.h"
#include "console/upkeep.h"
#include "data/alonestep.h"
#include "data/stepwait.h"
#include "data/catalogue.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "exchange/trackedsave.h"
#include "menus/submenu.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

constexpr int kEntriesArea = 1;
constexpr int kTextsArea = 2;
constexpr int kAmountsArea = 1;

// The order of the receipt numbering: a file of this workstation's own drive, made for one run
// and removed afterwards.
constexpr const char* kNumberingOrder = "C:\\XOTR\\xkbbeleg.ntx";

const MaintenanceProgram kEntries{
    "",
    "6.1  ",
    "Verwalten Kassenbuch",
    8,
    "Keine Eintragungen zu diesem Datum !!!",
    "",
    "upbuch1",
    "upbuch2",
    "upbuch3",
    "BEWEGBUB",
    [] {
        table::areas().select(kEntriesArea);
        DBAUFMACHEN("kbbuch", "xkbbuch");
        table::areas().select(kTextsArea);
        DBAUFMACHEN("kbtext", "xkbtext");
        table::areas().select(kEntriesArea);
    },
};

const MaintenanceProgram kTexts{
    "",
    "6.2  ",
    "Verwalten der Texte (Kassenbuch)",
    2,
    "Zeilen-Nr nicht vorhanden !!!",
    "Zeilen-Nr bereits vorhanden !!!",
    "uptext1",
    "uptext2",
    "uptext3",
    "KBSTAMM",
    // In the work area that is selected when the program starts.
    [] { DBAUFMACHEN("kbtext", "xkbtext"); },
};

const MaintenanceProgram kAmounts{
    "",
    "6.3  ",
    "Verwalten Überträge",
    8,
    "Keine Eintragungen zu diesem Datum !!!",
    "Eintragung schon vorhanden !!!",
    "upbetr1",
    "upbetr2",
    "upbetr3",
    "BBSTAMM",
    [] {
        table::areas().select(kAmountsArea);
        DBAUFMACHEN("kbbetrag", "xkbbetr");
    },
};

bool creating() { return textEquals(maintenanceText("funk"), "1"); }

// The date key of the date typed.
std::string keyOfDateTyped() { return cashDateKey(dateOf(vars::get("nr"))); }

// Another live record than the current one carries the key: another workstation created it
// since the key prompt looked. The current record stays current.
bool keyTakenElsewhere(table::Table& t, const std::string& key) {
    const std::uint32_t own = t.recNo();
    const bool taken = t.seek(Value(key), false) && t.recNo() != own;
    t.goTo(own);
    return taken;
}

// Gives up a record being created when its key is taken meanwhile: the record is marked deleted
// (and keeps no key), the message of a key that is there is shown. True when it was given up.
bool givenUpForTakenKey(table::Table& t, const std::string& key) {
    if (!creating() || !keyTakenElsewhere(t, key)) return false;
    SATZDELETE();
    term::console().clearFrom(7, 5);
    reportKey("ftextda");
    vars::set("antw", Value(" "));
    blankKey();
    return true;
}

// The booking text of a standard-text number: the standard text, blank for a number without one
// and for a blank number.
std::string standardText(const std::string& txnr) {
    if (allTrim(txnr).empty()) return std::string();
    table::areas().select(kTextsArea);
    table::Table& texts = areaTable(0, "UPBUCH2");
    const std::string tx = texts.seek(Value(txnr), false) ? fieldText(texts, "TX") : std::string();
    table::areas().select(kEntriesArea);
    return tx;
}

// The key expression of xkbbuch as the check run builds it.
std::string entriesKeyText() {
    for (const data::IndexDef& ix : data::cashBookIndexes())
        if (ix.file == "xkbbuch") return ix.key;
    return {};
}

// The date key of the entries' index computed in code rather than from the index's expression,
// which the pack's rebuild of the index evaluates for every entry.
table::Evaluator entriesKey(table::Table& t) {
    const int datum = t.fieldPos("DATUM");
    return [&t, datum] { return Value(cashDateKey(dateOf(t.get(datum)))); };
}
void keyEntriesInCode(table::Table& t) {
    t.clearIndexes();
    t.addIndex(table::resolveTableName(openerIndexPath("xkbbuch"), ".ntx"), entriesKey(t));
}

// Whether the table holds records marked deleted: one is seen, or, while deleted records are
// hidden, fewer are seen than stored.
bool hasDeletedRecords(table::Table& t) {
    const int order = t.order();
    t.setOrder(0);
    std::uint32_t seen = 0;
    bool deleted = false;
    for (t.goTop(); !t.eof() && !deleted; t.skip()) {
        deleted = t.deleted();
        ++seen;
    }
    t.setOrder(order);
    return deleted || seen != t.lastRec();
}

// How many live entries of t satisfy `test` (the table's order and record stay as they were).
int countEntries(table::Table& t, const std::function<bool()>& test) {
    const std::uint32_t own = t.recNo();
    const int order = t.order();
    t.setOrder(0);
    int n = 0;
    for (t.goTop(); !t.eof(); t.skip())
        if (!t.deleted() && test()) ++n;
    t.setOrder(order);
    t.goTo(own);
    return n;
}

// The receipt number after the highest one the entries carry; 0 when that number would not fit
// the receipt field. The current record stays current. An entry marked deleted counts only while
// another desk types it as a new entry (appended marked deleted, its record locked there, the
// number offered to it written in): the next desk is offered the number after it, never the same.
// One given up with "a" (its lock let go) or left by a workstation that ended leaves its number
// free.
double nextFreeReceiptNumber(table::Table& t) {
    const std::uint32_t own = t.recNo();
    const int beleg = t.fieldPos("BELEG");
    double highest = 0;
    std::vector<std::pair<std::uint32_t, double>> typedElsewhere;  // deleted entries with a number
    for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
        if (r == own) continue;
        t.goTo(r);
        const double number = t.get(beleg).numOr(0);
        if (!t.deleted()) highest = std::max(highest, number);
        else if (number > 0) typedElsewhere.emplace_back(r, number);
    }
    t.goTo(own);
    // Who holds a record is asked of its lock alone (no lock taken, nothing read): only for the
    // deleted entries whose number would count.
    for (const auto& [rec, number] : typedElsewhere)
        if (number > highest &&
            os::lockHolder(t.path(), os::lockmap::recordByte(rec), 1, os::LockKind::Exclusive) == os::LockHolder::Another)
            highest = number;
    const double next = highest + 1;
    return next > std::pow(10.0, t.field(beleg).len) - 1 ? 0 : next;
}

// Closes what a program of the cash-book menu left open before the next one runs.
void closeAllTables() { table::areas().closeAll(); }

MenuEntry program(const char* code, const char* routine) {
    return {.code = code, .routine = routine, .own = closeAllTables};
}

SubMenu buildCashBookMenu() {
    return {"KASSEF",
            "   6  Kassenbuch     ",
            {"1  Verwalten Kassenbuch          ", "2  Verwalten Standardtexte KA-Buch", "3  Verwalten Tages-End-Beträge",
             "4  Drucken Kassenbuch   ", "5  Drucken Kassenbuch nach Gruppen", "6  Drucken Kassenbuch nach Auftr-Nr",
             "-               ", "8  Löschen Kassenbuch      ", "-               ", "P  Prüflauf Kassenbuch        ",
             ".     ", ".             ", "!, F10 oder ESC = Ende        "},
            {.euroLine = true},
            // The two-digit codes first: "10" equals "1" in the non-exact comparison.
            {program("10", "KINEU"), {"11", ""}, {"12", ""}, program("1", "PRBUCH"), program("2", "PRTEXT"),
             program("3", "PRBETR"), program("4", "DRBUCH"), program("5", "DRBUCHSU"), program("6", "DRBUCHAU"),
             program("7", "BELEGNR"), program("8", "LOEBUCH"), {"9", ""}},
            {}};
}

}  // namespace

std::string cashDateKey(Date d) {
    return str(double(year(d)), 4) + str(double(month(d)), 2) + str(double(day(d)), 2);
}

const SubMenu& cashBookMenu() {
    static const SubMenu menu = buildCashBookMenu();
    return menu;
}

void KASSEF() {
    RoutineFrame frame("KASSEF");
    runSubMenu(cashBookMenu());
}

// ---- entries ------------------------------------------------------------------------------

void PRBUCH() {
    RoutineFrame frame("PRBUCH");
    runMaintenanceProgram(kEntries);
}

void UPBUCH1() {
    RoutineFrame frame("UPBUCH1");
    datePrompt("UPBUCH1", cashDateKey);
}

void UPBUCH2() {
    RoutineFrame frame("UPBUCH2");
    PrivateScope scope;
    scope.declare("eurofehl", Value(0));
    table::Table& t = areaTable(0, "UPBUCH2");
    SATZSPERREN();
    // What the entry brought to the balance before this pass; the stored day-ends follow the change.
    const CashEntryChange change(t);
    // A new entry offers the next free receipt number; the user may type another. The number is
    // written into the new entry at once (still marked deleted, under the mask's lock), so that a
    // desk that begins a new entry meanwhile is offered the next one.
    if (creating() && t.get("BELEG").numOr(0) == 0) {
        if (const double next = nextFreeReceiptNumber(t); next > 0) {
            t.put("BELEG", Value(next));
            t.commit();
        }
    }
    const auto fields = [&t] {
        amountFields(6, "Einnahme      ", "e_n", "e_nh", 29, 42);
        amountFields(7, "Ausgabe       ", "a_g", "a_gh", 29, 42);
        labelledField(8, 5, "Auftr-Nr      ", "AUFTRNR");
        labelledField(9, 5, "Text-Nr       ", "TXNR");
        readFields();
        // The order number is kept as the order indexes key it, however it was typed, so that the
        // list by order number has one group per order; other text stays as typed.
        t.put("AUFTRNR", Value(data::orderTextKey(fieldText(t, "AUFTRNR"))));
        // Pairs that disagree: the box, and the first group again as it now stands.
        if (!pairCheckAccepts("EUROBU2")) return false;
        // The booking text follows the number on every pass, also over a text typed before.
        t.put("TX", Value(standardText(fieldText(t, "TXNR"))));
        labelledField(10, 5, "Text          ", "TX");
        labelledField(11, 5, "Beleg-Nr      ", "BELEG");
        readFields();
        return true;
    };
    const auto store = [&t, &change] {
        // The entry and the day-ends it moves are one write step (table/writestep.h): a kill
        // between them leaves neither, so the stored day-ends always hold the entries. A day-end
        // another workstation holds is waited for a bounded while; then the step is given back
        // whole and the clerk told after it.
        // The entry, new or changed, given up so is shown again in the mask with what was typed,
        // its date kept for the next store; only a stored one ends the walk through its day.
        const bool stored = data::stepOrTell(
            [&] {
                // A cash entry and its day-ends send nothing: no exchange file is waited for.
                auto step = exchange::beginDataStep("Kassenbucheintrag speichern", exchange::kNothingTracked);
                storeUnderDateTyped(t);
                change.done(t);
                step->commit();
            },
            "Der Kassenbucheintrag wurde nicht gespeichert. Alle Tagesabschlüsse stehen wie zuvor.");
        if (stored) endDayWalk();
        return stored;
    };
    const auto abandoned = [&t] {
        // Written at once: no other workstation may see the discarded entry as live.
        t.commit();
        endDayWalk();
    };
    runEntryMask({.closeRow = 13, .fields = fields, .store = store, .abandoned = abandoned});
}

void UPBUCH3() {
    RoutineFrame frame("UPBUCH3");
    table::Table& t = areaTable(0, "UPBUCH3");
    amountTexts(6, "Einnahme       ", "e_n", "e_nh", 8, 8, 29, 42);
    amountTexts(7, "Ausgabe        ", "a_g", "a_gh", 8, 8, 29, 42);
    say(8, 5, "Auftr-Nr       " + fieldText(t, "AUFTRNR"));
    say(9, 5, "Text-Nr        " + fieldText(t, "TXNR"));
    say(10, 5, "Text           " + fieldText(t, "TX"));
    say(11, 5, "Beleg-Nr       " + str(t.get("BELEG").numOr(0), 4, 0));
    if (!textEquals(maintenanceText("funk"), "3")) {
        askDisplayQuestion(13);
        return;
    }
    // What the deletion moves the day-ends by is the entry as it stands once its lock is had, not
    // as the display showed it: while the clerk answered or waited for its lock another
    // workstation may have changed its amounts or date, or deleted it and moved the day-ends.
    std::optional<CashEntryChange> change;
    askDisplayQuestionChecked(13, [&] {
        const std::uint32_t rec = t.recNo();
        const bool heldBefore = t.isLocked(rec);
        if (!heldBefore && !addLockOrGiveUp()) return false;
        t.goTo(rec);
        if (t.deleted()) {
            if (!heldBefore) t.unlock(rec);
            term::console().alert("Der Kassenbucheintrag ist inzwischen an einem anderen Arbeitsplatz gelöscht worden - "
                                  "die Tagesabschlüsse bleiben, wie sie sind!");
            return false;
        }
        change.emplace(t);
        return true;
    });
    // A deleted entry is written at once and leaves the stored day-ends from its day on, in one
    // write step with them.
    if (change && t.deleted()) {
        data::stepOrTell(
            [&] {
                auto step = exchange::beginDataStep("Kassenbucheintrag löschen", exchange::kNothingTracked);
                t.commit();
                change->done(t);
                step->commit();
            },
            "Der Kassenbucheintrag wurde nicht gelöscht. Alle Tagesabschlüsse stehen wie zuvor.");
    }
}

// ---- receipt numbering --------------------------------------------------------------------

void BELEGNR() {
    RoutineFrame frame("BELEGNR");
    PrivateScope scope;
    startUpkeep(scope, "6.7  ", "Automatische Beleg-Nr-Vergabe");
    scope.declare("edatum", Value(today()));
    scope.declare("ebeleg", Value(0));
    say(6, 5, "Beleg-Nr ab Datum ");
    variableGet(6, 24, "edatum");
    say(7, 5, "1. Beleg-Nr =     ");
    variableGet(7, 24, "ebeleg", "9999");
    if (!upkeepGoesAhead("Alle Eingaben O.K. (j/n) ?", false)) return;
    pleaseWait();
    // The pack and the numbering are each one step of the folder's undo log (data/alonestep.h):
    // a kill leaves the entries and their date index packed or not, numbered or not. The table
    // is opened alone inside the first step without a question: while another workstation has
    // the entries open, the step gives up after a bounded wait and says so. Every message waits
    // for the user after the steps, the table closed.
    enum class Numbered { Done, NoneFound, TooLarge };
    Numbered outcome = Numbered::Done;
    std::size_t count = 0;
    double highest = 0;
    const std::string order = os::resolvePath(kNumberingOrder).string();
    const bool ran = upkeepAloneStep("Automatische Beleg-Nr-Vergabe", {}, [&](data::AloneStep& step) {
        // The table alone, with its date index, which the pack keeps in step with the packed
        // file. A table without deleted entries has nothing to pack: its index stays as it is.
        DBAUFMACHEN("kbbuch", "xkbbuch", "E");
        table::Table& t = areaTable(0, "BELEGNR");
        if (hasDeletedRecords(t)) {
            keyEntriesInCode(t);
            step.watch(t);
            data::packInPlace(t);
            step.commit();
        }
        // The entries from the first date on (an empty date takes all, the undated ones first),
        // in the order of their dates in a temporary index on the date key; xkbbuch is left as it
        // is.
        const Date edatum = dateOf(vars::get("edatum"));
        const int datum = t.fieldPos("DATUM");
        table::IndexOptions from;
        from.condition =
            table::Expr("datum>=edatum", [&t, datum, edatum] { return Value(dateOf(t.get(datum)) >= edatum); });
        step.saveFile(order);
        t.createIndex(order, table::Expr(entriesKeyText(), entriesKey(t)), from);
        step.watch(t);
        std::vector<std::uint32_t> numbered;
        for (t.goTop(); !t.eof(); t.skip()) numbered.push_back(t.recNo());
        count = numbered.size();
        // A number the receipt field cannot hold would break off half-way: nothing is numbered
        // then.
        double ebeleg = vars::get("ebeleg").numOr(0);
        highest = std::pow(10.0, t.field(t.fieldPos("BELEG")).len) - 1;
        if (numbered.empty()) outcome = Numbered::NoneFound;
        else if (ebeleg + double(numbered.size()) - 1 > highest) outcome = Numbered::TooLarge;
        else {
            for (const std::uint32_t rec : numbered) {
                t.goTo(rec);
                t.put("BELEG", Value(ebeleg));
                ebeleg += 1;
            }
            t.commit();
        }
        step.commit();
    });
    if (!ran) {
        os::eraseFile(order);
        return;
    }
    table::areas().closeAll();
    os::eraseFile(order);
    // The user is told what was done.
    if (outcome == Numbered::NoneFound) endWithMessage("Datum nicht gefunden !!!");
    else if (outcome == Numbered::TooLarge)
        endWithMessage("Beleg-Nr über " + std::to_string(std::int64_t(highest)) + " nicht möglich - nichts nummeriert !!!");
    else endWithMessage(std::to_string(count) + (count == 1 ? " Beleg" : " Belege") + " nummeriert");
    leaveProgram();
}

// ---- deleting old entries -----------------------------------------------------------------

const char* const kCashBookInUse = "Kassenbuch an einem anderen Arbeitsplatz geöffnet - nichts gelöscht.";

void LOEBUCH() {
    RoutineFrame frame("LOEBUCH");
    PrivateScope scope;
    startUpkeep(scope, "6.8  ", "Löschen Kassenbuch-Eintragungen");
    scope.declare("edatum", Value(addDays(today(), -90)));
    say(6, 5, "Alle Eingaben vor dem ....");
    variableGet(6, 32, "edatum");
    say(6, 42, "sollen gelöscht werden ");
    if (!upkeepGoesAhead("ACHTUNG: löschen ????? (j/n/a) ?")) return;
    pleaseWait();
    // The entries and the day-ends are held alone, and written in two steps of the folder's undo
    // log (data/alonestep.h): first the day-ends that hold the old entries (true balances, which
    // may stand alone), then, once confirmed, the deletion with the pack. A kill anywhere leaves
    // a step whole or not begun; the deletion done again finds the day-ends stored.
    struct AloneWithTheCashBook {
        bool before = table::sets::exclusiveDefault();
        AloneWithTheCashBook() { table::sets::setExclusiveDefault(true); }
        ~AloneWithTheCashBook() { table::sets::setExclusiveDefault(before); }
    } alone;
    const Date edatum = dateOf(vars::get("edatum"));
    // Every entry before the limit goes, the undated ones with any limit (no date is earlier
    // than every date); nothing is earlier than an empty limit. Only entries a stored day-end
    // holds go, so that the balance keeps what they brought: the day-end of the last day is
    // stored first when none holds it yet.
    std::optional<Date> held;
    const auto oldIn = [&](table::Table& t) {
        const int datum = t.fieldPos("DATUM");
        return [&t, datum, edatum, &held] {
            const Date d = dateOf(t.get(datum));
            return d < edatum && (d.empty() || (held && !(*held < d)));
        };
    };
    // The entries are opened alone inside each step with one attempt: while another workstation
    // has them open (an entry typed there), nothing is deleted and the user is told. The day-ends
    // are opened alone inside the first step without a question: a bounded wait that gives the
    // step back whole while another workstation has them open.
    bool inUse = false;
    const auto holdEntries = [&](data::AloneStep& step) {
        table::UseOptions alone;
        alone.mode = table::OpenMode::Exclusive;
        table::areas().use(openerPath("kbbuch"), alone);
        if (table::netErr()) {
            inUse = true;
            return false;
        }
        table::Table& t = areaTable(0, "LOEBUCH");
        t.clearIndexes();
        t.addIndex(table::resolveTableName(openerIndexPath("xkbbuch"), ".ntx"));
        step.watch(t);
        return true;
    };
    const auto refusedInUse = [&] {
        if (!inUse) return false;
        table::areas().closeAll();
        endWithMessage(kCashBookInUse);
        leaveProgram();
        return true;
    };
    int kept = 0, found = 0;
    const char* const routine = "Löschen Kassenbuch-Eintragungen";
    if (!upkeepAloneStep(routine, {}, [&](data::AloneStep& step) {
            if (!holdEntries(step)) return;
            table::Table& t = areaTable(0, "LOEBUCH");
            held = holdOldCashEntries(t, edatum);
            const auto old = oldIn(t);
            const int datum = t.fieldPos("DATUM");
            kept = countEntries(t, [&] { return dateOf(t.get(datum)) < edatum && !old(); });
            found = countEntries(t, old);
            step.commit();
            table::areas().close();
        }))
        return;
    if (refusedInUse()) return;
    // Confirmed once more with the count, outside any step.
    if (found > 0) {
        say(11, 5, std::to_string(found) + (found == 1 ? " Eintrag wird" : " Einträge werden") + " gelöscht.");
        if (!upkeepConfirmed("Wirklich löschen ? (j/n)", true, 12)) {
            leaveProgram();
            return;
        }
        pleaseWait();
    }
    DeletionRun run;
    if (!upkeepAloneStep(routine,
                         "Es wurde nichts gelöscht; fehlende Tagesabschlüsse der Tage vor dem Stichtag wurden gespeichert.",
                         [&](data::AloneStep& step) {
                             if (!holdEntries(step)) return;
                             table::Table& t = areaTable(0, "LOEBUCH");
                             const auto old = oldIn(t);
                             t.setOrder(0);
                             for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
                                 t.goTo(r);
                                 if (t.deleted() || !old()) continue;
                                 t.deleteRecord();
                                 ++run.deleted;
                             }
                             // The pack in place, with the date index kept in step: it also
                             // removes what was marked deleted before.
                             keyEntriesInCode(t);
                             step.watch(t);
                             data::packInPlace(t);
                             step.commit();
                             table::areas().close();
                         }))
        return;
    if (refusedInUse()) return;
    endDeletionRun(run, kept == 0 ? std::string()
                                  : std::to_string(kept) + (kept == 1 ? " Eintrag bleibt" : " Einträge bleiben") +
                                        ": in keinem Tagesabschluss - erst drucken.");
    leaveProgram();
}

// ---- standard texts -----------------------------------------------------------------------

void PRTEXT() {
    RoutineFrame frame("PRTEXT");
    runMaintenanceProgram(kTexts);
}

void UPTEXT1() {
    RoutineFrame frame("UPTEXT1");
    term::Console& con = term::console();
    con.clearFrom(5, 0);
    const auto number = [] { return val(maintenanceText("nr")).value; };
    while (number() < 10 || number() > 99) {
        say(5, 5, "Text-Nr       ");
        variableGet(5, 20, "nr");
        readFields();
        if (keyLeaves()) return;
    }
    con.clearFrom(7, 5);
    areaTable(0, "UPTEXT1").seek(Value(maintenanceText("nr")), false);
}

void UPTEXT2() {
    RoutineFrame frame("UPTEXT2");
    table::Table& t = areaTable(0, "UPTEXT2");
    SATZSPERREN();
    if (givenUpForTakenKey(t, maintenanceText("nr"))) return;
    const auto fields = [] {
        labelledField(6, 5, "Bezeichnung   ", "TX");
        readFields();
        return true;
    };
    const auto store = [&t] {
        if (givenUpForTakenKey(t, maintenanceText("nr"))) return true;
        SATZRECALL();
        t.put("TXNR", vars::get("nr"));
        t.commit();
        blankKey();
        return true;
    };
    runEntryMask({.closeRow = 8, .fields = fields, .store = store});
}

void UPTEXT3() {
    RoutineFrame frame("UPTEXT3");
    say(6, 5, "Bezeichnung    " + fieldText(areaTable(0, "UPTEXT3"), "TX"));
    askDisplayQuestion(8);
}

// ---- day-end amounts ----------------------------------------------------------------------

void PRBETR() {
    RoutineFrame frame("PRBETR");
    runMaintenanceProgram(kAmounts);
}

void UPBETR1() {
    RoutineFrame frame("UPBETR1");
    datePrompt("UPBETR1", cashDateKey);
}

namespace {

// The day-end's row: "Tages-Endbetr. " with the leading amount at column 5, w_g, a blank and the
// second amount at column 31, w_gh at column 46; each amount 8 places wide with 2 decimals, as
// the display and the pair check's redisplay show them, so that an amount stands on the row once,
// where it is typed, and nothing of a wider one is left beside it.
constexpr int kDayEndRow = 6;
constexpr const char* kDayEndLabel = "Tages-Endbetr.";
constexpr int kDayEndWidth = 8;
constexpr const char* kDayEndPicture = "99999.99";

// The row as the mask types into it: the amounts as entry fields bound to the current record.
void dayEndFields() {
    term::Console& con = term::console();
    table::Table& t = areaTable(0, "UPBETR2");
    con.clearRegion(kDayEndRow, 5, kDayEndRow, con.screen().maxCol());
    const auto field = [&](int col, const char* var, const std::string& unit) {
        const std::string name = maintenanceText(var);
        table::Table* shown = &t;
        con.addGet(kDayEndRow, col,
                   term::blockOf([shown, name] { return shown->get(name); },
                                 [shown, name](const Value& v) { shown->put(name, v); }),
                   lower(name), kDayEndPicture)
            ->caption = amountCaption(kDayEndLabel, unit);
    };
    const std::string lead = maintenanceText("w_g"), second = maintenanceText("w_gh");
    say(kDayEndRow, 5, kDayEndLabel);
    field(20, "b_g", lead);
    say(kDayEndRow, 31, lead);
    field(35, "b_gh", second);
    say(kDayEndRow, 46, second);
}

}  // namespace

void UPBETR2() {
    RoutineFrame frame("UPBETR2");
    PrivateScope scope;
    scope.declare("eurofehl", Value(0));
    table::Table& t = areaTable(0, "UPBETR2");
    SATZSPERREN();
    if (givenUpForTakenKey(t, keyOfDateTyped())) return;
    const auto fields = [] {
        dayEndFields();
        readFields();
        return pairCheckAccepts("EUROBE2");
    };
    const auto store = [&t] {
        if (!givenUpForTakenKey(t, keyOfDateTyped())) storeUnderDateTyped(t);
        return true;
    };
    runEntryMask({.closeRow = 8, .fields = fields, .store = store});
}

void UPBETR3() {
    RoutineFrame frame("UPBETR3");
    amountTexts(kDayEndRow, "Tages-Endbetr. ", "b_g", "b_gh", kDayEndWidth, kDayEndWidth, 31, 46);
    askDisplayQuestion(8);
}

void registerCashBookRoutines() {
    addProgramRoutine("KASSEF", KASSEF);
    addProgramRoutine("PRBUCH", PRBUCH);
    addProgramRoutine("UPBUCH1", UPBUCH1);
    addProgramRoutine("UPBUCH2", UPBUCH2);
    addProgramRoutine("UPBUCH3", UPBUCH3);
    addProgramRoutine("BELEGNR", BELEGNR);
    addProgramRoutine("LOEBUCH", LOEBUCH);
    addProgramRoutine("PRTEXT", PRTEXT);
    addProgramRoutine("UPTEXT1", UPTEXT1);
    addProgramRoutine("UPTEXT2", UPTEXT2);
    addProgramRoutine("UPTEXT3", UPTEXT3);
    addProgramRoutine("PRBETR", PRBETR);
    addProgramRoutine("UPBETR1", UPBETR1);
    addProgramRoutine("UPBETR2", UPBETR2);
    addProgramRoutine("UPBETR3", UPBETR3);
}

}  // namespace qvrx
