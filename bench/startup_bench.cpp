// Start to the main menu and back out, on an installation with 100,000 funeral cases: the
// program's own work from the first settings load to the menu (the start dialog answered at
// once, no appointments, the end box answered "j"). The background index is built outside the
// timed part.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "app/allroutines.h"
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
    std::filesystem::path root;
    term::Screen screen;
    Installation() {
        root = std::filesystem::temp_directory_path() / ("qvrx_startbench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        os::clearDrives();
        os::setDrive('C', root);
        clock::setFake(makeDate(2026, 3, 17), 10 * 3600 * 100);
        routines::exists("LEN");
        expr::install();
        gui::ensureApplication();
        gui::desktop().overrideSize({1024, 768});
        term::setAppScreen(&screen);
        term::input().setInteractive(false);
        registerAllRoutines();
        routines::add("INEUX", [](Args&) { return Value(); });
        data::createInstallation();
        // 100,000 cases.
        table::areas().select(1);
        DBAUFMACHEN("C:\\XOTR\\best", std::nullopt, "E");
        table::Table* t = table::areas().table();
        for (int i = 0; i < 100000; ++i) {
            t->appendBlank();
            t->put("AUFTRNR", Value(double(100000 + i)));
            t->put("BERATER", Value(std::to_string(i % 9)));
        }
        t->commit();
        table::areas().closeAll();
    }
    ~Installation() {
        table::areas().closeAll();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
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
