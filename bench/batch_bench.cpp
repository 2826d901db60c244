// The batch entries' heavy steps against reading their table once: the work copy of the recent
// insurance letters (copy, names from the cases, three indexes) against reading VV, and the
// posting of a 50-row batch against reading the order lines. Each is to stay within three times
// of its yardstick.
//
// Size: QVRX_BENCH_LETTERS insurance letters (default 100000), QVRX_BENCH_ORDERLINES order lines
// (default 1000000).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "data/schema.h"
#include "orders/batchinvoices.h"
#include "orders/batchpayments.h"
#include "platform/core/numbers.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace {

using namespace qvrx;

// Made on the first call and destroyed at process exit, so the benchmarks of one run share the
// same generated tables.
const bench::ScratchDir& scratch() {
    static const bench::ScratchDir dir("batch");
    return dir;
}
std::filesystem::path xotr() { return scratch().path() / "c" / "XOTR"; }

int letters() { return bench::sizeFromEnvironment("QVRX_BENCH_LETTERS", 100000); }
int orderLines() { return bench::sizeFromEnvironment("QVRX_BENCH_ORDERLINES", 1000000); }
constexpr int kOrders = 20000;

// The index is created after the last row, so its keys are gathered once from the finished table
// instead of on every append. Closing the table lets prepare open it again in a work area.
void build(const char* name, const char* index, const char* key, int count,
           const std::function<void(table::Table&, int)>& fill) {
    const std::filesystem::path file = xotr() / (std::string(name) + ".dbf");
    table::Table::create(file, data::tableStructure(name));
    auto t = table::Table::open(file, table::OpenMode::Exclusive);
    for (int i = 0; i < count; ++i) {
        t->appendBlank();
        fill(*t, i);
    }
    t->createIndex(xotr() / (std::string(index) + ".ntx"), table::Expr(key));
    t->close();
}

// Every benchmark here calls this before its timed loop; the flag lets just the first call do the
// work.
void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::installOnDriveC(scratch().path());
    settings().cSystem.set("1");
    vars::setPublic("b_b_g", Value("bez_betreu"));
    vars::setPublic("b_b_gh", Value("bez_betrag"));
    build("best", "xauftrnr", "str(auftrnr,6,0)", kOrders, [](table::Table& t, int i) {
        t.put("AUFTRNR", Value(100000 + i));
        t.put("NAME", Value("Name" + std::to_string(i)));
        t.put("VORNAME", Value("Vorname"));
    });
    build("vv", "xvvauf", "str(auftrnr,6,0) + StrZero(Val(bb),2,0)", letters(), [](table::Table& t, int i) {
        // Letters go round the orders, five to an order with the default 100000. Letter 45000
        // belongs to order 105000 with BB 03, which gives the key 10500003.
        t.put("AUFTRNR", Value(100000 + i % kOrders));
        t.put("BB", Value(strZero(double(i / kOrders + 1), 2)));
        t.put("VERSKZ", Value("AOK"));
        t.put("ABRNAME", Value("AOK Rheinland"));
    });
    build("auftr", "xaufauf", "str(auftrnr,6,0) + rn + kennz + zeile", orderLines(), [](table::Table& t, int i) {
        t.put("AUFTRNR", Value(100000 + i % kOrders));
        // 20000 leaves 2 when divided by 3, so the remainder shifts from round to round and RN 3
        // falls on every third line of an order.
        t.put("RN", Value(i % 3 == 0 ? "3" : " "));
        t.put("KENNZ", Value("2"));
        // The round over the orders gives the line number, back to 1 after 99. Record 45000 gets
        // 3, padded to two places so that 9 sorts before 10 in the text key.
        t.put("ZEILE", Value(str(double(i / kOrders % 99 + 1), 2)));
        t.put("BEZEICHF1", Value("Leistung"));
        t.put("BETRAGEU", Value(10.0));
    });
    // The area numbers are fixed: readOnce is given 2 and 3, and the invoice batch copies its
    // structure from 3, so these stay open between benchmarks.
    auto& a = table::areas();
    a.select(1);
    a.use("C:\\XOTR\\best", {.indexes = {"C:\\XOTR\\xauftrnr"}});
    a.select(2);
    a.use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}});
    a.select(3);
    a.use("C:\\XOTR\\auftr", {.indexes = {"C:\\XOTR\\xaufauf"}});
}

void readOnce(benchmark::State& state, int area) {
    prepare();
    table::Table& t = *table::areas().table(area);
    const int order = t.order();
    // Order 0 walks the records as they lie in the file, without the index. The previous order is
    // put back afterwards for the benchmarks that follow.
    t.setOrder(0);
    for (auto _ : state) {
        std::size_t n = 0;
        for (t.goTop(); !t.eof(); t.skip(1)) n += t.get(1).numOr(0) > 0 ? 1 : 0;
        benchmark::DoNotOptimize(n);
    }
    t.setOrder(order);
}

void BM_ReadLettersOnce(benchmark::State& state) { readOnce(state, 2); }
BENCHMARK(BM_ReadLettersOnce)->Unit(benchmark::kMillisecond);

void BM_PaymentWorkCopy(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        batch_detail::buildPaymentWorkCopy();
        // Area 12 has to be free again for the next round; closing it counts in the measured time.
        table::areas().close(12);
    }
}
BENCHMARK(BM_PaymentWorkCopy)->Unit(benchmark::kMillisecond);

void BM_ReadOrderLinesOnce(benchmark::State& state) { readOnce(state, 3); }
BENCHMARK(BM_ReadOrderLinesOnce)->Unit(benchmark::kMillisecond);

// A batch of 50 rows for 50 orders spread over the order lines, posted.
void BM_PostInvoiceBatch(benchmark::State& state) {
    prepare();
    const std::filesystem::path file = xotr() / "auf5bench.dbf";
    for (auto _ : state) {
        state.PauseTiming();
        table::areas().select(3);
        table::areas().table()->copyStructure(file);
        table::areas().select(14);
        table::areas().use("C:\\XOTR\\auf5bench", {.mode = table::OpenMode::Exclusive});
        table::Table& b = *table::areas().table();
        for (int i = 0; i < 50; ++i) {
            b.appendBlank();
            // The step is 400, so the rows run from order 100000 to 119600.
            b.put("AUFTRNR", Value(100000 + i * (kOrders / 50)));
            b.put("RN", Value("3"));
            b.put("KENNZ", Value("2"));
            b.put("BEZEICHF1", Value("Blumen"));
            b.put("BETRAGEU", Value(50.0));
        }
        b.commit();
        state.ResumeTiming();
        int posted = batch_detail::postInvoiceRows().rows;
        benchmark::DoNotOptimize(posted);
        state.PauseTiming();
        // The area is closed before its file is removed, so the next round can create the file
        // afresh.
        table::areas().close(14);
        std::filesystem::remove(file);
        // The timer has to run again before the loop comes round, because PauseTiming at the top
        // expects a running one.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PostInvoiceBatch)->Unit(benchmark::kMillisecond);

}  // namespace
