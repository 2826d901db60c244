// Helpers shared by the two batch entries (received invoices, insurance payments); the batch
// window itself, built on them, is the frame in batchframe.h.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {
class BrowseEditDialog;
}
namespace qvrx::table {
class Table;
}
namespace qvrx::gui {
class RecordEditor;
class Sle;
struct PartArgs;
}

namespace qvrx::batch {

std::string text(std::string_view name);
double number(std::string_view name);
Value partValue(gui::Part* p);
// The record editor's entries in editor order, each converted by the type of its field of `t`
// (numbers read as typed amounts, dates as dates, the rest as typed).
Value editorValues(gui::RecordEditor& editor, table::Table& t);
// The batch table: a new table with the structure of the table in `sourceArea`, at the claimed
// file, opened exclusively in work area 14 and filled with blank rows up to `rows`; it stands on
// its first row.
table::Table& openBatchTable(int sourceArea, const std::filesystem::path& file, const std::string& name, int rows);

// Element i (1-based) of a value array, NIL outside it.
Value element(const Value& values, std::size_t i);

// An entry field of six characters named `name` (its cargo and the memory variable that holds
// it), highlighted while it has the focus, whose data link shows the trimmed text of the memory
// variable `linkVariable` and stores what is typed there. It is a search key: a character the
// tables cannot hold is refused in words that do not speak of storing.
std::shared_ptr<gui::Sle> keyField(const gui::PartArgs& args, const char* name, const char* linkVariable);

// Esc in a batch dialog: "Eingaben speichern?" with Yes, No and Cancel. Yes stores the row being
// typed and closes the window (a row that cannot be stored keeps it open, the field to correct
// focused); No forgets the row, marks the batch as discarded and closes.
void askOnEsc(BrowseEditDialog& dlg, bool& discard);

// F10: in an editor field the row is stored first (a refused store keeps the window open with the
// row as typed); then the window closes.
void closeOnF10(BrowseEditDialog& dlg, gui::Part* target, bool inEditorField);

// What one posting did: whether it ran at all (false: its warning was left with Esc), how many
// rows it posted into how many orders, and why rows were not posted (they stay in the batch).
struct PostingResult {
    bool ran = false;
    int rows = 0;
    int orders = 0;
    int kept = 0;  // rows left in the batch
    std::vector<std::string> refused;
};

// The batch entry's loop: the window, then the posting. Esc at the posting's warning returns to
// the window with its rows. A posting ends with one box over `owner`: rows and orders posted,
// and the rows kept with the reason; when rows were kept, the window opens again with them. The
// loop ends when the window is left without posting or a posting kept nothing.
void runUntilPosted(gui::Part* owner, const std::function<bool()>& runWindow,
                    const std::function<PostingResult()>& post);

// The "Bitte prüfen" question before a posting: the doubts named, "Trotzdem buchen?" with Yes and
// No over oCB. True when there is nothing to ask or the answer is Yes.
bool confirmDoubts(const std::vector<std::string>& doubts);

}  // namespace qvrx::batch
