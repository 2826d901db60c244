// Start to the main menu and back out on the large installation (large_installation.h: 100,000
// cases, 20,000 past appointments, ...): the program's own work from the first settings load to
// the menu (the start dialog answered at once, the appointments of the next two weeks looked up,
// none of them due, the end box answered "j"). The background index is built outside the timed
// part. The aim: under 50 ms.
//
// Measured on the 8-core development machine, pinned to six cores with other builds running
// (medians of three runs): 19 ms (5 ms of it on the program's thread); 160 ms before the
// appointments were read from today's key instead of through the whole history.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "app/allroutines.h"
#include "bench_support.h"
#include "large_installation.h"
#include "data/install.h"
#include "data/opener.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/expr/expr.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/part.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "platform/term/screen.h"
#include "startup/mainproc.h"

namespace {

using namespace qvrx;

struct Installation {
    bench::ScratchDir dir{"start"};
    term::Screen screen;
    Installation() {
        clock::setFake(bench::benchmarkDay(), 10 * 3600 * 100);
        routines::exists("LEN");
        bench::makeLargeInstallation(dir.path(), bench::largeSizes());
        gui::ensureApplication();
        gui::desktop().overrideSize({1024, 768});
        term::setAppScreen(&screen);
        term::input().setInteractive(false);
        registerAllRoutines();
        routines::add("INEUX", [](Args&) { return Value(); });
    }
    ~Installation() { table::areas().closeAll(); }
};

void StartToMainMenu(benchmark::State& state) {
    static Installation inst;
    for (auto _ : state) {
        gui::script::run([] {
            term::input().postText("l");
            term::input().postText("!j");
        });
        MAIN();
        state.PauseTiming();
        joinBestIndex();
        table::areas().closeAll();
        term::keyboard().reset();
        term::console().reset();
        state.ResumeTiming();
    }
}
BENCHMARK(StartToMainMenu)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
