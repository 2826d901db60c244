// The rebuild of the order-line index xaufauf, as the order-line index check makes it when the
// user accepts the rebuild, beside plain reads of every order line as the yardstick (the key
// fields only, and every field). The rebuild should stay within three times a read of the table.
//
// Size: QVRX_BENCH_LINES order lines (default 1000000), 25 to an order.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "data/opener.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace {

using namespace qvrx;

// The generated data, removed when the process ends.
std::filesystem::path root() {
    static const bench::ScratchDir dir("billing");
    return dir.path();
}

int lines() { return bench::sizeFromEnvironment("QVRX_BENCH_LINES", 1000000); }

// The installation with its order lines, built once per process.
void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::installOnDriveC(root());
    static const char* const sections[] = {" ", "0", "1", "2", "A", "3"};
    auto auftr = table::Table::open(table::resolveTableName("C:\\XOTR\\auftr", ".dbf"), table::OpenMode::Exclusive);
    const int n = lines();
    for (int i = 0; i < n; ++i) {
        auftr->appendBlank();
        auftr->put("AUFTRNR", Value(double(100000 + i / 25)));
        auftr->put("RN", Value(sections[i % 6]));
        auftr->put("KENNZ", Value(std::to_string(i % 2 + 1)));
        auftr->put("ZEILE", Value(std::to_string(i % 25 + 1)));
        auftr->put("ZUGR_Z_ST", Value(std::to_string(1000 + i % 3000)));
        auftr->put("BEZEICH", Value("Leistung " + std::to_string(i)));
        auftr->put("BETRAGEU", Value(double(i % 500)));
    }
    // The index in step with the lines, as the check run leaves it.
    auftr->createIndex(table::resolveTableName("C:\\XOTR\\xaufauf", ".ntx"),
                       table::Expr("str(auftrnr,6,0) + rn + kennz + zeile"));
    auftr->close();
}

// One walk over every order line, reading the fields the index key is made of.
void BM_ReadOrderLinesOnce(benchmark::State& state) {
    prepare();
    table::areas().select(3);
    DBAUFMACHEN("auftr", std::nullopt, "S");
    table::Table& t = *table::areas().table();
    for (auto _ : state) {
        double sum = 0;
        std::size_t bytes = 0;
        for (t.goTop(); !t.eof(); t.skip(1)) {
            sum += t.get("AUFTRNR").num();
            bytes += t.get("RN").str().size() + t.get("KENNZ").str().size() + t.get("ZEILE").str().size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(bytes);
    }
    table::areas().close(3);
}
BENCHMARK(BM_ReadOrderLinesOnce)->Unit(benchmark::kMillisecond)->Iterations(1);

// One walk over every order line, reading every field (what a program that reads the lines does).
void BM_ReadOrderLinesWhole(benchmark::State& state) {
    prepare();
    table::areas().select(3);
    DBAUFMACHEN("auftr", std::nullopt, "S");
    table::Table& t = *table::areas().table();
    const int fields = t.fieldCount();
    for (auto _ : state) {
        std::size_t values = 0;
        for (t.goTop(); !t.eof(); t.skip(1))
            for (int i = 1; i <= fields; ++i) values += t.get(i).isNil() ? 0 : 1;
        benchmark::DoNotOptimize(values);
    }
    table::areas().close(3);
}
BENCHMARK(BM_ReadOrderLinesWhole)->Unit(benchmark::kMillisecond)->Iterations(1);

// The rebuild: the table open shared with xaufauf, every open index built anew.
void BM_RebuildOrderLineIndex(benchmark::State& state) {
    prepare();
    table::areas().select(3);
    DBAUFMACHEN("auftr", "xaufauf", "S");
    table::Table& t = *table::areas().table();
    for (auto _ : state) t.reindex();
    table::areas().close(3);
}
BENCHMARK(BM_RebuildOrderLineIndex)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
