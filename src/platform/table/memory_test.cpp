// Walking, filtering, indexing and packing keep the resident size bounded by the engine's small
// buffers, whatever the size of the table (the table itself is never read into memory).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/table/table.h"
#include "platform/table/table_testutil.h"

using namespace qvrx;
using namespace qvrx::table;
using namespace qvrx::table::testing;

#if defined(__SANITIZE_ADDRESS__)
#define QVRX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVRX_ASAN 1
#endif
#endif

namespace {

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Resets the peak resident size to the current one (Linux).
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return bool(out);
}

class MemoryTest : public TempDirTest {};

TEST_F(MemoryTest, LargeTableWorkStaysWithinSmallBuffers) {
#ifdef QVRX_ASAN
    GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine; resident sizes say nothing";
#endif
    constexpr int kRecords = 400000;  // 400000 * 81 bytes: a 32 MB table, 26 MB of index keys
    Table::create(dir / "gross.dbf", {{"NAME", 'C', 64, 0}, {"NR", 'N', 10, 0}, {"TEXT", 'C', 6, 0}});
    {
        auto t = Table::open(dir / "gross.dbf", OpenMode::Exclusive);
        for (int i = 0; i < kRecords; ++i) {
            t->appendBlank();
            t->put(1, Value("Name " + std::to_string((std::int64_t(i) * 7919) % kRecords)));
            t->put(2, Value::number(i, 10, 0));
            if (i % 10 == 0) t->deleteRecord();
        }
    }
    long rss = statusKb("VmRSS:");
    if (rss < 0 || !resetPeak()) GTEST_SKIP() << "no /proc peak counters";
    auto t = Table::open(dir / "gross.dbf", OpenMode::Exclusive);
    t->setFilter(Expr("nr % 3 == 0", [] { return Value(std::int64_t(contextTable()->get(2).num()) % 3 == 0); }));
    long n = 0;
    for (t->goTop(); !t->eof(); t->skip()) ++n;
    EXPECT_EQ(n, (kRecords + 2) / 3);
    t->clearFilter();
    t->createIndex(dir / "xname.ntx", fieldKey("NAME"));
    t->pack();
    EXPECT_EQ(t->lastRec(), std::uint32_t(kRecords - kRecords / 10));
    t->close();
    long peak = statusKb("VmHWM:");
    EXPECT_LT(peak - rss, 24 * 1024) << "peak " << peak << " kB, before " << rss << " kB";
    RecordProperty("peakGrowthKb", std::to_string(peak - rss));
}

}  // namespace
