// The survey count over a generated case table, beside one plain walk over the same table that
// reads each case's survey field (the yardstick: the count should stay within three times it).
//
// Size: QVRX_BENCH_CASES cases (default 100000), a third of them with a survey page.
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "platform/core/dates.h"
#include "platform/core/settings.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "reports/surveycount.h"
#include "reports/surveyrecord.h"

namespace {

using namespace qvrx;

// The generated data, removed when the process ends.
std::filesystem::path root() {
    static const bench::ScratchDir dir("survey");
    return dir.path();
}

int cases() { return bench::sizeFromEnvironment("QVRX_BENCH_CASES", 100000); }

// The case table of a fresh installation, filled once per process and kept open until the
// process ends (it is not closed at exit, after the engine's own statics may be gone).
table::Table& caseTable() {
    static table::Table* best = [] {
        settings::setDateFormat("dd.mm.yyyy");
        bench::installOnDriveC(root());
        const auto path = table::resolveTableName("C:\\XOTR\\best", ".dbf");
        {
            auto t = table::Table::open(path, table::OpenMode::Exclusive);
            const int n = cases();
            for (int i = 1; i <= n; ++i) {
                t->appendBlank();
                t->put("AUFTRNR", Value(double(i)));
                t->put("NAME", Value("Name" + std::to_string(i)));
                if (i % 3 != 0) continue;
                SurveyRecord r;
                r.nG1a = i % 9;
                r.nG2 = i % 6;
                r.nG5 = i % 8;
                r.nAnf = 8 + i % 10;
                r.nEnd = r.nAnf + 1;
                r.dDat = makeDate(2024, 1 + i % 12, 1 + i % 28);
                t->put("SONST1", Value(r.packSonst1()));
            }
            t->close();
        }
        table::sets::setDeletedHidden(true);
        return table::Table::open(path, table::OpenMode::Exclusive).release();
    }();
    return *best;
}

void BM_ReadCaseTable(benchmark::State& state) {
    table::Table& t = caseTable();
    const int pos = t.fieldPos("SONST1");
    for (auto _ : state) {
        std::size_t n = 0;
        for (t.goTop(); !t.eof(); t.skip()) n += t.get(pos).str().size();
        benchmark::DoNotOptimize(n);
    }
}

void BM_SurveyCount(benchmark::State& state) {
    table::Table& t = caseTable();
    const std::string query = "~3030020 0.0024.00  .  .    ";
    for (auto _ : state) {
        const int n = surveyCount(t, query, makeDate(2024, 1, 1), makeDate(2024, 12, 31));
        benchmark::DoNotOptimize(n);
    }
}

BENCHMARK(BM_ReadCaseTable)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SurveyCount)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
