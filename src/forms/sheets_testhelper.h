// Form tables for the sheet tests: items written as rows of the ten fields.
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::testing {

// seite, na, prompt, text, tfont, bereich, feld, ffont, zeile, spalte (a shorter row leaves the
// rest blank).
using SheetItem = std::vector<Value>;

// Replaces the records of the form table "C:\XOTR\<name>" by the items.
inline void fillSheet(std::string_view name, const std::vector<SheetItem>& items) {
    static constexpr const char* kFields[] = {"SEITE",   "NA",   "PROMPT", "TEXT",  "TFONT",
                                              "BEREICH", "FELD", "FFONT",  "ZEILE", "SPALTE"};
    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\" + std::string(name), ".dbf"),
                                table::OpenMode::Exclusive);
    t->zap();
    for (const SheetItem& it : items) {
        t->appendBlank();
        for (std::size_t c = 0; c < it.size() && c < 10; ++c) t->put(kFields[c], it[c]);
    }
    t->close();
}

}  // namespace qvrx::testing
