/*
 * Supplies the places for the statement's cover letter from a table or from built-in rows. The
 * built-in rows both fill a new table and stand in when none exists or opens. Once a table opens,
 * only its records count; nothing is merged in from the defaults.
 */
#include "data/statementplaces.h"

#include "data/alonestep.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {

namespace {

// The directory must end in its separator, as the parts are simply joined: "C:\XOTR\" gives
// "C:\XOTR\abrorte", still without extension.
std::string tableName(std::string_view directory) {
    return std::string(directory) + std::string(kStatementPlaceTable);
}

}  // namespace

// Longer places start further left: "46399 Duror" has 11 characters, so 47 + 11 + 2 + 10 - 1 = 69
// with a ten-character date.
const std::vector<StatementPlace>& defaultStatementPlaces() {
    // With ", " and the date after it, each line ends in column 69.
    static const std::vector<StatementPlace> rows{
        {"1", "46399 Duror", 47},
        {"2", "46397 Zadazavi", 44},
        {"3", "46395 Vadiriruzezov", 39},
        {"0", "46325 Zuzezizavo", 42},
    };
    return rows;
}

const table::Structure& statementPlaceStructure() {
    static const table::Structure s{{"BUERO", 'C', 1, 0}, {"ORT", 'C', 30, 0}, {"SPALTE", 'N', 2, 0}};
    return s;
}

void createStatementPlaceTable(std::string_view directory) {
    // Made whole or not at all (data/alonestep.h): a kill never leaves the table cut short.
    makeTableWhole(std::string(directory), table::resolveTableName(tableName(directory), ".dbf"), statementPlaceStructure(),
                   [](table::Table& t) {
                       for (const auto& r : defaultStatementPlaces()) {
                           t.appendBlank();
                           t.put("BUERO", Value(r.office));
                           t.put("ORT", Value(r.place));
                           t.put("SPALTE", Value(double(r.column)));
                       }
                   });
}

std::vector<StatementPlace> readStatementPlaces(std::string_view directory) {
    const std::string name = tableName(directory);
    if (!os::exists(name + ".dbf")) return defaultStatementPlaces();
    auto t = table::Table::open(table::resolveTableName(name, ".dbf"), table::OpenMode::Shared, true);
    if (!t) return defaultStatementPlaces();
    std::vector<StatementPlace> rows;
    // Record numbers start at 1, so lastRec() itself is included.
    for (std::uint32_t rec = 1; rec <= t->lastRec(); ++rec) {
        t->goTo(rec);
        // If every record is deleted, the result is empty, not the defaults.
        if (t->deleted()) continue;
        // Character fields are padded to their fixed width, so the blanks are trimmed off.
        rows.push_back(StatementPlace{allTrim(t->get("BUERO").strOr()), allTrim(t->get("ORT").strOr()),
                                      int(t->get("SPALTE").numOr(0))});
    }
    return rows;
}

}  // namespace qvrx::data
