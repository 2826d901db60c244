// The record editor's values: the text typed into an entry turned into the field's value, the
// checks of a save, and the array of values the record routines get.
#include "platform/core/amount.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"
#include "platform/gui/browse.h"
#include "platform/table/table.h"

namespace qvrx::gui {

Value RecordEditor::fromText(int pos, const std::string& text) const {
    const auto& f = table_->field(pos);
    switch (f.type) {
        case 'N': return Value(readTypedAmount(text).value);
        case 'D': return Value(readTypedDate(text).date);
        case 'L': {
            const std::string t = upper(allTrim(text));
            return Value(!t.empty() && (t[0] == 'T' || t[0] == 'J' || t[0] == 'Y'));
        }
        case 'M': return Value::memo(text);
        default: return Value(text);
    }
}

std::string RecordEditor::inputProblem(Sle** field) const {
    if (!table_) return {};
    const bool all = state_ == State::Inserting;
    for (size_t i = 0; i < fields_.size() && i < sles_.size(); ++i) {
        if (fields_[i].readOnly || !(all || fieldChanged(i))) continue;
        const int pos = table_->fieldPos(fields_[i].name);
        const std::string text = sles_[i]->editBuffer();
        const std::string problem = [&]() -> std::string {
            // A field of the table is checked by its type first; every entry, one of no field of
            // its own too, by the dialog's check.
            if (pos > 0) {
                const auto& f = table_->field(pos);
                if (f.type == 'N') {
                    // A field without decimals takes a whole number only: a fraction is refused,
                    // never rounded.
                    if (std::string refusal = numberFieldRefusal(fields_[i].heading, text, f.len, f.dec); !refusal.empty())
                        return refusal;
                } else if (f.type == 'D') {
                    if (readTypedDate(text).refused()) return dateRefusal(fields_[i].heading, text);
                }
            }
            return inputCheck ? inputCheck(fields_[i], text) : std::string();
        }();
        if (!problem.empty()) {
            if (field) *field = sles_[i].get();
            return problem;
        }
    }
    return {};
}

Value RecordEditor::valuesArray(bool edited) const {
    ArrayData values;
    if (!table_) return Value::array();
    const bool blank = state_ == State::Inserting;
    if (valuesInEditorOrder) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            const int pos = table_->fieldPos(fields_[i].name);
            const bool typed = i < sles_.size() && (blank || (edited && fieldChanged(i)));
            const std::string text = !typed ? (i < shown_.size() ? shown_[i] : std::string())
                                            : sles_[i]->editBuffer();
            if (pos <= 0) values.push_back(Value(text));
            else if (typed) values.push_back(fromText(pos, text));
            else values.push_back(table_->get(pos));
        }
        return Value::array(std::move(values));
    }
    for (int pos = 1; pos <= table_->fieldCount(); ++pos)
        values.push_back(blank ? emptyValueOf(table_->field(pos).type == 'M' ? 'C' : table_->field(pos).type) : table_->get(pos));
    if (edited) {
        for (size_t i = 0; i < fields_.size() && i < sles_.size(); ++i) {
            const int pos = table_->fieldPos(fields_[i].name);
            if (pos > 0 && (fieldChanged(i) || blank)) values[size_t(pos - 1)] = fromText(pos, sles_[i]->editBuffer());
        }
    }
    return Value::array(std::move(values));
}

}  // namespace qvrx::gui
