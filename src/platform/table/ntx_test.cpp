#include "platform/table/ntx.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <cstring>
#include <random>
#include <set>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/table/table.h"
#include "platform/table/table_testutil.h"

using namespace qvrx;
using namespace qvrx::table;
using namespace qvrx::table::testing;

namespace {

Expr upperName() {
    return Expr("Upper(name)", [] {
        std::string s = contextTable()->get("NAME").str();
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // the umlauts of the test data
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s.compare(i, 2, "ü") == 0) { out += "Ü"; ++i; }
            else if (s.compare(i, 2, "ä") == 0) { out += "Ä"; ++i; }
            else if (s.compare(i, 2, "ö") == 0) { out += "Ö"; ++i; }
            else out += s[i];
        }
        return Value(out);
    });
}

class NtxTest : public TempDirTest {
protected:
    std::unique_ptr<Table> make(OpenMode mode = OpenMode::Shared) {
        Table::create(dir / "t.dbf", {{"NAME", 'C', 12, 0}, {"NR", 'N', 6, 0}, {"WERT", 'N', 7, 2}, {"DATUM", 'D', 8, 0}});
        return Table::open(dir / "t.dbf", mode);
    }
    void add(Table& t, const std::string& name, double nr = 0) {
        ASSERT_TRUE(t.appendBlank());
        t.put("NAME", name);
        t.put("NR", nr);
    }
    std::vector<std::string> walkNames(Table& t) {
        std::vector<std::string> out;
        for (t.goTop(); !t.eof(); t.skip()) out.push_back(trimmed(t.get("NAME")) + std::to_string(t.recNo()));
        return out;
    }
    std::vector<std::string> walkBack(Table& t) {
        std::vector<std::string> out;
        for (t.goBottom(); !t.bof(); t.skip(-1)) {
            out.push_back(trimmed(t.get("NAME")) + std::to_string(t.recNo()));
            if (out.size() > 1000) break;
        }
        return out;
    }
};

// The message of a refused index: the one the engine gives for damaged indexes.
void expectRefused(const std::function<void()>& step, const std::string& what) {
    try {
        step();
        ADD_FAILURE() << "index accepted, expected: " << what;
    } catch (const RuntimeError& e) {
        EXPECT_NE(e.info().description.find("Indexdatei beschädigt"), std::string::npos) << e.info().description;
        EXPECT_NE(e.info().description.find("bitte Prüflauf starten"), std::string::npos) << e.info().description;
        EXPECT_NE(e.info().description.find(what), std::string::npos) << e.info().description;
    }
}

std::uint32_t headerCount(const fs::path& dbf) {
    std::ifstream in(dbf, std::ios::binary);
    unsigned char b[8] = {};
    in.read(reinterpret_cast<char*>(b), 8);
    return b[4] | (b[5] << 8) | (b[6] << 16) | (std::uint32_t(b[7]) << 24);
}

void setHeaderCount(const fs::path& dbf, std::uint32_t n) {
    std::fstream f(dbf, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    char c[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
    f.write(c, 4);
}

TEST_F(NtxTest, GermanCollationAndEqualKeysInRecordOrder) {
    auto t = make();
    for (auto n : {"Mz", "Müller", "Muller", "Adler", "Müller", "Ärger", "Zweig"}) add(*t, n);
    t->createIndex(dir / "xname.ntx", upperName());
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"Adler4", "Ärger6", "Muller3", "Müller2", "Müller5", "Mz1", "Zweig7"}));
    EXPECT_EQ(walkBack(*t), (std::vector<std::string>{"Zweig7", "Mz1", "Müller5", "Müller2", "Muller3", "Ärger6", "Adler4"}));
    EXPECT_EQ(t->verifyIndexes(), "");
}

TEST_F(NtxTest, DescendingOrderKeepsEqualKeysInRecordOrder) {
    auto t = make();
    for (auto n : {"Adler", "Zweig", "Meyer", "Zweig", "Adler"}) add(*t, n);
    t->createIndex(dir / "xname.ntx", upperName(), {.descending = true});
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"Zweig2", "Zweig4", "Meyer3", "Adler1", "Adler5"}));
    EXPECT_TRUE(t->orderDescending());
    EXPECT_TRUE(t->seek("M"));
    EXPECT_EQ(t->recNo(), 3u);
    EXPECT_TRUE(t->seek("ADLER"));
    EXPECT_EQ(t->recNo(), 1u);
    EXPECT_FALSE(t->seek("B", true));  // soft: the next key in index order
    EXPECT_EQ(t->recNo(), 1u);
    t->close();
    // the direction is recorded in the file and read back
    t = Table::open(dir / "t.dbf");
    t->addIndex(dir / "xname.ntx", upperName().eval);
    EXPECT_TRUE(t->orderDescending());
    EXPECT_EQ(t->orderKey(), "Upper(name)");
    EXPECT_EQ(walkNames(*t).front(), "Zweig2");
}

TEST_F(NtxTest, SeekExactSoftAndShorterKey) {
    auto t = make();
    for (int nr : {250001, 7, 12, 250010, 99}) add(*t, "x", nr);
    auto key = Expr("str(auftrnr,6,0)", [] {
        char b[16];
        std::snprintf(b, sizeof b, "%6.0f", contextTable()->get("NR").num());
        return Value(std::string(b));
    });
    t->createIndex(dir / "xnr.ntx", key);
    EXPECT_TRUE(t->seek("     7"));
    EXPECT_EQ(t->recNo(), 2u);
    EXPECT_TRUE(t->found());
    EXPECT_FALSE(t->seek("7"));  // "7" is not the start of "     7"
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->get("NR").num(), 0);  // the phantom record
    EXPECT_TRUE(t->seek("2500"));      // prefix of 250001 and 250010
    EXPECT_EQ(t->recNo(), 1u);
    EXPECT_TRUE(t->seek("2500", std::nullopt, true));  // the last of them
    EXPECT_EQ(t->recNo(), 4u);
    EXPECT_FALSE(t->seek("    50", true));  // soft: stops at the next larger key
    EXPECT_FALSE(t->eof());
    EXPECT_EQ(t->get("NR").num(), 99);
    sets::setSoftSeek(true);
    EXPECT_FALSE(t->seek("999999"));
    EXPECT_TRUE(t->eof());
    sets::setSoftSeek(false);
    EXPECT_THROW(t->seek(5.0), RuntimeError);  // numeric value on a character key
}

TEST_F(NtxTest, NumericAndDateKeysSortByValue) {
    auto t = make();
    double vals[] = {3.5, -2.25, 0, -10, 12.75, -0.5, 7};
    for (double v : vals) {
        ASSERT_TRUE(t->appendBlank());
        t->put("WERT", v);
        t->put("DATUM", makeDate(2020, 1, 1 + int(v < 0 ? -v : v)));
    }
    t->createIndex(dir / "xwert.ntx", fieldKey("WERT"));
    std::vector<double> seen;
    for (t->goTop(); !t->eof(); t->skip()) seen.push_back(t->get("WERT").num());
    EXPECT_EQ(seen, (std::vector<double>{-10, -2.25, -0.5, 0, 3.5, 7, 12.75}));
    EXPECT_TRUE(t->seek(-2.25));
    EXPECT_EQ(t->recNo(), 2u);
    t->createIndex(dir / "xdat.ntx", fieldKey("DATUM"));
    std::vector<int> days;
    for (t->goTop(); !t->eof(); t->skip()) days.push_back(day(t->get("DATUM").date()));
    EXPECT_EQ(days, (std::vector<int>{1, 1, 3, 4, 8, 11, 13}));
    EXPECT_TRUE(t->seek(makeDate(2020, 1, 8)));
    EXPECT_EQ(t->get("WERT").num(), 7);
    EXPECT_EQ(t->orderCount(), 2);
}

TEST_F(NtxTest, KeyChangesAndDeletesMoveRecordsInTheIndex) {
    auto t = make();
    for (auto n : {"B", "D", "F"}) add(*t, n);
    t->createIndex(dir / "xname.ntx", upperName());
    t->goTo(1);
    t->put("NAME", "G");
    t->goTo(3);
    t->put("NAME", "A");
    t->commit();
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"A3", "D2", "G1"}));
    EXPECT_EQ(t->verifyIndexes(), "");
    sets::setDeletedHidden(true);
    t->goTo(2);
    t->deleteRecord();
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"A3", "G1"}));
    EXPECT_FALSE(t->seek("D"));
    EXPECT_TRUE(t->eof());
    sets::setDeletedHidden(false);
    EXPECT_TRUE(t->seek("D"));
}

TEST_F(NtxTest, ManyInsertsDeletesAndChangesKeepTheTreeExact) {
    auto t = make(OpenMode::Exclusive);
    t->createIndex(dir / "xname.ntx", upperName());
    std::mt19937 rng(42);
    for (int i = 0; i < 3000; ++i) add(*t, std::to_string(rng() % 500));
    EXPECT_EQ(t->verifyIndexes(), "");
    for (int i = 0; i < 2000; ++i) {
        t->goTo(1 + rng() % 3000);
        t->put("NAME", std::to_string(rng() % 50));
    }
    t->commit();
    EXPECT_EQ(t->verifyIndexes(), "");
    auto names = walkNames(*t);
    EXPECT_EQ(names.size(), 3000u);
    auto back = walkBack(*t);
    EXPECT_LE(back.size(), 1001u);
    t->pack();
    EXPECT_EQ(t->verifyIndexes(), "");
}

// ---- free pages ----------------------------------------------------------------------------

// Entries put in and taken out again and again, through a shared and an exclusive handle, with
// short keys and with keys long enough for a few entries a page (a split every few inserts):
// the pages that splits and removals replace are taken again, so the file stays within a few
// times the size of an index built anew from the same entries (without that it grows by a page a
// split), and the tree holds exactly the entries while no page is both free and in it.
TEST_F(NtxTest, PagesReplacedByChangesAreTakenAgain) {
    for (const int keyLen : {11, 100}) {
        for (const bool exclusive : {false, true}) {
            SCOPED_TRACE("key " + std::to_string(keyLen) + (exclusive ? ", exclusive" : ", shared"));
            NtxIndex::Info info;
            info.expression = "name";
            info.key = KeySpec{'C', keyLen, 0};
            const auto none = [](NtxIndex::Entry&) { return false; };
            auto ix = NtxIndex::build(dir / "churn.ntx", info, exclusive, none);
            std::mt19937 rng(keyLen + (exclusive ? 1 : 0));
            std::set<std::pair<std::string, std::uint32_t>> model;
            std::uint32_t recno = 0;
            const auto key = [&] {
                std::string k = "K" + std::to_string(rng() % 100000);
                k.resize(std::size_t(keyLen), ' ');
                return k;
            };
            const auto insertOne = [&] {
                const std::string k = key();
                ix->insert(k, ++recno);
                model.emplace(k, recno);
            };
            for (int i = 0; i < 2000; ++i) insertOne();
            for (int round = 0; round < 30; ++round) {
                for (int i = 0; i < 200; ++i) {
                    auto at = model.begin();
                    std::advance(at, long(rng() % model.size()));
                    ASSERT_TRUE(ix->remove(at->first, at->second));
                    model.erase(at);
                }
                for (int i = 0; i < 200; ++i) insertOne();
            }
            ix->flush();
            std::vector<std::pair<std::string, std::uint32_t>> got;
            ix->forEach([&](std::string_view k, std::uint32_t r) { got.emplace_back(std::string(k), r); });
            const std::vector<std::pair<std::string, std::uint32_t>> want(model.begin(), model.end());
            EXPECT_EQ(got, want);
            EXPECT_EQ(ix->checkPages(), "");
            ix.reset();
            auto it = model.begin();
            NtxIndex::build(dir / "rebuilt.ntx", info, true, [&](NtxIndex::Entry& e) {
                if (it == model.end()) return false;
                e.key = it->first;
                e.recno = it->second;
                ++it;
                return true;
            });
            const auto changed = fs::file_size(dir / "churn.ntx"), rebuilt = fs::file_size(dir / "rebuilt.ntx");
            EXPECT_LE(changed, 3 * rebuilt) << changed << " bytes against " << rebuilt << " built anew";
            std::printf("key %d: %ju bytes after the changes, %ju built anew\n", keyLen, std::uintmax_t(changed),
                        std::uintmax_t(rebuilt));
            // The header names the list; opened again, the index takes its pages from there.
            const auto freeHead = [&] {
                std::ifstream in(dir / "churn.ntx", std::ios::binary);
                unsigned char b[12] = {};
                in.read(reinterpret_cast<char*>(b), 12);
                return b[8] | (b[9] << 8) | (b[10] << 16) | (std::uint32_t(b[11]) << 24);
            };
            const std::uint32_t head = freeHead();
            EXPECT_NE(head, 0u);
            ix = NtxIndex::open(dir / "churn.ntx", exclusive, false);
            for (int i = 0; i < 400; ++i) insertOne();
            ix->flush();
            EXPECT_NE(freeHead(), head);
            EXPECT_EQ(ix->checkPages(), "");
            got.clear();
            ix->forEach([&](std::string_view k, std::uint32_t r) { got.emplace_back(std::string(k), r); });
            EXPECT_EQ(got.size(), model.size());
        }
    }
}

TEST_F(NtxTest, ZapWithOpenIndexThenAppends) {
    auto t = make(OpenMode::Exclusive);
    for (auto n : {"X", "Y"}) add(*t, n);
    t->createIndex(dir / "xname.ntx", upperName());
    t->zap();
    EXPECT_TRUE(t->eof());
    for (auto n : {"C", "A", "B"}) add(*t, n);
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"A2", "B3", "C1"}));
    EXPECT_EQ(t->verifyIndexes(), "");
    EXPECT_FALSE(t->seek("X"));
}

TEST_F(NtxTest, PackKeepsOpenIndexesExact) {
    auto t = make(OpenMode::Exclusive);
    for (auto n : {"E", "D", "C", "B", "A"}) add(*t, n);
    t->createIndex(dir / "xname.ntx", upperName());
    t->goTo(2);
    t->deleteRecord();
    t->goTo(5);
    t->deleteRecord();
    t->pack();
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"B3", "C2", "E1"}));
    EXPECT_EQ(t->verifyIndexes(), "");
}

TEST_F(NtxTest, ReindexWhileAnotherHandleHasTheTableShared) {
    auto a = make();
    for (auto n : {"K", "L"}) add(*a, n);
    a->createIndex(dir / "xname.ntx", upperName());
    auto b = Table::open(dir / "t.dbf", OpenMode::Shared);
    b->addIndex(dir / "xname.ntx", upperName().eval);
    EXPECT_EQ(walkNames(*b), (std::vector<std::string>{"K1", "L2"}));
    add(*b, "A");
    a->reindex();
    add(*b, "Z");
    b->commit();  // until then the other handle sees the appended blank record
    EXPECT_EQ(walkNames(*a), (std::vector<std::string>{"A3", "K1", "L2", "Z4"}));
    EXPECT_EQ(walkNames(*b), (std::vector<std::string>{"A3", "K1", "L2", "Z4"}));
    EXPECT_EQ(a->verifyIndexes(), "");
    // creating (replacing) the index file from the shared handle: the other keeps working
    a->createIndex(dir / "xname.ntx", upperName());
    add(*b, "M");
    b->commit();
    EXPECT_EQ(walkNames(*a), (std::vector<std::string>{"A3", "K1", "L2", "M5", "Z4"}));
}

TEST_F(NtxTest, IndexesNotOpenAreNotMaintained) {
    auto t = make();
    add(*t, "B");
    add(*t, "C");
    t->createIndex(dir / "xname.ntx", upperName());
    t->clearIndexes();
    t->goTo(2);
    t->put("NAME", "Z");
    t->commit();
    t->addIndex(dir / "xname.ntx", upperName().eval);
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"B1", "Z2"}));
    EXPECT_NE(t->verifyIndexes(), "");
    t->reindex();
    EXPECT_EQ(t->verifyIndexes(), "");
    // a record appended meanwhile stands behind the index's count: its entry is made when the
    // index is opened again by a handle that may write, refused where it may only read
    t->clearIndexes();
    add(*t, "A");
    t->close();
    auto reader = Table::open(dir / "t.dbf", OpenMode::Shared, true);
    expectRefused([&] { reader->addIndex(dir / "xname.ntx", upperName().eval); }, "nicht auf dem Stand");
    reader->close();
    t = Table::open(dir / "t.dbf");
    t->addIndex(dir / "xname.ntx", upperName().eval);
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"A3", "B1", "Z2"}));
    EXPECT_EQ(t->verifyIndexes(), "");
}

TEST_F(NtxTest, ScopeAndCondition) {
    auto t = make();
    for (auto n : {"AA", "AB", "BA", "BB", "CA"}) add(*t, n);
    t->createIndex(dir / "xname.ntx", upperName());
    t->setScope(Value("AB"), Value("BB"));
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"AB2", "BA3", "BB4"}));
    EXPECT_EQ(walkBack(*t), (std::vector<std::string>{"BB4", "BA3", "AB2"}));
    t->setScope(Value("B"), Value("B"));
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"BA3", "BB4"}));
    t->clearScope();
    IndexOptions opt;
    opt.condition = Expr("name = 'B'", [] { return Value(contextTable()->get("NAME").str()[0] == 'B'); });
    t->createIndex(dir / "xb.ntx", upperName(), opt);
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"BA3", "BB4"}));
    add(*t, "BC");
    add(*t, "DD");
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"BA3", "BB4", "BC6"}));
    EXPECT_EQ(t->verifyIndexes(), "");
}

TEST_F(NtxTest, UniqueIndexKeepsTheFirstRecordOfEachKey) {
    auto t = make();
    for (auto n : {"B", "A", "B", "A", "C"}) add(*t, n);
    t->createIndex(dir / "xu.ntx", upperName(), {.unique = true});
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"A2", "B1", "C5"}));
    add(*t, "C");
    add(*t, "D");
    t->commit();
    EXPECT_EQ(walkNames(*t), (std::vector<std::string>{"A2", "B1", "C5", "D7"}));
    EXPECT_EQ(t->verifyIndexes(), "");
}

TEST_F(NtxTest, HeaderRecordsExpressionRulesAndLayout) {
    auto t = make();
    t->createIndex(dir / "xname.ntx", upperName(), {.descending = true});
    t->close();
    std::ifstream in(dir / "xname.ntx", std::ios::binary);
    std::string h(1024, '\0');
    in.read(h.data(), 1024);
    auto u16 = [&](int o) { return static_cast<unsigned char>(h[o]) | (static_cast<unsigned char>(h[o + 1]) << 8); };
    EXPECT_EQ(u16(0), 6);
    EXPECT_EQ(u16(14), 12);       // key size
    EXPECT_EQ(u16(12), 20);       // item size
    EXPECT_EQ(u16(20) * 2, u16(18));
    EXPECT_EQ(std::string(h.data() + 22), "Upper(name)");
    EXPECT_EQ(h[280], 1);
    EXPECT_EQ(h.substr(1000, 2), "QX");
    EXPECT_EQ(h[1006], 'C');
}

TEST_F(NtxTest, IndexUnderOtherRulesOrDamagedIsRefused) {
    auto t = make();
    add(*t, "A");
    t->createIndex(dir / "xname.ntx", upperName());
    t->close();
    fs::copy_file(dir / "xname.ntx", dir / "bad.ntx");
    {
        std::fstream f(dir / "xname.ntx", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(1002);
        f.put('\x7F');  // another collation id
    }
    t = Table::open(dir / "t.dbf");
    try {
        t->addIndex(dir / "xname.ntx", upperName().eval);
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_NE(e.info().description.find("Prüflauf"), std::string::npos);
    }
    {
        std::fstream f(dir / "bad.ntx", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4);
        f.write("\x00\x90\x00\x00", 4);  // root page past the end
    }
    EXPECT_THROW(
        {
            t->addIndex(dir / "bad.ntx", upperName().eval);
            t->goTop();
        },
        RuntimeError);
}

// Child links that name a page again (a page graph instead of a tree): walks and seeks report the
// damaged index with the check-run message instead of visiting pages again and again.
TEST_F(NtxTest, PageMetTwiceIsDamage) {
    {
        auto t = make(OpenMode::Exclusive);
        for (int i = 0; i < 200; ++i) add(*t, std::to_string(1000 + i));
        t->createIndex(dir / "xname.ntx", upperName());
    }
    auto u32 = [](const std::string& b, std::size_t o) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[o + std::size_t(i)]);
        return v;
    };
    // Every child link of the root page set to `target(root page, its first child)`.
    auto relink = [&](const fs::path& file, std::uint32_t (*target)(std::uint32_t root, std::uint32_t first)) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        std::string head(1024, '\0'), page(1024, '\0');
        f.read(head.data(), 1024);
        std::uint32_t root = u32(head, 4);
        f.seekg(root);
        f.read(page.data(), 1024);
        int n = static_cast<unsigned char>(page[0]) | (static_cast<unsigned char>(page[1]) << 8);
        ASSERT_GT(n, 1);  // the tree has inner pages
        auto childAt = [&](int i) { return std::size_t(static_cast<unsigned char>(page[2 + 2 * i]) |
                                                       (static_cast<unsigned char>(page[3 + 2 * i]) << 8)); };
        std::uint32_t to = target(root, u32(page, childAt(0)));
        for (int i = 0; i <= n; ++i)
            for (int b = 0; b < 4; ++b) page[childAt(i) + std::size_t(b)] = static_cast<char>((to >> (8 * b)) & 0xFF);
        f.seekp(root);
        f.write(page.data(), 1024);
    };
    auto expectDamaged = [](const char* what, const std::function<void()>& step) {
        try {
            step();
            ADD_FAILURE() << what << ": no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.info().genCode, gen::Corruption) << what;
            EXPECT_NE(e.info().description.find("mehrfach"), std::string::npos) << what << ": " << e.info().description;
            EXPECT_NE(e.info().description.find("bitte Prüflauf starten"), std::string::npos) << what;
            EXPECT_NE(e.info().filename.find(".ntx"), std::string::npos) << what;
        }
    };
    // Every link of the root names its first child: one subtree reached from every slot.
    fs::copy_file(dir / "xname.ntx", dir / "shared.ntx");
    relink(dir / "shared.ntx", [](std::uint32_t, std::uint32_t first) { return first; });
    {
        auto t = Table::open(dir / "t.dbf");
        t->addIndex(dir / "shared.ntx", upperName().eval);
        expectDamaged("walk of a shared subtree", [&] { (void)t->verifyIndexes(); });
    }
    // Every link of the root names the root again: a cycle whose full walk would never end.
    fs::copy_file(dir / "xname.ntx", dir / "cycle.ntx");
    relink(dir / "cycle.ntx", [](std::uint32_t root, std::uint32_t) { return root; });
    {
        auto t = Table::open(dir / "t.dbf");
        t->addIndex(dir / "cycle.ntx", upperName().eval);
        expectDamaged("seek", [&] { t->seek("1100"); });
        expectDamaged("top", [&] { t->goTop(); });
        expectDamaged("walk of a cycle", [&] { (void)t->verifyIndexes(); });
        expectDamaged("change", [&] {
            t->goTo(5);
            t->put("NAME", "0");
            t->commit();
        });
    }
}

TEST_F(NtxTest, IndexWhoseKeyNoLongerFitsTheTableIsRefused) {
    // The index is built on an empty table, which is then created anew with another field
    // (empty too, so that only the key differs).
    struct Case {
        FieldDef before, after;
    } cases[] = {
        {{"K", 'C', 10, 0}, {"K", 'C', 12, 0}},
        {{"K", 'C', 10, 0}, {"K", 'C', 8, 0}},
        {{"K", 'N', 6, 0}, {"K", 'N', 8, 0}},
        {{"K", 'N', 7, 2}, {"K", 'N', 7, 3}},
        {{"K", 'N', 8, 0}, {"K", 'D', 8, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.after.type) + std::to_string(c.after.len));
        Table::create(dir / "k.dbf", {c.before});
        auto t = Table::open(dir / "k.dbf");
        t->createIndex(dir / "xk.ntx", fieldKey("K"));
        t->close();
        Table::create(dir / "k.dbf", {c.after});
        t = Table::open(dir / "k.dbf");
        expectRefused([&] { t->addIndex(dir / "xk.ntx", fieldKey("K").eval); }, "Schlüssel");
        EXPECT_EQ(t->orderCount(), 0);
        // the check run builds it anew, and it fits again
        t->createIndex(dir / "xk.ntx", fieldKey("K"));
        t->close();
        t = Table::open(dir / "k.dbf");
        EXPECT_NO_THROW(t->addIndex(dir / "xk.ntx", fieldKey("K").eval));
    }
}

// A writer killed after it wrote a record to the table but before it changed the index leaves
// the index without that record: the header count written (killed before the index) or not yet
// (killed before the count). Appending while the index is not open leaves the same files. The
// next handle that may write makes the record's entry when it opens the index, shared or alone
// (the other workstations keep working, no check run needed); a handle that may only read
// refuses the index.
TEST_F(NtxTest, IndexBehindItsTableIsMendedAtOpen) {
    for (bool countWritten : {true, false}) {
        SCOPED_TRACE(countWritten ? "count written" : "count not written");
        auto t = make();
        for (auto n : {"C", "A", "B"}) add(*t, n);
        t->createIndex(dir / "xname.ntx", upperName());
        t->close();
        t = Table::open(dir / "t.dbf");
        add(*t, "D");
        t->close();
        if (!countWritten) setHeaderCount(dir / "t.dbf", 3);
        for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
            SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "alone");
            const std::filesystem::path saved = dir / "xname.kopie";
            std::filesystem::copy_file(dir / "xname.ntx", saved, std::filesystem::copy_options::overwrite_existing);
            t = Table::open(dir / "t.dbf", OpenMode::Shared, true);
            ASSERT_EQ(t->lastRec(), 4u);
            expectRefused([&] { t->addIndex(dir / "xname.ntx", upperName().eval); }, "nicht auf dem Stand");
            t->close();
            t = Table::open(dir / "t.dbf", mode);
            t->addIndex(dir / "xname.ntx", upperName().eval);
            EXPECT_TRUE(t->seek("D"));
            EXPECT_EQ(t->recNo(), 4u);
            EXPECT_EQ(t->verifyIndexes(), "");
            t->close();
            // the mend stands in the file: a reader opens the index and finds the record
            t = Table::open(dir / "t.dbf", OpenMode::Shared, true);
            t->addIndex(dir / "xname.ntx", upperName().eval);
            EXPECT_TRUE(t->seek("D"));
            t->close();
            std::filesystem::copy_file(saved, dir / "xname.ntx", std::filesystem::copy_options::overwrite_existing);
            if (!countWritten) setHeaderCount(dir / "t.dbf", 3);
        }
    }
}

// A kill after a record was written but before the header count was: an exclusive rebuild takes
// that record into the index, so the header must count it first.
TEST_F(NtxTest, ExclusiveRebuildSettlesTheHeaderCountFirst) {
    enum class Rebuild { Create, Reindex, Pack };
    for (Rebuild how : {Rebuild::Create, Rebuild::Reindex, Rebuild::Pack}) {
        SCOPED_TRACE(int(how));
        auto t = make();
        for (auto n : {"C", "A", "B", "D"}) add(*t, n);
        t->createIndex(dir / "xname.ntx", upperName());
        t->close();
        setHeaderCount(dir / "t.dbf", 3);
        t = Table::open(dir / "t.dbf", OpenMode::Exclusive);
        if (how == Rebuild::Create) {
            t->createIndex(dir / "xname.ntx", upperName());
        } else {
            t->addIndex(dir / "xname.ntx", upperName().eval);
            if (how == Rebuild::Reindex) t->reindex();
            else t->pack();
        }
        EXPECT_EQ(headerCount(dir / "t.dbf"), 4u);  // before any commit or close
        EXPECT_TRUE(t->seek("D"));
        t->close();
        EXPECT_EQ(headerCount(dir / "t.dbf"), 4u);
    }
}

// Index files written before the record count was kept in the header have zeros there: they
// open as before (nothing to compare with) until the check run builds them anew.
TEST_F(NtxTest, IndexWithoutTheRecordCountOpensUntilItIsBuiltAnew) {
    auto t = make();
    for (auto n : {"C", "A", "B"}) add(*t, n);
    t->createIndex(dir / "xname.ntx", upperName());
    t->close();
    {
        std::fstream f(dir / "xname.ntx", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(1007);
        f.put('\0');
        f.seekp(1012);
        f.write("\0\0\0\0", 4);
    }
    t = Table::open(dir / "t.dbf");
    add(*t, "D");  // without the index
    t->addIndex(dir / "xname.ntx", upperName().eval);
    EXPECT_TRUE(t->seek("B"));
    add(*t, "E");
    EXPECT_TRUE(t->seek("E"));
    t->close();
    {
        std::ifstream in(dir / "xname.ntx", std::ios::binary);
        in.seekg(1007);
        EXPECT_EQ(in.get(), 0);  // appends do not make an unknown count known
    }
    t = Table::open(dir / "t.dbf");
    t->addIndex(dir / "xname.ntx", upperName().eval);
    t->reindex();
    t->clearIndexes();
    add(*t, "F");
    t->close();
    t = Table::open(dir / "t.dbf", OpenMode::Shared, true);
    expectRefused([&] { t->addIndex(dir / "xname.ntx", upperName().eval); }, "nicht auf dem Stand");
}

// Texts the program gives compile as program texts; the key and condition read from an index file
// compile as texts from a file, and a file whose text the compiler refuses is a damaged index.
TEST_F(NtxTest, TextKeysNeedACompiler) {
    auto t = make();
    add(*t, "A");
    EXPECT_THROW(t->createIndex(dir / "x.ntx", Expr("Upper(name)")), RuntimeError);
    std::vector<TextOrigin> origins;
    auto prev = setExpressionCompiler([&](std::string_view text, TextOrigin origin) -> Evaluator {
        origins.push_back(origin);
        std::string f(text);
        if (origin == TextOrigin::File && f != "name") return {};  // refused
        return [f] { return contextTable()->get(f); };
    });
    struct Restore {
        ExpressionCompiler prev;
        ~Restore() { setExpressionCompiler(prev); }
    } restore{prev};
    t->createIndex(dir / "x.ntx", Expr("name"));
    t->createIndex(dir / "y.ntx", Expr("nr"), {.condition = Expr("name")});
    t->close();
    t = Table::open(dir / "t.dbf");
    t->addIndex(dir / "x.ntx");
    EXPECT_TRUE(t->seek("A"));
    try {
        t->addIndex(dir / "y.ntx");
        ADD_FAILURE() << "refused key text accepted";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::Corruption);
        EXPECT_NE(e.info().description.find("bitte Prüflauf starten"), std::string::npos) << e.info().description;
        EXPECT_NE(e.info().filename.find("y.ntx"), std::string::npos);
    }
    EXPECT_EQ(t->orderCount(), 1);
    using enum TextOrigin;
    EXPECT_EQ(origins, (std::vector<TextOrigin>{Program, Program, Program, File, File}));
}

TEST(NtxKeys, NumericEncodingSortsBytewise) {
    KeySpec k{'N', 8, 2};
    std::vector<double> v = {-99999.99, -100, -12.5, -0.01, 0, 0.01, 5, 12.5, 99999.99};
    std::string prev;
    for (double d : v) {
        std::string s;
        ASSERT_TRUE(encodeKey(Value::number(d, 8, 2), k, s));
        EXPECT_EQ(s.size(), 8u);
        if (!prev.empty()) {
            EXPECT_LT(prev, s) << d;
        }
        prev = s;
    }
}

}  // namespace

#include "platform/table/sorter.h"

namespace {

TEST(ExternalSorter, MergesRunsInOrder) {
    // Entries shorter than, as long as and longer than the eight bytes compared as one number,
    // from an alphabet with bytes above 0x7f (compared unsigned), so that many entries begin
    // alike; sorted in memory and in many runs merged. Runs and sorts in memory of fewer entries
    // than the sort by bytes starts at, of just as many and of more (256).
    struct Case {
        const char* what;
        std::size_t entries;
        std::size_t runEntries;  // entries a run holds; 0: all in memory
        std::size_t minRuns;
    };
    const Case cases[] = {
        {"in memory", 5000, 0, 0},
        {"runs of 16", 5000, 16, 300},
        {"runs of 400", 5000, 400, 12},
        {"255 in memory", 255, 0, 0},
        {"256 in memory", 256, 0, 0},
        {"257 in memory", 257, 0, 0},
        {"runs of 256", 1000, 256, 3},
    };
    for (std::size_t size : {std::size_t(1), std::size_t(6), std::size_t(8), std::size_t(9), std::size_t(14), std::size_t(24)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << size << " bytes, " << c.what);
            // The sorter keeps memoryBudget / (size + 4) entries, at least 16.
            const std::size_t budget = c.runEntries ? c.runEntries * (size + 4) : std::size_t(1) << 20;
            ExternalSorter s(size, budget);
            std::mt19937 rng(3);
            const unsigned char alphabet[] = {0, 1, 2, 0x41, 0x7f, 0x80, 0xfe, 0xff};
            std::vector<std::string> all;
            for (std::size_t i = 0; i < c.entries; ++i) {
                std::string e(size, '\0');
                for (auto& ch : e) ch = char(alphabet[rng() % (i % 3 == 0 ? 8 : 2)]);
                all.push_back(e);
                s.add(e.data());
            }
            s.finish();
            std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
                return std::memcmp(a.data(), b.data(), a.size()) < 0;
            });
            std::vector<std::string> got;
            while (const char* p = s.next()) got.emplace_back(p, size);
            EXPECT_EQ(got, all);
            if (c.runEntries) {
                EXPECT_GE(s.runs(), c.minRuns);
            } else {
                EXPECT_EQ(s.runs(), 0u);
            }
        }
    }
}

// Entries that differ in every byte of the eight compared as one number and in the bytes after
// them, as an index build's keys with their record numbers: in the order memcmp gives them.
TEST(ExternalSorter, SortsKeysWithRecordNumbersAsMemcmpOrdersThem) {
    for (std::size_t size : {std::size_t(5), std::size_t(11), std::size_t(16)}) {
        SCOPED_TRACE(::testing::Message() << size << " bytes");
        ExternalSorter s(size);
        std::mt19937 rng(7);
        std::vector<std::string> all;
        for (std::uint32_t r = 1; r <= 20000; ++r) {
            std::string e(size, '\0');
            // A group letter, then digits; the record number big-endian at the end.
            e[0] = char('A' + rng() % 5);
            for (std::size_t i = 1; i + 4 < size; ++i) e[i] = char('0' + rng() % 10);
            for (int i = 0; i < 4 && i < int(size); ++i) e[size - 4 + std::size_t(i)] = char((r >> (8 * (3 - i))) & 0xff);
            all.push_back(e);
            s.add(e.data());
        }
        s.finish();
        std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
            return std::memcmp(a.data(), b.data(), a.size()) < 0;
        });
        std::vector<std::string> got;
        while (const char* p = s.next()) got.emplace_back(p, size);
        EXPECT_EQ(got, all);
    }
}

}  // namespace
