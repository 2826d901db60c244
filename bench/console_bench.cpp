// The searches of the text-mode maintenance programs over large tables, beside reading the same
// table once through the table engine as the yardstick: the article group search and the address
// name search, each over QVRX_BENCH_RECORDS records (default 100000) with a handful of matches,
// so that the search walks the whole table in key order; the deletion of old appointments and
// the carrying over of the marked ones into another year over as many appointments, a handful of
// them concerned; the purge of the stock-receipt file (zeroing the yearly figures, building the
// temporary index, walking the receipts backwards with one seek per article) over as many
// receipts, ten for each of a tenth of the articles, beside reading articles and receipts once.
// Each should stay within three times its yardstick. The deletion of old cash-book entries and
// the receipt numbering over as many entries (the numbering from a date that takes about 5000
// of them, as many as the receipt field can number, after ordering the table by date) should
// stay within four times one read of the cash book; the deletion's pack, whose rebuild of the
// date index takes most of its time, keeps it above that. The runs that change tables start
// from the same copy of them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "console/addresses.h"
#include "console/articles.h"
#include "console/calendar.h"
#include "console/cashbook.h"
#include "console/yearstart.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "platform/term/screen.h"

namespace {

using namespace qvrx;

// The generated data, removed when the process ends.
std::filesystem::path root() {
    static const bench::ScratchDir dir("console");
    return dir.path();
}

int records() { return bench::sizeFromEnvironment("QVRX_BENCH_RECORDS", 100000); }

// Fills a table through its key index; every 10000th record matches the search.
void fill(const char* table, const char* index, const std::function<void(table::Table&, int)>& record) {
    auto t = table::Table::open(table::resolveTableName(table, ".dbf"), table::OpenMode::Exclusive);
    t->addIndex(table::resolveTableName(index, ".ntx"));
    for (int i = 1; i <= records(); ++i) {
        t->appendBlank();
        record(*t, i);
    }
    t->close();
}

// The tables the deletion, the carrying over and the purge change.
const char* const kChangedFiles[] = {"term.dbf", "xterm.ntx", "art.dbf",  "xart_lei.ntx",
                                     "lzu.dbf",  "xlzu.ntx",  "kbbuch.dbf", "xkbbuch.ntx"};

void prepare() {
    static bool done = false;
    static term::Screen screen;
    if (done) return;
    done = true;
    bench::installOnDriveC(root());
    term::setAppScreen(&screen);
    term::input().setInteractive(false);
    fill("C:\\XOTR\\art", "C:\\XOTR\\xart_lei", [](table::Table& t, int i) {
        t.put("ART_LEI", Value(padR(std::to_string(100000 + i), 6)));
        t.put("KENNZ", Value(i % 10000 == 0 ? "QS" : "AB"));
        t.put("BEZ", Value("Artikel " + std::to_string(i)));
        t.put("BESTAND", Value(double(i % 40)));
        t.put("UMSATZ", Value(1000.0));
        t.put("MGJAHR", Value(12));
    });
    fill("C:\\XOTR\\lzu", "C:\\XOTR\\xlzu", [](table::Table& t, int i) {
        const int r = (i - 1) % 10;
        t.put("ART_LEI", Value(padR(std::to_string(100001 + (i - 1) / 10), 6)));
        t.put("DATUM", Value(makeDate(2025, 1 + r, 1 + (i % 28))));
        t.put("ANZ", Value(double(1 + (i + r) % 9)));
    });
    fill("C:\\XOTR\\vers", "C:\\XOTR\\xverskz", [](table::Table& t, int i) {
        t.put("VERSKZ", Value(padR(std::to_string(i), 5)));
        t.put("NAME1", Value((i % 10000 == 0 ? "Zyklop " : "Kasse ") + std::to_string(i)));
        t.put("NAME2", Value("Zweigstelle"));
    });
    // Appointments in the coming years; every 10000th one is old and unmarked (the deletion
    // takes it), every 10000th one of 2030 is marked (the carrying over copies it).
    fill("C:\\XOTR\\term", "C:\\XOTR\\xterm", [](table::Table& t, int i) {
        const bool old = i % 10000 == 5000;
        t.put("DATUM", Value(old ? makeDate(2000, 1, 1 + i % 28) : makeDate(2030 + i % 5, 1 + i % 12, 1 + i % 28)));
        t.put("TX", Value("Termin " + std::to_string(i)));
        t.put("KENNZ", Value(i % 10000 == 0 ? "ü" : " "));
        t.put("BERATER", Value(std::to_string(i % 9)));
    });
    // Cash-book entries in the coming years, every 10000th one old (the deletion takes it).
    fill("C:\\XOTR\\kbbuch", "C:\\XOTR\\xkbbuch", [](table::Table& t, int i) {
        const bool old = i % 10000 == 5000;
        t.put("DATUM", Value(old ? makeDate(2000, 1, 1 + i % 28) : makeDate(2030 + i % 5, 1 + i % 12, 1 + i % 28)));
        t.put("EINNEU", Value(double(i % 500)));
        t.put("AUFTRNR", Value(padL(std::to_string(i % 999999), 6)));
        t.put("TX", Value("Buchung " + std::to_string(i)));
    });
    for (const char* name : kChangedFiles) std::filesystem::copy_file(root() / "c" / "XOTR" / name, root() / name);
}

// Puts the tables the runs change back as they were filled, outside the timing.
void restoreTables(benchmark::State& state) {
    state.PauseTiming();
    table::areas().closeAll();
    for (const char* name : kChangedFiles)
        std::filesystem::copy_file(root() / name, root() / "c" / "XOTR" / name,
                                   std::filesystem::copy_options::overwrite_existing);
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    state.ResumeTiming();
}

// Opens a table with its key index as the screens find it, in its standard work area.
void openArea(int area, const char* table, const char* index) {
    table::areas().select(area);
    table::UseOptions opt;
    opt.indexes = {table::resolveTableName(index, ".ntx").string()};
    table::areas().use(table::resolveTableName(table, ".dbf").string(), opt);
}

// Reads one text field (by position) of every record.
void readOnce(const char* table, int field = 1) {
    auto t = table::Table::open(table::resolveTableName(table, ".dbf"), table::OpenMode::Shared);
    std::size_t n = 0;
    for (t->goTop(); !t->eof(); t->skip()) n += t->get(field).str().size();
    benchmark::DoNotOptimize(n);
    t->close();
}

// One search at the key prompt: "h" alone, the letters, Enter at the end of the list, "!".
template <class Prompt>
void search(int area, const char* table, const char* index, int keyWidth, const char* letters, Prompt prompt,
            benchmark::State& state) {
    prepare();
    openArea(area, table, index);
    PrivateScope scope;
    for (auto _ : state) {
        scope.declare("nr", Value(space(keyWidth)));
        term::input().postText("h\r");
        term::input().postText(letters);
        term::input().postText("!\r");
        prompt();
    }
    table::areas().closeAll();
}

void BM_ArticleGroupSearch(benchmark::State& state) {
    search(6, "C:\\XOTR\\art", "C:\\XOTR\\xart_lei", 6, "q", UPART1, state);
}

void BM_ReadArticlesOnce(benchmark::State& state) {
    prepare();
    for (auto _ : state) readOnce("C:\\XOTR\\art");
}

void BM_AddressNameSearch(benchmark::State& state) {
    search(5, "C:\\XOTR\\vers", "C:\\XOTR\\xverskz", 5, "Zyk\r", UPVERS1, state);
}

void BM_ReadAddressesOnce(benchmark::State& state) {
    prepare();
    for (auto _ : state) readOnce("C:\\XOTR\\vers");
}

// The defaults: every unmarked appointment before today, then the pack. The pack's rebuild of
// the index takes most of the time; the walk and the deletions stay near one read.
void BM_DeleteOldAppointments(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        restoreTables(state);
        term::input().postText("\r\r");
        term::input().postText("j");
        LOETERM();
    }
}

void BM_CarryAppointmentsOver(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        restoreTables(state);
        term::input().postText("20302031");
        term::input().postText("j");
        UEBTERM();
    }
}

void BM_ReadAppointmentsOnce(benchmark::State& state) {
    prepare();
    for (auto _ : state) readOnce("C:\\XOTR\\term", 2);
}

void BM_PurgeStockReceipts(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        restoreTables(state);
        term::input().postText("jj");
        ERLZU();
    }
    table::areas().closeAll();
}

void BM_ReadArticlesAndReceiptsOnce(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        readOnce("C:\\XOTR\\art");
        readOnce("C:\\XOTR\\lzu");
    }
}

// The defaults: every entry more than 90 days old, then the pack.
void BM_DeleteOldCashEntries(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        restoreTables(state);
        term::input().postText("\r");
        term::input().postText("j");
        LOEBUCH();
    }
}

void BM_NumberReceipts(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        restoreTables(state);
        term::input().postText("01.10.2034");
        term::input().postText("1\r");
        term::input().postText("j");
        BELEGNR();
    }
}

void BM_ReadCashBookOnce(benchmark::State& state) {
    prepare();
    for (auto _ : state) readOnce("C:\\XOTR\\kbbuch", 6);
}

BENCHMARK(BM_ArticleGroupSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadArticlesOnce)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddressNameSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAddressesOnce)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteOldAppointments)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CarryAppointmentsOver)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAppointmentsOnce)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PurgeStockReceipts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadArticlesAndReceiptsOnce)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteOldCashEntries)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NumberReceipts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadCashBookOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
