#include "data/premove.h"

#include <algorithm>
#include <set>
#include <vector>

#include "data/catalogue.h"
#include "data/opener.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

std::string dataDirectory() {
    if (auto v = vars::find("cDatver"); v && v->isString()) return v->str();
    return "C:\\XOTR\\";
}

table::Table& selectedTable() { return areaTable(0, "VORVERTRAG_WIRD_VERTRAG"); }

// Deleted records stay out of every step, whatever the switch was.
class HideDeleted {
public:
    HideDeleted() : previous_(table::sets::deletedHidden()) { table::sets::setDeletedHidden(true); }
    ~HideDeleted() { table::sets::setDeletedHidden(previous_); }

private:
    bool previous_;
};

// Renumbers the contracts in the range (low, high) by adding delta.
void renumber(table::Table& t, double low, double high, double delta) {
    auto inRange = [&t, low, high] {
        const double n = t.get("AUFTRNR").num();
        return Value(n > low && n < high);
    };
    t.evalFor([delta](table::Table& r) { r.put("AUFTRNR", Value(r.get("AUFTRNR").num() + delta)); },
              table::Expr("auftrnr > " + std::to_string(long(low)) + " .and. auftrnr < " + std::to_string(long(high)),
                          inRange));
}

// Opens the case table's index files of the catalogue that exist, so that the copies reach them.
void openCaseIndexes(table::Table& best, const std::string& dir) {
    best.clearIndexes();
    for (const auto& ix : data::indexesOf("best")) {
        const std::string name = dir + ix.file + ".ntx";
        if (os::exists(name)) best.addIndex(table::resolveTableName(name, ".ntx"));
    }
}

}  // namespace

std::string preNeedSkippedText(const std::string& numbers) {
    return "Nicht übernommen, Auftrags-Nr schon vergeben:;" + numbers;
}

void VORVERTRAG_WIRD_VERTRAG() {
    RoutineFrame frame("VORVERTRAG_WIRD_VERTRAG");
    HideDeleted hidden;
    const std::string dir = dataDirectory();

    DBAUFMACHEN("vbest", std::nullopt, "E");
    if (os::exists(dir + "vbestbak.dbf")) return;

    table::Table& contracts = selectedTable();
    contracts.copyTo(table::resolveTableName(dir + "vbestbak", ".dbf"));
    renumber(contracts, 899999, 1e12, -200000);
    renumber(contracts, 199999, 300000, 600000);
    contracts.commit();

    DBAUFMACHEN("best", std::nullopt, "S");
    table::Table& cases = selectedTable();
    openCaseIndexes(cases, dir);
    std::set<long> taken;
    for (cases.goTop(); !cases.eof(); cases.skip()) taken.insert(long(cases.get("AUFTRNR").num()));

    auto source = table::Table::open(table::resolveTableName(dir + "vbest", ".dbf"), table::OpenMode::Shared, true);
    std::vector<std::pair<int, int>> fieldMap;  // case field -> contract field
    for (int i = 1; i <= cases.fieldCount(); ++i)
        if (int p = source->fieldPos(cases.field(i).name)) fieldMap.emplace_back(i, p);
    std::vector<std::string> skipped;
    for (source->goTop(); !source->eof(); source->skip()) {
        const double n = source->get("AUFTRNR").num();
        if (!(n > 699999 && n < 900000)) continue;
        if (!taken.insert(long(n)).second) {
            skipped.push_back(lTrim(str(n, 6, 0)));
            continue;
        }
        SATZAPPEND();
        for (auto [to, from] : fieldMap) cases.put(to, source->get(from));
    }
    source->close();
    cases.commit();
    table::areas().close();

    if (!skipped.empty()) {
        // Eight numbers a line, at most ten lines, so the box fits the screen.
        std::string list;
        const std::size_t shown = std::min<std::size_t>(skipped.size(), 80);
        for (std::size_t i = 0; i < shown; ++i) {
            if (i) list += i % 8 == 0 ? ";" : ", ";
            list += skipped[i];
        }
        if (shown < skipped.size()) list += " ... (" + std::to_string(skipped.size()) + ")";
        term::console().alert(preNeedSkippedText(list));
    }
    routines::call("INEUX");
}

void registerPreNeedRoutines() {
    routines::add("VORVERTRAG_WIRD_VERTRAG", [](Args&) { VORVERTRAG_WIRD_VERTRAG(); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
