// Keys and filters read straight from the record bytes must give what the compiled texts give,
// also on records whose bytes other programs wrote in other spellings.
#include "platform/table/rawexpr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/expr/expr.h"
#include "platform/table/table.h"
#include "platform/table/table_testutil.h"

namespace qvrx::table {
namespace {

using testing::TempDirTest;

// KEY C 10 at 1, N N 10.2 at 11, M N 4 at 21, TEXT C 5 at 25; records of 30 bytes.
Structure layoutFields() { return {{"KEY", 'C', 10, 0}, {"N", 'N', 10, 2}, {"M", 'N', 4, 0}, {"TEXT", 'C', 5, 0}}; }

dbf::Layout layoutOf(const Structure& s) {
    dbf::Layout l;
    l.fields = s;
    std::uint32_t off = 1;
    for (const auto& f : s) {
        l.offsets.push_back(off);
        off += std::uint32_t(f.len);
    }
    l.recLen = std::uint16_t(off);
    return l;
}

TEST(RawExprTest, OnlyThePlainFormsHaveARawForm) {
    const dbf::Layout l = layoutOf(layoutFields());
    struct KeyCase {
        const char* text;
        std::size_t keyLen;
        bool raw;
    } keys[] = {
        {"KEY", 10, true},
        {"key + text", 15, true},
        {"Str(n,10,2)+key", 20, true},
        {"str( m , 4 )", 4, true},
        {"str(m,4,0) + TEXT", 9, true},
        {"str(n,12,2)", 12, false},  // another width: Str() pads differently
        {"str(n,10,3)", 10, false},  // other decimals
        {"str(n,10)", 10, false},    // no decimals given: 0, the field has 2
        {"N", 10, false},            // numeric keys are encoded, not copied
        {"Upper(key)", 10, true},
        {"upper( key+TEXT ) + str(m,4)", 19, true},
        {"upper(str(m,4))", 4, false},
        {"upper(m)", 4, false},
        {"lower(key)", 10, false},
        {"key+nosuch", 10, false},
        {"m->key", 10, false},
        {"KEY", 11, false},  // does not fill the key
        {"key +", 10, false},
    };
    for (const auto& c : keys) EXPECT_EQ(RawKey::compile(c.text, l, c.keyLen) != nullptr, c.raw) << c.text;

    struct FilterCase {
        const char* text;
        bool raw;
    } filters[] = {
        {"N > 90000", true},
        {"90000 <= n", true},
        {"N > 1 .AND. (N < 5.5 .OR. .not. M >= -3)", true},
        {"n>1.and.m<2", true},
        {"N = 5", false},  // equality has the program's rules of its own
        {"N <> 5", false},
        {"KEY > 'A'", false},
        {"N > X", false},
        {"N > 1 .AND.", false},
        {"(N > 1", false},
        {"str(n,10,2) > 1", false},
        {".T.", false},
    };
    for (const auto& c : filters) EXPECT_EQ(RawFilter::compile(c.text, l) != nullptr, c.raw) << c.text;
}

class RawExprTableTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        expr::install();
        path = dir / "t.dbf";
        Table::create(path, layoutFields());
        auto t = Table::open(path, OpenMode::Exclusive);
        const double numbers[] = {90000.25, -12.5, 0, 0.29, 90000, -0.01, 123456.78, 5, 4.99, 1};
        for (int i = 0; i < 40; ++i) {
            t->appendBlank();
            t->put("KEY", Value(std::string(i % 3 ? "Müller" : "Äbel") + std::to_string(i % 7)));
            t->put("N", Value::number(numbers[i % 10] + (i / 10) * 0.5, 10, 2));
            t->put("M", Value::number(double(i % 9 - 4), 4, 0));
            t->put("TEXT", Value(i % 2 ? "ß" : "x"));
            if (i % 11 == 3) t->deleteRecord();
        }
        t->close();
        // Spellings that other programs write and the raw forms leave to the evaluator: leading
        // zeros, a left-aligned number, a blank number, a comma, a minus zero, control bytes.
        poke(2, 11, " 0000012.5");
        poke(3, 11, "12.5      ");
        poke(4, 11, "          ");
        poke(5, 11, "     12,50");
        poke(6, 21, "  -0");
        poke(7, 21, "0012");
        poke(8, 1, std::string("ab\x01\xff") + "      ");
        poke(9, 11, "-     1.00");
        poke(10, 11, "0000012.50");
        poke(11, 21, "0002");
    }
    void poke(std::uint32_t rec, std::size_t offset, const std::string& bytes) {
        const std::size_t header = 32 + 32 * layoutFields().size() + 1;
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(header + (rec - 1) * 30 + offset));
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Record numbers visible under the filter, walking forward and then back from the end.
    static std::vector<std::uint32_t> walk(Table& t) {
        std::vector<std::uint32_t> seen;
        for (t.goTop(); !t.eof(); t.skip()) seen.push_back(t.recNo());
        std::vector<std::uint32_t> back;
        for (t.goBottom(); !t.bof() && !t.eof(); t.skip(-1)) back.insert(back.begin(), t.recNo());
        EXPECT_EQ(seen, back);
        return seen;
    }
    std::filesystem::path path;
};

TEST_F(RawExprTableTest, IndexesBuiltFromRawKeysAgreeWithTheirKeyTexts) {
    auto t = Table::open(path, OpenMode::Exclusive);
    const char* keys[] = {"KEY", "key+text", "str(n,10,2)+key", "str(m,4,0)+str(n,10,2)", "str(m,4)",
                          "Upper(key+text)", "upper(text)+str(m,4,0)"};
    int i = 0;
    for (const char* k : keys) {
        for (bool descending : {false, true}) {
            IndexOptions opt;
            opt.descending = descending;
            t->createIndex(dir / ("i" + std::to_string(i++) + ".ntx"), Expr(k), opt);
            // The check walks the table through the compiled key text.
            EXPECT_EQ(t->verifyIndexes(), "") << k << (descending ? " descending" : "");
        }
    }
    t->reindex();
    EXPECT_EQ(t->verifyIndexes(), "");
    t->close();
    // Opened again from the stored texts, and rebuilt by pack.
    auto u = Table::open(path, OpenMode::Exclusive);
    u->addIndex(dir / "i4.ntx");
    u->addIndex(dir / "i1.ntx");
    u->pack();
    EXPECT_EQ(u->verifyIndexes(), "");
}

TEST_F(RawExprTableTest, FiltersReadFromTheRecordAgreeWithTheirTexts) {
    auto t = Table::open(path, OpenMode::Shared);
    const char* filters[] = {
        "N > 90000",    "N >= 90000",  "n < 0",         "N <= 0.29",        "0.29 < N",          "M >= -1",
        "N > 12.49",    "N < 12.51",   "M <= 0",        "N <= 90000.5",     "-1 >= M",           "N >= 1.5",  "N > 100", "M > 3",   "M < 1 .AND. N > 4.99", "N > 100 .OR. M > 2", ".NOT. N > 5", "N > -0.01 .AND. .NOT. (M < 0 .OR. M > 3)",
    };
    for (bool hideDeleted : {false, true}) {
        sets::setDeletedHidden(hideDeleted);
        for (const char* f : filters) {
            Evaluator compiled = compileExpression(f);
            t->setFilter(Expr(f, compiled));  // with an evaluator of its own: evaluated only
            auto expected = walk(*t);
            t->setFilter(Expr(f));
            EXPECT_EQ(walk(*t), expected) << f << (hideDeleted ? " deleted hidden" : "");
            EXPECT_EQ(t->filterText(), f);
        }
    }
    // Skips of several records at once stop on the same records.
    t->setFilter(Expr("M > 0"));
    t->goTop();
    t->skip(3);
    std::uint32_t viaRaw = t->recNo();
    t->setFilter(Expr("M > 0", compileExpression("M > 0")));
    t->goTop();
    t->skip(3);
    EXPECT_EQ(t->recNo(), viaRaw);
    EXPECT_NE(viaRaw, 0u);
}

}  // namespace
}  // namespace qvrx::table
