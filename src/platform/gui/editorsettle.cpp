// The record editor's ways off the record it shows (declared in browse.h): the one settle step
// that every move, picker, print and closing takes (settle, with mayLeave and settleBefore as
// its Leave and Read), what the editor does when its table moves behind it (tableMoved,
// showCurrent), and the take-back of a new record made blank for a picker and left unfilled
// (takeBackUnfilled).
#include "platform/gui/browse.h"

#include <optional>
#include <utility>

#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"

namespace qvrx::gui {

namespace {

// Keeps the member's change mark (RecordEditor::changedMark) as it stands while a step runs that
// changes no row the member keeps: the making of a blank record for a picker, its taking back.
class MarkKept {
public:
    explicit MarkKept(const std::string& name) : name_(name) {
        if (!name_.empty()) value_ = vars::find(name_);
    }
    ~MarkKept() {
        if (!value_) return;
        try {
            vars::set(name_, *value_);
        } catch (...) {
            // The variable went with the member's scope: nothing is left to mark.
        }
    }
    MarkKept(const MarkKept&) = delete;
    MarkKept& operator=(const MarkKept&) = delete;

private:
    std::string name_;
    std::optional<Value> value_;
};

}  // namespace

void RecordEditor::tableMoved() {
    if (state_ == State::Inserting) return;
    // What was typed belongs to the record it was typed into: a move of the table behind the
    // editor (a refresh, a print that re-reads the record, a look-up) leaves it on screen, and a
    // store writes it to that record. Only a plain viewer follows the table at once.
    if (leaving != Leaving::Drop && pending()) {
        if (table_ && table_->recNo() == shownRec_) refreshUntyped();
        return;
    }
    load();
}

void RecordEditor::refreshUntyped() {
    // The entries the user did not touch show the record as it is stored now.
    for (size_t i = 0; i < fields_.size() && i < sles_.size() && i < shown_.size(); ++i) {
        if (fieldChanged(i)) continue;
        std::string text;
        if (fields_[i].readBlock.isBlock()) text = fieldText(fields_[i].readBlock.eval());
        else if (table_->fieldPos(fields_[i].name) > 0) text = fieldText(table_->get(fields_[i].name));
        else continue;
        shown_[i] = text;
        sles_[i]->setData(text);
    }
}

void RecordEditor::backToShown() {
    if (table_ && shownRec_ != 0 && (table_->eof() || table_->recNo() != shownRec_)) table_->goTo(shownRec_);
}

void RecordEditor::showCurrent() {
    if (state_ == State::Inserting) return;
    if (pending()) {
        // What was typed stays; the entries nothing was typed into show what a routine of the
        // member has just written into the record (an insurer's address filled in by its code).
        if (table_ && shownRec_ != 0 && !table_->eof() && table_->recNo() == shownRec_) refreshUntyped();
        return;
    }
    load();
}

bool RecordEditor::settle(Purpose purpose, const std::string& question, const std::string& title) {
    if (state_ == State::Inserting) {
        // The new record is the one a picker fills: stored first, as typed or blank (a refused
        // store keeps it on screen as typed).
        if (purpose == Purpose::Fill) {
            const bool typed = pending();
            // A blank record is no change until the picker puts something into it (the picker
            // marks what it writes); a record typed into is a change from the start.
            std::optional<MarkKept> blank;
            if (!typed) blank.emplace(changedMark);
            if (!save()) return false;
            // Made blank for the picker alone: taken back if the picker puts nothing into it.
            if (!typed && table_ && shownRec_ != 0 && !table_->eof() && table_->recNo() == shownRec_) {
                unfilledRec_ = shownRec_;
                unfilledBytes_ = std::string(table_->fieldBytes());
            }
            return true;
        }
        if (purpose == Purpose::Read) {
            // Nothing typed into the new record: the action reads the record shown before it.
            if (!pending()) {
                load();
                return true;
            }
            // Typed into: nothing stored stands for it, so it is stored before the action reads
            // it, or the action does not run.
            if (leaving == Leaving::Store) return save();
            if (leaving == Leaving::Drop) {
                load();
                return true;
            }
            const int answer = confirmBox(this,
                                          "Der neue Datensatz ist noch nicht gespeichert. Jetzt speichern?\r\n"
                                          "(Nein: es geschieht nichts, die Eingaben bleiben stehen)",
                                          title.empty() ? std::string("Neuer Datensatz") : title, mb::YesNo, mb::Question);
            return answer == mb::ResYes && save();
        }
    }
    if (!pending()) return true;
    if (purpose == Purpose::Read) {
        if (leaving == Leaving::Drop) return true;
        if (leaving == Leaving::Store) return save();
        const int answer = confirmBox(this, question, title, mb::YesNoCancel, mb::Question);
        if (answer == mb::ResYes) return save();
        // No: the action takes the record as it is stored; what was typed stays on screen.
        return answer == mb::ResNo;
    }
    // Leave, and Fill of a stored record: by the editor's rule. Dropped by a plain viewer, and
    // when a record routine that has the values moves the editor.
    int answer = mb::ResNo;
    if (!inRoutine_ && leaving == Leaving::Store) answer = mb::ResYes;
    else if (!inRoutine_ && leaving == Leaving::Ask)
        answer = confirmBox(this, "Änderungen speichern?", "Datensatz wechseln", mb::YesNoCancel, mb::Question);
    if (answer == mb::ResYes) return save();
    if (answer == mb::ResNo) {
        load();
        return true;
    }
    return false;
}

bool RecordEditor::takeBackUnfilled() {
    const std::uint32_t rec = std::exchange(unfilledRec_, 0);
    if (rec == 0 || !table_ || !table_->isOpen()) return false;
    // Typed into on screen since it was made: the clerk's row, settled by the ways out.
    if (shownRec_ == rec && pending()) return false;
    const std::uint32_t at = table_->eof() ? 0 : table_->recNo();
    table_->goTo(rec);
    const bool untouched = !table_->eof() && !table_->deleted() && table_->fieldBytes() == unfilledBytes_;
    if (untouched && !table_->exclusive() && !table_->isLocked(rec) && !table_->addLock(rec)) {
        // Held elsewhere: it stays, as a row deleted with F9 would.
        if (at != 0) table_->goTo(at);
        return false;
    }
    if (!untouched) {
        if (at != 0) table_->goTo(at);
        else table_->goBottom();
        return false;
    }
    // Taken back as F9 deletes a row: the delete routine undoes what the insert routine did when
    // the record was made (nothing typed into it, so nothing is asked about). The member's change
    // mark stays as it stands: the record was never filled, so taking it back changes nothing.
    bool taken = false;
    {
        const MarkKept mark(changedMark);
        taken = deleteCurrent();
    }
    if (!taken) {
        if (!table_->exclusive()) table_->unlock(rec);
        if (at != 0) table_->goTo(at);
        return false;
    }
    // A table the picker moved to another record stays there; otherwise it goes back to the
    // record shown before the new one. The editor shows where the table stands.
    if (at != 0 && at != rec) {
        table_->goTo(at);
    } else {
        if (beforeNewRec_ != 0) table_->goTo(beforeNewRec_);
        if (beforeNewRec_ == 0 || table_->eof() || (table_->deleted() && table::sets::deletedHidden())) table_->goTop();
    }
    if (shownRec_ == rec) load();
    if (browse_) browse_->refreshAll();
    return true;
}

}  // namespace qvrx::gui
