// One template letter on the large installation (large_installation.h): the placeholders of a
// short letter for a case, once with $GRUENBETRAEGE() (the form sums of the case's order lines,
// among 1,000,000 order lines of 100,000 cases) and once without it. The aim: the letter with the
// sums under 50 ms.
//
// Measured on the 8-core development machine, pinned to six cores with other builds running
// (medians of three runs, 100,000 cases, 1,000,000 order lines): with the sums 0.043 ms, without
// 0.007 ms; about 7 s before GRUENBETRAEGE sought the case's first line instead of filtering
// every order line.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "large_installation.h"
#include "letters/routines.h"
#include "letters/templatelang.h"
#include "platform/core/clock.h"
#include "platform/core/numbers.h"
#include "platform/core/settings.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace {

using namespace qvrx;

std::filesystem::path root() {
    static const bench::ScratchDir dir("letters");
    return dir.path();
}

// The installation, the case in the middle of the case table current in area 1 (by number), the
// order lines in area 3 with their index by order number, as the letter chooser leaves them.
void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    settings::setDateFormat("dd.mm.yyyy");
    const bench::LargeSizes sizes = bench::largeSizes();
    bench::makeLargeInstallation(root(), sizes);
    registerLetterRoutines();
    clock::setFake(bench::benchmarkDay(), 10 * 360000);
    table::sets::setDeletedHidden(true);
    auto open = [](int area, const char* name, const char* index) {
        table::areas().select(area);
        table::UseOptions o;
        o.indexes = {std::string("C:\\XOTR\\") + index};
        table::areas().use(std::string("C:\\XOTR\\") + name, o);
    };
    open(3, "auftr", "xaufauf");
    open(1, "best", "xauftrnr");
    table::areas().table(1)->seek(Value(str(double(sizes.cases / 2 + 1), 6, 0)), false);
}

void letter(benchmark::State& state, const std::string& text) {
    prepare();
    std::size_t n = 0;
    std::string total;
    for (auto _ : state) {
        PrivateScope form;
        form.declare("aGruen");
        n += VARIFUNKERSATZ_2(text).size();
        const Value a = vars::get("aGruen");
        total = a.isArray() && a.arrayLen() >= 17 ? a.at(17).str() : std::string("-");
    }
    benchmark::DoNotOptimize(n);
    state.counters["order lines"] = double(table::areas().table(3)->lastRec());
    state.SetLabel("total " + total);
}

const std::string kText =
    "Sehr geehrte Damen und Herren,\r\nin der Sache $TRIMVT(NAME) Nr. $TRIMVT(AUFTRNR) erhalten Sie die Aufstellung.\r\n";

void BM_LetterWithoutSums(benchmark::State& state) { letter(state, kText); }

void BM_LetterWithGruenbetraege(benchmark::State& state) { letter(state, "$GRUENBETRAEGE() " + kText); }

BENCHMARK(BM_LetterWithoutSums)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LetterWithGruenbetraege)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
