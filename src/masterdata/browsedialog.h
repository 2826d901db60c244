// src/masterdata/: the master-data dialogs opened from the funeral-case form (articles, series,
// appointments, addresses with their letters, envelopes and tracked saves) over one
// browse-and-edit dialog, and the one registration of their routines (routines.h). It
// stands on letters/, ui/, the exchange, the program-wide state and the folders below them;
// orders/ and billing/ build on its browse-and-edit dialog.
//
// The browse-and-edit dialog: a modal window whose upper part lists the records of one table
// (the browse), whose lower part shows the current record as labelled entry fields (the record
// editor), and whose middle band may carry a search row and buttons of the member's own. Its
// loop maps the function keys to the editor's operations and hands every event on to its target:
//
//   F1 help text    F2 first   F3 previous   F4 next   F5 last   F6 seek (the search function)
//   F7 in an entry field: store and back to the editor, elsewhere: edit
//   F8 new record   F9 delete, then refresh (on a new record: give it up; nothing stored is
//   deleted)   F10 in an editor field: store and close (a
//   refused store keeps the dialog open), elsewhere: close   Esc close   Enter activates the
//   control with the focus
//
// What was typed into the editor is never dropped: every way off the record or out of the
// dialog settles it first by the member's rule (settings().leaving): asked about ("Änderungen
// speichern?" Yes / No / Cancel) or stored. The ways are F2 to F6, F8, a row marked in the
// browse, the search button and Enter in the search field, a member's picker (settleEdits), Esc,
// F10 and the close box (at the close event). F10 in an editor field stores without a question.
// A store that is refused (a value that cannot be stored, the change routine's no) keeps the
// dialog on the record with what was typed, the refused field focused. A member's own closing
// question goes through closeAfterQuestion, so its Yes stores the row being edited as well.
//   Alt + focus letter: into the search field   Alt+S the search button
// These Alt keys and the member's own (ownKeys) act through the loop alone, once per press: a
// button's access letter does not act on them as well.
//
// The record routines are called by name (see platform/gui/browse.h for their answers). While
// the dialog is open, the memory variables oCB (the drawing area), appObject (the browse), oEdit
// (the editor), oFocus (the control that had the focus before), nRec (the record the refresh
// returns to) and the member's search variable are private to the entry routine, so the
// record routines and the search function see them; a member declares its own named settings in
// the same scope (scope()). Every position and size is laid out for 800 x 600 and scaled by the
// desktop's width / 800 and height / 600, truncated; the window's x position 10 alone is not.
//
// A member gives its settings and, where it differs, hooks: its own events and keys (other F5,
// F6, F7 meanings included) before the shared ones, its own refresh, and whether a close may end
// the dialog. The closing that ends on the member's table (first record, commit, previous work
// area selected again) is finish(); a member that closes its tables itself skips it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/controls.h"
#include "ui/dialog.h"

namespace qvrx::table {
class Table;
}

namespace qvrx {

struct SearchRow {
    std::string label;                  // "~Artikel-Nr.:"
    int length = 0;                     // characters the field takes, 0: no limit
    std::string firstText;              // text the field shows when the dialog opens
    std::string variable;               // the search variable's name (also the field's cargo)
    Value dataLink;                     // get/set block bound to the search variable
    char focusLetter = 0;               // Alt + this letter puts the focus into the field
    std::string buttonCaption = "~Such";
    // Places on the grid (x and width), all at height `y` and 25 high.
    int labelX = 400, labelWidth = 90;
    int fieldX = 500, fieldWidth = 80;
    int buttonX = 600, buttonWidth = 40;
    // The row's height on the grid: kSearchRowY, or higher for a dialog whose editor needs the
    // room below it.
    int y = 220;
};

// The height of the search row on the grid (and of the buttons dialogs set beside it).
inline constexpr int kSearchRowY = 220;

// A place on the drawing area in pixels, bottom-left origin.
struct PartBox {
    gui::Point pos;
    gui::Size size;
};

struct BrowseEditSettings {
    int area = 0;                       // work area of the member's table
    std::string title;
    int background = 0;                 // palette index of the drawing area
    gui::PresParams windowPresParams;   // the window's own presentation parameters
    std::optional<SearchRow> search;    // none: no search row, the focus starts in the editor
    int browsePct = 45;
    int browseWidthPct = 100;           // share of the drawing area's width the browse takes
    int editorPct = 45;
    // Placed there instead of docked at the top (browse) and the bottom (editor).
    std::optional<PartBox> browseBox, editorBox;
    std::vector<gui::FieldDef> columns;
    std::vector<gui::FieldDef> fields;
    std::string searchRoutine;          // called by the editor's seek with (text, dialog)
    std::string onDelete, onInsert, onChange;
    std::string helpFile;               // in the data directory
    bool stepEvent = false;             // handles the step event (address and series dialogs)
    // What a way off the record or out of the dialog does with unsaved edits: Ask (the master-data
    // dialogs and order control) or Store (row editors over a batch or a work copy, which the
    // dialog's end saves or discards whole).
    gui::RecordEditor::Leaving leaving = gui::RecordEditor::Leaving::Ask;
};

class BrowseEditDialog {
public:
    static constexpr int RefreshEvent = gui::ev::User;
    static constexpr int StepEvent = gui::ev::User + 1;

    // Remembers the selected work area and selects the member's; declares the dialog state
    // variables (oCB, appObject, oEdit, oFocus, nRec) in the dialog's private scope.
    explicit BrowseEditDialog(BrowseEditSettings settings);
    ~BrowseEditDialog();
    BrowseEditDialog(const BrowseEditDialog&) = delete;
    BrowseEditDialog& operator=(const BrowseEditDialog&) = delete;

    PrivateScope& scope() { return scope_; }
    // The settings; a member may still complete them (its search row) before build().
    BrowseEditSettings& settings() { return s_; }
    int previousArea() const { return previousArea_; }

    // Builds the window over the calling window (the owner), the search row, the browse and the
    // record editor; then makes it modal, shows it and gives the focus to the search field (to
    // the editor without a search row).
    void build(gui::Part* owner);
    // The event loop, until a close event that mayClose agrees to.
    void run();
    // Tab's order through the window as it is read (run() sets it once every control is made).
    void setReadingOrder();
    // Window back to modeless, destroyed; the focus back where it was.
    void closeWindow();
    // Closing on the member's table: first record, committed; the previous work area selected.
    void finish();

    // ---- hooks
    // Called for every event before the shared handling; true: handled, the shared row is
    // skipped (the event still goes to its target).
    std::function<bool(const gui::Event& e, gui::Part* target)> ownEvent;
    // The refresh; default: remember the record, last, first, back to the record.
    std::function<void()> refresh;
    // Asked when the close event has been taken; false keeps the dialog open.
    std::function<bool()> mayClose;
    // Called from ownEvent: the event being handled is not handed on to its target.
    void dropCurrentEvent() { dropCurrent_ = true; }
    // The keys (gui key codes) ownEvent gives a meaning of its own. While the loop runs, the
    // window claims them with the shared row's Alt keys, so that a button's access letter never
    // acts on them beside the loop (platform/gui/ownkeys.h).
    std::vector<int> ownKeys;
    // Called by build() once the window stands, before the browse and the editor: the member's
    // own controls then come first on the drawing area.
    std::function<void()> ownControls;
    // Whether the search button and Enter in the search field ask before they leave unsaved
    // edits (off for a member whose search stores the edits itself).
    bool askOnSearch = true;
    // The part that gets the focus when the dialog opens (default: the search field, without one
    // the editor).
    gui::Part* firstFocus = nullptr;

    // ---- parts
    AKDialog& window() const { return *window_; }
    gui::DrawingArea& drawingArea() const { return window_->drawingArea(); }
    gui::Browse& browse() const { return *browse_; }
    gui::RecordEditor& editor() const { return *editor_; }
    gui::Sle* searchField() const { return searchField_.get(); }
    gui::PushButton* searchButton() const { return searchButton_.get(); }
    table::Table& table() const;

    // The layout factors and the scaled grid values.
    double fx() const { return fx_; }
    double fy() const { return fy_; }
    int sx(double v) const { return int(v * fx_); }
    int sy(double v) const { return int(v * fy_); }
    // Construction arguments of a control on the drawing area at a grid position.
    gui::PartArgs at(gui::Point pos, gui::Size size) const;

    // The pattern's refresh on the member's table.
    void defaultRefresh();
    // F1: the member's help text over the window.
    void showHelp();
    // The search field's text, without blanks at either end ("" without a search row).
    std::string searchText() const;
    // Stores what was typed into the editor: true when it is stored or nothing was typed (a new
    // record with nothing typed is given up), false when the save was refused (the editor keeps
    // what was typed; the dialog must stay open).
    bool storeEdits();
    // Settles what was typed before a member's picker fills the record shown: the editor's one
    // settling step for a fill (a new record made with F8 is stored first, as typed or blank, so
    // that the picker fills it and never the row shown before it; a stored record's edits by the
    // member's rule); false when the user cancelled or the store was refused, and the picker does
    // not run. A new record stored blank for the picker and still blank once the event that ran
    // the picker is handled (the pick given up) is taken back: the loop asks the editor after
    // every event (gui::RecordEditor::takeBackUnfilled). A print, a template or any other action
    // that reads the record shown settles it through settleBefore (below), the same step.
    bool settleEdits();
    // A member's own closing question answered (Yes / No / Cancel): Yes stores the editor's edits
    // first, No forgets them; both then post the close event. False when nothing is posted
    // (Cancel, or a refused store that keeps the dialog open).
    bool closeAfterQuestion(int answer);

private:
    void handleShared(const gui::Event& e, gui::Part* target);
    // True for an event that would show another record while the editor holds unsaved edits.
    bool leavesRecord(const gui::Event& e, gui::Part* target) const;

    BrowseEditSettings s_;
    PrivateScope scope_;
    int previousArea_ = 1;
    double fx_ = 1.0, fy_ = 1.0;
    std::shared_ptr<AKDialog> window_;
    std::shared_ptr<gui::Browse> browse_;
    std::shared_ptr<gui::RecordEditor> editor_;
    std::shared_ptr<gui::Sle> searchField_;
    std::shared_ptr<gui::PushButton> searchButton_;
    std::weak_ptr<gui::Part> focusBefore_;
    bool closed_ = false;
    bool dropCurrent_ = false;
};

// A pick list over a table: a modal window over `owner` (pickListWindow, below, in the colour
// given) with one browse of the table docked at the top. Enter, F10 and a double click on a row
// take the row, Esc leaves without one, the close box takes the row when closeTakes is set; other
// keys go to otherKey. Afterwards the window is gone and the focus back where it was. True: a row
// was taken.
struct PickList {
    std::string title;
    int background = 12;
    int browsePct = 100;
    std::vector<gui::FieldDef> columns;
    bool closeTakes = false;
    std::string font;  // of the list; empty: cBFont
    // Called with the drawing area once the window is made (before it shows).
    std::function<void(gui::Part& drawingArea)> created;
    std::function<void(int key, gui::Part& window)> otherKey;
};
bool runPickList(gui::Part* owner, table::Table& t, const PickList& list);

// What an action that reads the record an editor shows is about to do: the settle step's
// question names it.
enum class ReadAction {
    Print,       // a print or a list of the rows ("Vor dem Drucken speichern?")
    Envelope,    // an envelope of the record
    Letter,      // a letter written from the record (the address dialog's "Brief", "AP-Brief")
    Template,    // an office template filled from the record ("LO-Text", "LO-Form")
    Dunning,     // the dunning dialog opened over the case (the order control's "Mahnung")
    Duplicates,  // the search for rows entered twice
    Versions,    // the list of earlier versions
};
// The question and the title the settle step asks before the action.
struct SettleWording {
    std::string question;
    std::string title;
};
SettleWording settleWording(ReadAction action);

// Before a print, a template, a letter, a preview, an envelope or a dialog over the record an
// editor shows: what was typed is settled first by the editor's one settling step (Read): stored
// where the editor stores rows on leaving, otherwise asked about in the action's words ("Vor dem
// Drucken speichern?", "Vor dem Schreiben des Briefes speichern?" ...; Yes / No / Cancel). Yes
// stores it, No runs the action on the record as stored and keeps what was typed on screen; a new
// record (F8) nothing was typed into is given up and the record shown before it is read; false
// when the action is not to run (Cancel, a refused store).
bool settleBefore(gui::RecordEditor& editor, ReadAction action);
// The same before a print.
bool settleBeforePrint(gui::RecordEditor& editor);

// The delete routine every member shares: a blank record (no value non-empty) goes without a
// question; otherwise "Soll der Datensatz gelöscht werden?" over oCB: No 1, Yes 0.
int deleteQuestion(const Value& values);
// True when no value of the array is non-empty.
bool blankRecord(const Value& values);

// The part a memory variable holds (oCB, oEdit, ...), nullptr when it holds none.
gui::Part* partVariable(std::string_view name);

// The window of a pick list over the calling window: 740 x 460 at (10, 30) on the design grid
// (the x position not scaled), fixed size, in the task list, without maximise button, its drawing
// area in palette colour 12. Created, not yet shown.
std::shared_ptr<AKDialog> pickListWindow(gui::Part* owner, const std::string& title);

// The calling window of an entry routine from its argument (an object), nullptr otherwise.
gui::Part* ownerArgument(const Value& v);

}  // namespace qvrx
