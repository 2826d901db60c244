// The list of the pre-need contracts printed to the port over QVRX_BENCH_RECORDS contracts
// (default 100000), beside reading the contract table once through the table engine (the
// yardstick: the aim is three times it, which the walk along the order-number index, timed
// beside, already exceeds on its own). The port is spooled into a folder of the scratch
// directory.
//
// Measured on the 8-core development machine with other builds running (medians of three runs):
// the list 304 ms (337 ms before the printed cells resolved their job-state names once per thread
// and dates were formatted without printf), the plain read 37 ms, the walk by number 172 ms.
// Since walks keep their place in the index (pinned to six cores, medians of three in one run):
// the list 148 ms, the plain read 31 ms, the walk by number 38 ms; the rest is the printing.
// Later, on a busier machine (medians of three repetitions, two rounds): the list 162-196 ms, the
// read 29-33 ms (5-6x): the cells go to the port, converted to the printer's code page and
// spooled one by one; the recording and the number texts changed since do not touch this path.
// Then ASCII went to the port without conversion and without counting its columns by decoding,
// a text value was written without a copy, the port job collected its bytes and wrote them in
// 64 KB pieces, and the cell kept the job's route between cells. Same machine as busy (a
// sanitizer build running beside it), the earlier build and this one alternately, three rounds,
// medians of the per-round ratios: before 131-139 ms against a read of 27-32 ms (4.9x), after
// 84-118 ms against 24-36 ms (3.3x); the walk by number alone is 30-38 ms (1.2x the read). What
// is left: the walk, the three fields read and formatted a record, and per cell the routine
// frame, its private scope and the console's position and text handling.
// After the table engine found fields by a hash of their names, copied ASCII field texts whole
// and wrote its index cursor's batches over the last one (the earlier build and this one
// alternately, four cores, three rounds): the list 78.5-84 -> 73.6-80.4 ms against a read of
// 23.4-25.7 -> 23.9-25.8 ms (3.3x -> 3.1x); the walk by number 27-33 -> 30-31 ms (1.29x ->
// 1.24x the read). The walk reads the records in the order they lie, as the plain read does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "console/contractlist.h"
#include "console/routines.h"
#include "menus/menuroutines.h"
#include "platform/core/dates.h"
#include "platform/core/settings.h"
#include "platform/expr/vars.h"
#include "platform/print/port.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "platform/term/screen.h"

namespace {

using namespace qvrx;

std::filesystem::path root() {
    static const bench::ScratchDir dir("contractlist");
    return dir.path();
}

int records() { return bench::sizeFromEnvironment("QVRX_BENCH_RECORDS", 100000); }

void prepare() {
    static bool done = false;
    static term::Screen screen;
    if (done) return;
    done = true;
    settings::setDateFormat("dd.mm.yyyy");
    bench::installOnDriveC(root());
    term::setAppScreen(&screen);
    term::input().setInteractive(false);
    table::sets::setDeletedHidden(true);
    registerMenuRoutines();
    registerConsoleProgramRoutines();
    print::setPortRoute("LPT1", print::PortRoute::spool(root() / "spool", true));
    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\vbest", ".dbf"), table::OpenMode::Exclusive);
    t->addIndex(table::resolveTableName("C:\\XOTR\\xvauftrn", ".ntx"));
    for (int i = 1; i <= records(); ++i) {
        t->appendBlank();
        t->put("AUFTRNR", Value(double(700000 + i)));
        t->put("NAME", Value("Name " + std::to_string(i)));
        t->put("VORNAME", Value("Vorname"));
        t->put("BEERD_DAT", Value(makeDate(2030 + i % 5, 1 + i % 12, 1 + i % 28)));
    }
    t->close();
}

void BM_ContractListToThePort(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        vars::setPublic("cLPT", Value("LPT1"));
        term::input().postText("2");
        VDRBEST();
        table::areas().closeAll();
        state.PauseTiming();
        std::filesystem::remove_all(root() / "spool");
        std::filesystem::create_directories(root() / "spool");
        state.ResumeTiming();
    }
}

void BM_ReadContractsOnce(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\vbest", ".dbf"), table::OpenMode::Shared);
        std::size_t n = 0;
        for (t->goTop(); !t->eof(); t->skip()) n += t->get("NAME").str().size();
        benchmark::DoNotOptimize(n);
        t->close();
    }
}

// The walk along the order-number index that the list makes, without the list: the engine's
// walk alone is some times the plain read, which keeps the list above its aim.
void BM_WalkContractsByNumber(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\vbest", ".dbf"), table::OpenMode::Shared);
        t->addIndex(table::resolveTableName("C:\\XOTR\\xvauftrn", ".ntx"));
        std::size_t n = 0;
        for (t->goTop(); !t->eof(); t->skip()) n += t->get("NAME").str().size();
        benchmark::DoNotOptimize(n);
        t->close();
    }
}

BENCHMARK(BM_ContractListToThePort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadContractsOnce)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkContractsByNumber)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
