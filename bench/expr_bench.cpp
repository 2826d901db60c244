// Cost of evaluating compiled expression text against a record, as the table engine does per
// record when it builds an index or tests a filter.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/table/expression.h"
#include "platform/table/table.h"

namespace {

namespace fs = std::filesystem;
using namespace qvrx;

// One order line in a table of its own, made current for the evaluation.
struct OrderLine {
    fs::path dir = fs::temp_directory_path() / ("qvrx_expr_bench_" + std::to_string(::getpid()));
    std::unique_ptr<table::Table> t;
    OrderLine() {
        // The benchmark library may call a benchmark function several times to settle its
        // iteration count, and each call builds this table again under the same process's path, so
        // an earlier folder is removed first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::path file = dir / "auftr.dbf";
        table::Table::create(file, {{"AUFTRNR", 'N', 6, 0}, {"RN", 'C', 1, 0}, {"KENNZ", 'C', 2, 0},
                                    {"ZEILE", 'C', 3, 0}, {"BETRAG", 'N', 10, 2}, {"BB", 'C', 2, 0}});
        t = table::Table::open(file, table::OpenMode::Exclusive);
        t->appendBlank();
        t->put("AUFTRNR", Value::number(250001, 6, 0));
        t->put("RN", Value("R"));
        t->put("KENNZ", Value("A1"));
        t->put("ZEILE", Value("003"));
        t->put("BETRAG", Value::number(123.45, 10, 2));
        t->put("BB", Value(" 3"));
        t->commit();
    }
    ~OrderLine() {
        // Closed before its folder is deleted, so the table is not left open on removed files.
        t->close();
        fs::remove_all(dir);
    }
};

// The table is built and the text compiled before the loop, so only eval() and its resulting Value
// are timed. The context lets the bare field names in the text read from the line's table.
void runKey(benchmark::State& state, const char* text) {
    expr::install();
    OrderLine line;
    ExprRef key = expr::compile(text);
    table::EvalContext ctx(line.t.get());
    for (auto _ : state) {
        Value v = key->eval();
        benchmark::DoNotOptimize(v);
    }
}

// For the record above the key is "250001" + "R" + "A1" + "003", that is "250001RA1003".
void BM_OrderLineKey(benchmark::State& state) { runKey(state, "str(auftrnr,6,0) + rn + kennz + zeile"); }
BENCHMARK(BM_OrderLineKey);

// Val(" 3") gives 3 and StrZero pads it to "03", so the key is "25000103".
void BM_LetterKey(benchmark::State& state) { runKey(state, "str(auftrnr,6,0) + StrZero(Val(bb),2,0)"); }
BENCHMARK(BM_LetterKey);

void BM_FilterWithPrivate(benchmark::State& state) {
    // The scope has to outlive runKey, which compiles and evaluates the text that reads nAuf2.
    // Both comparisons hold for the record: 250001 equals nAuf2 and 123.45 exceeds 100.
    PrivateScope scope;
    scope.declare("nAuf2", Value(250001));
    runKey(state, "auftrnr == nAuf2 .AND. betrag > 100");
}
BENCHMARK(BM_FilterWithPrivate);

void BM_Compile(benchmark::State& state) {
    for (auto _ : state) {
        ExprRef e = expr::compile("str(auftrnr,6,0) + rn + kennz + zeile");
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_Compile);

}  // namespace

