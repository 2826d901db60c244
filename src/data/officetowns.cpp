/*
 * Supplies the rows that link a workstation to a letter town, from the table in a directory or
 * from the built-in defaults, and searches them by system number and caption. Row order is
 * preserved from the default list through the table to the search, because the first matching row
 * decides.
 */
#include "data/officetowns.h"

#include "data/alonestep.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {

namespace {

std::string tableName(std::string_view directory) { return std::string(directory) + std::string(kOfficeTownTable); }

}  // namespace

const std::vector<OfficeTown>& defaultOfficeTowns() {
    static const std::vector<OfficeTown> rows{
        {"14", "Zadazavi"}, {"18", "Zidudodo"}, {"19", "Darar"}, {"17", "Vadiriruzezov"},
        {"15", "Duror"},    {"16", "Zuzezizavo"}, {"", "Zuzezizavo"},
    };
    return rows;
}

const table::Structure& officeTownStructure() {
    static const table::Structure s{{"SYSTEM", 'C', 2, 0}, {"ORT", 'C', 30, 0}};
    return s;
}

void createOfficeTownTable(std::string_view directory) {
    // Made whole or not at all (data/alonestep.h): a kill never leaves the table cut short.
    makeTableWhole(std::string(directory), table::resolveTableName(tableName(directory), ".dbf"), officeTownStructure(),
                   [](table::Table& t) {
                       for (const auto& r : defaultOfficeTowns()) {
                           t.appendBlank();
                           t.put("SYSTEM", Value(r.system));
                           t.put("ORT", Value(r.town));
                       }
                   });
}

bool officeTownTableExists(std::string_view directory) { return os::exists(tableName(directory) + ".dbf"); }

std::vector<OfficeTown> readOfficeTowns(std::string_view directory) {
    if (!officeTownTableExists(directory)) return defaultOfficeTowns();
    auto t = table::Table::open(table::resolveTableName(tableName(directory), ".dbf"), table::OpenMode::Shared, true);
    // Failing to open falls back to the defaults as well; an opened table without live records
    // gives an empty list.
    if (!t) return defaultOfficeTowns();
    std::vector<OfficeTown> rows;
    for (std::uint32_t rec = 1; rec <= t->lastRec(); ++rec) {
        t->goTo(rec);
        if (t->deleted()) continue;
        rows.push_back(OfficeTown{allTrim(t->get("SYSTEM").strOr()), allTrim(t->get("ORT").strOr())});
    }
    return rows;
}

std::string officeTown(const std::vector<OfficeTown>& rows, std::string_view system, std::string_view caption) {
    // The stored numbers were trimmed on reading, so the one asked for is trimmed too.
    const std::string sys = allTrim(system);
    std::string fallback;
    for (const auto& r : rows) {
        if (r.system.empty()) {
            // The first default row with a town is kept, and the search goes on, so a default
            // placed early does not hide later rules.
            if (fallback.empty()) fallback = r.town;
            continue;
        }
        // An empty town would be found in any caption, hence the test before find(). With the
        // default rows, system "18" and caption "Filiale Zadazavi" stop at row "14" by the
        // caption, before row "18" is reached.
        if (r.system == sys || (!r.town.empty() && caption.find(r.town) != std::string_view::npos)) return r.town;
    }
    return fallback;
}

}  // namespace qvrx::data
