// The list of the pre-need contracts printed to the port over QVRX_BENCH_RECORDS contracts
// (default 100000), beside reading the contract table once through the table engine (the
// yardstick: the aim is three times it). The read takes the four fields the list prints (first
// name, name, funeral date, order number), as the other lists' yardsticks in reports_bench read
// the fields their list prints; until the figures of the last paragraph it read the name alone.
// The walk along the order-number index is timed beside. The port is spooled into a folder of
// the scratch directory.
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
// Then the read took the four printed fields (above), and the list: the date pattern kept by each
// thread until the date format changes and short patterns written on the stack; printer moves
// collected on the stack and ASCII recognised eight bytes at a time; the screen cleared on every
// page by copying its first row; the name and number columns written without temporaries. Quiet
// machine, pinned to four cores, the earlier build and this one alternately, three rounds, medians
// of three repetitions each: before 75.8-79.4 ms against a read of 29.8-30.6 ms (2.5-2.6x), after
// 63.0-67.6 ms against 28.5-31.7 ms (2.1-2.3x, median 2.2x); the walk by number alone 28-33 ms.
// At 20,000 contracts: 15.6-15.8 ms before, 12.7-13.1 ms after, read 5.5-5.7 ms. Per row what is
// left: the walk and the three fields read (about 60 % of the list: the table's records are 1,715
// bytes and are read whole, as the plain read reads them), then per cell the routine frame and
// private scope of the cell routine, the date text, the console's moves and the port job's bytes
// (written to the spool file in 64 KB pieces).
// On a branch beside that (the read still of the name alone): after the table engine found
// fields by a hash of their names, copied ASCII field texts whole and wrote its index cursor's
// batches over the last one (the earlier build and this one alternately, four cores, three
// rounds): the list 78.5-84 -> 73.6-80.4 ms against a read of 23.4-25.7 -> 23.9-25.8 ms (3.3x ->
// 3.1x); the walk by number 27-33 -> 30-31 ms (1.29x -> 1.24x the read). The walk reads the
// records in the order they lie, as the plain read does.
// Both together, with the read of the four printed fields, quiet machine, four cores, three
// runs: the list 59-76 ms against 26-30 ms (2.2-2.8x, median 2.35x); the walk by number 29-35 ms.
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
        const int vorname = t->fieldPos("VORNAME"), name = t->fieldPos("NAME"), date = t->fieldPos("BEERD_DAT"),
                  nr = t->fieldPos("AUFTRNR");
        std::size_t n = 0;
        for (t->goTop(); !t->eof(); t->skip())
            n += t->get(vorname).str().size() + t->get(name).str().size() + std::size_t(t->get(date).date().jd) +
                 std::size_t(t->get(nr).num());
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
