// Helpers shared by the two batch entries (received invoices, insurance payments).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx::table {
class Table;
}
namespace qvrx::gui {
class RecordEditor;
}

namespace qvrx::batch {

std::string text(std::string_view name);
double number(std::string_view name);
Value partValue(gui::Part* p);
// The record editor's entries in editor order, each converted by the type of its field of `t`
// (numbers read as numbers, dates as dates, the rest as typed).
Value editorValues(gui::RecordEditor& editor, table::Table& t);

}  // namespace qvrx::batch
