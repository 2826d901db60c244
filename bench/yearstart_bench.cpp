// The purge of the stock-receipt file on a year's data, beside reading the article and receipt
// tables once through the table engine as the yardstick: QVRX_BENCH_ARTICLES articles (default
// 20000) with ten receipts each. The purge (zeroing the yearly figures, building the temporary
// index, walking the receipts backwards with one seek per article) should stay within three times
// its yardstick. Every run starts from the same copy of the tables.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/yearstart.h"
#include "data/install.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "platform/term/screen.h"

namespace {

using namespace qvrx;
namespace fs = std::filesystem;

// The process id in the name keeps two benchmarks running at once out of each other's folder, and
// the static fixes the path for the whole process.
fs::path root() {
    static const fs::path r = fs::temp_directory_path() / ("qvrx_bench_yearstart_" + std::to_string(::getpid()));
    return r;
}

// Unset or empty gives 20000; text that is no number gives 0 through atoi, and then no records are
// made.
int articles() {
    const char* e = std::getenv("QVRX_BENCH_ARTICLES");
    return e && *e ? std::atoi(e) : 20000;
}

// Removes the whole folder at process exit. The error_code overload is used because an exception
// leaving a destructor would end the program.
struct Cleanup {
    fs::path dir = root();
    ~Cleanup() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Each index travels with its table, since an index left from a purged state would not match
// restored records.
const char* const kFiles[] = {"art.dbf", "lzu.dbf", "xart_lei.ntx", "xlzu.ntx"};

fs::path xotr() { return root() / "c" / "XOTR"; }

void keepPristineCopy() {
    fs::create_directories(root() / "pristine");
    for (const char* f : kFiles) fs::copy_file(xotr() / f, root() / "pristine" / f, fs::copy_options::overwrite_existing);
}

void restorePristineCopy() {
    for (const char* f : kFiles) fs::copy_file(root() / "pristine" / f, xotr() / f, fs::copy_options::overwrite_existing);
}

// Both benchmarks call this, but only the first call builds the data. The screen is static because
// setAppScreen gets its address, which must stay valid after the return.
void prepare() {
    static bool done = false;
    static Cleanup cleanup;
    static term::Screen screen;
    if (done) return;
    done = true;
    fs::remove_all(root());
    fs::create_directories(root() / "c");
    os::clearDrives();
    os::setDrive('C', root() / "c");
    expr::install();
    data::createInstallation();
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    os::setDefaultDirectory("C:\\XOTR\\");
    term::setAppScreen(&screen);
    term::input().setInteractive(false);
    {
        auto art = table::Table::open(table::resolveTableName("C:\\XOTR\\art", ".dbf"), table::OpenMode::Exclusive);
        art->addIndex(table::resolveTableName("C:\\XOTR\\xart_lei", ".ntx"));
        auto lzu = table::Table::open(table::resolveTableName("C:\\XOTR\\lzu", ".dbf"), table::OpenMode::Exclusive);
        lzu->addIndex(table::resolveTableName("C:\\XOTR\\xlzu", ".ntx"));
        for (int i = 1; i <= articles(); ++i) {
            const std::string number = padR(std::to_string(100000 + i), 6);
            art->appendBlank();
            art->put("ART_LEI", Value(number));
            art->put("BESTAND", Value(double(i % 40)));
            art->put("UMSATZ", Value(1000.0));
            art->put("MGJAHR", Value(12));
            for (int r = 0; r < 10; ++r) {
                lzu->appendBlank();
                lzu->put("ART_LEI", Value(number));
                // Ten receipts fall in January to October; i % 28 keeps the day within 1 to 28,
                // valid in every month (article 30: day 3).
                lzu->put("DATUM", Value(makeDate(2025, 1 + r, 1 + (i % 28))));
                // Ten consecutive remainders of 9 sum to 45 plus 1 + i % 9 pieces: article 1
                // receives 2 to 9, then 1 and 2, 47 in all. Receipts thus total 46 to 54, above
                // the highest stock of 39.
                lzu->put("ANZ", Value(double(1 + (i + r) % 9)));
            }
        }
        art->close();
        lzu->close();
    }
    keepPristineCopy();
}

void readOnce(const char* table) {
    auto t = table::Table::open(table::resolveTableName(table, ".dbf"), table::OpenMode::Shared);
    std::size_t n = 0;
    // Summing the lengths of field 1 makes every record's value be fetched; DoNotOptimize keeps
    // the compiler from dropping the sum.
    for (t->goTop(); !t->eof(); t->skip()) n += t->get(1).str().size();
    benchmark::DoNotOptimize(n);
    t->close();
}

void BM_PurgeStockReceipts(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        state.PauseTiming();
        restorePristineCopy();
        // The keystrokes are queued afresh before each purge, outside the timed part like the
        // restore.
        term::input().postText("jj");
        state.ResumeTiming();
        ERLZU();
        // Closing counts towards the purge's time and comes before the next restore overwrites the
        // files.
        table::areas().closeAll();
    }
}

void BM_ReadArticlesAndReceiptsOnce(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        readOnce("C:\\XOTR\\art");
        readOnce("C:\\XOTR\\lzu");
    }
}

// The fixed count replaces the library's own search for one, so the figure is the mean of three
// purges.
BENCHMARK(BM_PurgeStockReceipts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadArticlesAndReceiptsOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
