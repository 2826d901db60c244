/*
 * Supplies the footer rows, from the table in a directory or from the built-in defaults, and picks
 * the row for an order number. Creation writes the same default rows that reading falls back on,
 * so a missing table and a freshly made one give the same footers. Callers read the rows once and
 * pass them to the lookup, which does no file access itself.
 */
#include "data/officefooters.h"

#include "data/alonestep.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {

namespace {

// Plain joining: the directory must already end with its separator, as in "C:\XOTR\".
std::string tableName(std::string_view directory) { return std::string(directory) + std::string(kOfficeFooterTable); }

}  // namespace

const std::vector<OfficeFooter>& defaultOfficeFooters() {
    // The first branch office takes the third digit 2, the second 35 to 39 and 4, the third 5
    // and 6; every other number belongs to the head office.
    static const OfficeFooter darar{"2", "41061 Darar, Marktstraße 12", "Telefon (02161) 204060", "", ""};
    static const OfficeFooter zidudodo{"", "47051 Zidudodo, Königstraße 45", "Telefon (0203) 335577", "", ""};
    static const OfficeFooter vadiriruzezov{"", "45657 Vadiriruzezov, Kaiserwall 8", "Telefon (02361) 18230", "", ""};
    // Built once, on the first call; callers share the vector by reference. The office constants
    // above serve as patterns that are copied per key.
    static const std::vector<OfficeFooter> rows = [] {
        std::vector<OfficeFooter> r{darar};
        for (const char* k : {"35", "36", "37", "38", "39", "4"}) {
            r.push_back(zidudodo);
            r.back().key = k;
        }
        for (const char* k : {"5", "6"}) {
            r.push_back(vadiriruzezov);
            r.back().key = k;
        }
        r.push_back({"", "46325 Zuzezizavo, Am Ruhehain 7", "Telefon (02861) 90170", "Am Ruhehain 7", "46325 Zuzezizavo"});
        return r;
    }();
    return rows;
}

const table::Structure& officeFooterStructure() {
    static const table::Structure s{{"KENN", 'C', 2, 0},
                                    {"ADRESSE", 'C', 60, 0},
                                    {"TELEFON", 'C', 40, 0},
                                    {"SCHECKSTR", 'C', 40, 0},
                                    {"SCHECKORT", 'C', 40, 0}};
    return s;
}

void createOfficeFooterTable(std::string_view directory) {
    // Made whole or not at all (data/alonestep.h): a kill never leaves the table cut short.
    makeTableWhole(std::string(directory), table::resolveTableName(tableName(directory), ".dbf"), officeFooterStructure(),
                   [](table::Table& t) {
                       // Written in list order, because record order decides which rule wins when
                       // the table is read back.
                       for (const auto& r : defaultOfficeFooters()) {
                           t.appendBlank();
                           t.put("KENN", Value(r.key));
                           t.put("ADRESSE", Value(r.address));
                           t.put("TELEFON", Value(r.telephone));
                           t.put("SCHECKSTR", Value(r.chequeStreet));
                           t.put("SCHECKORT", Value(r.chequeTown));
                       }
                   });
}

bool officeFooterTableExists(std::string_view directory) { return os::exists(tableName(directory) + ".dbf"); }

std::vector<OfficeFooter> readOfficeFooters(std::string_view directory) {
    if (!officeFooterTableExists(directory)) return defaultOfficeFooters();
    auto t = table::Table::open(table::resolveTableName(tableName(directory), ".dbf"), table::OpenMode::Shared, true);
    // A table that cannot be opened is treated like a missing one. A table that opens but has no
    // live records gives an empty list, not the defaults.
    if (!t) return defaultOfficeFooters();
    std::vector<OfficeFooter> rows;
    for (std::uint32_t rec = 1; rec <= t->lastRec(); ++rec) {
        t->goTo(rec);
        if (t->deleted()) continue;
        auto text = [&t](const char* f) { return rTrim(t->get(f).strOr()); };
        // KENN must lose its padding: a stored "2 " would not begin "20", and a blank field has to
        // become "" to count as the head office.
        rows.push_back({allTrim(text("KENN")), text("ADRESSE"), text("TELEFON"), text("SCHECKSTR"), text("SCHECKORT")});
    }
    return rows;
}

OfficeFooter officeFooter(const std::vector<OfficeFooter>& rows, double orderNumber) {
    // 102001 gives "20", which key "2" begins; 4711 is written "  4711" and gives "47", which key
    // "4" begins; 12 gives two blanks and ends at the head office.
    const std::string digits = substr(str(orderNumber, 6, 0), 3, 2);
    // Empty keys are passed over because every text begins with "", so a head-office row placed
    // early would hide the rules after it.
    for (const auto& r : rows)
        if (!r.key.empty() && digits.starts_with(r.key)) return r;
    return headOffice(rows);
}

OfficeFooter headOffice(const std::vector<OfficeFooter>& rows) {
    for (const auto& r : rows)
        if (r.key.empty()) return r;
    return {};
}

}  // namespace qvrx::data
