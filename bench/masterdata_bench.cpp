// The address dialog's name-part search walks the whole address table through its filter; it is
// to stay within three times of reading the table once.
//
// Size: QVRX_BENCH_ADDRESSES addresses (default 100000).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "data/schema.h"
#include "masterdata/addresses.h"
#include "platform/table/table.h"

namespace {

using namespace qvrx;

// The generated address table, removed when the process ends.
std::filesystem::path file() {
    static const bench::ScratchDir dir("vers");
    return dir.path() / "vers.dbf";
}

int addresses() { return bench::sizeFromEnvironment("QVRX_BENCH_ADDRESSES", 100000); }

void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    table::Table::create(file(), data::tableStructure("vers"));
    auto t = table::Table::open(file(), table::OpenMode::Exclusive);
    const char* names[] = {"Müller", "Schmidt", "Krankenkasse", "Friedhof", "Versicherung"};
    for (int i = 0; i < addresses(); ++i) {
        t->appendBlank();
        t->put("VERSKZ", Value(std::to_string(10000 + i % 90000)));
        t->put("NAME1", Value(std::string(names[i % 5]) + " " + std::to_string(i)));
        t->put("NAME2", Value(i % 7 == 0 ? "GmbH" : "Nord"));
    }
    t->close();
}

// Reading every address once: the yardstick.
void BM_ReadAddressesOnce(benchmark::State& state) {
    prepare();
    auto t = table::Table::open(file(), table::OpenMode::Shared, true);
    for (auto _ : state) {
        std::size_t chars = 0;
        for (t->goTop(); !t->eof(); t->skip(1)) chars += t->get(2).strOr().size() + t->get(3).strOr().size();
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_ReadAddressesOnce)->Unit(benchmark::kMillisecond);

// The pick list's view walked through the name-part filter "Mül".
void BM_NamePartSearch(benchmark::State& state) {
    prepare();
    auto t = table::Table::open(file(), table::OpenMode::Shared, true);
    setNamePartFilter(*t, "Mül");
    for (auto _ : state) {
        std::size_t found = 0;
        for (t->goTop(); !t->eof(); t->skip(1)) ++found;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NamePartSearch)->Unit(benchmark::kMillisecond);

}  // namespace
