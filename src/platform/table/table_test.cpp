#include "platform/table/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <optional>

#include <sys/stat.h>


#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/os/drives.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table_testutil.h"

using namespace qvrx;
using namespace qvrx::table;
using namespace qvrx::table::testing;

namespace {

Structure people() {
    return {{"NAME", 'C', 20, 0}, {"BETRAG", 'N', 8, 2}, {"DATUM", 'D', 8, 0}, {"AKTIV", 'L', 1, 0},
            {"NOTIZ", 'M', 10, 0}};
}

class TableTest : public TempDirTest {
protected:
    std::unique_ptr<Table> make(const Structure& s = people()) {
        Table::create(dir / "t.dbf", s);
        auto t = Table::open(dir / "t.dbf", OpenMode::Shared);
        EXPECT_TRUE(t);
        return t;
    }
    void add(Table& t, const std::string& name, double betrag = 0) {
        ASSERT_TRUE(t.appendBlank());
        t.put("name", name);
        t.put("betrag", betrag);
    }
};

TEST_F(TableTest, CreateWritesLevel3HeaderAndMemoFile) {
    auto t = make();
    t->close();
    std::ifstream in(dir / "t.dbf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 32u + 5 * 32 + 1 + 1);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x83);
    EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0x02);
    EXPECT_EQ(bytes[32 + 5 * 32], '\x0D');
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_TRUE(fs::exists(dir / "t.dbt"));
    EXPECT_EQ(fs::file_size(dir / "t.dbt"), 512u);
}

TEST_F(TableTest, StructureAndFieldPositionIgnoreCase) {
    auto t = make();
    EXPECT_EQ(t->fieldCount(), 5);
    EXPECT_EQ(t->fieldPos("betrag"), 2);
    EXPECT_EQ(t->fieldPos("Notiz"), 5);
    EXPECT_EQ(t->fieldPos("nix"), 0);
    EXPECT_EQ(t->structure()[2], (FieldDef{"DATUM", 'D', 8, 0}));
    EXPECT_THROW(t->get("nix"), RuntimeError);
}

// Fields are found by name through a hash of the upper-cased name: every spelling that a
// search through the field list finds must be found at the same position, and nothing else.
TEST_F(TableTest, EveryFieldIsFoundByNameAsBySearchingTheList) {
    Structure wide;
    const std::vector<std::string> names = {"A", "B", "AB", "BA", "ABC", "A1", "A_1", "X_", "NAME", "NAME1",
                                            "NAME2", "VORNAME", "AUFTRNR", "AUFTRNR2", "BEERD_DAT", "X123456789"};
    for (const auto& n : names) wide.push_back({n, 'C', 4, 0});
    for (int i = 0; i < 60; ++i) wide.push_back({"F" + std::to_string(i), 'N', 5, 0});
    auto t = make(wide);
    const auto bySearch = [&](std::string_view asked) {
        while (!asked.empty() && asked.front() == ' ') asked.remove_prefix(1);
        while (!asked.empty() && asked.back() == ' ') asked.remove_suffix(1);
        for (int p = 1; p <= t->fieldCount(); ++p) {
            const std::string& f = t->field(p).name;
            if (f.size() != asked.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < f.size(); ++i)
                same = same && f[i] == static_cast<char>(std::toupper(static_cast<unsigned char>(asked[i])));
            if (same) return p;
        }
        return 0;
    };
    std::vector<std::string> asked;
    for (int p = 1; p <= t->fieldCount(); ++p) {
        std::string n = t->field(p).name, lower = n, mixed = n;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = lower[i];
        for (const auto& a : {n, lower, mixed, " " + n, n + "  ", "  " + lower + " ", n.substr(1), n + "X", n + "_",
                              n.substr(0, n.size() - 1)})
            asked.push_back(a);
    }
    for (const char* other : {"", " ", "NÄME", "N AME", "NAME\t", "F60", "F-1", "AUFTRNR3", "vorname_"}) asked.push_back(other);
    for (const auto& a : asked) EXPECT_EQ(t->fieldPos(a), bySearch(a)) << "'" << a << "'";
    EXPECT_EQ(t->fieldPos("vorName"), 12);
    EXPECT_EQ(t->fieldPos(" f59 "), 76);
    // The value put under one spelling is read under another.
    ASSERT_TRUE(t->appendBlank());
    t->put("beerd_dat", Value("1234"));
    t->put("F7", Value(77.0));
    EXPECT_EQ(t->get("BEERD_DAT").str(), "1234");
    EXPECT_EQ(t->get(" f7").num(), 77.0);
    t->close();

    // The same file made again with other fields: the names are those of the new header.
    Table::create(dir / "t.dbf", Structure{{"F7", 'C', 3, 0}, {"NEU", 'N', 3, 0}});
    auto again = Table::open(dir / "t.dbf", OpenMode::Shared);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->fieldPos("f7"), 1);
    EXPECT_EQ(again->fieldPos("neu"), 2);
    EXPECT_EQ(again->fieldPos("NAME"), 0);
    EXPECT_EQ(again->fieldPos("F59"), 0);
    EXPECT_THROW(again->get("BEERD_DAT"), RuntimeError);
}

// A header that names a field twice (written by some other program) gives the first of them
// to a name, as a search from the front does.
TEST_F(TableTest, ANameTwiceInTheHeaderFindsTheFirstField) {
    auto t = make(Structure{{"AA", 'C', 2, 0}, {"AB", 'C', 3, 0}, {"AC", 'C', 4, 0}});
    ASSERT_TRUE(t->appendBlank());
    t->put(1, Value("x1"));
    t->put(3, Value("x3"));
    t->close();
    {
        std::fstream f(dir / "t.dbf", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(32 + 2 * 32);  // the third field's name
        f.write("AA", 2);
    }
    auto again = Table::open(dir / "t.dbf", OpenMode::Shared);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->field(3).name, "AA");
    EXPECT_EQ(again->fieldPos("aa"), 1);
    EXPECT_EQ(again->get("AA").str(), "x1");
    EXPECT_EQ(again->fieldPos("AC"), 0);
    EXPECT_EQ(again->fieldPos("AB"), 2);
}

TEST_F(TableTest, ValuesRoundTripWithUmlautsAndMemo) {
    auto t = make();
    ASSERT_TRUE(t->appendBlank());
    t->put("NAME", "Müller ßäöü");
    t->put("BETRAG", 12.345);
    t->put("DATUM", makeDate(2024, 2, 29));
    t->put("AKTIV", true);
    t->put("NOTIZ", Value::memo("Zeile 1\r\nZeile 2 – Öl"));
    t->commit();
    t->close();
    auto u = Table::open(dir / "t.dbf");
    EXPECT_EQ(u->lastRec(), 1u);
    EXPECT_EQ(u->get("NAME").str(), "Müller ßäöü         ");
    EXPECT_DOUBLE_EQ(u->get("BETRAG").num(), 12.35);  // rounded half away to the field's decimals
    EXPECT_EQ(u->get("BETRAG").numInfo().width, 8);
    EXPECT_EQ(u->get("DATUM").date(), makeDate(2024, 2, 29));
    EXPECT_TRUE(u->get("AKTIV").logical());
    // the en dash has no code-page-850 form
    EXPECT_EQ(u->get("NOTIZ").str(), "Zeile 1\r\nZeile 2 ? Öl");
    EXPECT_TRUE(u->get("NOTIZ").isMemo());
}

TEST_F(TableTest, TooWideNumberIsDataWidthErrorAndChangesNothing) {
    auto t = make();
    add(*t, "a", 1.5);
    try {
        t->put("BETRAG", 123456.0);  // N 8 2 holds at most 99999.99
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::DataWidth);
    }
    EXPECT_DOUBLE_EQ(t->get("BETRAG").num(), 1.5);
    t->put("BETRAG", -9999.99);
    EXPECT_DOUBLE_EQ(t->get("BETRAG").num(), -9999.99);
    EXPECT_THROW(t->put("BETRAG", -99999.99), RuntimeError);
    EXPECT_THROW(t->put("BETRAG", "text"), RuntimeError);
}

TEST_F(TableTest, LongTextIsCutToField) {
    auto t = make();
    add(*t, std::string(30, 'x') + "ü");
    EXPECT_EQ(t->get("NAME").str(), std::string(20, 'x'));
}

TEST_F(TableTest, PhantomRecordAndBofEof) {
    auto t = make();
    EXPECT_TRUE(t->eof());
    EXPECT_TRUE(t->bof());
    for (int i = 1; i <= 3; ++i) add(*t, "n" + std::to_string(i), i);
    t->goTop();
    EXPECT_EQ(t->recNo(), 1u);
    t->skip(-1);
    EXPECT_TRUE(t->bof());
    EXPECT_EQ(t->recNo(), 1u);
    t->goBottom();
    EXPECT_EQ(t->recNo(), 3u);
    t->skip();
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->recNo(), 4u);
    EXPECT_EQ(t->get("NAME").str(), std::string(20, ' '));
    EXPECT_EQ(t->get("BETRAG").num(), 0);
    EXPECT_TRUE(t->get("DATUM").date().empty());
    EXPECT_FALSE(t->get("AKTIV").logical());
    EXPECT_EQ(t->get("NOTIZ").str(), "");
    t->skip(-1);
    EXPECT_FALSE(t->eof());
    EXPECT_EQ(t->recNo(), 3u);
    t->goTo(99);
    EXPECT_TRUE(t->eof());
    t->goTo(2);
    EXPECT_EQ(trimmed(t->get("NAME")), "n2");
    t->skip(-2);
    EXPECT_TRUE(t->bof());
    EXPECT_EQ(t->recNo(), 1u);
}

TEST_F(TableTest, DeletedSwitchHidesFromEveryMovement) {
    auto t = make();
    for (int i = 1; i <= 4; ++i) add(*t, "n" + std::to_string(i), i);
    t->goTo(1);
    t->deleteRecord();
    t->goTo(4);
    t->deleteRecord();
    t->goTo(2);
    EXPECT_FALSE(t->deleted());
    t->goTo(1);
    EXPECT_TRUE(t->deleted());
    sets::setDeletedHidden(true);
    t->goTop();
    EXPECT_EQ(t->recNo(), 2u);
    t->goBottom();
    EXPECT_EQ(t->recNo(), 3u);
    t->skip();
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->lastRec(), 4u);
    t->goTo(1);
    t->recall();
    t->goTop();
    EXPECT_EQ(t->recNo(), 1u);
}

TEST_F(TableTest, FilterPersistsAndLocateContinue) {
    auto t = make();
    const char* names[] = {"Adler", "Zweig", "Meyer", "Zander", "Abel"};
    for (auto n : names) add(*t, n);
    t->setFilter(Expr("NAME = 'Z'", [] { return Value(contextTable()->get("NAME").str()[0] == 'Z'); }));
    t->goTop();
    EXPECT_EQ(t->recNo(), 2u);
    t->skip();
    EXPECT_EQ(t->recNo(), 4u);
    t->skip();
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->filterText(), "NAME = 'Z'");
    t->clearFilter();
    auto cond = Expr("'l' $ NAME", [] { return Value(contextTable()->get("NAME").str().find('l') != std::string::npos); });
    EXPECT_TRUE(t->locate(cond));
    EXPECT_EQ(t->recNo(), 1u);
    EXPECT_TRUE(t->continueLocate());
    EXPECT_EQ(t->recNo(), 5u);
    EXPECT_FALSE(t->continueLocate());
    EXPECT_TRUE(t->eof());
}

TEST_F(TableTest, PlainAndAddedLocksBetweenHandles) {
    auto a = make();
    for (int i = 1; i <= 3; ++i) add(*a, "n", i);
    auto b = Table::open(dir / "t.dbf", OpenMode::Shared);
    ASSERT_TRUE(b);
    // a holds the appended record 3
    EXPECT_EQ(a->lockedRecords(), std::vector<std::uint32_t>{3});
    EXPECT_FALSE(b->lock(3));
    EXPECT_TRUE(a->lock(1));  // plain: releases 3
    EXPECT_EQ(a->lockedRecords(), std::vector<std::uint32_t>{1});
    EXPECT_TRUE(a->addLock(2));
    EXPECT_EQ(a->lockedRecords(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(a->lock(1));  // already held: still held, 2 released
    EXPECT_EQ(a->lockedRecords(), std::vector<std::uint32_t>{1});
    EXPECT_TRUE(b->lock(2));
    EXPECT_FALSE(b->addLock(1));
    EXPECT_TRUE(b->isLocked(2));
    EXPECT_FALSE(b->isLocked(1));
    // appending releases the area's other locks and keeps the new record locked
    EXPECT_TRUE(b->appendBlank());
    EXPECT_EQ(b->lockedRecords(), std::vector<std::uint32_t>{4});
    EXPECT_TRUE(a->lock(2));
    EXPECT_FALSE(a->lock(4));
    a->unlockAll();
    EXPECT_TRUE(a->lockedRecords().empty());
    b->close();
    EXPECT_TRUE(a->lock(4));
    EXPECT_FALSE(a->lock(5));  // past the end
}

TEST_F(TableTest, LockReadsRecordAgain) {
    auto a = make();
    add(*a, "alt");
    a->unlockAll();
    auto b = Table::open(dir / "t.dbf", OpenMode::Shared);
    b->goTo(1);
    EXPECT_EQ(trimmed(b->get("NAME")), "alt");
    ASSERT_TRUE(a->lock(1));
    a->put("NAME", "neu");
    a->unlockAll();
    ASSERT_TRUE(b->lock(1));
    EXPECT_EQ(trimmed(b->get("NAME")), "neu");
}

TEST_F(TableTest, ExclusiveOpenAndShareConflicts) {
    make()->close();
    auto s = Table::open(dir / "t.dbf", OpenMode::Shared);
    ASSERT_TRUE(s);
    EXPECT_FALSE(Table::open(dir / "t.dbf", OpenMode::Exclusive));
    EXPECT_TRUE(netErr());
    auto s2 = Table::open(dir / "t.dbf", OpenMode::Shared);
    EXPECT_TRUE(s2);
    EXPECT_FALSE(netErr());
    s.reset();
    s2.reset();
    auto e = Table::open(dir / "t.dbf", OpenMode::Exclusive);
    ASSERT_TRUE(e);
    EXPECT_FALSE(Table::open(dir / "t.dbf", OpenMode::Shared));
    EXPECT_THROW(Table::create(dir / "t.dbf", people()), RuntimeError);  // busy: not replaced
    sets::setExclusiveDefault(true);
    e.reset();
    auto d = Table::open(dir / "t.dbf");
    EXPECT_TRUE(d->exclusive());
    sets::setExclusiveDefault(false);
}

TEST_F(TableTest, ZapAndPackNeedExclusive) {
    auto t = make();
    add(*t, "a");
    EXPECT_THROW(t->zap(), RuntimeError);
    EXPECT_THROW(t->pack(), RuntimeError);
}

TEST_F(TableTest, PackRemovesDeletedAndKeepsMemos) {
    auto t = make();
    for (int i = 1; i <= 5; ++i) {
        add(*t, "n" + std::to_string(i), i);
        t->put("NOTIZ", "memo " + std::to_string(i));
    }
    t->goTo(2);
    t->deleteRecord();
    t->goTo(4);
    t->deleteRecord();
    t->close();
    t = Table::open(dir / "t.dbf", OpenMode::Exclusive);
    t->pack();
    EXPECT_EQ(t->lastRec(), 3u);
    std::vector<std::string> seen;
    for (t->goTop(); !t->eof(); t->skip()) seen.push_back(trimmed(t->get("NAME")) + "/" + t->get("NOTIZ").str());
    EXPECT_EQ(seen, (std::vector<std::string>{"n1/memo 1", "n3/memo 3", "n5/memo 5"}));
    t->zap();
    EXPECT_EQ(t->lastRec(), 0u);
    EXPECT_TRUE(t->eof());
    add(*t, "neu");
    t->put("NOTIZ", "x");
    EXPECT_EQ(t->get("NOTIZ").str(), "x");
}

// A commit whose write of the appended records fails (the disk full, say) and is caught leaves
// them to the next commit, and a record appended after the failure lands in its own place: every
// record reads back whole, none shifted by the end mark of the failed try.
TEST_F(TableTest, AppendsLeftByAFailedWriteAreWrittenWholeByTheNextCommit) {
    const Structure plain{{"NAME", 'C', 20, 0}, {"BETRAG", 'N', 8, 2}};
    Table::create(dir / "a.dbf", plain);
    {
        auto t = Table::open(dir / "a.dbf", OpenMode::Exclusive);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->appendBlank());
        t->put("NAME", "eins");
        // The commit's first table write fails.
        EXPECT_THROW(killrun::failingAt(1, killrun::Steps::Engine, [&] { t->commit(); }, "table write"),
                     std::runtime_error);
        ASSERT_TRUE(t->appendBlank());
        t->put("NAME", "zwei");
        t->commit();
    }
    auto r = Table::open(dir / "a.dbf", OpenMode::Shared);
    ASSERT_TRUE(r);
    std::vector<std::string> names;
    for (std::uint32_t i = 1; i <= r->lastRec(); ++i) {
        r->goTo(i);
        EXPECT_FALSE(r->deleted());
        names.push_back(trimmed(r->get("NAME")));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"eins", "zwei"}));
}

// Emptied keeping its length, a table holds no record for any reader, also after it is opened
// again (the records behind the count are not taken for an append cut short), and the next
// appends write over the records of before: only they are read back.
TEST_F(TableTest, ZapKeepingSpaceLeavesNoRecordOfBeforeForAnyReader) {
    const Structure plain{{"NAME", 'C', 20, 0}, {"BETRAG", 'N', 8, 2}};
    Table::create(dir / "j.dbf", plain);
    auto names = [&](OpenMode mode) {
        auto r = Table::open(dir / "j.dbf", mode);
        std::vector<std::string> out;
        EXPECT_TRUE(r);
        if (!r) return out;
        for (std::uint32_t i = 1; i <= r->lastRec(); ++i) {
            r->goTo(i);
            out.push_back(trimmed(r->get("NAME")));
        }
        return out;
    };
    auto t = Table::open(dir / "j.dbf", OpenMode::Exclusive);
    ASSERT_TRUE(t);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(t->appendBlank());
        t->put("NAME", "alt" + std::to_string(i));
    }
    t->commit();
    const auto longest = fs::file_size(dir / "j.dbf");
    t->zapKeepingSpace();
    EXPECT_EQ(t->lastRec(), 0u);
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(fs::file_size(dir / "j.dbf"), longest);
    t.reset();
    EXPECT_EQ(names(OpenMode::Exclusive), std::vector<std::string>{});
    EXPECT_EQ(names(OpenMode::Shared), std::vector<std::string>{});
    t = Table::open(dir / "j.dbf", OpenMode::Exclusive);
    ASSERT_TRUE(t);
    for (const char* n : {"neu1", "neu2"}) {
        ASSERT_TRUE(t->appendBlank());
        t->put("NAME", n);
    }
    t.reset();
    EXPECT_EQ(names(OpenMode::Shared), (std::vector<std::string>{"neu1", "neu2"}));
    // Emptied again and closed without a write after it; then a process that appended without
    // writing the count (killed before its commit) leaves no record: over the space kept, only
    // the count says what the table holds (its record cannot be told from one of before).
    t = Table::open(dir / "j.dbf", OpenMode::Exclusive);
    ASSERT_TRUE(t);
    t->zapKeepingSpace();
    t.reset();
    EXPECT_EQ(names(OpenMode::Exclusive), std::vector<std::string>{});
    t = Table::open(dir / "j.dbf", OpenMode::Exclusive);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->appendBlank());
    t->put("NAME", "geschrieben");
    t->commit();
    t->zapKeepingSpace();
    t.reset();
    // The writer's handle outlives its work: killed after it, before its commit and close.
    std::unique_ptr<Table> w;
    const auto appendKilledBeforeCommit = [&](const char* name) {
        return killrun::killedAfter([&, name] {
            w = Table::open(dir / "j.dbf", OpenMode::Exclusive);
            if (!w || !w->appendBlank()) throw std::runtime_error("no append");
            w->put("NAME", name);
            w->goTo(1);  // the record reaches the file; the count in the header stays as it was
        });
    };
    ASSERT_TRUE(appendKilledBeforeCommit("ohne Zahl"));
    EXPECT_EQ(names(OpenMode::Exclusive), std::vector<std::string>{});
    // Behind the space kept, an append cut short before its count still counts.
    t = Table::open(dir / "j.dbf", OpenMode::Exclusive);
    ASSERT_TRUE(t);
    for (int i = 1; i <= 12; ++i) {
        ASSERT_TRUE(t->appendBlank());
        t->put("NAME", "lang" + std::to_string(i));
    }
    t->commit();
    t.reset();
    ASSERT_TRUE(appendKilledBeforeCommit("dahinter"));
    const auto all = names(OpenMode::Exclusive);
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(all.back(), "dahinter");
}

// A table emptied keeping its length and filled again by one append whose write is cut short at
// any byte (a process killed inside its write: the system wrote the first bytes only, at a page
// boundary or anywhere) holds no record of before, nor one of the append: the count it wrote
// last says what it holds. The case a table of earlier records and appends of several sizes,
// cut at every page boundary of the write and at bytes spread over it.
TEST_F(TableTest, AnAppendCutShortOverTheSpaceAZapKeptNeverBringsBackARecordOfBefore) {
    const Structure plain{{"NAME", 'C', 200, 0}, {"NR", 'N', 6, 0}};
    struct Case {
        int before, appended;
    };
    const std::vector<Case> cases = {{90, 20}, {90, 90}, {20, 90}, {300, 5}, {1, 1}, {40, 41}};
    const auto put = [](const fs::path& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    };
    std::uint32_t seed = 12345;
    for (const Case& c : cases) {
        SCOPED_TRACE("vorher " + std::to_string(c.before) + ", angehängt " + std::to_string(c.appended));
        const fs::path file = dir / "j.dbf";
        Table::create(file, plain);
        auto t = Table::open(file, OpenMode::Exclusive);
        ASSERT_TRUE(t);
        for (int i = 1; i <= c.before; ++i) {
            ASSERT_TRUE(t->appendBlank());
            t->put("NAME", "alt" + std::to_string(i));
            t->put("NR", Value(double(i)));
        }
        t->commit();
        t->zapKeepingSpace();
        t.reset();
        const std::string emptied = bytesOf(file);
        t = Table::open(file, OpenMode::Exclusive);
        ASSERT_TRUE(t);
        for (int i = 1; i <= c.appended; ++i) {
            ASSERT_TRUE(t->appendBlank());
            t->put("NAME", "neu" + std::to_string(i));
            t->put("NR", Value(double(i)));
        }
        t->commit();
        t.reset();
        const std::string written = bytesOf(file);
        const std::size_t headerLen = std::size_t(static_cast<unsigned char>(emptied[8]) |
                                                  (static_cast<unsigned char>(emptied[9]) << 8));
        const std::size_t end = headerLen + std::size_t(c.appended) * 202 + 1;  // records and end mark
        ASSERT_GE(written.size(), end);
        // The write's cuts: every page boundary inside it and bytes spread over it, the whole
        // write too (its count not written yet).
        std::vector<std::size_t> cuts;
        for (std::size_t at = 4096; at < end; at += 4096) cuts.push_back(at);
        for (int k = 0; k < 12; ++k) {
            seed = seed * 1103515245u + 12345u;
            cuts.push_back(headerLen + 1 + (seed >> 8) % (end - headerLen - 1));
        }
        cuts.push_back(headerLen + 1);
        cuts.push_back(end);
        for (const std::size_t cut : cuts) {
            if (cut <= headerLen) continue;
            std::string image = emptied;
            if (image.size() < cut) image.resize(cut, '\0');
            image.replace(headerLen, cut - headerLen, written, headerLen, cut - headerLen);
            put(file, image);
            for (const OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
                auto r = Table::open(file, mode);
                ASSERT_TRUE(r);
                EXPECT_EQ(r->lastRec(), 0u) << "geschnitten bei Byte " << cut;
            }
        }
        // Its count written, the append holds its records and only them.
        put(file, written);
        auto r = Table::open(file, OpenMode::Shared);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->lastRec(), std::uint32_t(c.appended));
        for (std::uint32_t i = 1; i <= r->lastRec(); ++i) {
            r->goTo(i);
            EXPECT_EQ(trimmed(r->get("NAME")), "neu" + std::to_string(i));
        }
        r.reset();
        fs::remove(file);
    }
}

// A table held exclusively reads ahead when goTo() steps from one record to the next; every
// write of the handle (a field changed, a deletion, an append, pack and zap) is seen at once by
// the next goTo(), also of records read ahead before it.
TEST_F(TableTest, StepsByRecordNumberOnAnExclusiveTableSeeEveryWriteOfTheHandle) {
    const std::uint32_t n = 3000;  // several read-ahead windows
    {
        auto t = make();
        for (std::uint32_t i = 1; i <= n; ++i) add(*t, "r" + std::to_string(i), i);
    }
    auto t = Table::open(dir / "t.dbf", OpenMode::Exclusive);
    ASSERT_TRUE(t);
    const auto nameAt = [&](std::uint32_t r) {
        t->goTo(r);
        return trimmed(t->get("NAME"));
    };
    for (std::uint32_t r = 1; r <= n; ++r) ASSERT_EQ(nameAt(r), "r" + std::to_string(r));
    // Read ahead from record 1 on, then records inside the window changed.
    nameAt(1);
    nameAt(2);
    t->goTo(5);
    t->put("NAME", "geändert");
    t->goTo(7);
    t->deleteRecord();
    EXPECT_EQ(nameAt(3), "r3");
    EXPECT_EQ(nameAt(4), "r4");
    EXPECT_EQ(nameAt(5), "geändert");
    EXPECT_EQ(nameAt(6), "r6");
    t->goTo(7);
    EXPECT_TRUE(t->deleted());
    // An appended record, read by number after the window was filled up to the old end.
    nameAt(n - 1);
    ASSERT_TRUE(t->appendBlank());
    t->put("NAME", "neu");
    EXPECT_EQ(nameAt(n), "r" + std::to_string(n));
    EXPECT_EQ(nameAt(n + 1), "neu");
    // Pack moves every record after the deleted one down by one.
    nameAt(8);
    nameAt(9);
    t->pack();
    EXPECT_EQ(t->lastRec(), n);
    EXPECT_EQ(nameAt(7), "r8");
    EXPECT_EQ(nameAt(8), "r9");
    EXPECT_EQ(nameAt(9), "r10");
    t->zap();
    add(*t, "nach zap");
    EXPECT_EQ(nameAt(1), "nach zap");
    t->goTo(2);
    EXPECT_TRUE(t->eof());
}

// Records copied as stored between tables of one structure read back as the values put in;
// a table with a memo field, or bytes of another length, are refused and nothing changes.
TEST_F(TableTest, RecordsCopiedAsStoredBetweenTablesOfOneStructure) {
    const Structure plain{{"NAME", 'C', 20, 0}, {"BETRAG", 'N', 8, 2}, {"DATUM", 'D', 8, 0}, {"AKTIV", 'L', 1, 0}};
    Table::create(dir / "a.dbf", plain);
    Table::create(dir / "b.dbf", plain);
    auto a = Table::open(dir / "a.dbf", OpenMode::Exclusive);
    auto b = Table::open(dir / "b.dbf", OpenMode::Exclusive);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->appendBlank());
    a->put("NAME", "Müller");
    a->put("BETRAG", 1234.5);
    a->put("DATUM", Value(makeDate(2026, 12, 15)));
    a->put("AKTIV", true);
    a->commit();
    a->goTo(1);
    ASSERT_TRUE(b->appendBlank());
    b->putFieldBytes(a->fieldBytes());
    b->close();
    b = Table::open(dir / "b.dbf", OpenMode::Shared);
    b->goTo(1);
    EXPECT_EQ(trimmed(b->get("NAME")), "Müller");
    EXPECT_EQ(b->get("BETRAG").num(), 1234.5);
    EXPECT_EQ(b->get("DATUM").date(), makeDate(2026, 12, 15));
    EXPECT_TRUE(b->get("AKTIV").logical());
    EXPECT_FALSE(b->deleted());
    b->close();

    auto memo = make();  // people(): with a memo field
    add(*memo, "bleibt");
    EXPECT_THROW(memo->putFieldBytes(std::string(memo->fieldBytes().size(), ' ')), RuntimeError);
    b = Table::open(dir / "b.dbf", OpenMode::Exclusive);
    b->goTo(1);
    EXPECT_THROW(b->putFieldBytes("zu kurz"), RuntimeError);
    EXPECT_EQ(trimmed(memo->get("NAME")), "bleibt");
    EXPECT_EQ(trimmed(b->get("NAME")), "Müller");
}

TEST_F(TableTest, DamagedFilesGiveClearErrors) {
    make()->close();
    // header count larger than the records in the file
    {
        std::fstream f(dir / "t.dbf", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4);
        char c[4] = {5, 0, 0, 0};
        f.write(c, 4);
    }
    try {
        Table::open(dir / "t.dbf");
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_NE(e.info().description.find("abgeschnitten"), std::string::npos);
        EXPECT_NE(e.info().filename.find("t.dbf"), std::string::npos);
    }
    {
        std::ofstream f(dir / "x.dbf", std::ios::binary);
        f << "not a table";
    }
    EXPECT_THROW(Table::open(dir / "x.dbf"), RuntimeError);
    EXPECT_THROW(Table::open(dir / "missing.dbf"), RuntimeError);
}

TEST_F(TableTest, MemoPointerPastEndIsAnError) {
    auto t = make();
    add(*t, "a");
    t->put("NOTIZ", "hallo");
    t->close();
    {
        std::fstream f(dir / "t.dbf", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(32 + 5 * 32 + 1 + 1 + 20 + 8 + 8 + 1);
        f.write("      9999", 10);
    }
    t = Table::open(dir / "t.dbf");
    EXPECT_EQ(trimmed(t->get("NAME")), "a");
    EXPECT_THROW(t->get("NOTIZ"), RuntimeError);
}

// The length of a memo text read no further than a limit, as get() reads the text, and nothing
// (never an error) for a damaged pointer, a pointer past the end, or a text longer than the limit.
TEST_F(TableTest, MemoLengthIsReadWithinALimitAndNeverRaises) {
    struct Case {
        const char* name;
        const char* pointer;   // stored over the field ("": as written)
        std::string tail;      // bytes written over the memo file from block 1 on ("": as written)
        std::uintmax_t grow;   // the memo file's size afterwards (0: as it is)
        std::optional<std::size_t> length;
    };
    const std::string text = "hallo";
    const Case cases[] = {
        {"wie geschrieben", "", "", 0, text.size()},
        {"kein Text", "          ", "", 0, 0},
        {"Verweis keine Zahl", "      9x99", "", 0, std::nullopt},
        {"Verweis hinter dem Ende", "      9999", "", 0, std::nullopt},
        {"Ende der Datei mit einer Endemarke", "", std::string(100, 'y') + "\x1A", 0, 100},
        {"genau an der Grenze", "", std::string(1000, 'y') + "\x1A\x1A", 0, 1000},
        {"länger als die Grenze", "", std::string(1001, 'y') + "\x1A\x1A", 0, std::nullopt},
        {"40 MB ohne Endemarke", "", std::string(512, 'y'), std::uintmax_t(40) << 20, std::nullopt},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "t.dbf");
        fs::remove(dir / "t.dbt");
        auto t = make();
        add(*t, "a");
        t->put("NOTIZ", text.c_str());
        t->close();
        if (*c.pointer) {
            std::fstream f(dir / "t.dbf", std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(32 + 5 * 32 + 1 + 1 + 20 + 8 + 8 + 1);
            f.write(c.pointer, 10);
        }
        if (!c.tail.empty()) {
            fs::resize_file(dir / "t.dbt", 512);
            std::fstream f(dir / "t.dbt", std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(512);
            f.write(c.tail.data(), std::streamsize(c.tail.size()));
        }
        if (c.grow > 0) fs::resize_file(dir / "t.dbt", c.grow);
        t = Table::open(dir / "t.dbf", OpenMode::Shared, true);
        t->goTo(1);
        EXPECT_EQ(t->memoLength(t->fieldPos("NOTIZ"), 1000), c.length) << c.name;
        if (c.length) EXPECT_EQ(t->get("NOTIZ").str().size(), *c.length) << c.name;
        EXPECT_EQ(t->memoLength(t->fieldPos("NAME"), 1000), std::nullopt) << c.name;
        t->close();
    }
}

// A memo file whose next-free block lies far beyond its end: the next memo goes to the end of
// the file, not to that block.
TEST_F(TableTest, MemoNextFreeBlockBeyondTheEndIsNotTrusted) {
    auto t = make();
    add(*t, "a");
    t->put("NOTIZ", "erster Text");
    t->close();
    const auto sizeBefore = fs::file_size(dir / "t.dbt");
    {
        std::fstream f(dir / "t.dbt", std::ios::in | std::ios::out | std::ios::binary);
        f.write("\x00\x00\x00\x40", 4);  // block 0x40000000: 512 GB into the file
    }
    t = Table::open(dir / "t.dbf");
    add(*t, "b");
    t->put("NOTIZ", "zweiter Text");
    t->commit();
    EXPECT_EQ(fs::file_size(dir / "t.dbt"), sizeBefore + 512);
    t->close();
    t = Table::open(dir / "t.dbf");
    t->goTo(1);
    EXPECT_EQ(t->get("NOTIZ").str(), "erster Text");
    t->goTo(2);
    EXPECT_EQ(t->get("NOTIZ").str(), "zweiter Text");
}

// An index key given without text or evaluator is refused with an error naming the index file.
TEST_F(TableTest, EmptyIndexKeyIsAClearError) {
    auto t = make();
    add(*t, "a");
    for (const char* key : {"", "   "}) {
        try {
            t->createIndex(dir / "xleer.ntx", Expr(key));
            ADD_FAILURE() << "'" << key << "'";
        } catch (const RuntimeError& e) {
            EXPECT_NE(e.info().description.find("Indexschlüssel fehlt"), std::string::npos) << e.info().description;
            EXPECT_NE(e.info().filename.find("xleer.ntx"), std::string::npos);
        }
    }
    EXPECT_EQ(t->orderCount(), 0);
    EXPECT_EQ(trimmed(t->get("NAME")), "a");
}

TEST_F(TableTest, SeveralIndexesBuiltAtOnceMatchOneAfterTheOther) {
    {
        auto t = make();
        for (int i = 0; i < 300; ++i) add(*t, "N" + std::to_string((i * 37) % 101), (i * 13) % 17);
        t->goTo(5);
        t->deleteRecord();
    }
    auto betrag = Expr("betrag", [] { return contextTable()->get("BETRAG"); });
    IndexOptions desc;
    desc.descending = true;
    IndexOptions unique;
    unique.unique = true;
    for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
        auto t = Table::open(dir / "t.dbf", mode);
        ASSERT_TRUE(t);
        t->createIndex(dir / "old.ntx", fieldKey("NAME"));
        // The first request names the index already open: it is built anew in its place.
        t->createIndexes({{dir / "old.ntx", betrag, {}}, {dir / "a.ntx", fieldKey("NAME"), desc}, {dir / "b.ntx", betrag, unique}});
        EXPECT_EQ(t->orderCount(), 3);
        EXPECT_EQ(t->order(), 3);  // the last one controls
        std::vector<double> keys;
        for (t->goTop(); !t->eof(); t->skip()) keys.push_back(t->get("BETRAG").num());
        EXPECT_EQ(keys.size(), 17u);  // one record of each amount
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        // The same orders one after the other walk the same records.
        std::vector<std::vector<std::uint32_t>> together, single;
        for (int n = 1; n <= 3; ++n) {
            t->setOrder(n);
            together.emplace_back();
            for (t->goTop(); !t->eof(); t->skip()) together.back().push_back(t->recNo());
        }
        t->clearIndexes();
        t->createIndex(dir / "c.ntx", betrag);
        t->createIndex(dir / "d.ntx", fieldKey("NAME"), desc);
        t->createIndex(dir / "e.ntx", betrag, unique);
        for (int n = 1; n <= 3; ++n) {
            t->setOrder(n);
            single.emplace_back();
            for (t->goTop(); !t->eof(); t->skip()) single.back().push_back(t->recNo());
        }
        EXPECT_EQ(together, single);
        // A key that fails on the blank record stops the whole request before any file is made.
        auto bad = Expr("bad", []() -> Value { return Value(); });
        EXPECT_THROW(t->createIndexes({{dir / "f.ntx", fieldKey("NAME"), {}}, {dir / "g.ntx", bad, {}}}), RuntimeError);
        EXPECT_FALSE(fs::exists(dir / "f.ntx"));
        t->close();
        for (const char* f : {"old.ntx", "a.ntx", "b.ntx", "c.ntx", "d.ntx", "e.ntx"}) fs::remove(dir / f);
    }
}

TEST_F(TableTest, HeaderCountBehindFileIsNotDamage) {
    auto t = make();
    add(*t, "a");
    add(*t, "b");
    t->close();
    {
        std::fstream f(dir / "t.dbf", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4);
        char c[4] = {1, 0, 0, 0};
        f.write(c, 4);
    }
    t = Table::open(dir / "t.dbf");
    EXPECT_EQ(t->lastRec(), 2u);
    t->goBottom();
    EXPECT_EQ(trimmed(t->get("NAME")), "b");
    add(*t, "c");
    EXPECT_EQ(t->recNo(), 3u);
}

TEST_F(TableTest, PaddingBehindTheEndMarkIsNoRecord) {
    auto t = make();
    add(*t, "a");
    t->close();
    {
        std::ofstream f(dir / "t.dbf", std::ios::binary | std::ios::app);
        f << std::string(300, '\x1A');  // a copy padded to a block boundary
    }
    t = Table::open(dir / "t.dbf");
    EXPECT_EQ(t->lastRec(), 1u);
    add(*t, "b");
    EXPECT_EQ(t->recNo(), 2u);
}

TEST_F(TableTest, ChangeNotificationsCanBeSuspended) {
    auto t = make();
    int n = 0;
    int id = t->subscribe([&](Change) { ++n; });
    add(*t, "a");
    EXPECT_GT(n, 0);
    int before = n;
    t->suspendNotifications();
    t->goTop();
    t->skip();
    t->resumeNotifications();
    EXPECT_EQ(n, before);
    t->goTop();
    EXPECT_GT(n, before);
    t->unsubscribe(id);
}

TEST_F(TableTest, ReadOnlyRefusesWrites) {
    make()->close();
    auto t = Table::open(dir / "t.dbf", OpenMode::Shared, true);
    EXPECT_THROW(t->appendBlank(), RuntimeError);
}

}  // namespace

namespace {

TEST(DbfNumbers, FormatRoundsHalfAwayAndChecksWidth) {
    struct Case {
        double v;
        int w, d;
        const char* want;  // nullptr: does not fit
    } cases[] = {
        {12.345, 8, 2, "   12.35"}, {-12.345, 8, 2, "  -12.35"}, {0.005, 5, 2, " 0.01"},
        {-0.004, 5, 2, " 0.00"},     {1.005, 6, 2, "  1.01"},     {2.675, 6, 2, "  2.68"},
        {99999.995, 8, 2, nullptr},  {-9999.99, 8, 2, "-9999.99"}, {123456, 6, 0, "123456"},
        {1234567, 6, 0, nullptr},    {0.5, 3, 0, "  1"},           {-0.5, 3, 0, " -1"},
        {1e17, 20, 0, "  100000000000000000"},                     {7, 1, 0, "7"},
    };
    for (const auto& c : cases) {
        std::string out;
        bool ok = dbf::formatNumber(c.v, c.w, c.d, out);
        if (!c.want) {
            EXPECT_FALSE(ok) << c.v;
        } else {
            EXPECT_TRUE(ok) << c.v;
            EXPECT_EQ(out, c.want) << c.v;
        }
    }
}

TEST(DbfNumbers, DecodeReadsStoredForms) {
    FieldDef f{"X", 'N', 10, 3};
    struct Case {
        const char* raw;
        double want;
    } cases[] = {{"    12.500", 12.5}, {"   -0.125 ", -0.125}, {"          ", 0}, {"  1,5     ", 1.5}, {"***       ", 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(dbf::decodeField(f, c.raw).num(), c.want) << c.raw;
}

}  // namespace

namespace {

// A table of the program's own folder and a branch's folder (T:\XOTR\DU) that another office writes,
// where that office puts links to the own table's files and what else no regular file is.
class OthersFolderTableTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        own = dir / "eigen";
        branch = dir / "t" / "XOTR" / "DU";
        fs::create_directories(own);
        fs::create_directories(branch);
        os::clearDrives();
        os::setDrive('T', dir / "t");
        Table::create(own / "t.dbf", people());
        auto t = Table::open(own / "t.dbf", OpenMode::Exclusive);
        ASSERT_TRUE(t);
        add(*t, "Eigen");
        t->put("notiz", std::string("eigene Notiz"));
        t->createIndex(own / "t.ntx", fieldKey("NAME"));
        t->close();
    }
    void TearDown() override {
        os::clearDrives();
        TableTest::TearDown();
    }
    // The table's bytes with its memo and index file.
    std::string ownBytes() const { return bytesOf(own / "t.dbf") + bytesOf(own / "t.dbt") + bytesOf(own / "t.ntx"); }
    void copyOwnAs(const std::string& stem) const {
        fs::copy_file(own / "t.dbf", branch / (stem + ".dbf"));
        fs::copy_file(own / "t.dbt", branch / (stem + ".dbt"));
    }
    fs::path own, branch;
};

}  // namespace

// Opened with os::Links::Refused, a table of a folder another office writes is read and written only
// as a regular file of that folder: a link at the table's name, at its memo or index file's, or at a
// folder on the way is refused on what the open finds, as is a pipe (the open never waits for a
// writer) or a folder at the name; the own table a link leads to keeps every byte. Links followed,
// the same files open (the program's own folders keep opening what they name); a regular table there
// opens and reads.
TEST_F(OthersFolderTableTest, ATableOfAnotherOfficesFolderOpensOnlyAsARegularFileOfIt) {
    struct Case {
        const char* what;
        std::function<void()> plant;
        fs::path table;       // opened
        fs::path index;       // opened on it, when not empty
        int refused;          // the error's osCode with links refused
        bool followedOpens;   // opens read-only with links followed
    };
    const std::vector<Case> cases = {
        {"table a link",
         [&] {
             fs::create_symlink(own / "t.dbf", branch / "a.dbf");
             fs::create_symlink(own / "t.dbt", branch / "a.dbt");
         },
         branch / "a.dbf", {}, ELOOP, true},
        {"memo a link",
         [&] {
             fs::copy_file(own / "t.dbf", branch / "b.dbf");
             fs::create_symlink(own / "t.dbt", branch / "b.dbt");
         },
         branch / "b.dbf", {}, ELOOP, true},
        {"index a link",
         [&] {
             copyOwnAs("c");
             fs::create_symlink(own / "t.ntx", branch / "c.ntx");
         },
         branch / "c.dbf", branch / "c.ntx", ELOOP, true},
        {"folder on the way a link", [&] { fs::create_directory_symlink(own, branch / "weg"); }, branch / "weg" / "t.dbf",
         {}, ELOOP, true},
        {"pipe", [&] { ASSERT_EQ(::mkfifo((branch / "p.dbf").c_str(), 0600), 0); }, branch / "p.dbf", {}, ENOTSUP, false},
        {"folder", [&] { fs::create_directory(branch / "o.dbf"); }, branch / "o.dbf", {}, EISDIR, false},
    };
    const std::string before = ownBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const auto open = [&](bool readOnly, os::Links links) {
            return guardedStep([&] {
                auto t = Table::open(c.table, OpenMode::Shared, readOnly, links);
                ASSERT_TRUE(t);
                if (!c.index.empty()) t->addIndex(c.index, [] { return contextTable()->get("NAME"); });
                EXPECT_EQ(trimmed(t->get("NAME")), "Eigen");
                t->close();
            });
        };
        for (const bool readOnly : {true, false}) {
            const auto error = open(readOnly, os::Links::Refused);
            EXPECT_EQ(error ? error->osCode : 0, c.refused) << readOnly;
        }
        const auto followed = open(true, os::Links::Followed);
        EXPECT_EQ(!followed, c.followedOpens) << (followed ? followed->description + " " + followed->filename : "");
    }
    EXPECT_EQ(ownBytes(), before);
    copyOwnAs("d");
    auto t = Table::open(branch / "d.dbf", OpenMode::Shared, true, os::Links::Refused);
    ASSERT_TRUE(t);
    EXPECT_EQ(trimmed(t->get("NAME")), "Eigen");
    EXPECT_EQ(trimmed(t->get("NOTIZ")), "eigene Notiz");
}
