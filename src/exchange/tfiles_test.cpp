// A T-file or change log an older version left in the old layout, held for a save: it is given the
// fields of its table before the save is written into it, so the change of a field it lacked
// reaches the other offices.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <map>
#include <string>
#include <vector>

#include "data/schema.h"
#include "exchange/offices_testhelper.h"
#include "exchange/tfiles.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::testing {
namespace {

// Which of the branch's files an older version left in the old layout.
struct OldFiles {
    const char* name;
    bool transfer, log;
    friend void PrintTo(const OldFiles& f, std::ostream* os) { *os << f.name; }
};

class TransferFileLayoutTest : public OfficesTest, public ::testing::WithParamInterface<OldFiles> {
protected:
    // The table `name` (program name, no extension) made anew in `layout`, its records kept.
    static void remake(const std::string& name, const table::Structure& layout) {
        const auto file = table::resolveTableName(name, ".dbf");
        std::vector<std::map<std::string, Value>> rows;
        if (std::filesystem::exists(file)) {
            auto t = table::Table::open(file, table::OpenMode::Exclusive);
            for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                std::map<std::string, Value> row;
                for (const auto& f : layout)
                    if (t->fieldPos(f.name) > 0) row[f.name] = t->get(f.name);
                rows.push_back(row);
            }
        }
        std::filesystem::remove(file);
        table::Table::create(file, layout);
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        for (const auto& row : rows) {
            t->appendBlank();
            for (const auto& [field, value] : row) t->put(field, value);
        }
        t->close();
    }
    static table::Structure without(table::Structure s, const std::string& field) {
        std::erase_if(s, [&](const table::FieldDef& f) { return f.name == field; });
        return s;
    }
    static int fieldsOf(const std::string& name) {
        auto t = table::Table::open(table::resolveTableName(name, ".dbf"), table::OpenMode::Shared, true);
        return t ? t->fieldCount() : -1;
    }
};

TEST_P(TransferFileLayoutTest, AFileInTheOldLayoutFollowsItsTableWhenASaveHoldsItAndTheFieldReachesEveryOffice) {
    const OldFiles c = GetParam();
    const table::Structure base = data::tableStructure("best");
    const table::Structure transfer = exchange::transferStructureOf(base);
    const table::Structure log = exchange::changeLogStructureOf(transfer);
    const std::string town = "Kleve";
    actAs(1);
    const std::string dir = exchange::dataDirectory();
    const std::string tName = dir + "tbest";
    const std::string logName = dir + exchange::changeLogName("best", kCaseOrders[0]);
    const std::string logBase = logName.substr(0, logName.size() - 4);
    std::filesystem::create_directories(table::resolveTableName(dir + "TTFL\\x", "").parent_path());
    // An older version's files: the field of the place in front of the order numbers unknown.
    if (c.transfer) remake(tName, without(transfer, "VER_ORT"));
    if (c.log) remake(logBase, without(log, "VER_ORT"));
    table::areas().closeAll();

    caseSave(0, "VER_ORT", town);

    EXPECT_EQ(fieldsOf(tName), int(transfer.size()));
    EXPECT_EQ(fieldsOf(logBase), int(log.size()));
    // The save's after row holds the place, in both files.
    for (const std::string& n : {tName, logBase}) {
        auto t = table::Table::open(table::resolveTableName(n, ".dbf"), table::OpenMode::Shared, true);
        ASSERT_TRUE(t);
        ASSERT_GE(t->lastRec(), 3u) << n;
        t->goTo(t->lastRec() - 1);
        EXPECT_EQ(t->fieldPos("VER_ORT") > 0 ? rTrim(t->get("VER_ORT").strOr()) : "(kein Feld)", town) << n;
    }
    table::areas().closeAll();
    exchangeAll();
    for (int o = 0; o < kOffices; ++o) EXPECT_EQ(fieldAt(o, "best", 0, "VER_ORT"), town) << codeOf(o);
}

INSTANTIATE_TEST_SUITE_P(OldLayouts, TransferFileLayoutTest,
                         ::testing::Values(OldFiles{"TDatei", true, false}, OldFiles{"Protokoll", false, true},
                                           OldFiles{"Beide", true, true}),
                         [](const ::testing::TestParamInfo<OldFiles>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qvrx::testing
