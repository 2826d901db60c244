// The record editor's store (declared in browse.h): a new record appended once the insert routine
// agrees (appendAgreedRecord), made blank first where the change routine completes the rows
// (recordForRoutine), and the save, which writes the fields the user changed together with those
// the change routine changed in the values array (through the owner's storeScope where it has one).
#include "platform/gui/browse.h"

#include "platform/gui/msgbox.h"
#include "platform/table/table.h"

namespace qvrx::gui {

// The new record is appended only once the insert routine agrees to the values typed; a refusal
// or a table that takes no record leaves the table as it was.
bool RecordEditor::appendAgreedRecord(Value& values) {
    if (callRoutine(onInsert_, values) != 0) return false;
    if (!table_->appendBlank()) {
        msgBox("Der Datensatz konnte nicht angehängt werden.");
        return false;
    }
    return true;
}

bool RecordEditor::recordForRoutine() {
    if (!table_) return false;
    if (state_ != State::Inserting) {
        backToShown();
        return shownRec_ != 0 && !table_->eof();
    }
    if (!completesRows()) return false;
    Value values = valuesArray(true);
    if (!appendAgreedRecord(values)) return false;
    const std::uint32_t rec = table_->recNo();
    table_->commit();
    if (!table_->exclusive()) table_->unlock(rec);
    // The blank record is the one shown now; the entries keep what was typed, which counts as
    // changed against the blank record (shown_ stays as the new record began).
    shownRec_ = rec;
    state_ = State::Editing;
    if (browse_) browse_->refreshAll();
    return true;
}

bool RecordEditor::save() {
    if (!table_) return false;
    Sle* refused = nullptr;
    if (const std::string problem = inputProblem(&refused); !problem.empty()) {
        msgBox(problem, "Ungültige Eingabe");
        // The entry to correct has the focus, with what was typed.
        if (refused) setFocus(refused);
        return false;
    }
    if (state_ != State::Inserting && shownRec_ == 0 && pending()) {
        // Typed where no record stands (a search that found nothing, an empty table): it is
        // offered as a new record, never dropped without a word.
        if (confirmBox(this,
                       "Hier steht kein Datensatz (die Suche fand keinen, oder die Tabelle ist leer).\r\n"
                       "Soll das Eingegebene als neuer Datensatz gespeichert werden?\r\n"
                       "(Nein: die Eingaben werden verworfen)",
                       "Kein Datensatz", mb::YesNo, mb::Question) != mb::ResYes) {
            load();
            return true;
        }
        state_ = State::Inserting;
    }
    if (!storeScope) return storeTyped();
    // The owner's scope may give up after the store wrote (what it records with the store, in the
    // same step, waited past its bound): the step took the record back, and what was typed goes
    // back into the entries, still to be stored, so that the next way out offers it again.
    std::vector<std::string> typed;
    for (const auto& sle : sles_) typed.push_back(sle->editBuffer());
    const State was = state_;
    bool wrote = false;
    const bool stored = storeScope([this, &wrote] { return wrote = storeTyped(); });
    if (!stored && wrote && was != State::Inserting) {
        // The record read again as it stands now, taken back.
        if (table_->isOpen() && shownRec_ > 0) table_->goTo(shownRec_);
        load();
        for (size_t i = 0; i < sles_.size() && i < typed.size(); ++i) sles_[i]->setData(typed[i]);
        state_ = was;
    }
    return stored;
}

bool RecordEditor::storeTyped() {
    if (state_ == State::Inserting && completesRows()) {
        // The new record is made blank and then completed by the change routine like any row
        // typed into (below); nothing typed: it stays blank, for a picker to fill.
        const bool typed = pending();
        if (!recordForRoutine()) return false;
        if (!typed) {
            state_ = State::Viewing;
            load();
            if (browse_) browse_->refreshAll();
            return true;
        }
    }
    if (state_ == State::Inserting) {
        Value values = valuesArray(true);
        if (!appendAgreedRecord(values)) return false;
        const std::uint32_t rec = table_->recNo();
        if (valuesInEditorOrder) {
            for (size_t i = 0; i < fields_.size() && i < values.arrayLen(); ++i) {
                const int pos = table_->fieldPos(fields_[i].name);
                if (pos > 0 && !isEmpty(values.at(i + 1))) table_->put(pos, values.at(i + 1));
            }
        } else {
            for (int pos = 1; pos <= table_->fieldCount(); ++pos) {
                const Value& v = values.at(size_t(pos));
                if (!isEmpty(v)) table_->put(pos, v);
            }
        }
        table_->commit();
        if (!table_->exclusive()) table_->unlock(rec);
        state_ = State::Viewing;
        load();
        if (browse_) browse_->refreshAll();
        return true;
    }
    bool any = false;
    for (size_t i = 0; i < fields_.size(); ++i) any = any || fieldChanged(i);
    if (!any || shownRec_ == 0) {
        state_ = State::Viewing;
        return false;
    }
    // What was typed goes to the record it was typed into.
    backToShown();
    Value values = valuesArray(true);
    // What the routine is handed, kept apart: an entry the routine changes in the array (a twin
    // that follows a typed field) is stored with the typed ones, in the same write.
    const Value handed = valuesArray(true);
    // The change routine sees the record with its old values.
    const int answer = callRoutine(onChange_, values);
    if (answer != 0 && !(answer == 2 && changeRoutineStoresOnTwo)) {
        if (leaving == Leaving::Drop) load();
        return false;
    }
    if (changeRoutineWrites || answer == 2) {
        state_ = State::Viewing;
        load();
        if (browse_) browse_->refreshAll();
        return true;
    }
    const std::uint32_t rec = table_->recNo();
    const bool hadLock = table_->isLocked(rec);
    if (!table_->exclusive() && !hadLock && !table_->addLock(rec)) {
        msgBox("Datensatz " + std::to_string(rec) + " ist z.Zt. gesperrt!");
        return false;
    }
    const auto routineChanged = [&](size_t index1) {
        return index1 <= values.arrayLen() && index1 <= handed.arrayLen() &&
               !values.at(index1).identical(handed.at(index1));
    };
    if (valuesInEditorOrder) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (!fieldChanged(i) && !routineChanged(i + 1)) continue;
            const int pos = table_->fieldPos(fields_[i].name);
            if (pos > 0) table_->put(pos, values.at(i + 1));
        }
    } else {
        std::vector<bool> typed(size_t(table_->fieldCount()) + 1, false);
        for (size_t i = 0; i < fields_.size(); ++i) {
            const int pos = table_->fieldPos(fields_[i].name);
            if (pos > 0 && fieldChanged(i)) typed[size_t(pos)] = true;
        }
        for (int pos = 1; pos <= table_->fieldCount(); ++pos)
            if (typed[size_t(pos)] || routineChanged(size_t(pos))) table_->put(pos, values.at(size_t(pos)));
    }
    table_->commit();
    if (!table_->exclusive() && !hadLock) table_->unlock(rec);
    state_ = State::Viewing;
    load();
    if (browse_) browse_->refreshAll();
    return true;
}

}  // namespace qvrx::gui
