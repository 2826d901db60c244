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
#pragma once

#include <functional>
#include <string>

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
    const char* lockText;  // the message while another editor holds the work copy
    // The section codes whose text-mode editors this editor keeps out (and waits for) while it
    // runs.
    const char* textModeSections;
    // Declares the editor's variables in its private scope (the work copy's name given).
    std::function<void(PrivateScope& scope, const std::string& copyName)> declare;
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
    // The kind's own controls: sums, print fields and the print button.
    std::function<void(EditorRun& run, BrowseEditDialog& dlg)> controls;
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
    std::function<bool(int key)> ownKey;
    // Writes the work copy back (area 13 selected). False when nothing was written and the work
    // copy is to go back into the editor (the save has told the user why).
    std::function<bool(EditorRun& run)> save;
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
