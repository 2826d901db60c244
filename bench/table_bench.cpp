// The table engine beside its yardsticks, on a table of one million records (KEY C 10, N N 10.2,
// DAT D 8, TEXT C 30):
//   - building an index on the C 10 key beside SQLite's CREATE INDEX,
//   - one million random seeks with a read of the record beside SQLite's prepared point queries,
//   - a filtered count with the filter given as text (N > 90000) beside a plain read of the file,
//   - the check run over a generated installation beside a copy of its data directory,
//   - a walk in key order over an index whose keys lie scattered in the file (every record's
//     neighbour in key order stands anywhere in the file) beside a walk of the same table in file
//     order and beside SQLite's walk of the same index (ORDER BY over an indexed column), at
//     100,000 and 1,000,000 records.
// At the end the ratios are printed against their targets.
//
// The walks in scattered key order (8-core machine, load average 21 from other builds, medians of
// three runs, all in one run): before a long walk read its records from a mapping of the file it
// read each record with a read of its own: 8.2x the walk in file order at 100,000 records (162 ms
// against 19.7 ms) and 13.5x at 1,000,000 (2.42 s against 180 ms). Taken from the mapping with the
// records of the next steps asked for ahead: 2.9x at 100,000 (28.4 ms against 9.8 ms) and 3.6x at
// 1,000,000 (407 ms against 112 ms). SQLite's walk of the same index (ORDER BY over the indexed
// column, a new connection per run, its default page cache) took 604 ms and 5.66 s in that run:
// the walk is 0.05x and 0.07x of it. Appends, a filter given as a C++
// predicate and SQLite's filtered scan are timed for comparison.
//
// Reads show what is committed (table.h, "What a read shows"): a walk looks at the look of its
// folder's steps (steplook.h) once a block of records it reads. QVRX_BENCH_STEPS_UNDERWAY (default
// none) stands that many steps under way on tables of their own beside the walks (300 records each,
// uncommitted): the walks' cost is to stay as it is. BM_Table_WalkFileOrderBesideAStep walks beside
// a step under way on the walked table itself (300 of its records written, uncommitted): each
// record then asks what that step's journal says of it, the journal read once.
//
// Run: cmake -DQVRX_BENCH=ON ... && build/.../bench/table_bench
// Size of the check run: QVRX_BENCH_CASES cases (default 100000) with ten order lines each.
// The data lies under $TMPDIR (removed at the end).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <semaphore>
#include <string>
#include <thread>

#include "bench_support.h"
#include "check_data.h"
#include "maintenance/checkrun.h"
#include "platform/core/dates.h"
#include "platform/os/file.h"
#include "platform/table/expression.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"

namespace fs = std::filesystem;
using namespace qvrx;
using namespace qvrx::table;

namespace {

constexpr int kRecords = 1'000'000;
constexpr int kSeeks = 1'000'000;

// The generated data, removed when the process ends; drive C of the installation lies inside.
const fs::path& workDir() {
    static const bench::ScratchDir dir("table");
    return dir.path();
}

// Record i's key: a permutation of 1..kRecords, so every key occurs once and the file is not in
// key order.
std::string keyOf(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "K%09lld", (static_cast<long long>(i) * 48271) % 1000003);
    return b;
}
double numberOf(int i) { return double((static_cast<long long>(i) * 37) % 100000) + 0.25; }

// Records 1..n of the test table, appended to an open table.
void appendRows(Table& t, int n) {
    for (int i = 1; i <= n; ++i) {
        t.appendBlank();
        t.put(1, Value(keyOf(i)));
        t.put(2, Value::number(numberOf(i), 10, 2));
        t.put(3, Value(makeDate(2000 + i % 25, 1 + i % 12, 1 + i % 28)));
        t.put(4, Value("Text " + std::to_string(i)));
    }
}

// The same rows inserted into SQLite's table t, in one transaction.
void insertRows(sqlite3* db, int n) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &s, nullptr);
    for (int i = 1; i <= n; ++i) {
        const std::string k = keyOf(i), d = dtos(makeDate(2000 + i % 25, 1 + i % 12, 1 + i % 28)),
                          x = "Text " + std::to_string(i);
        sqlite3_bind_text(s, 1, k.c_str(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 2, numberOf(i));
        sqlite3_bind_text(s, 3, d.c_str(), int(d.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, x.c_str(), int(x.size()), SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// ---- the engine --------------------------------------------------------------------------------

void BM_Table_Append(benchmark::State& st) {
    bench::installOnDriveC(workDir());  // the expression compiler for the texts below
    for (auto _ : st) {
        Table::create(workDir() / "t.dbf", {{"KEY", 'C', 10, 0}, {"N", 'N', 10, 2}, {"DAT", 'D', 8, 0}, {"TEXT", 'C', 30, 0}});
        auto t = Table::open(workDir() / "t.dbf", OpenMode::Exclusive);
        appendRows(*t, kRecords);
        t->close();
    }
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kRecords);
}

void BM_Table_IndexBuild(benchmark::State& st) {
    auto t = Table::open(workDir() / "t.dbf", OpenMode::Exclusive);
    for (auto _ : st) t->createIndex(workDir() / "tkey.ntx", Expr("KEY"));
}

void BM_Table_Seek(benchmark::State& st) {
    auto t = Table::open(workDir() / "t.dbf", OpenMode::Shared);
    t->addIndex(workDir() / "tkey.ntx");
    std::mt19937 rng(1);
    std::int64_t found = 0;
    double sum = 0;
    for (auto _ : st) {
        for (int i = 0; i < kSeeks; ++i) {
            if (!t->seek(Value(keyOf(1 + int(rng() % kRecords))))) continue;
            ++found;
            sum += double(t->get(1).str().size()) + t->get(2).num() + double(t->get(3).date().jd) +
                   double(t->get(4).str().size());
        }
    }
    benchmark::DoNotOptimize(sum);
    if (found != std::int64_t(st.iterations()) * kSeeks) st.SkipWithError("seek missed");
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kSeeks);
}

std::int64_t countVisible(Table& t) {
    std::int64_t n = 0;
    for (t.goTop(); !t.eof(); t.skip()) ++n;
    return n;
}

void BM_Table_FilteredCountText(benchmark::State& st) {
    auto t = Table::open(workDir() / "t.dbf", OpenMode::Shared);
    t->setFilter(Expr("N > 90000"));
    std::int64_t n = 0;
    for (auto _ : st) n += countVisible(*t);
    st.counters["hits"] = double(n) / double(st.iterations());
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kRecords);
}

void BM_Table_FilteredCountCpp(benchmark::State& st) {
    auto t = Table::open(workDir() / "t.dbf", OpenMode::Shared);
    Table* tp = t.get();
    t->setFilter(Expr("N > 90000", [tp] { return Value(tp->get(2).num() > 90000); }));
    std::int64_t n = 0;
    for (auto _ : st) n += countVisible(*t);
    st.counters["hits"] = double(n) / double(st.iterations());
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kRecords);
}

void BM_PlainRead(benchmark::State& st) {
    os::File f;
    f.open(workDir() / "t.dbf", os::Access::ReadOnly, os::Share::None);
    std::vector<char> buf(64 * 1024);
    std::uint64_t sum = 0;
    for (auto _ : st) {
        std::uint64_t off = 0;
        for (std::size_t got; (got = f.readAt(off, buf.data(), buf.size())) > 0; off += got)
            for (std::size_t i = 0; i < got; i += 59) sum += static_cast<unsigned char>(buf[i]);
    }
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kRecords);
}

// ---- SQLite ------------------------------------------------------------------------------------

sqlite3* openDb() {
    sqlite3* db = nullptr;
    sqlite3_open((workDir() / "t.sqlite").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    return db;
}

void BM_Sqlite_Insert(benchmark::State& st) {
    for (auto _ : st) {
        fs::remove(workDir() / "t.sqlite");
        sqlite3* db = openDb();
        sqlite3_exec(db, "CREATE TABLE t(key TEXT, n REAL, dat TEXT, text TEXT)", nullptr, nullptr, nullptr);
        insertRows(db, kRecords);
        sqlite3_close(db);
    }
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kRecords);
}

void BM_Sqlite_IndexBuild(benchmark::State& st) {
    sqlite3* db = openDb();
    for (auto _ : st) sqlite3_exec(db, "DROP INDEX IF EXISTS tkey; CREATE INDEX tkey ON t(key)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_Sqlite_Seek(benchmark::State& st) {
    sqlite3* db = openDb();
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db, "SELECT key, n, dat, text FROM t WHERE key = ?", -1, &s, nullptr);
    std::mt19937 rng(1);
    std::int64_t found = 0;
    double sum = 0;
    for (auto _ : st) {
        for (int i = 0; i < kSeeks; ++i) {
            std::string k = keyOf(1 + int(rng() % kRecords));
            sqlite3_bind_text(s, 1, k.c_str(), int(k.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW) {
                ++found;
                sum += double(sqlite3_column_bytes(s, 0)) + sqlite3_column_double(s, 1) +
                       double(sqlite3_column_bytes(s, 2)) + double(sqlite3_column_bytes(s, 3));
            }
            sqlite3_reset(s);
        }
    }
    benchmark::DoNotOptimize(sum);
    if (found != std::int64_t(st.iterations()) * kSeeks) st.SkipWithError("seek missed");
    sqlite3_finalize(s);
    sqlite3_close(db);
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kSeeks);
}

void BM_Sqlite_FilteredCount(benchmark::State& st) {
    sqlite3* db = openDb();
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE n > 90000", -1, &s, nullptr);
    std::int64_t n = 0;
    for (auto _ : st) {
        if (sqlite3_step(s) == SQLITE_ROW) n += sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
    }
    st.counters["hits"] = double(n) / double(st.iterations());
    sqlite3_finalize(s);
    sqlite3_close(db);
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kRecords);
}

// ---- walks in key order over scattered keys ----------------------------------------------------

// A step under way, as a colleague's save at another workstation: a thread that writes `records`
// records of `file` (the amount of each) inside one write step and stands there, not committed,
// until the process ends.
void standStepUnderway(const fs::path& file, std::uint32_t records) {
    std::binary_semaphore written(0);
    std::thread([file, records, &written] {
        WriteStep step(file.parent_path(), "Buchung unterwegs");
        auto t = Table::open(file, OpenMode::Shared);
        for (std::uint32_t r = 1; r <= records; ++r) {
            t->addLock(r);
            t->goTo(r);
            t->put(2, Value::number(t->get(2).num() + 0.5, 10, 2));
            t->commit();
        }
        written.release();
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
    written.acquire();
}

// QVRX_BENCH_STEPS_UNDERWAY steps under way on tables of their own beside the walks (once).
void startStepsUnderway() {
    static const bool started = [] {
        const int steps = bench::sizeFromEnvironment("QVRX_BENCH_STEPS_UNDERWAY", 0);
        for (int i = 0; i < steps; ++i) {
            const fs::path file = workDir() / ("schritt" + std::to_string(i + 1) + ".dbf");
            Table::create(file, {{"KEY", 'C', 10, 0}, {"N", 'N', 10, 2}, {"DAT", 'D', 8, 0}, {"TEXT", 'C', 30, 0}});
            {
                auto t = Table::open(file, OpenMode::Exclusive);
                appendRows(*t, 300);
                t->close();
            }
            standStepUnderway(file, 300);
        }
        return true;
    }();
    (void)started;
}

// A table of n records (the fields above, KEY a permutation, so the file is in no key order) with
// its index on KEY, and the same rows in SQLite with an index on key; made once per size.
struct WalkTables {
    fs::path dbf, ntx;
    std::string sqlite;
};
const WalkTables& walkTables(int n) {
    static std::map<int, WalkTables> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    bench::installOnDriveC(workDir());
    startStepsUnderway();
    WalkTables w{workDir() / ("w" + std::to_string(n) + ".dbf"), workDir() / ("w" + std::to_string(n) + ".ntx"),
                 (workDir() / ("w" + std::to_string(n) + ".sqlite")).string()};
    Table::create(w.dbf, {{"KEY", 'C', 10, 0}, {"N", 'N', 10, 2}, {"DAT", 'D', 8, 0}, {"TEXT", 'C', 30, 0}});
    {
        auto t = Table::open(w.dbf, OpenMode::Exclusive);
        appendRows(*t, n);
        t->createIndex(w.ntx, Expr("KEY"));
        t->close();
    }
    sqlite3* db = nullptr;
    sqlite3_open(w.sqlite.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(key TEXT, n REAL, dat TEXT, text TEXT)", nullptr, nullptr,
                 nullptr);
    insertRows(db, n);
    sqlite3_exec(db, "CREATE INDEX tkey ON t(key)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return made.emplace(n, w).first->second;
}

// One walk over the table reading the four fields of every record, in file order or in the
// order of the KEY index.
void walkTable(benchmark::State& st, bool keyOrder) {
    const WalkTables& w = walkTables(int(st.range(0)));
    for (auto _ : st) {
        auto t = Table::open(w.dbf, OpenMode::Shared);
        if (keyOrder) t->addIndex(w.ntx);
        double sum = 0;
        std::int64_t n = 0;
        for (t->goTop(); !t->eof(); t->skip(), ++n)
            sum += double(t->get(1).str().size()) + t->get(2).num() + double(t->get(3).date().jd) +
                   double(t->get(4).str().size());
        benchmark::DoNotOptimize(sum);
        if (n != st.range(0)) st.SkipWithError("walk missed records");
    }
    st.SetItemsProcessed(std::int64_t(st.iterations()) * st.range(0));
}
void BM_Table_WalkFileOrder(benchmark::State& st) { walkTable(st, false); }
void BM_Table_WalkKeyOrder(benchmark::State& st) { walkTable(st, true); }

// The walk in file order beside a step under way on the walked table (a copy of its own, 300 of
// its records written and standing uncommitted).
void BM_Table_WalkFileOrderBesideAStep(benchmark::State& st) {
    const int n = int(st.range(0));
    const WalkTables& w = walkTables(n);
    const fs::path beside = workDir() / ("wb" + std::to_string(n) + ".dbf");
    static std::map<int, bool> stood;
    if (!stood[n]) {
        fs::copy_file(w.dbf, beside, fs::copy_options::overwrite_existing);
        standStepUnderway(beside, 300);
        stood[n] = true;
    }
    for (auto _ : st) {
        auto t = Table::open(beside, OpenMode::Shared);
        double sum = 0;
        std::int64_t count = 0;
        for (t->goTop(); !t->eof(); t->skip(), ++count)
            sum += double(t->get(1).str().size()) + t->get(2).num() + double(t->get(3).date().jd) +
                   double(t->get(4).str().size());
        benchmark::DoNotOptimize(sum);
        if (count != n) st.SkipWithError("walk missed records");
    }
    st.SetItemsProcessed(std::int64_t(st.iterations()) * n);
}

void BM_Sqlite_WalkKeyOrder(benchmark::State& st) {
    const WalkTables& w = walkTables(int(st.range(0)));
    for (auto _ : st) {
        sqlite3* db = nullptr;
        sqlite3_open(w.sqlite.c_str(), &db);
        sqlite3_stmt* s;
        sqlite3_prepare_v2(db, "SELECT key, n, dat, text FROM t INDEXED BY tkey ORDER BY key", -1, &s, nullptr);
        double sum = 0;
        std::int64_t n = 0;
        for (; sqlite3_step(s) == SQLITE_ROW; ++n)
            sum += double(sqlite3_column_bytes(s, 0)) + sqlite3_column_double(s, 1) +
                   double(sqlite3_column_bytes(s, 2)) + double(sqlite3_column_bytes(s, 3));
        benchmark::DoNotOptimize(sum);
        sqlite3_finalize(s);
        sqlite3_close(db);
        if (n != st.range(0)) st.SkipWithError("walk missed rows");
    }
    st.SetItemsProcessed(std::int64_t(st.iterations()) * st.range(0));
}

// ---- the check run -----------------------------------------------------------------------------

const fs::path& checkRoot() {
    static const fs::path p = workDir() / "ineux";
    return p;
}

void BM_CheckRun(benchmark::State& st) {
    static bool built = false;
    if (!built) {
        built = true;
        bench::buildCheckRunData(checkRoot(), bench::sizeFromEnvironment("QVRX_BENCH_CASES", 100000));
    }
    for (auto _ : st) INEUX(false);
}

void BM_CopyDataDirectory(benchmark::State& st) {
    const std::string from = (checkRoot() / "c" / "XOTR").string();
    const std::string to = (checkRoot() / "copy").string();
    for (auto _ : st) {
        st.PauseTiming();
        fs::remove_all(to);
        st.ResumeTiming();
        bench::copyWithCp(from, to);
    }
}

BENCHMARK(BM_Table_Append)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_Insert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Table_IndexBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite_IndexBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Table_Seek)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_Seek)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Table_FilteredCountText)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Table_FilteredCountCpp)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Sqlite_FilteredCount)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Table_WalkFileOrder)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Table_WalkKeyOrder)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Table_WalkFileOrderBesideAStep)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite_WalkKeyOrder)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyDataDirectory)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each benchmark's real time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    struct Ratio {
        const char* what;
        const char* engine;
        const char* yardstick;
        double target;  // 0: shown for comparison only
    };
    const Ratio ratios[] = {
        {"index build on the C 10 key / SQLite CREATE INDEX", "BM_Table_IndexBuild/iterations:3",
         "BM_Sqlite_IndexBuild/iterations:3", 1.0},
        {"random seeks + record reads / SQLite point queries", "BM_Table_Seek/iterations:1", "BM_Sqlite_Seek/iterations:1", 1.0},
        {"filtered count, filter as text / plain read", "BM_Table_FilteredCountText/iterations:5",
         "BM_PlainRead/iterations:5", 2.0},
        {"check run / copy of the data directory", "BM_CheckRun/iterations:3", "BM_CopyDataDirectory/iterations:3", 3.0},
        {"walk in scattered key order / file order, 100,000", "BM_Table_WalkKeyOrder/100000/iterations:3",
         "BM_Table_WalkFileOrder/100000/iterations:3", 5.0},
        {"walk in scattered key order / SQLite's walk, 100,000", "BM_Table_WalkKeyOrder/100000/iterations:3",
         "BM_Sqlite_WalkKeyOrder/100000/iterations:3", 1.0},
        {"walk in scattered key order / file order, 1,000,000", "BM_Table_WalkKeyOrder/1000000/iterations:3",
         "BM_Table_WalkFileOrder/1000000/iterations:3", 5.0},
        {"walk in scattered key order / SQLite's walk, 1,000,000", "BM_Table_WalkKeyOrder/1000000/iterations:3",
         "BM_Sqlite_WalkKeyOrder/1000000/iterations:3", 1.0},
        {"walk in file order beside a step under way on it / without, 100,000",
         "BM_Table_WalkFileOrderBesideAStep/100000/iterations:3", "BM_Table_WalkFileOrder/100000/iterations:3", 0},
        {"appends / SQLite inserts", "BM_Table_Append/iterations:1", "BM_Sqlite_Insert/iterations:1", 0},
        {"filtered count, C++ predicate / plain read", "BM_Table_FilteredCountCpp/iterations:5",
         "BM_PlainRead/iterations:5", 0},
    };
    std::printf("\n%-55s %8s %8s\n", "ratio", "now", "target");
    for (const auto& r : ratios) {
        auto a = rep.seconds.find(r.engine);
        auto b = rep.seconds.find(r.yardstick);
        if (a == rep.seconds.end() || b == rep.seconds.end() || b->second <= 0) continue;
        double q = a->second / b->second;
        if (r.target > 0)
            std::printf("%-55s %8.2f %8.2f %s\n", r.what, q, r.target, q <= r.target ? "met" : "MISSED");
        else
            std::printf("%-55s %8.2f %8s\n", r.what, q, "-");
    }
    benchmark::Shutdown();
    return 0;
}
