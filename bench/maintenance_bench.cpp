// The check run over a generated installation of many cases and order lines, beside a plain
// recursive copy ("cp -r") of the same data directory as the yardstick.
//
// Size: QVRX_BENCH_CASES cases (default 100000) with ten order lines each.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "check_data.h"
#include "maintenance/checkrun.h"
#include "platform/core/dates.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

extern char** environ;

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
        std::string cp = "/bin/cp";
        std::string r = "-r";
        char* argv[] = {cp.data(), r.data(), const_cast<char*>(from.c_str()), const_cast<char*>(to.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
}

BENCHMARK(BM_CheckRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyDataDirectory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
