// The check run over a generated installation of many cases and order lines, beside a plain
// recursive copy ("cp -r") of the same data directory as the yardstick.
//
// Size: QVRX_BENCH_CASES cases (default 100000) with ten order lines each.
#include <benchmark/benchmark.h>


#include <filesystem>
#include <string>

#include "bench_support.h"
#include "check_data.h"
#include "maintenance/checkrun.h"
#include "platform/core/dates.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace {

using namespace qvrx;

// The generated data, removed when the process ends.
std::filesystem::path root() {
    static const bench::ScratchDir dir("ineux");
    return dir.path();
}

int cases() { return bench::sizeFromEnvironment("QVRX_BENCH_CASES", 100000); }

// Builds the installation once per process.
void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::buildCheckRunData(root(), cases());
}

void BM_CheckRun(benchmark::State& state) {
    prepare();
    for (auto _ : state) INEUX(false);
}

void BM_CopyDataDirectory(benchmark::State& state) {
    prepare();
    const std::string from = (root() / "c" / "XOTR").string();
    const std::string to = (root() / "copy").string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(to);
        state.ResumeTiming();
        bench::copyWithCp(from, to);
    }
}

BENCHMARK(BM_CheckRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyDataDirectory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
