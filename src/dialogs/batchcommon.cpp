/*
 * Reads program variables with a fallback, wraps window parts as values and turns the record
 * editor's typed text into typed values for the batch routines.
 */
#include "dialogs/batchcommon.h"

#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/browse.h"
#include "platform/table/table.h"

namespace qvrx::batch {

std::string text(std::string_view name) { return vars::get(name).strOr(); }

double number(std::string_view name) { return vars::get(name).numOr(0); }

// The part must already be owned by a shared_ptr, since shared_from_this throws otherwise; a null
// pointer becomes an empty Value.
Value partValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }

Value editorValues(gui::RecordEditor& editor, table::Table& t) {
    Value out = Value::arrayOf(editor.fields().size());
    std::size_t i = 0;
    for (const gui::FieldDef& f : editor.fields()) {
        ++i;
        gui::Sle* s = editor.editControl(f.name);
        const std::string typed = s ? s->editBuffer() : std::string();
        const int pos = t.fieldPos(f.name);
        // A field with its own read block, or one the table lacks, has no usable column type and
        // passes as text.
        const char type = pos > 0 && f.readBlock.isNil() ? t.field(pos).type : 'C';
        if (type == 'N') out.at(i) = Value(val(allTrim(typed)).value);
        else if (type == 'D') out.at(i) = Value(ctod(allTrim(typed)));
        else out.at(i) = Value(typed);
    }
    return out;
}

}  // namespace qvrx::batch
