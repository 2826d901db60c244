// The batch window that every batch entry shares (received invoices, insurance payments). The
// frame does what all batches do alike:
//   - the batch table: a name claimed through the shared work-copy helper (stem + slot, in the
//     data directory), the structure of the kind's source table, opened exclusively in work area
//     14 and filled with blank rows;
//   - the window: the row list and row editor over the batch, every way off a row storing it, the
//     order-number field "oSle" and its search button, the row editor's search with the current
//     row's order or the typed one;
//   - the keys: a click or Alt+A into the order-number field, Alt+S its search button, F10 stores
//     the row (in a row field) and closes, Esc asks "Eingaben speichern?";
//   - the order number of a row without one, read from the order-number field through the one
//     order-number reader (a typed text that is no order number gives none, never a part of it);
//   - the doubtful rows named before the posting, No keeping the window open;
//   - the posting after its warning, Esc at the warning returning to the window, the window opening
//     again while rows stay in the batch; a posting whose step gives up (a file another workstation
//     holds past the bound) is taken back whole and counts as Esc at the warning: the clerk is
//     told why (notPosted first) and is back in the window with every row as it stood, so the
//     posting writes nothing of the batch before its step begins;
//   - the clean-up on every way out, a thrown error included: the batch table closed and erased,
//     the work area and record selected before restored.
//
// A new batch supplies a BatchKind: its name, the source table and the stem of its batch table,
// the variable its order-number field stands for, its posting warning, its columns and fields
// (BrowseEditSettings with its insert, delete and change routines), its own variables, its own
// controls (they place the order-number field with orderNumberField and return its search
// button), its pickers, its own keys, its doubts, its posting, and what its own clean-up closes.
// Its change routine takes the row's order number through rowOrder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orders/batchcommon.h"
#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {
class BrowseEditDialog;
class PrivateScope;
struct BrowseEditSettings;
}
namespace qvrx::gui {
class PushButton;
}

namespace qvrx::batch {

struct BatchKind {
    const char* routine;         // the entry's name, in the chain of callers
    int sourceArea;              // the batch table takes the structure of this work area's table
    const char* stem;            // the batch table's name: stem + slot
    int rows;                    // blank rows the batch table starts with
    const char* orderVariable;   // the memory variable the order-number field stands for
    const char* postingWarning;  // the warning before the posting ("ESC" there posts nothing)
    // The row list's columns and the row editor's fields, routines and help.
    std::function<BrowseEditSettings()> settings;
    // The kind's own variables in the window's private scope ("oSle" is the frame's).
    std::function<void(PrivateScope& scope)> declare;
    // Once the batch table is open, before the first window (may be empty).
    std::function<void()> prepare;
    // The kind's own controls, the order-number field among them; returns that field's search
    // button (Alt+S) and sets the first focus.
    std::function<std::shared_ptr<gui::PushButton>(BrowseEditDialog& dlg)> controls;
    // The row editor's search: the current row's order number as key, or the typed one.
    std::function<void(const std::string& orderKey, gui::Part* window)> rowSearch;
    // Settings of the row editor beyond the frame's (may be empty).
    std::function<void(gui::RecordEditor& editor)> editorSetUp;
    // Whether F10 stands in a row field (the row is stored first); empty: the row editor's fields.
    std::function<bool(gui::Part* target, gui::RecordEditor& editor)> inRowField;
    // Keys of the kind's own; true when handled.
    std::function<bool(int key, gui::Part* target, BrowseEditDialog& dlg)> ownKey;
    // The rows to name before the posting.
    std::function<std::vector<std::string>(table::Table& batch)> doubts;
    // The posting after its warning (work area 14 selected by then): one write step, begun before
    // it writes anything of the batch.
    std::function<PostingResult()> post;
    // What a posting given up did not do, in the clerk's words ("Der Stapel wurde nicht gebucht").
    const char* notPosted = "Der Stapel wurde nicht gebucht; alle Zeilen stehen weiter im Stapel";
    // Whether the record of the cases' work area is put back at the end.
    bool restoresCaseRecord = false;
    // The kind's own clean-up on every way out, before the batch table goes (may be empty).
    std::function<void()> cleanUp;
    // Only when an error ends the entry, before the clean-up (may be empty).
    std::function<void()> onError;
};

// The batch entry of a kind: the batch table, the window until it is posted or given up, the
// clean-up. True once it ends without an error.
bool runBatch(const BatchKind& kind, gui::Part* owner);

// The order-number field "oSle" of the window: six characters, standing for `variable`.
std::shared_ptr<gui::Sle> orderNumberField(const gui::PartArgs& args, const char* variable);
// The order-number field (null outside the window).
gui::Sle* orderField();
// The order-number field's text in the key form of the order indexes, however it was typed
// (outside the window, `variable`'s text).
std::string orderFieldKey(const char* variable);
// The order number of a row: its own (element 1 of the change routine's values), else the one
// typed into the order-number field (outside the window, `variable`'s text) read by the
// order-number reader; 0 when neither gives one.
double rowOrder(const Value& values, const char* variable);

}  // namespace qvrx::batch
