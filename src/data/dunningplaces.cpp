/*
 * Supplies the office rows for dunning letters and picks one by order number. The rows come from
 * the table in a given directory or, where that cannot be had, from the built-in list, which also
 * fills a newly created table. Callers read the rows once and pass them to the lookup, which
 * touches no file.
 */
#include "data/dunningplaces.h"

#include "data/alonestep.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {

namespace {

// Plain joining, so the directory must end with its backslash: "C:\XOTR\" gives
// "C:\XOTR\mahnorte", still without extension.
std::string tableName(std::string_view directory) {
    return std::string(directory) + std::string(kDunningPlaceTable);
}

}  // namespace

const std::vector<DunningPlace>& defaultDunningPlaces() {
    // Every two-character key stands before the one-character key it begins with.
    static const std::vector<DunningPlace> rows{
        {"1", "46399", "Virediz"},       {"28", "46397", "Vivuzur"},        {"2", "46395", "Darar"},
        {"35", "40878", "Ratingen"},     {"3", "45468", "Mülheim"},         {"46", "47441", "Moers"},
        {"48", "46535", "Dinslaken"},    {"4", "46393", "Zidudodo"},        {"58", "45699", "Herten"},
        {"5", "46391", "Vadiriruzezov"}, {"65", "46282", "Dorsten"},        {"6", "45964", "Gladbeck"},
        {"77", "44575", "Castrop-Rauxel"}, {"75", "45768", "Marl"},         {"74", "45657", "Recklinghausen"},
        {"78", "44866", "BO-Wattenscheid"}, {"7", "46389", "Duror"},        {"8", "46387", "Zadazavi"},
        {"", "46325", "Zuzezizavo"},
    };
    return rows;
}

const table::Structure& dunningPlaceStructure() {
    static const table::Structure s{{"KENN", 'C', 2, 0}, {"PLZ", 'C', 5, 0}, {"ORT", 'C', 30, 0}};
    return s;
}

void createDunningPlaceTable(std::string_view directory) {
    // Made whole or not at all (data/alonestep.h): a kill never leaves the table cut short.
    makeTableWhole(std::string(directory), table::resolveTableName(tableName(directory), ".dbf"), dunningPlaceStructure(),
                   [](table::Table& t) {
                       for (const auto& r : defaultDunningPlaces()) {
                           t.appendBlank();
                           t.put("KENN", Value(r.key));
                           t.put("PLZ", Value(r.postalCode));
                           t.put("ORT", Value(r.town));
                       }
                   });
}

bool dunningPlaceTableExists(std::string_view directory) { return os::exists(tableName(directory) + ".dbf"); }

std::vector<DunningPlace> readDunningPlaces(std::string_view directory) {
    if (!dunningPlaceTableExists(directory)) return defaultDunningPlaces();
    auto t = table::Table::open(table::resolveTableName(tableName(directory), ".dbf"), table::OpenMode::Shared, true);
    if (!t) return defaultDunningPlaces();
    std::vector<DunningPlace> rows;
    for (std::uint32_t rec = 1; rec <= t->lastRec(); ++rec) {
        t->goTo(rec);
        // Deleted records are left out, and the blanks that fill the fields are trimmed so that
        // keys compare by their real length. A table without usable records gives an empty list,
        // not the defaults.
        if (t->deleted()) continue;
        rows.push_back(DunningPlace{allTrim(t->get("KENN").strOr()), allTrim(t->get("PLZ").strOr()),
                                    allTrim(t->get("ORT").strOr())});
    }
    return rows;
}

DunningPlace dunningPlaceOf(const std::vector<DunningPlace>& rows, std::string_view orderNumber) {
    for (const auto& r : rows) {
        // The number needs two leading characters plus the key's length. "  2811" matches "28"
        // before "2" is reached, while "  2911" fails "28" and matches "2". Rows with empty or
        // overlong keys are passed over here.
        if (r.key.empty() || r.key.size() > 2 || orderNumber.size() < 2 + r.key.size()) continue;
        if (orderNumber.substr(2, r.key.size()) == r.key) return r;
    }
    // A second pass, so that a head office row standing early in an edited table cannot win over a
    // matching key.
    for (const auto& r : rows)
        if (r.key.empty()) return r;
    return defaultDunningPlaces().back();
}

}  // namespace qvrx::data
