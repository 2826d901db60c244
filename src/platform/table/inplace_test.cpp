// The write-behind of records changed in place (Table::collectInPlaceWrites): what the file
// holds after each kind of step, and the writes a walk over adjacent records costs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/table_testutil.h"

using namespace qvrx;
using namespace qvrx::table;
using namespace qvrx::table::testing;

namespace {

Structure marks() { return {{"NAME", 'C', 8, 0}, {"NR", 'N', 5, 0}, {"NOTIZ", 'M', 10, 0}}; }

// A record as the test expects it: deletion flag, name, number (the memo text only where a
// step set one).
struct Rec {
    char flag = ' ';
    std::string name;
    long nr = 0;
    std::string memo;
};

// The deletion flag, NAME and NR as stored (the memo pointer is left out: its block number is
// the memo file's business).
std::string stored(const Rec& r) {
    char nr[8];
    std::snprintf(nr, sizeof nr, "%5ld", r.nr);
    std::string name = r.name;
    name.resize(8, ' ');
    return std::string(1, r.flag) + name + nr;
}


struct Step {
    const char* name;
    // Changes the table and the records expected in the same way.
    std::function<void(std::unique_ptr<Table>&, std::vector<Rec>&)> act;
    // Records that the file may still hold as they were before (held back, or the current
    // record not yet written); every other record must be in the file as expected.
    std::set<std::uint32_t> mayLag;
};

class InPlaceWritesTest : public TempDirTest {
protected:
    fs::path file() const { return dir / "w.dbf"; }
    std::unique_ptr<Table> openHeld() {
        auto t = Table::open(file(), OpenMode::Exclusive);
        EXPECT_TRUE(t);
        t->addIndex(dir / "w.ntx", fieldKey("NR").eval);
        t->setOrder(0);
        t->collectInPlaceWrites(true);
        return t;
    }
    std::vector<Rec> fill(std::uint32_t n) {
        Table::create(file(), marks());
        auto t = Table::open(file(), OpenMode::Exclusive);
        std::vector<Rec> want;
        for (std::uint32_t i = 1; i <= n; ++i) {
            EXPECT_TRUE(t->appendBlank());
            want.push_back({' ', "a" + std::to_string(i), long(i) * 10, ""});
            t->put("NAME", Value(want.back().name));
            t->put("NR", Value(double(want.back().nr)));
        }
        t->createIndex(dir / "w.ntx", fieldKey("NR"));
        t->close();
        return want;
    }
    std::string bytes() const {
        std::ifstream in(file(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // The file holds every record expected (those in `mayLag` as expected or as `before`),
    // nothing behind the last but the end mark, and no end mark in the middle.
    void expectFile(const std::vector<Rec>& want, const std::vector<Rec>& before, const std::set<std::uint32_t>& mayLag,
                    const std::string& step) {
        const std::string b = bytes();
        ASSERT_GE(b.size(), 12u) << step;
        const std::size_t hl = std::size_t(static_cast<unsigned char>(b[8]) | (static_cast<unsigned char>(b[9]) << 8));
        const std::size_t rl = std::size_t(static_cast<unsigned char>(b[10]) | (static_cast<unsigned char>(b[11]) << 8));
        ASSERT_EQ(b.size(), hl + want.size() * rl + 1) << step;
        EXPECT_EQ(b.back(), '\x1A') << step;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const std::string got = b.substr(hl + i * rl, 14);
            const auto r = std::uint32_t(i + 1);
            EXPECT_NE(got[0], '\x1A') << step << ": end mark over record " << r;
            if (got == stored(want[i])) continue;
            const bool lagging = mayLag.count(r) && i < before.size() && got == stored(before[i]);
            EXPECT_TRUE(lagging) << step << ": record " << r << " holds \"" << got << "\", expected \""
                                 << stored(want[i]) << "\"";
        }
    }
};

// Puts a new name into each record of `recnos` in that order, then moves to `then`.
std::function<void(std::unique_ptr<Table>&, std::vector<Rec>&)> rename(std::vector<std::uint32_t> recnos,
                                                                       std::uint32_t then, const char* tag) {
    return [=](std::unique_ptr<Table>& t, std::vector<Rec>& want) {
        for (auto r : recnos) {
            t->goTo(r);
            want[r - 1].name = std::string(tag) + std::to_string(r);
            t->put("NAME", Value(want[r - 1].name));
        }
        if (then) t->goTo(then);
    };
}

// With the write-behind on, a walk of goTo/put in every order, mixed with each other kind of
// write and read of the table: after each step the file holds what was written except the
// records that may still be held, and after commit and a new open everything, memo texts and
// index entries included.
TEST_F(InPlaceWritesTest, TheFileHoldsWhatWasWrittenAfterEveryKindOfStep) {
    std::vector<Rec> want = fill(40);
    const std::vector<Step> steps = {
        {"ascending run", rename({3, 4, 5, 6}, 7, "u"), {3, 4, 5, 6}},
        {"not adjacent: the run is written", rename({10, 12}, 13, "n"), {12}},
        {"descending: one record at a time", rename({20, 19, 18}, 17, "d"), {18}},
        {"a key that changes writes the run, then the record",
         [](auto& t, auto& want) {
             rename({19}, 0, "k")(t, want);  // joins the run of 18
             t->goTo(26);
             want[25].nr = 5;
             t->put("NR", Value(5.0));
             t->goTo(27);
         },
         {}},
        {"a memo text writes the run, then the record",
         [](auto& t, auto& want) {
             rename({28}, 0, "m")(t, want);
             t->goTo(29);
             want[28].memo = "Vermerk";
             t->put("NOTIZ", Value(want[28].memo));
             t->goTo(30);
         },
         {}},
        {"an append writes the run first, then the appended record with the end mark",
         [](auto& t, auto& want) {
             rename({31, 32}, 0, "p")(t, want);
             EXPECT_TRUE(t->appendBlank());
             want.push_back({' ', "neu", 410, ""});
             t->put("NAME", Value(std::string("neu")));
             t->put("NR", Value(410.0));
             t->goTo(33);
         },
         {}},
        {"a record read from outside the records read ahead", rename({34, 35}, 2, "o"), {}},
        {"a forward walk reads on from the file",
         [](auto& t, auto& want) {
             rename({36}, 0, "s")(t, want);
             t->skip();
         },
         {}},
        {"unlock", [](auto& t, auto& want) {
             rename({7, 8}, 0, "l")(t, want);
             t->unlock(8);
         },
         {}},
        {"turned off", [](auto& t, auto& want) {
             rename({14, 15}, 16, "f")(t, want);
             t->collectInPlaceWrites(false);
             t->collectInPlaceWrites(true);
         },
         {}},
        {"commit", [](auto& t, auto& want) {
             rename({21, 22}, 0, "c")(t, want);
             t->commit();
         },
         {}},
        {"closed and opened again: memo texts and index entries",
         [this](auto& t, auto& want) {
             rename({23, 24}, 25, "r")(t, want);
             t.reset();
             t = openHeld();
             EXPECT_EQ(t->verifyIndexes(), "");
             for (std::uint32_t r = 1; r <= want.size(); ++r) {
                 t->goTo(r);
                 EXPECT_EQ(trimmed(t->get("NAME")), want[r - 1].name) << r;
                 EXPECT_EQ(t->get("NR").num(), double(want[r - 1].nr)) << r;
                 EXPECT_EQ(t->get("NOTIZ").str(), want[r - 1].memo) << r;
             }
         },
         {}},
        {"pack keeps the run and drops the deleted record",
         [](auto& t, auto& want) {
             rename({5}, 0, "x")(t, want);
             t->deleteRecord();
             rename({6}, 0, "x")(t, want);
             t->pack();
             want.erase(want.begin() + 4);
         },
         {}},
        {"zap after a run", [](auto& t, auto& want) {
             rename({3, 4}, 5, "z")(t, want);
             t->zap();
             want.clear();
             EXPECT_TRUE(t->appendBlank());
             want.push_back({' ', "leer", 1, ""});
             t->put("NAME", Value(std::string("leer")));
             t->put("NR", Value(1.0));
             t->commit();
         },
         {}},
    };
    auto t = openHeld();
    for (const auto& s : steps) {
        const std::vector<Rec> before = want;
        killrun::StepLog log(killrun::Steps::Engine);
        s.act(t, want);
        const std::vector<std::string> made = log.names();
        expectFile(want, before, s.mayLag, s.name);
        // Each step writes the records held before anything else (an index header marked as
        // changing, a memo text, the packed file): the order of the writes stays as without
        // the write-behind.
        ASSERT_FALSE(made.empty()) << s.name;
        EXPECT_EQ(made.front(), "table write") << s.name;
    }
    t->commit();
    expectFile(want, want, {}, "last commit");
    EXPECT_EQ(t->verifyIndexes(), "");
}

// A walk that changes every record of a run writes the run in one piece where the write-behind
// is on, and record by record where it is off or the table is shared; the file ends the same.
TEST_F(InPlaceWritesTest, AWalkOverAdjacentRecordsWritesThemInOnePiece) {
    constexpr std::uint32_t kRecords = 30;
    struct Case {
        const char* name;
        OpenMode mode;
        bool collect;
        int most;  // table writes at most
        int least;
    };
    const Case cases[] = {
        {"exclusive, off", OpenMode::Exclusive, false, int(kRecords), int(kRecords)},
        // the first record before the records read ahead are read, the rest at commit
        {"exclusive, on", OpenMode::Exclusive, true, 2, 1},
        {"shared: no effect", OpenMode::Shared, true, int(kRecords), int(kRecords)},
    };
    for (const auto& c : cases) {
        std::vector<Rec> want = fill(kRecords);
        auto t = Table::open(file(), c.mode);
        ASSERT_TRUE(t);
        t->addIndex(dir / "w.ntx", fieldKey("NR").eval);
        t->collectInPlaceWrites(c.collect);
        killrun::StepLog log(killrun::Steps::Engine);
        for (std::uint32_t r = 1; r <= kRecords; ++r) {
            t->goTo(r);
            want[r - 1].name = "w" + std::to_string(r);
            t->put("NAME", Value(want[r - 1].name));
        }
        t->commit();
        const long tableWrites = log.count("table write");
        EXPECT_LE(tableWrites, c.most) << c.name;
        EXPECT_GE(tableWrites, c.least) << c.name;
        expectFile(want, want, {}, c.name);
        t.reset();
        fs::remove(file());
    }
}

}  // namespace
