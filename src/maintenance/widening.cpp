#include "maintenance/widening.h"

#include <cstdio>
#include <string>
#include <vector>

#include "data/opener.h"
#include "data/schema.h"
#include "platform/core/compare.h"
#include "platform/core/error.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

table::Table& selectedTable() { return areaTable(0, "ERWEITERUNG"); }

// The T-file of a table name: "t" in front of the base name, in the table's own directory.
std::string transferName(std::string_view name) {
    const auto cut = name.find_last_of("\\/:");
    const std::size_t base = cut == std::string_view::npos ? 0 : cut + 1;
    return std::string(name.substr(0, base)) + "t" + std::string(name.substr(base));
}

std::filesystem::path dbfPath(const std::string& name) { return table::resolveTableName(name, ".dbf"); }

table::Structure structureOf(const std::vector<Value>& list) {
    table::Structure s;
    for (const auto& d : list) s.push_back(fieldFromDefinition(d));
    return s;
}

// Builds the side table from the working list, opens it exclusively in the selected area,
// fills it from `source` and writes it back under the source's name, keeping the old files
// as name + "_". The area keeps the side table.
void rebuild(const std::string& name, const std::string& digits, const std::vector<Value>& layout) {
    const std::string side = name + digits;
    table::Table::create(dbfPath(side), structureOf(layout));
    table::UseOptions opt;
    opt.mode = table::OpenMode::Exclusive;
    table::areas().use(side, opt);
    table::Table& t = selectedTable();
    t.appendFrom(dbfPath(name));

    const bool movedTable = os::renameFile(name + ".DBF", name + "_.DBF");
    bool movedMemo = false;
    if (movedTable && os::exists(name + ".DBT")) movedMemo = os::renameFile(name + ".DBT", name + "_.DBT");
    try {
        t.copyTo(dbfPath(name));
    } catch (...) {
        // The records are safe in the side table; put the old table back under its name so that
        // a failed copy never leaves the program without it.
        if (movedTable && !os::exists(name + ".DBF")) {
            os::renameFile(name + "_.DBF", name + ".DBF");
            if (movedMemo && !os::exists(name + ".DBT")) os::renameFile(name + "_.DBT", name + ".DBT");
        }
        throw;
    }
}

}  // namespace

Value fieldDefinition(const table::FieldDef& f) {
    return Value::array({Value(f.name), Value(std::string(1, f.type)), Value(double(f.len)), Value(double(f.dec))});
}

table::FieldDef fieldFromDefinition(const Value& def) {
    table::FieldDef f;
    if (!def.isArray() || def.arrayLen() < 4) {
        ErrorInfo e;
        e.description = "Ungültige Felddefinition";
        e.operation = "ERWEITERUNG";
        e.subsystem = "BASE";
        e.genCode = gen::Arg;
        throwError(e);
    }
    f.name = def.at(1).strOr();
    const std::string type = def.at(2).strOr();
    f.type = type.empty() ? ' ' : type[0];
    f.len = int(def.at(3).numOr());
    f.dec = int(def.at(4).numOr());
    return f;
}

bool ACOMPARE(const Value& a1, const Value& a2) {
    const std::size_t n = a1.arrayLen();
    bool lRet = n == a2.arrayLen();
    for (std::size_t i = 1; lRet && i <= n; ++i) {
        const Value& x = a1.at(i);
        const Value& y = a2.at(i);
        lRet = x.type() == y.type();
        if (lRet) {
            if (x.isArray())
                lRet = ACOMPARE(x, y);
            else if (x.isString())
                lRet = x.str() == y.str();  // same characters, same length
            else
                lRet = valuesEqual(x, y);
        }
    }
    return lRet;
}

void ERWEITERUNG(std::string_view cDatei, const table::Structure& aErweiterung) {
    std::vector<Value> list;
    for (const auto& f : aErweiterung) list.push_back(fieldDefinition(f));
    ERWEITERUNG(cDatei, Value::array(std::move(list)));
}

void ERWEITERUNG(std::string_view cDatei, const Value& aErweiterung) {
    RoutineFrame frame("ERWEITERUNG");
    const std::string name(cDatei);

    // The layout of the open table.
    std::vector<Value> aStruktur;
    for (const auto& f : selectedTable().structure()) aStruktur.push_back(fieldDefinition(f));
    bool lUnveraendert = true;

    // Every entry replaces a changed definition in place or is appended; later searches see
    //    the definitions appended by earlier rounds.
    int nPos = 0;
    const std::size_t count = aErweiterung.isArray() ? aErweiterung.arrayLen() : 0;
    for (std::size_t i = 1; i <= count; ++i) {
        const Value& entry = aErweiterung.at(i);
        const std::string entryName = entry.isArray() && entry.arrayLen() >= 1 ? entry.at(1).strOr() : "";
        nPos = 0;
        for (std::size_t k = 0; k < aStruktur.size(); ++k) {
            if (aStruktur[k].at(1).strOr() == entryName) {
                nPos = int(k) + 1;
                break;
            }
        }
        if (nPos > 0) {
            if (!ACOMPARE(aStruktur[nPos - 1], entry)) {
                aStruktur[nPos - 1] = entry;
                lUnveraendert = false;
            }
        } else {
            aStruktur.push_back(entry);
            lUnveraendert = false;
        }
    }

    // Up to date: the table stays open as it is.
    if (lUnveraendert) return;

    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", nPos % 1000);

    // 4.-8. The table itself.
    rebuild(name, digits, aStruktur);

    // The T-file, with the tracking fields behind the widened fields.
    const std::string tName = transferName(name);
    if (os::exists(tName + ".DBF")) {
        for (const auto& f : data::trackingFields())
            aStruktur.push_back(fieldDefinition({f.name, f.type, f.len, f.dec}));
        rebuild(tName, digits, aStruktur);
    }
}

}  // namespace qvrx
