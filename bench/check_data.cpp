/*
 * Fills the tables of a new installation with rows computed from the case number, so the same
 * count gives the same data each time. The installation comes first, because the tables are opened
 * by their C: paths and not created here. Each is opened exclusively, filled without opening an
 * index and closed before the next.
 */
#include "check_data.h"

#include <string>

#include "bench_support.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::bench {

void buildCheckRunData(const std::filesystem::path& dir, int cases) {
    installOnDriveC(dir);
    const int n = cases;
    {
        auto best = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Exclusive);
        for (int i = 1; i <= n; ++i) {
            best->appendBlank();
            best->put("AUFTRNR", Value(double(i)));
            // The multiplication scatters the names, so they do not rise with the case number:
            // case 1 gets 7919, case 13 gets 2944.
            best->put("NAME", Value((i % 97 == 0 ? "#" : "Name") + std::to_string(i * 7919 % 100003)));
            best->put("ANSP_NAME", Value((i % 89 == 0 ? "#" : "Kunde") + std::to_string(i % 1000)));
            best->put("STERN", Value(i % 10 == 0 ? "1" : ""));
        }
        best->close();
        auto auftr = table::Table::open(table::resolveTableName("C:\\XOTR\\auftr", ".dbf"), table::OpenMode::Exclusive);
        for (int i = 1; i <= n; ++i)
            for (int z = 1; z <= 10; ++z) {
                auftr->appendBlank();
                auftr->put("AUFTRNR", Value(double(i)));
                auftr->put("RN", Value(std::to_string(z % 3 + 1)));
                auftr->put("ZEILE", Value(std::to_string(z)));
                if ((i + z) % 101 == 0) auftr->deleteRecord();
            }
        auftr->close();
        auto vv = table::Table::open(table::resolveTableName("C:\\XOTR\\vv", ".dbf"), table::OpenMode::Exclusive);
        for (int i = 1; i <= n; ++i) {
            vv->appendBlank();
            vv->put("AUFTRNR", Value(double(i)));
            vv->put("BB", Value(std::to_string(i % 5)));
        }
        vv->close();
    }
}

}  // namespace qvrx::bench
