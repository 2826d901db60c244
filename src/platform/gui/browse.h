// The table browser and the record editor attached to it: the declarations of both. The browse
// lives in browse.cpp; the record editor in recordeditor.cpp (fields, layout, moves, new record,
// deletion), editorsettle.cpp (the settle step of every way out, following the table, the
// take-back of unfilled rows), editorstore.cpp (the store) and editorvalues.cpp (typed values and
// the save's checks).
//
// The browse lists the visible records of a table in the order of its controlling index and
// follows the table's current record; a row chosen in the browse (keys handed to it, a click)
// becomes the current record. The record editor shows the current record as labelled entry
// fields and carries out the record operations. Deletion, insertion and change are reported to
// three routines that are looked up by name in the routine registry; each gets one array with
// the values of all fields of the record in the table's field order (for a change and an
// insertion the edited values) and answers 0 to go ahead. Any other answer refuses: 1 is the
// usual "no" (a deletion the user did not confirm), 2 says "do not store, I have dealt with the
// record myself" (a delete routine that removed the record on its own); a refused change shows
// the record as it is stored again. The change routine runs before the
// editor stores anything, while the record still holds its old values; the editor then writes
// only the fields the user changed, so that what the routine wrote itself stays. A routine may
// change the array: the editor stores the array's values of the changed fields.
//
// Before a save the editor checks the text of every changed field (every field of a new record):
// a number must read as an amount (platform/core/amount.h: "1.250,00", "12,5") and fit its field,
// a date must be a valid date. A field that fails is named in a box, gets the focus, and nothing
// is stored; the entries stay for the user to correct.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/part.h"

class QTableWidget;

namespace qvrx::table {
class Table;
}

namespace qvrx::gui {

// A browse column or an editor field.
struct FieldDef {
    std::string name;      // field of the table; empty for a computed column
    Value readBlock;       // block giving the value shown; NIL: the field's value
    int width = 10;        // display width in characters
    std::string heading;   // browse heading or editor label; empty: the field name
    std::string hint;      // editor only: a second text beside the field
    bool readOnly = false;
    // Editor only: a field the dialog is opened for, to be seen without scrolling.
    bool essential = false;
};

enum class Dock { None, Top, Bottom };

// Places a part docked at the top or bottom of its parent with a height in percent.
struct Docking {
    Dock dock = Dock::None;
    int heightPct = 100;
    int widthPct = 100;
};

// Gives a docked part its place in its parent by its docking (nothing for Dock::None or without
// a parent): the parent's full width share, the height share at the top or the bottom.
void applyDock(Part& p, const Docking& d, Part* parent);

class Browse : public Part {
public:
    Browse(PartArgs args, table::Table* table, Docking dock = {});
    ~Browse() override;

    void fieldDef(FieldDef def);
    const std::vector<FieldDef>& columns() const { return columns_; }
    // Builds the rows; call after the columns are defined.
    void display();
    // Reads every row again.
    void refreshAll();
    // Evaluated whenever another record becomes current.
    Value recordChangeBlock;

    int rowCount() const { return int(recnos_.size()); }
    // 1-based row of the current record, 0 when it is not listed.
    int currentRow() const;
    std::string cellText(int row1, int col1) const;
    std::uint32_t recnoOfRow(int row1) const;
    table::Table* table() const { return table_; }
    bool focusable() const override { return true; }
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;
    void destroy() override;

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiBrowse", "GuiPart"}; }
    void onCreated() override;

private:
    friend class RecordEditor;
    void rebuild();
    void followTable();
    void onTableChange(int change);
    QTableWidget* grid() const;
    Value cellValue(const FieldDef& def) const;

    table::Table* table_;
    Docking docking_;
    std::vector<FieldDef> columns_;
    std::vector<std::uint32_t> recnos_;
    int listener_ = 0;
    bool quiet_ = false;
    bool dirty_ = false;
    std::uint32_t shownRecno_ = 0;
};

class RecordEditor : public Part {
public:
    enum class State { Viewing, Editing, Inserting };

    RecordEditor(PartArgs args, table::Table* table, Docking dock = {}, Browse* browse = nullptr);
    ~RecordEditor() override;

    // Names of the record routines, in the order delete, insert, change; empty: none. Each gets
    // the editor's values array; a value the change routine changes in it (a field that follows
    // the one typed) is stored with the typed fields in the same write.
    void setCallbacks(std::string onDelete, std::string onInsert, std::string onChange);
    // Called by seek() with the search text; positions the table.
    std::function<void(const std::string& text)> searchFunction;
    // Asked after the type checks of a save for each field checked, with the field's text:
    // a message refuses the save (shown in a box), "" lets it go on.
    std::function<std::string(const FieldDef& def, const std::string& text)> inputCheck;
    // The record routines get the editor's own values, one per entry field in the order of the
    // field definitions (an entry of a table field converted by the field's type, any other entry
    // as its text), instead of one value per field of the table. A new record is stored from them
    // by field name.
    bool valuesInEditorOrder = false;
    // The change routine writes the record itself: once it agrees, the editor stores nothing of
    // its own and shows the record as stored.
    bool changeRoutineWrites = false;
    // The change routine's answer 2 says that it stored the record itself (the row routines of
    // the invoice and statement editors): the save then counts as done and the record is shown as
    // stored. Otherwise 2 refuses like every answer but 0.
    bool changeRoutineStoresOnTwo = false;
    // When set, every save that writes the table runs through it: `store` is the save's writing
    // part (the insert or change routine, the record's append or fields, the commit) and gives
    // the save's result. The owner runs it inside what must hold the write together with what it
    // records after it (a write step of the data folder that its save for the other offices
    // joins), so that a kill never leaves the record stored without that.
    std::function<bool(const std::function<bool()>& store)> storeScope;
    // A new record (F8) is a record of its own from the first routine that acts on it. Where the
    // change routine completes the rows (changeRoutineWrites or changeRoutineStoresOnTwo: the
    // batch windows, the invoice and statement editors, the insurance letters), the new record is
    // made as a blank one (the insert routine agreeing) as soon as a routine of the member is to
    // act on it, and from then on it is edited like any row: what was typed stays in its entries,
    // and its store runs the change routine, which gives it its keys, section and sums once. The
    // row shown before F8 is never touched. Elsewhere the new record is appended with the values
    // typed when it is stored.
    bool completesRows() const { return changeRoutineWrites || changeRoutineStoresOnTwo; }
    // Before a routine of the member acts on the table's current record (what an Enter, a Tab, a
    // picker or a store of the member runs): the table is put on the record the editor shows;
    // while a new record is being entered it is made first (see completesRows) and becomes the
    // record shown. True when the table stands on the record the editor shows; false when there
    // is none (nothing shown, a new record in an editor whose rows are not completed by its
    // change routine, or one the insert routine refused).
    bool recordForRoutine();
    // What becomes of unsaved edits when the editor is to leave the record it shows: its own
    // moves (first, previous, next, last, seek), a new record, and whatever a dialog treats as a
    // way off the record (mayLeave). Drop shows the next record and forgets them, as a plain
    // viewer does. Ask offers them for saving ("Änderungen speichern?" Yes / No / Cancel) and
    // Store saves them without a question; with either, a save that is refused (a value that
    // cannot be stored, the change routine's no) keeps what was typed on screen and the editor
    // on its record.
    enum class Leaving { Drop, Ask, Store };
    Leaving leaving = Leaving::Drop;

    void fieldDef(FieldDef def);
    // One field per field of the table (the generic record editor).
    void allFields();
    const std::vector<FieldDef>& fields() const { return fields_; }
    void display();

    // Operations.
    void goTop();
    void goPrevious();
    void goNext();
    void goBottom();
    void seek(const std::string& text);
    void edit();
    void insert();
    // Deletes the record shown when the delete routine agrees; true when deleted. A new record
    // being entered is given up instead ("Soll der neue Datensatz verworfen werden?" when
    // something was typed into it; No keeps it): nothing stored is deleted.
    bool deleteRecord();
    // Stores the edited values (inserting: appends the new record); true when stored.
    bool save();
    // True when something typed is not stored yet: an entry of the new record being entered, or
    // of the current record, changed since it was shown.
    bool pending() const;
    // Whether the editor may show another record, by `leaving`: true without unsaved edits, after
    // they were stored (Store, or Yes) or dropped (Drop, or No); false after Cancel or a refused
    // save, with the edits kept.
    bool mayLeave() { return settle(Purpose::Leave); }
    // Forgets unsaved edits: the record as it is stored again (a new record being entered is
    // given up).
    void dropEdits() { load(); }
    // Shows the record the table stands on (after a search or a picker moved it), unless the
    // editor holds what was typed: that stays until a way off the record settles it, and only the
    // entries nothing was typed into show the record as it is stored now.
    void showCurrent();
    // Before an action on the record shown (a print, a letter, a dialog over it): unsaved edits
    // are settled by `leaving`; with Ask the user is asked `question` (Yes / No / Cancel). Yes
    // stores them; No lets the action take the record as stored and keeps what was typed on
    // screen. False when the action is not to run (Cancel, a refused store).
    bool settleBefore(const std::string& question, const std::string& title) {
        return settle(Purpose::Read, question, title);
    }
    // Why what was typed on screen is settled. Leave: the editor is to show another record (a move,
    // a search, a new record, closing). Fill: a routine of the member is to write into the record
    // shown (a picker); a new record (F8) is stored first, as typed or blank, so that the routine
    // fills it and never the row shown before it. Read: an action is to read the record shown (a
    // print, a template, a preview, a dialog over it); a new record nothing was typed into is
    // given up and the record shown before it is read, one typed into is stored first (with Ask:
    // "Vor dem ... speichern?" Yes / No, No runs nothing) since nothing stored stands for it yet.
    // The one step every way out, every picker and every action on the record shown goes through:
    // mayLeave and settleBefore are its Leave and Read. True when the routine or action may run.
    enum class Purpose { Leave, Fill, Read };
    bool settle(Purpose purpose, const std::string& question = {}, const std::string& title = {});
    // The new record a Fill stored blank (nothing typed into it) is the picker's alone: once the
    // picker is over, a record that still holds exactly what it was made with (the pick given up,
    // or a picker that wrote nothing) is taken back (deleted) and the editor shows the record it
    // showed before the new one, so that no row nobody typed or picked into is ever stored. The
    // editor's own search runs it after its search function; a dialog over the editor runs it
    // after every event it handles. True when a record was taken back.
    bool takeBackUnfilled();
    // The member's mark that its rows were changed: the name of a logical memory variable that its
    // record routines and pickers set when they change a row (lModi in the editors over a work
    // copy, whose end writes the copy back only when it is set); empty: none. A new record made
    // blank for a picker is no change until something is put into it, and taking it back is none
    // either: the mark the insert routine sets when the blank record is made, and the one the
    // delete routine sets when it is taken back, are undone with them, so that a pick given up
    // leaves the mark as it stood before; what the picker or a routine changed meanwhile stays
    // marked.
    std::string changedMark;
    // The search function fills the record shown (a picker) instead of moving the table: a
    // search (F6) settles the editor as for Fill.
    bool searchFills = false;
    void cancel();
    State state() const { return state_; }

    // The entry fields in field order; each one's cargo is an array whose first element is the
    // field name.
    std::vector<Sle*> editControls() const;
    Sle* editControl(const std::string& fieldName) const;
    // The area in which a dialog puts buttons of its own.
    Part& controlArea() const { return *controlArea_; }
    // The part that carries the entry fields (its first children are the entry fields).
    Part& scrollArea() const { return *scrollArea_; }
    PushButton& saveButton() const { return *saveButton_; }
    // The height the editor needs to show every row of its fields as they are laid out now,
    // without scrolling, with its buttons below them; 0 before the fields are built.
    int wholeHeight() const;
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;
    void destroy() override;

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiRecordEditor", "GuiPart"}; }
    void onCreated() override;
    void layoutChildren() override;

private:
    // Appends the new record once the insert routine agrees to the values typed.
    bool appendAgreedRecord(Value& values);
    bool storeTyped();  // the writing part of save()
    // Deletes the record the table stands on once the delete routine agrees to it: locked,
    // deleted, committed and given free in one step. False when the routine refuses it or another
    // workstation holds it (said).
    bool deleteCurrent();
    void load();
    // The table moved: a viewer follows it; typed edits stay with the record they belong to.
    void tableMoved();
    // The entries nothing was typed into show the stored record again.
    void refreshUntyped();
    // The table back on the record the editor shows, when it was moved behind the editor.
    void backToShown();
    void buildControls();
    Value valuesArray(bool edited) const;
    int callRoutine(const std::string& name, const Value& values);
    bool fieldChanged(size_t i) const;
    // The first entry that cannot be stored, as a message, and its field; "" when every one can.
    std::string inputProblem(Sle** field = nullptr) const;
    Value fromText(int tablePos, const std::string& text) const;

    table::Table* table_;
    Docking docking_;
    Browse* browse_;
    std::vector<FieldDef> fields_;
    std::vector<std::shared_ptr<Sle>> sles_;
    std::vector<int> rowHeights_;     // the height of each field's row, in pixels
    std::vector<std::string> shown_;  // text each field showed when it was loaded
    std::shared_ptr<Part> scrollArea_;
    std::shared_ptr<Part> controlArea_;
    std::shared_ptr<PushButton> saveButton_;
    std::string onDelete_, onInsert_, onChange_;
    State state_ = State::Viewing;
    std::uint32_t shownRec_ = 0;  // the record the entries show, 0: none (past the end)
    std::uint32_t beforeNewRec_ = 0;  // the record shown when the new record was begun
    // The blank record a Fill made for a picker, and its bytes as made; 0: none.
    std::uint32_t unfilledRec_ = 0;
    std::string unfilledBytes_;
    int listener_ = 0;
    bool inRoutine_ = false;  // while a record routine runs
};

// Text of a field value as the browse and the editor show it.
std::string fieldText(const Value& v);

}  // namespace qvrx::gui
