// The second start of scripts/run.sh: packages checked, no configuration, the program's build
// found up to date, the demo office found in place; everything up to the start of the program
// (QVRX_RUN_PREPARE_ONLY=1). The first start, outside the timed part, configures, builds and
// prepares whatever is missing. The aim: a few seconds, not the minutes of a configuration.
//
// Measured on the 8-core development machine with other builds running: 4.5 to 5.2 s (the check of the
// packages about 1 s, ninja's look at an up-to-date tree the rest); before, every start
// configured build/plain again, 90 to 200 s.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/os/programs.h"

namespace {

int runScript() {
    // The script is started itself (its first line names its interpreter), without a shell.
    const qvrx::os::StartResult r = qvrx::os::startProgram({QVRX_SOURCE_DIR "/scripts/run.sh"}, true);
    return r.started ? r.exitCode : -1;
}

void SecondStartOfRunScript(benchmark::State& state) {
    ::setenv("QVRX_RUN_PREPARE_ONLY", "1", 1);
    if (runScript() != 0) {
        state.SkipWithError("scripts/run.sh failed on its first start");
        return;
    }
    for (auto _ : state)
        if (runScript() != 0) state.SkipWithError("scripts/run.sh failed");
}
BENCHMARK(SecondStartOfRunScript)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
