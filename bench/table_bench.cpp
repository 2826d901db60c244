// The table engine beside SQLite on a table of one million records: append, index build, random
// seeks, filtered full scan and pack. A plain read of the table file is the floor for the scan.
//
// Run: cmake -DQVRX_BENCH=ON ... && build/.../bench/table_bench
// The data lies in $TMPDIR/qvrx_table_bench (removed at the end).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/os/file.h"
#include "platform/table/expression.h"
#include "platform/table/table.h"

namespace fs = std::filesystem;
using namespace qvrx;
using namespace qvrx::table;

namespace {

constexpr int kRecords = 1'000'000;
constexpr int kSeeks = 100'000;

fs::path workDir() {
    static fs::path d = [] {
        fs::path p = fs::temp_directory_path() / "qvrx_table_bench";
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return d;
}

std::string nameOf(int i) {
    static const char* stems[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker"};
    return std::string(stems[i % 8]) + std::to_string((std::int64_t(i) * 7919) % 1000003);
}

char keyBuf[16];
std::string nrKey(int nr) {
    std::snprintf(keyBuf, sizeof keyBuf, "%8d", nr);
    return keyBuf;
}

Structure structure() { return {{"NR", 'N', 8, 0}, {"NAME", 'C', 24, 0}, {"BETRAG", 'N', 10, 2}}; }

Expr nrExpr() {
    return Expr("str(nr,8)", [] { return Value(nrKey(int(contextTable()->get(1).num()))); });
}
Expr nameExpr() {
    return Expr("name", [] { return contextTable()->get(2); });
}

// ---- the engine --------------------------------------------------------------------------------

void fillTable(const fs::path& p) {
    Table::create(p, structure());
    auto t = Table::open(p, OpenMode::Exclusive);
    for (int i = 1; i <= kRecords; ++i) {
        t->appendBlank();
        t->put(1, Value::number(i, 8, 0));
        t->put(2, Value(nameOf(i)));
        t->put(3, Value::number(i * 0.01, 10, 2));
    }
    t->close();
}

void BM_Table_Append(benchmark::State& st) {
    for (auto _ : st) fillTable(workDir() / "t.dbf");
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kRecords);
}

void BM_Table_IndexBuild(benchmark::State& st) {
    auto t = Table::open(workDir() / "t.dbf", OpenMode::Exclusive);
    for (auto _ : st) t->createIndex(workDir() / "tname.ntx", nameExpr());
    t->createIndex(workDir() / "tnr.ntx", nrExpr());
}

void BM_Table_Seek(benchmark::State& st) {
    auto t = Table::open(workDir() / "t.dbf", OpenMode::Shared);
    t->addIndex(workDir() / "tnr.ntx", nrExpr().eval);
    std::mt19937 rng(1);
    std::int64_t found = 0;
    for (auto _ : st) {
        for (int i = 0; i < kSeeks; ++i) found += t->seek(Value(nrKey(1 + int(rng() % kRecords))));
    }
    if (found != std::int64_t(st.iterations()) * kSeeks) st.SkipWithError("seek missed");
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kSeeks);
}

void BM_Table_FilteredScan(benchmark::State& st) {
    auto t = Table::open(workDir() / "t.dbf", OpenMode::Shared);
    Table* tp = t.get();
    t->setFilter(Expr("nr % 7 == 0", [tp] { return Value(std::int64_t(tp->get(1).num()) % 7 == 0); }));
    std::int64_t n = 0;
    for (auto _ : st) {
        for (t->goTop(); !t->eof(); t->skip()) ++n;
    }
    st.counters["hits"] = double(n) / double(st.iterations());
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kRecords);
}

void BM_Table_Walk(benchmark::State& st) {
    auto t = Table::open(workDir() / "t.dbf", OpenMode::Shared);
    std::int64_t n = 0;
    for (auto _ : st) {
        for (t->goTop(); !t->eof(); t->skip()) ++n;
    }
    benchmark::DoNotOptimize(n);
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
            for (std::size_t i = 0; i < got; i += 43) sum += static_cast<unsigned char>(buf[i]);
    }
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kRecords);
}

void BM_Table_Pack(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        fs::copy_file(workDir() / "t.dbf", workDir() / "p.dbf", fs::copy_options::overwrite_existing);
        auto t = Table::open(workDir() / "p.dbf", OpenMode::Exclusive);
        for (std::uint32_t r = 1; r <= kRecords; r += 10) {
            t->goTo(r);
            t->deleteRecord();
        }
        t->goTop();
        t->createIndex(workDir() / "pnr.ntx", nrExpr());
        st.ResumeTiming();
        t->pack();
    }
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
        sqlite3_exec(db, "CREATE TABLE t(nr INTEGER, name TEXT, betrag REAL)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* s;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &s, nullptr);
        for (int i = 1; i <= kRecords; ++i) {
            std::string n = nameOf(i);
            sqlite3_bind_int(s, 1, i);
            sqlite3_bind_text(s, 2, n.c_str(), int(n.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(s, 3, i * 0.01);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kRecords);
}

void BM_Sqlite_IndexBuild(benchmark::State& st) {
    sqlite3* db = openDb();
    for (auto _ : st) {
        sqlite3_exec(db, "DROP INDEX IF EXISTS tname; CREATE INDEX tname ON t(name)", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS tnr ON t(nr)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_Sqlite_Seek(benchmark::State& st) {
    sqlite3* db = openDb();
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db, "SELECT rowid, name FROM t WHERE nr = ?", -1, &s, nullptr);
    std::mt19937 rng(1);
    std::int64_t found = 0;
    for (auto _ : st) {
        for (int i = 0; i < kSeeks; ++i) {
            sqlite3_bind_int(s, 1, 1 + int(rng() % kRecords));
            if (sqlite3_step(s) == SQLITE_ROW) ++found;
            sqlite3_reset(s);
        }
    }
    if (found != std::int64_t(st.iterations()) * kSeeks) st.SkipWithError("seek missed");
    sqlite3_finalize(s);
    sqlite3_close(db);
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kSeeks);
}

void BM_Sqlite_FilteredScan(benchmark::State& st) {
    sqlite3* db = openDb();
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db, "SELECT nr, name, betrag FROM t WHERE nr % 7 = 0", -1, &s, nullptr);
    std::int64_t n = 0;
    for (auto _ : st) {
        while (sqlite3_step(s) == SQLITE_ROW) ++n;
        sqlite3_reset(s);
    }
    st.counters["hits"] = double(n) / double(st.iterations());
    sqlite3_finalize(s);
    sqlite3_close(db);
    st.SetItemsProcessed(std::int64_t(st.iterations()) * kRecords);
}

void BM_Sqlite_Pack(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        sqlite3* db = openDb();
        sqlite3_exec(db, "DROP TABLE IF EXISTS p; CREATE TABLE p AS SELECT * FROM t; CREATE INDEX pnr ON p(nr);"
                         "DELETE FROM p WHERE nr % 10 = 1;", nullptr, nullptr, nullptr);
        st.ResumeTiming();
        sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
        st.PauseTiming();
        sqlite3_exec(db, "DROP TABLE p", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        st.ResumeTiming();
    }
}

BENCHMARK(BM_Table_Append)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_Insert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Table_IndexBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_IndexBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Table_Seek)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Sqlite_Seek)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Table_Walk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Table_FilteredScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite_FilteredScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Table_Pack)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_Pack)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
