#include "console/stockreceipts.h"

#include <vector>

#include "data/stepwait.h"
#include "exchange/trackedsave.h"
#include "platform/table/writestep.h"
#include "console/articles.h"
#include "console/entryloop.h"
#include "console/protocol.h"
#include "data/opener.h"
#include "data/stephold.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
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

constexpr int kKeyWidth = 6;
constexpr int kArticleArea = 6;
constexpr int kReceiptArea = 7;

const MaintenanceProgram kReceipts{
    "0000011",
    "1.8  ",
    "Lagerzugänge",
    kKeyWidth,
    "Artikel-/Leistungs-Nr nicht vorhanden !!!",
    "",
    "upzart1",
    "upzart2",
    "upzart3",
    "BEWART",
};

// The row of the receipt mask's closing question ("Alle Eingaben O.K. ?").
constexpr int kCloseRow = 10;

table::Table& area(int n, const char* op) {
    table::areas().select(n);
    return areaTable(0, op);
}

std::string tooMuchStock(const std::string& article) {
    return "Der Bestand von Artikel " + allTrim(article) + " verlässt den erlaubten Bereich (" + stockRangeText() +
           ") - der Lagerzugang wird nicht gespeichert!";
}

std::string articleGone(const std::string& article) {
    return "Artikel " + allTrim(article) +
           " gibt es nicht mehr (an einem anderen Arbeitsplatz gelöscht) - der Lagerzugang wird nicht gespeichert!";
}

std::string receiptGone() {
    return "Der Lagerzugang ist inzwischen an einem anderen Arbeitsplatz gelöscht worden - der Bestand bleibt, wie er "
           "ist!";
}

std::string articleHeldElsewhere(const std::string& article) {
    return "Artikel " + allTrim(article) + " ist an einem anderen Arbeitsplatz gesperrt - der Lagerzugang wird nicht gespeichert!";
}

// The article the prompt found, locked for one booking through `hold` (data/stephold.h): the
// booking's step gives it back when it ends, however it ends. False (with `why` saying why for the
// clerk) when its stock would leave the field's range by `count`, when the user gave up waiting for
// its lock, or when another workstation deleted the article since the prompt and `mustExist` (a
// receipt stored: its count would be booked nowhere; the deletion of a receipt of an article gone
// books nothing and goes on): the hold has then given back what it took, so that the article is
// free while the clerk corrects. This check comes before the booking's step. The article area is
// selected afterwards.
bool lockArticleFor(data::StepHold& hold, double count, bool mustExist, std::string& why) {
    table::Table& art = area(kArticleArea, "UPZART");
    const std::string nr = maintenanceText("nr");
    const auto gone = [&] {
        if (!mustExist) return true;  // nothing to book
        why = articleGone(nr);
        return false;
    };
    const auto refused = [&](bool ok) {
        if (!ok) hold.giveBack();
        return ok;
    };
    if (!art.seek(Value(nr)) || art.deleted()) return refused(gone());
    const std::uint32_t rec = art.recNo();
    // A count the stock cannot take is refused before the lock is taken: inside a step (a new
    // receipt's mask runs inside the step of its record) a lock once taken stays until the step
    // ends, and the article would be held for as long as the clerk corrects.
    if (!art.isLocked(rec) && !stockInRange(art.get("BESTAND").numOr(0) + count)) {
        why = tooMuchStock(nr);
        return refused(false);
    }
    // Outside a step the clerk may be asked while another workstation holds the article; inside
    // one it is waited for a bounded while without a question (addLockOrGiveUp does either).
    if (!hold.lock(art, rec, [] { return addLockOrGiveUp(); })) {
        why = articleHeldElsewhere(nr);
        return refused(false);
    }
    art.goTo(rec);  // read again now that it is ours
    if (art.deleted()) return refused(gone());
    if (!stockInRange(art.get("BESTAND").numOr(0) + count)) {
        why = tooMuchStock(nr);
        return refused(false);
    }
    return true;
}

// Adds `count` to the stock of the article locked for the booking (and, for a new receipt, sets
// its date of last receipt); the receipt area is selected again afterwards.
void bookIntoArticle(double count, const Value* receiptDate) {
    table::Table& art = area(kArticleArea, "UPZART");
    if (art.seek(Value(maintenanceText("nr"))) && art.isLocked(art.recNo())) {
        if (receiptDate) art.put("LEING", *receiptDate);
        art.put("BESTAND", Value(art.get("BESTAND").numOr(0) + count));
        art.commit();
    }
    area(kReceiptArea, "UPZART");
}

// The receipt's field values, to put back when a change is not stored.
std::vector<Value> receiptValues(table::Table& t) {
    std::vector<Value> v;
    for (int i = 1; i <= t.fieldCount(); ++i) v.push_back(t.get(i));
    return v;
}

void putReceiptValues(table::Table& t, const std::vector<Value>& v) {
    for (int i = 1; i <= t.fieldCount() && std::size_t(i) <= v.size(); ++i) t.put(i, v[std::size_t(i - 1)]);
}

}  // namespace

std::string stockRangeText() {
    return allTrim(str(kLowestStock, 6, 0)) + " bis " + allTrim(str(kHighestStock, 6, 0));
}

void PRZART() {
    RoutineFrame frame("PRZART");
    runMaintenanceProgram(kReceipts);
}

void UPZART1() {
    RoutineFrame frame("UPZART1");
    PrivateScope scope;
    scope.declare("such");
    scope.declare("zae");
    term::console().clearFrom(5, 0);
    while (!articleNumberInRange()) {
        const std::string nr = askArticleNumber();
        if (textEquals(nr, "!")) return;
        if (nr == space(kKeyWidth)) continue;
        // F2 types "h" and five blanks; "h" typed alone is the same.
        if (left(nr, 4) == "h   " || left(nr, 4) == "H   ") {
            searchArticlesByGroup(area(kArticleArea, "UPZART1"));
            area(kReceiptArea, "UPZART1");
            continue;
        }
        term::console().clearFrom(7, 5);
        table::Table& art = area(kArticleArea, "UPZART1");
        if (!art.seek(Value(nr))) {
            say(5, 40, "Art/Leist " + nr + " nicht vorhanden");
            area(kReceiptArea, "UPZART1");
            vars::set("nr", Value(space(kKeyWidth)));
        } else {
            say(5, 40, art.get("BEZ").strOr());
        }
    }
    area(kReceiptArea, "UPZART1").seek(Value(maintenanceText("nr")));
}

void UPZART2() {
    RoutineFrame frame("UPZART2");
    PrivateScope scope;
    scope.declare("eurofehl", Value(0));
    table::Table& t = areaTable(0, "UPZART2");
    SATZSPERREN();
    // What the booking's step holds: the article's lock, taken by its check (given back at once when
    // the check refuses), and the receipt's; given back however the mask ends.
    data::StepHold booking;
    // What the receipt stands for in the stock now: nothing for a new one, its count for one
    // being changed; the stock moves by the difference when the mask is confirmed.
    const bool creating = textEquals(maintenanceText("funk"), "1");
    const std::vector<Value> stored = receiptValues(t);
    const double storedCount = creating ? 0 : t.get("ANZ").numOr(0);
    const auto fields = [&] {
        labelledField(6, 5, "Zugangs-Datum ", "DATUM");
        labelledField(7, 5, "Anzahl        ", "ANZ");
        amountFields(8, "EK-Preis einz.", "e_p", "e_ph", 29, 42);
        readFields();

        // The DM/EUR check refuses prices that disagree; the values entered stay for the next pass.
        if (!pairCheckAccepts("EUROZ2")) return false;

        // The closing question sits one row below the mask's last row, which is cleared too.
        term::console().clearFrom(9, 5);
        return true;
    };
    // Receipt and stock are stored in one step under the article's lock, taken before the step:
    // when the lock cannot be had or the stock would not fit, neither is stored and the article is
    // free again. The clerk is told why and chooses: back into the mask with what was typed, to
    // correct it or to try again, or leave it unstored.
    const auto check = [&] {
        const double zanz = t.get("ANZ").numOr(0);
        std::string why;
        const bool locked = lockArticleFor(booking, zanz - storedCount, true, why);
        area(kReceiptArea, "UPZART2");
        if (locked) return EntryCheck::Store;
        if (why == articleGone(maintenanceText("nr"))) {
            // The article was chosen at the prompt, not in the mask: nothing typed here can bring
            // it back, so nothing is offered to correct; said once, and the receipt goes.
            term::console().alert(why + " Hier gibt es nichts zu korrigieren; der Lagerzugang wird verworfen.",
                                  {"Verwerfen"});
        } else if (term::console().alert(why, {"Korrigieren", "Verwerfen"}) != 2) {
            // Back into the mask to correct: the answered closing question goes from the screen.
            term::console().clearFrom(kCloseRow, 5);
            return EntryCheck::Again;
        }
        putReceiptValues(t, stored);
        if (creating) t.deleteRecord();
        t.commit();
        t.unlockAll();
        return EntryCheck::Leave;
    };
    const auto store = [&] {
        const double zanz = t.get("ANZ").numOr(0);
        // The receipt's lock, held while the clerk typed, is the booking step's from here on: the
        // mask ends with the booking, and the lock goes however it ends.
        booking.adopt(t, t.recNo());
        // Receipt and stock are one write step: a kill between them leaves neither. Given up,
        // both are taken back with their locks: the receipt, new or changed, is shown again in
        // the mask with what was typed (its lock taken again there, the article's again by the
        // next check).
        const bool stored = data::stepOrTell(
            [&] {
                auto step = exchange::beginDataStep("Lagerzugang speichern", exchange::kNothingTracked);
                SATZRECALL();
                t.put("ART_LEI", vars::get("nr"));
                t.commit();
                const Value zdatum = t.get("DATUM");
                bookIntoArticle(zanz - storedCount, creating ? &zdatum : nullptr);
                step->commit();
            },
            "Der Lagerzugang wurde nicht gespeichert, der Bestand steht wie zuvor.");
        // The saved receipt needs its lock no longer (the article's goes with the mask's end).
        if (stored) t.unlockAll();
        return stored;
    };
    runEntryMask({.closeRow = kCloseRow, .fields = fields, .store = store, .check = check});
}

void UPZART3() {
    RoutineFrame frame("UPZART3");
    table::Table& t = areaTable(0, "UPZART3");
    say(6, 5, "Zugangs-Datum  ");
    SAGE(6, 20, t.get("DATUM"));
    say(7, 5, "Anzahl         " + str(t.get("ANZ").numOr(0), 3, 0));
    amountTexts(8, "EK-Preis einz. ", "e_p", "e_ph", 7, 7, 29, 42);
    // A change books the difference when its mask is confirmed. A deletion takes the receipt's
    // count off the stock in the same step as the receipt goes, under the article's lock.
    if (!textEquals(maintenanceText("funk"), "3")) {
        askDisplayQuestion(10);
        return;
    }
    askDisplayQuestionChecked(10, [&t] {
        // The receipt's and the article's locks are had before the step, where a question may
        // wait for the clerk; inside it nothing waits. Both are the step's: given back when it
        // ends, and before the clerk reads a refusal.
        data::StepHold hold;
        const std::uint32_t rec = t.recNo();
        if (!hold.lock(t, rec, [] { return addLockOrGiveUp(); })) return false;
        // What the deletion books is the receipt as it stands now that it is ours, not as the
        // display showed it: while the clerk answered or waited for its lock another workstation
        // may have changed its count, or deleted it and taken its count off the stock already.
        t.goTo(rec);
        if (t.deleted()) {
            hold.giveBack();  // nothing held while the clerk reads why
            term::console().alert(receiptGone());
            return false;
        }
        if (std::string why; !lockArticleFor(hold, -t.get("ANZ").numOr(0), false, why)) {
            area(kReceiptArea, "UPZART3");
            term::console().alert(why);
            return false;
        }
        area(kReceiptArea, "UPZART3");
        // Given up inside its step, receipt and stock are taken back whole and the clerk is told;
        // the receipt stays. The count taken off is read inside the step, under the receipt's lock.
        return data::stepOrTell(
            [&] {
                auto step = exchange::beginDataStep("Lagerzugang löschen", exchange::kNothingTracked);
                t.goTo(rec);
                const double count = t.get("ANZ").numOr(0);
                SATZDELETE();
                t.commit();
                bookIntoArticle(-count, nullptr);
                step->commit();
            },
            "Der Lagerzugang wurde nicht gelöscht, der Bestand steht wie zuvor.");
    });
}

void registerStockReceiptRoutines() {
    addProgramRoutine("PRZART", PRZART);
    addProgramRoutine("UPZART1", UPZART1);
    addProgramRoutine("UPZART2", UPZART2);
    addProgramRoutine("UPZART3", UPZART3);
}

}  // namespace qvrx
