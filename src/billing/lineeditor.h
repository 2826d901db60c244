// The run that the invoice editor and the statement editor share: the edit lock by the work
// copy's file, the work copy in work area 13 with the structure of auftr, the start modes held
// by Ctrl (order-line index check) and Alt (recovery), the series in work area 8, the filling
// with blank rows, the window loop with its row insertion, the editors' keys and the decision
// whether the work copy is written back. What sets the two apart is an EditorKind.
//
// The window: the rows in a list with a row editor under it (the row routines named by the
// kind), the two hint texts, the kind's own sums and print fields, and the rich-text help panel
// to the right of the row editor's last field, hidden until Ctrl+F1.
//
// Keys besides the row editor's own: Esc asks whether to save, F10 and the close box close,
// Alt+E inserts a blank row, Alt+D prints, F1/Ctrl+F1 the help texts, F5/F6 step along the
// series into the article picker, Ctrl+F5/Ctrl+F6 start it at the kind's bounds, Enter (and,
// where the kind says so, Tab) in the article field runs the change routine, Ctrl+Shift+Home
// removes duplicate rows, Alt+F8 (or Ctrl+Alt+F8) opens the earlier versions. Only a version put
// back there changes whether and what is saved.
//
// The frame also builds what both editors' windows have alike: the "~Druck" button at the foot of
// the right column, whose print reads the kind's print fields and then goes through the one print
// sequence (printFromEditor: line check, save question, print, recording); the row list's fixed
// columns (article number first, the amount, section, mark and row number last); the variables
// every editor has (the work copy's name, the number of copies "2"); and the save that records a
// print made without saving once its rows are written (saveRecordingPrint).
//
// A new editor supplies an EditorKind: its name, its lines (LineKind), its work copy's name and
// the variable holding it, its lock message, its own variables, its loading and its sums, its
// series, its window (title, colour, text columns and fields through lineColumns/lineFields,
// routines, help files, its sums and print fields), its print (the fields read back and the
// print routine), its keys, and its write-back of the work copy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/editorprint.h"
#include "masterdata/browsedialog.h"
#include "platform/core/dates.h"
#include "platform/gui/controls.h"
#include "platform/gui/part.h"

namespace qvrx::table {
class Table;
}

namespace qvrx {

struct LineKind;
struct EditorKind;

// The run state of one editor that only C++ code passes around.
struct EditorRun {
    const EditorKind* kind = nullptr;
    std::string cAuf;
    gui::Part* owner = nullptr;
    std::string cArt;
    bool lDiscard = false;
    Value lastLoaded;  // the last row the opening copied, one value per field (all empty: none)
    bool saving = false;  // while the work copy is written back
};

struct EditorKind {
    const char* routine;  // the editor's name, in the chain of callers
    const LineKind* lines;
    // The work copy's base name for an order.
    std::function<std::string(const std::string& cAuf)> copyName;
    // The variable that holds the work copy's name ("cAuf3temp").
    const char* copyVariable;
    const char* lockText;  // the message while another editor holds the work copy
    // The section codes whose text-mode editors this editor keeps out (and waits for) while it
    // runs.
    const char* textModeSections;
    // Declares the editor's own variables in its private scope.
    std::function<void(PrivateScope& scope)> declare;
    // Called once the work copy exists, before the start modes (auftr selected).
    std::function<void(EditorRun& run)> beforeLoad;
    // Copies the order's rows into the work copy (auftr selected, deleted records shown in
    // recovery).
    std::function<void(EditorRun& run, bool recovery)> load;
    const char* seriesFilter;  // the filter text on serie
    std::function<bool(double zeile)> inSeries;
    std::uint32_t rows;  // the work copy is filled up with blank rows to this many
    // The sums computed from the work copy (after the loading and after a version put back),
    // shown in their fields when those exist.
    std::function<void(table::Table& copy)> recount;
    // The article number the picker starts with.
    std::function<std::string(table::Table& copy)> firstArt;
    // The window: title start, background, row list and row editor, routines and help files.
    const char* titleStart;
    int background;
    // The row list's columns and the row editor's fields; the one without a name is the amount of
    // the leading currency (b_g), headed "Betrag/" + w_g.
    std::vector<gui::FieldDef> columns, fields;
    const char *onDelete, *onInsert, *onChange;
    const char *helpFile, *helpPanelFile;
    // The kind's own controls: sums and print fields (the print button is the frame's).
    std::function<void(EditorRun& run, BrowseEditDialog& dlg)> controls;
    // The print button's action: the print fields read back into their variables and the print
    // that follows; nothing when a field cannot be read (its box has said why).
    std::function<std::optional<EditorPrint>(EditorRun& run)> print;
    // Keys.
    const char* escTitle;
    std::function<bool(gui::Part* target)> f10SavesRow, f7SavesRow;
    // Where Ctrl+F5 and Ctrl+F6 start the picker, from the current start number.
    std::function<std::string(const std::string& cArt, bool down)> stepStart;
    bool tabChecksArticle;
    // Whether the article number typed into a row asks for the change routine.
    std::function<bool(const std::string& typed, const std::string& stored)> articleChanged;
    std::function<bool()> duplicates, versions;
    // Keys only one kind has; true when handled.
    // A key of the kind's own; settleShown settles the row typed on screen (as for a print) and
    // is to be called first by a key that reads the work copy; false: the key is not to act.
    std::function<bool(int key, const std::function<bool()>& settleShown)> ownKey;
    // Writes the work copy back (area 13 selected). False when nothing was written and the work
    // copy is to go back into the editor (the save has told the user why). A print made without
    // saving is recorded by the frame once this has written the rows.
    std::function<bool(EditorRun& run)> writeBack;
};

// One run of an editor: false when the user gives up at the edit lock or after a broken
// order-line index, true once the window has been closed.
bool runLineEditor(const EditorKind& kind, const std::string& cAuf, gui::Part* owner);

// Writes the work copy back with the kind's save; lModi is cleared once the rows are written.
// False when nothing was written (the save has told the user why); the work copy then holds what
// the user entered. When nothing was written, or the editor goes on (`goOn`), the copy is filled
// up with blank rows again, its sums recounted and its first row made current.
bool saveWorkCopy(EditorRun& run, bool goOn);

// Copies the current order line (area 3, selected) into the work copy after locking it; it
// becomes the last loaded row. In recovery a superseded row comes back without the "*" that
// `markerField` begins with, in the work copy only: the stored row keeps its marker until a save
// replaces it. The lock may wait for another workstation and reads the row again: when
// `stillTaken` then says the row is no longer one to load (deleted, marked or moved meanwhile),
// the lock is given back and nothing is copied (false).
bool takeIntoCopy(EditorRun& run, const char* markerField, bool recovery,
                  const std::function<bool(table::Table& auftr)>& stillTaken = {});

// ---- helpers of the kinds' windows

// The row list's columns: the article number, the kind's text columns, the amount of the leading
// currency, section, mark and row number.
std::vector<gui::FieldDef> lineColumns(std::vector<gui::FieldDef> texts);
// The row editor's fields in the same order; the article number with its hint, the last three
// read-only, with a warning hint each where `lockedHints` says so.
std::vector<gui::FieldDef> lineFields(std::vector<gui::FieldDef> texts, bool lockedHints);
// Registers an editor routine by its name: the order number as text, the owner optional.
void registerEditorRoutine(const char* name, bool (*editor)(const std::string& cAuf, gui::Part* owner));
// A memory variable's text and number.
std::string editorText(std::string_view name);
double editorNumber(std::string_view name);

// An entry field of the window's right column: highlighted while it has the focus, its cargo
// the name of the variable it stands for; amounts pass gui::opt::Right.
std::shared_ptr<gui::Sle> editorField(BrowseEditDialog& dlg, gui::Point pos, gui::Size size, int buffer,
                                      const char* cargo, const std::string& shown, bool tabStop,
                                      int align = gui::opt::Left);
// A label of the editor's own; `whole` is its whole text where the label shows a shorter one
// (offered as its tooltip).
void editorLabel(BrowseEditDialog& dlg, gui::Point pos, gui::Size size, const char* caption, int align,
                 gui::PresParams pres = {}, const char* whole = nullptr);
// The memory variable's value as a part object.
Value partValue(gui::Part* p);
// A date field read back by the one date reader (day and month alone are this year's). A date
// the reader refuses, or none, shows a box naming the field's caption and puts the focus into the
// field; the empty date then.
Date readDateField(const char* variable, const std::string& caption);
// True for an entry field that stands for a variable or a field (a cargo), not for a sum.
bool hasCargo(gui::Part* p);

}  // namespace qvrx
