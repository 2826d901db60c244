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
#include "data/stephold.h"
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

// The shown case's record, its area put back on it and locked for the key's step through `hold`:
// given back when the step ends, however it ends (a give-up, an error, a refusal before the step).
table::Table& lockShownCase(CaseForm& f, data::StepHold& hold) {
    lockShownForStep(f, hold);
    return areaTable(1, "BEST4P");
}

// A key's button comes on again however its routine ends: run through, refused, or given up (the
// give-up told where the key was pressed) or broken off by an error.
class ButtonBackOn {
public:
    explicit ButtonBackOn(gui::Part* button) : button_(button) {}
    ~ButtonBackOn() {
        if (!button_) return;
        try {
            button_->enable();
        } catch (...) {
        }
    }
    ButtonBackOn(const ButtonBackOn&) = delete;
    ButtonBackOn& operator=(const ButtonBackOn&) = delete;

private:
    gui::Part* button_;
};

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
    ButtonBackOn button(target);
    {
        data::StepHold hold;
        table::Table& t = lockShownCase(f, hold);
        // The marks go only into the form's record while it is the case shown.
        ShownStore store(f);
        if (!store.ok()) return;
        // The marks and their save for the other offices are one write step.
        auto step = exchange::beginRecordSave(1, f.cV);
        // What was typed since the last save goes with the marks rather than being lost.
        if (!readOnlyCase(f)) GATHER(f.aEditControls);
        mark(t, "NAME");
        mark(t, "ANSP_NAME");
        t.commit();
        // A deletion, also of a case held deleted already: the save records it as one.
        exchange::noteDeletionUnderway(t);
        trackChange(f);
        step->commit();
    }
    // The marks are shown once they are saved: a give-up leaves the form with what was typed.
    toShownCase(f);
    SCATTER(f.aEditControls);
}

void wholeCaseTransfer(CaseForm& f) {
    if (refusedInHistory(f)) return;
    if (!confirmed(f, "Funktion Auftrag übertragen!",
                   "Wollen Sie wirklich diesen Auftrag komplett übertragen?\r\n"
                   "Achtung: OK schreibt diese Daten in die Übertragungsdatei!\r\n"
                   "(Sie können gleich auswählen, ob auch mit Rechnung und Zahlungen)\r\n"
                   "abbrechen mit <Esc>"))
        return;
    // The transfer's own questions come while nothing is held and no step is open: a clerk who
    // takes their time there keeps no other workstation waiting. What was typed is stored all the
    // same, also when the transfer is cancelled there; only then nothing is sent.
    const std::optional<std::vector<std::string>> parts = exchange::askWholeCaseParts();
    data::StepHold hold;
    table::Table& t = lockShownCase(f, hold);
    // Only the form's record while it is the case shown is stored and sent.
    ShownStore store(f);
    if (!store.ok()) return;
    // What was typed is stored and sent whole in one write step.
    auto step = exchange::beginRecordSave(1, f.cV);
    if (!readOnlyCase(f)) GATHER(f.aEditControls);
    t.commit();
    if (parts) TTAUSBEST(*parts);
    step->commit();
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
    ButtonBackOn button(target);
    {
        data::StepHold hold;
        table::Table& t = lockShownCase(f, hold);
        ShownStore store(f);
        if (!store.ok()) return;
        auto step = exchange::beginRecordSave(1, f.cV);
        if (!readOnlyCase(f)) GATHER(f.aEditControls);
        t.commit();
        // What was typed is saved as every save of the form is, tracked (tracking is always
        // on), so that it reaches the other offices before the snapshot below takes it in.
        vars::set("nTracking", Value(1));
        trackChange(f);
        step->commit();
    }
    // The note the order control takes over from the branch's copy is no change of this office.
    TrackingOffForStep trackingOff;
    table::Table& t = areaTable(1, "BEST4P");
    t.unlock(t.recNo());
    routines::call("AUFTRKONTROLLE_2", {Value(str(t.get("AUFTRNR").numOr(0), 6, 0)), Value(ObjectRef(f.oDlg))});
    gui::setFocus(f.area);
    t.unlock(t.recNo());
    SCATTER(f.aEditControls);
    f.aData1 = SATZGET(table::areas().selected(), t.recNo());
    if (gui::Part* number = f.childFromName(ID_SLE_PRIMKEY)) gui::setFocus(number);
}

}  // namespace qvrx::caseform
