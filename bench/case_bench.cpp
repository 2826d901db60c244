// The case history view's copy of one block of a change log, beside reading the whole change log
// once as the yardstick: the copy should stay within three times the plain read.
//
// Size: QVRX_BENCH_LOG records (default 300000) in the change log of the cases 100000 to 199999,
// spread evenly over the hundred blocks.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "case/history.h"
#include "data/schema.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"

namespace {

using namespace qvrx;

// The generated data, removed when the process ends.
std::filesystem::path root() {
    static const bench::ScratchDir dir("history");
    return dir.path();
}

int records() { return bench::sizeFromEnvironment("QVRX_BENCH_LOG", 300000); }

std::filesystem::path logPath() { return root() / "F10BEST.DBF"; }

// Builds the change log once per process: triples of one order number after another.
void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    os::clearDrives();
    os::setDrive('C', root());
    std::filesystem::create_directories(root() / "XOTR");
    table::Table::create(logPath(), data::tableStructure("F10BEST"));
    auto t = table::Table::open(logPath(), table::OpenMode::Exclusive);
    const int n = records();
    for (int i = 0; i < n; ++i) {
        t->appendBlank();
        // Record i belongs to the triple i / 3; triples go round the hundred blocks.
        const int triple = i / 3;
        t->put("AUFTRNR", Value(double(100000 + (triple % 100) * 1000 + (triple / 100) % 1000)));
        t->put("NAME", Value(std::string("Name ") + std::to_string(i)));
    }
    t->commit();
    t->close();
}

void BM_ReadChangeLogOnce(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        auto t = table::Table::open(logPath(), table::OpenMode::Exclusive);
        double sum = 0;
        for (t->goTop(); !t->eof(); t->skip(1)) sum += t->get("AUFTRNR").numOr(0);
        benchmark::DoNotOptimize(sum);
        t->close();
    }
}
BENCHMARK(BM_ReadChangeLogOnce)->Unit(benchmark::kMillisecond);

void BM_CopyOneBlock(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        auto t = table::Table::open(logPath(), table::OpenMode::Exclusive);
        benchmark::DoNotOptimize(caseform::copyHistoryBlock(*t, "142", "C:\\XOTR\\FB_temp.dbf"));
        t->close();
    }
}
BENCHMARK(BM_CopyOneBlock)->Unit(benchmark::kMillisecond);

}  // namespace
