#include "case/exchangekeys.h"

#include "exchange/namemarks.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "data/opener.h"
#include "ui/dialog.h"
#include "ui/helpers.h"

namespace qvrx::caseform {

namespace {

bool confirmed(CaseForm& f, const std::string& title, const std::string& text) {
    return gui::confirmBox(f.oDlg.get(), text, title, gui::mb::OkCancel, gui::mb::Question) == gui::mb::ResOk;
}

void mark(table::Table& t, const char* field) {
    const int pos = t.fieldPos(field);
    if (pos == 0) return;
    t.put(pos, Value(deletionMark(t.get(pos).strOr(), t.field(pos).len)));
}

// Switches change tracking off for one step and on again however the step ends: an error that
// breaks out of it must not leave the later saves of this workstation unrecorded.
class TrackingOffForStep {
public:
    TrackingOffForStep() { vars::set("nTracking", Value(0)); }
    ~TrackingOffForStep() { vars::set("nTracking", Value(1)); }
    TrackingOffForStep(const TrackingOffForStep&) = delete;
    TrackingOffForStep& operator=(const TrackingOffForStep&) = delete;
};

// The shown case's record, its area put back on it and locked, for a key that writes into it.
table::Table& lockShownCase(CaseForm& f) {
    toShownCase(f);
    table::Table& t = areaTable(1, "BEST4P");
    SATZSP(f.oDlg.get());
    return t;
}

// A key's store refused (the record is no longer the case shown): its lock given back, the key's
// button on again.
void refusedStore(table::Table& t, gui::Part* target) {
    t.unlock(t.recNo());
    if (target) target->enable();
}

// A key's store with its step: when the step gives up (or breaks off otherwise), the case's lock
// is given back and the key's button is on again before the give-up goes on to be told where the
// key was pressed; the form goes on with the case free.
template <class Store>
void storeOrLetGo(table::Table& t, gui::Part* target, Store store) {
    try {
        store();
    } catch (...) {
        try {
            refusedStore(t, target);
        } catch (...) {
        }
        throw;
    }
}

}  // namespace

std::string deletionMark(const std::string& value, int width) {
    return "#" + left(padR(value, width), width - 1);
}

void remoteDeletion(CaseForm& f, gui::Part* target) {
    if (refusedChange(f, target)) return;
    if (!confirmed(f, "Funktion Auftrag fernlöschen!",
                   "Wollen Sie wirklich diesen Auftrag in allen Filialen löschen?\r\n"
                   "Achtung: OK schreibt den Löschbefehl in die Übertragungsdatei!\r\n"
                   "abbrechen mit <Esc>"))
        return;
    if (!confirmed(f, "Zur Sicherheit nochmal bestätigen:",
                   "Die Daten dieser Maske wirklich als gelöscht markieren?\r\n"
                   "(Der Datensatz wird dann beim nächsten Prüflauf gelöscht!)\r\n"
                   "abbrechen mit <Esc>"))
        return;
    table::Table& t = lockShownCase(f);
    // The marks go only into the form's record while it is the case shown.
    ShownStore store(f);
    if (!store.ok()) return refusedStore(t, target);
    // The marks and their save for the other offices are one write step.
    storeOrLetGo(t, target, [&] {
        auto step = exchange::beginRecordSave(1, f.cV);
        // What was typed since the last save goes with the marks rather than being lost.
        if (!readOnlyCase(f)) GATHER(f.aEditControls);
        mark(t, "NAME");
        mark(t, "ANSP_NAME");
        t.commit();
        // A deletion, also of a case held deleted already: the save records it as one.
        exchange::noteDeletionUnderway(t);
        t.unlock(t.recNo());
        trackChange(f);
        step->commit();
    });
    // The marks are shown once they are saved: a give-up leaves the form with what was typed.
    toShownCase(f);
    SCATTER(f.aEditControls);
    if (target) target->enable();
}

void wholeCaseTransfer(CaseForm& f) {
    if (refusedInHistory(f)) return;
    if (!confirmed(f, "Funktion Auftrag übertragen!",
                   "Wollen Sie wirklich diesen Auftrag komplett übertragen?\r\n"
                   "Achtung: OK schreibt diese Daten in die Übertragungsdatei!\r\n"
                   "(Sie können gleich auswählen, ob auch mit Rechnung und Zahlungen)\r\n"
                   "abbrechen mit <Esc>"))
        return;
    table::Table& t = lockShownCase(f);
    // Only the form's record while it is the case shown is stored and sent.
    ShownStore store(f);
    if (!store.ok()) return refusedStore(t, nullptr);
    // What was typed is stored and sent whole in one write step.
    storeOrLetGo(t, nullptr, [&] {
        auto step = exchange::beginRecordSave(1, f.cV);
        if (!readOnlyCase(f)) GATHER(f.aEditControls);
        t.unlock(t.recNo());
        TTAUSBEST();
        step->commit();
    });
}

void notesComparison(CaseForm& f, gui::Part* target) {
    // The comparison stores the case's note: not into a case another workstation holds.
    if (refusedChange(f, target)) return;
    if (!confirmed(f, "Funktion Notiz vergleichen!",
                   "Wollen Sie wirklich die Notizen mit der Filiale vergleichen?\r\n"
                   "Achtung: Wenn Sie den Stick nicht vorbereitet haben,\r\n"
                   "dann steigt das Programm aus bei Klick auf OK!\r\n"
                   "abbrechen mit <Esc>"))
        return;
    // Without the stick the order control could only end the program; the form goes on.
    std::string path;
    STICKDRIVE("\\BAK", path);
    if (allTrim(path).empty()) {
        gui::msgBox("Kein vorbereiteter Stick gefunden (Ordner \\BAK fehlt).\r\n"
                    "Bitte den Stick einstecken und die Funktion erneut aufrufen.");
        return;
    }
    table::Table& t = lockShownCase(f);
    {
        ShownStore store(f);
        if (!store.ok()) return refusedStore(t, target);
        storeOrLetGo(t, target, [&] {
            auto step = exchange::beginRecordSave(1, f.cV);
            if (!readOnlyCase(f)) GATHER(f.aEditControls);
            t.commit();
            // What was typed is saved as every save of the form is, tracked (tracking is always
            // on), so that it reaches the other offices before the snapshot below takes it in.
            vars::set("nTracking", Value(1));
            trackChange(f);
            step->commit();
        });
    }
    // The note the order control takes over from the branch's copy is no change of this office.
    TrackingOffForStep trackingOff;
    t.unlock(t.recNo());
    routines::call("AUFTRKONTROLLE_2", {Value(str(t.get("AUFTRNR").numOr(0), 6, 0)), Value(ObjectRef(f.oDlg))});
    gui::setFocus(f.area);
    t.unlock(t.recNo());
    SCATTER(f.aEditControls);
    f.aData1 = SATZGET(table::areas().selected(), t.recNo());
    if (gui::Part* number = f.childFromName(ID_SLE_PRIMKEY)) gui::setFocus(number);
    if (target) target->enable();
}

}  // namespace qvrx::caseform
