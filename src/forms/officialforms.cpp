/*
 * Shared pieces for form pre-fill: case fields are read from the table as text, firm texts are
 * fitted to a width, and results go into memory variables by name. The registration at the end
 * makes the five forms callable by name, each returning an empty value.
 */
#include "forms/officialforms.h"

#include "data/firm.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"

namespace qvrx {

namespace forms {

std::vector<ScreenLine> labelled(std::vector<ScreenLine> lines, int width) {
    // A line with a column of its own (col of 0 or more) keeps its label unpadded.
    for (auto& l : lines)
        if (l.col < 0) l.label = padR(l.label, width);
    return lines;
}

std::string whole(table::Table& t, const char* field) { return t.get(field).strOr(); }
std::string trimmed(table::Table& t, const char* field) { return rTrim(t.get(field).strOr()); }

std::string bornAs(table::Table& t, const char* field) {
    // Read untrimmed: a trimmed empty field would no longer have the five blanks compared below.
    const std::string birthName = whole(t, field);
    return left(birthName, 5) == space(5) ? std::string() : " geb." + rTrim(birthName);
}

std::string firmLine(const char* field, int width) { return padR(data::firmText(field), width); }

void setField(const char* name, Value v) { vars::set(name, std::move(v)); }

}  // namespace forms

void registerOfficialFormRoutines() {
    routines::add("FOSTERBO", [](Args&) { FOSTERBO(); return Value(); }, {0, -1, 0});
    routines::add("FOFRIEDB", [](Args&) { FOFRIEDB(); return Value(); }, {0, -1, 0});
    routines::add("FOEINAE", [](Args&) { FOEINAE(); return Value(); }, {0, -1, 0});
    routines::add("FOBOTTKH", [](Args&) { FOBOTTKH(); return Value(); }, {0, -1, 0});
    routines::add("FOBOTTHA", [](Args&) { FOBOTTHA(); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
