// What the cash-book tests count the day-ends against: the live entries as the entry table holds
// them, summed here independently of the program's own sums.
#pragma once

#include <map>
#include <stdexcept>

#include "platform/core/value.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::testing {

// Receipts less payments (euro) of the live entries, by day; the table read shared (other
// workstations may have it open).
inline std::map<Date, double> cashEntriesByDay() {
    std::map<Date, double> out;
    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\kbbuch", ".dbf"), table::OpenMode::Shared, true);
    if (!t) throw std::runtime_error("kbbuch nicht zu öffnen");
    for (t->goTop(); !t->eof(); t->skip())
        if (!t->deleted()) out[t->get("DATUM").date()] += t->get("EINNEU").numOr(0) - t->get("AUSGEU").numOr(0);
    return out;
}

}  // namespace qvrx::testing
