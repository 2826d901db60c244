// Walks in index order: the cursor that gives a walk its next entries a batch at a time, checked
// against a model of the entries (sorted keys and record numbers), over trees of every shape,
// and against another process that appends and changes keys between the steps of a walk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/table/ntx.h"
#include "platform/table/table.h"
#include "platform/table/table_testutil.h"

using namespace qvrx;
using namespace qvrx::table;
using namespace qvrx::table::testing;

namespace {

// Long keys give small pages (a handful of entries each), so that a few hundred records make a
// tree several levels deep.
constexpr int kKeyLen = 100;

class CursorTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Table::create(dir / "c.dbf", {{"NAME", 'C', kKeyLen, 0}, {"NR", 'N', 8, 0}});
    }
    std::unique_ptr<Table> openShared(bool descending = false) {
        auto t = Table::open(dir / "c.dbf", OpenMode::Shared);
        if (!fs::exists(dir / "c.ntx")) {
            IndexOptions o;
            o.descending = descending;
            t->createIndex(dir / "c.ntx", fieldKey("NAME"), o);
        } else {
            t->addIndex(dir / "c.ntx", fieldKey("NAME").eval);
        }
        return t;
    }
    static std::string name(int n) {
        char b[16];
        std::snprintf(b, sizeof b, "K%05d", n);
        return b;
    }
    // The model: record number -> key, read from the table in record order.
    static std::vector<std::pair<std::string, std::uint32_t>> entries(Table& t, bool hideDeleted) {
        std::vector<std::pair<std::string, std::uint32_t>> out;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (hideDeleted && t.deleted()) continue;
            out.emplace_back(trimmed(t.get("NAME")), r);
        }
        return out;
    }
    static std::vector<std::pair<std::string, std::uint32_t>> walkForward(Table& t) {
        std::vector<std::pair<std::string, std::uint32_t>> out;
        for (t.goTop(); !t.eof() && out.size() < 100000; t.skip()) out.emplace_back(trimmed(t.get("NAME")), t.recNo());
        return out;
    }
    static std::vector<std::pair<std::string, std::uint32_t>> walkBackward(Table& t) {
        std::vector<std::pair<std::string, std::uint32_t>> out;
        for (t.goBottom(); !t.bof() && !t.eof() && out.size() < 100000; t.skip(-1))
            out.emplace_back(trimmed(t.get("NAME")), t.recNo());
        return out;
    }
};

// Random appends, key changes and deletions through a shared handle (every change goes into the
// tree entry by entry, pages split and empty), with walks in both directions, seeks followed by
// steps, and skips of several records after each round; the deleted switch on and off.
TEST_F(CursorTest, WalksMatchTheSortedEntriesOverEveryTreeShape) {
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        fs::remove(dir / "c.ntx");
        Table::create(dir / "c.dbf", {{"NAME", 'C', kKeyLen, 0}, {"NR", 'N', 8, 0}});
        auto t = openShared(descending);
        std::mt19937 rng(descending ? 11 : 5);
        for (int round = 0; round < 12; ++round) {
            for (int i = 0; i < 60; ++i) {
                const int what = int(rng() % 10);
                if (what < 5 || t->lastRec() == 0) {
                    ASSERT_TRUE(t->appendBlank());
                    t->put("NAME", name(int(rng() % 400)));  // repeated keys too
                } else {
                    t->goTo(1 + rng() % t->lastRec());
                    ASSERT_TRUE(t->lock());
                    if (what < 8) t->put("NAME", name(int(rng() % 400)));
                    else if (t->deleted()) t->recall();
                    else t->deleteRecord();
                }
                t->unlockAll();
            }
            // Whole runs of neighbours go, so that pages empty.
            if (round % 3 == 2) {
                for (t->goTop(); !t->eof(); t->skip()) {
                    if (trimmed(t->get("NAME")) >= name(100) && trimmed(t->get("NAME")) < name(200)) {
                        ASSERT_TRUE(t->lock());
                        t->put("NAME", name(900));
                    }
                }
                t->unlockAll();
            }
            for (bool hide : {false, true}) {
                sets::setDeletedHidden(hide);
                auto want = entries(*t, hide);
                std::sort(want.begin(), want.end(), [&](const auto& a, const auto& b) {
                    if (a.first != b.first) return descending ? a.first > b.first : a.first < b.first;
                    return a.second < b.second;
                });
                ASSERT_EQ(walkForward(*t), want) << "round " << round;
                auto back = want;
                std::reverse(back.begin(), back.end());
                ASSERT_EQ(walkBackward(*t), back) << "round " << round;
                // A seek, then steps of several records both ways.
                if (!want.empty()) {
                    const std::size_t at = rng() % want.size();
                    ASSERT_TRUE(t->seek(want[at].first));
                    std::size_t pos = std::size_t(std::find_if(want.begin(), want.end(),
                                                               [&](const auto& e) { return e.first == want[at].first; }) -
                                                  want.begin());
                    ASSERT_EQ(t->recNo(), want[pos].second);
                    for (long n : {3L, -2L, 7L, -5L, 1L, 20L}) {
                        t->skip(n);
                        const long to = long(pos) + n;
                        if (to >= long(want.size())) {
                            ASSERT_TRUE(t->eof());
                            break;
                        }
                        if (to < 0) {
                            ASSERT_TRUE(t->bof());
                            ASSERT_EQ(t->recNo(), want[0].second);
                            break;
                        }
                        pos = std::size_t(to);
                        ASSERT_EQ(t->recNo(), want[pos].second) << "after " << n;
                    }
                }
            }
            sets::setDeletedHidden(false);
        }
        EXPECT_EQ(t->verifyIndexes(), "");
        t->close();
    }
}

// A walk that changes the key of the record it stands on goes on from the record's new place,
// as a walk that reads the index at every step does: every tenth record moves just past its
// next neighbour, which the walk then does not meet.
TEST_F(CursorTest, AWalkThatChangesKeysGoesOnFromTheNewPlace) {
    auto t = openShared();
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(t->appendBlank());
        t->put("NAME", name(i * 2));
    }
    t->unlockAll();
    std::vector<std::string> seen;
    for (t->goTop(); !t->eof() && seen.size() < 1000; t->skip()) {
        seen.push_back(trimmed(t->get("NAME")));
        if (t->recNo() % 10 == 0) {
            ASSERT_TRUE(t->lock());
            t->put("NAME", name(int(t->recNo() - 1) * 2 + 3));
        }
    }
    std::vector<std::string> want;
    for (int i = 0; i < 300; i += (i + 1) % 10 == 0 ? 2 : 1) want.push_back(name(i * 2));
    EXPECT_EQ(seen, want);
    EXPECT_EQ(t->verifyIndexes(), "");
}

// Another handle of the same process changes keys ahead of and behind a walk's place in the
// middle of a batch: the walk sees the changes at its next step, as a walk that reads the index
// at every step does.
TEST_F(CursorTest, AnotherHandleOfTheProcessChangesKeysAroundAWalk) {
    auto a = openShared();
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(a->appendBlank());
        a->put("NAME", name(i * 2));
    }
    a->unlockAll();
    auto b = openShared();
    std::vector<std::string> seen;
    a->goTop();
    for (int i = 0; i < 5; ++i) a->skip();
    ASSERT_EQ(trimmed(a->get("NAME")), name(10));
    // Ahead of the walk to behind it, and from behind it to ahead.
    ASSERT_TRUE(b->seek(name(100)));
    ASSERT_TRUE(b->lock());
    b->put("NAME", name(1));
    b->commit();
    ASSERT_TRUE(b->seek(name(4)));
    ASSERT_TRUE(b->lock());
    b->put("NAME", name(201));
    b->commit();
    // A field that no key holds, of a record just ahead.
    ASSERT_TRUE(b->seek(name(14)));
    ASSERT_TRUE(b->lock());
    b->put("NR", 7);
    b->commit();
    b->unlockAll();
    for (a->skip(); !a->eof(); a->skip()) {
        seen.push_back(trimmed(a->get("NAME")));
        EXPECT_EQ(a->get("NR").num(), seen.back() == name(14) ? 7 : 0) << seen.back();
    }
    std::vector<std::string> want;
    for (int k = 12; k < 600; k += 2) {
        if (k == 100) continue;
        want.push_back(name(k));
        if (k == 200) want.push_back(name(201));
    }
    EXPECT_EQ(seen, want);
}

// Lines of several cases written at once lie mixed in the file (line j of case c of a group at
// c + 8 j), so that the blocks a walk reads ahead overlap: the part a block already holds is
// kept, the rest read. Every record read must be the record the entry names, with the values it
// has now: another handle of the process changes records ahead of the walk (inside the block
// already read and behind it) while it goes on, in both directions.
TEST_F(CursorTest, MixedLinesReadInOverlappingBlocksAreTheRecordsAsTheyAreNow) {
    auto a = openShared();
    const int groups = 40;
    std::vector<int> keys;
    for (int g = 0; g < groups; ++g)
        for (int slot = 0; slot < 80; ++slot) {
            const int key = (g * 8 + slot % 8) * 100 + slot / 8;
            ASSERT_TRUE(a->appendBlank());
            a->put("NAME", name(key));
            a->put("NR", key % 1000);
            keys.push_back(key);
        }
    a->unlockAll();
    a->commit();
    std::map<std::string, int> nr;
    for (int k : keys) nr[name(k)] = k % 1000;
    std::vector<int> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    auto b = openShared();
    const auto change = [&](int key, int value) {
        ASSERT_TRUE(b->seek(name(key)));
        ASSERT_TRUE(b->lock());
        b->put("NR", value);
        b->commit();
        b->unlockAll();
        nr[name(key)] = value;
    };
    for (int round = 0; round < 3; ++round) {
        // Round 0 changes nothing, round 1 changes records during the forward walk, round 2
        // during the backward walk.
        std::vector<int> forward, backward;
        int step = 0;
        for (a->goTop(); !a->eof() && forward.size() < keys.size() + 5; a->skip(), ++step) {
            const std::string k = trimmed(a->get("NAME"));
            forward.push_back(std::stoi(k.substr(1)));
            EXPECT_EQ(a->get("NR").num(), nr[k]) << "forward " << round << " " << k;
            if (round == 1 && step % 53 == 20) {
                change(forward.back() + 300 < groups * 800 ? forward.back() + 300 : forward.back() % 100, 5000 + step);
                change(forward.back() + 1 < groups * 800 && forward.back() % 100 < 9 ? forward.back() + 1 : 0, 6000 + step);
            }
        }
        EXPECT_EQ(forward, sorted) << "round " << round;
        step = 0;
        for (a->goBottom(); !a->bof() && !a->eof() && backward.size() < keys.size() + 5; a->skip(-1), ++step) {
            const std::string k = trimmed(a->get("NAME"));
            backward.push_back(std::stoi(k.substr(1)));
            EXPECT_EQ(a->get("NR").num(), nr[k]) << "backward " << round << " " << k;
            if (round == 2 && step % 41 == 7) {
                change(backward.back() >= 300 ? backward.back() - 300 : backward.back(), 7000 + step);
                change(backward.back() % 100 > 0 ? backward.back() - 1 : backward.back(), 8000 + step);
            }
        }
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, sorted) << "round " << round;
    }
}

// Another process appends records and changes the keys of its own records between the steps of
// a walk, fast and with pauses longer than a batch is kept. The walk gives the records that were
// there before in their order, each exactly once, and ends.
TEST_F(CursorTest, AnotherProcessChangingKeysBetweenStepsOfAWalk) {
    constexpr int kOld = 600;
    {
        auto t = openShared();
        for (int i = 0; i < kOld; ++i) {
            ASSERT_TRUE(t->appendBlank());
            t->put("NAME", name(i * 10));
            t->put("NR", 1);  // the old records: nobody changes them
        }
        t->commit();
    }
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);
        int rc = 0;
        try {
            auto w = openShared();
            char b;
            if (read(go[0], &b, 1) != 1) _exit(2);
            std::mt19937 rng(3);
            std::vector<std::uint32_t> mine;
            for (int i = 0; i < 4000; ++i) {
                if (mine.empty() || rng() % 2) {
                    if (!w->appendBlank()) continue;
                    w->put("NAME", name(int(rng() % (kOld * 10))) + "X");
                    w->put("NR", 2);
                    mine.push_back(w->recNo());
                } else {
                    w->goTo(mine[rng() % mine.size()]);
                    if (!w->lock()) continue;
                    w->put("NAME", name(int(rng() % (kOld * 10))) + "Y");
                }
                w->unlockAll();
            }
            w->close();
        } catch (...) {
            rc = 3;
        }
        _exit(rc);
    }
    close(go[0]);
    auto t = openShared();
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    for (int pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE(pass % 2 ? "with pauses" : "fast");
        std::vector<std::uint32_t> old;
        std::set<std::uint32_t> oldSeen;
        std::size_t steps = 0;
        std::string prevOld;
        for (t->goTop(); !t->eof(); t->skip()) {
            ASSERT_LT(++steps, 100000u) << "the walk does not end";
            if (pass % 2 && steps % 100 == 0) usleep(25000);
            if (t->get("NR").num() != 1) continue;
            const std::string k = trimmed(t->get("NAME"));
            EXPECT_LT(prevOld, k) << "out of order at record " << t->recNo();
            prevOld = k;
            EXPECT_TRUE(oldSeen.insert(t->recNo()).second) << "record " << t->recNo() << " twice";
        }
        EXPECT_EQ(oldSeen.size(), std::size_t(kOld));
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(t->verifyIndexes(), "");
}

// The index-level cursor on its own: batches of every size give the same entries as one walk
// of the whole tree, forward and backward, from every place.
TEST_F(CursorTest, BatchesOfEverySizeGiveTheWholeOrder) {
    auto t = openShared();
    std::mt19937 rng(9);
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(t->appendBlank());
        t->put("NAME", name(int(rng() % 300)));
    }
    t->unlockAll();
    t->close();
    auto ix = NtxIndex::open(dir / "c.ntx", false, true);
    std::vector<IndexEntry> all;
    ix->forEach([&](std::string_view k, std::uint32_t r) { all.push_back(IndexEntry{std::string(k), r}); });
    ASSERT_EQ(all.size(), 500u);
    for (std::size_t batch : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(128), std::size_t(1000)}) {
        for (std::size_t from : {std::size_t(0), std::size_t(1), std::size_t(250), std::size_t(498)}) {
            IndexCursor c;
            std::vector<std::uint32_t> fwd;
            IndexEntry at = all[from];
            while (ix->fetch(c, at.key, at.recno, +1, batch)) {
                for (const auto& e : c.ahead) fwd.push_back(e.recno);
                at = c.ahead.back();
            }
            ASSERT_EQ(fwd.size(), all.size() - from - 1) << batch << " from " << from;
            for (std::size_t i = 0; i < fwd.size(); ++i) ASSERT_EQ(fwd[i], all[from + 1 + i].recno);
            c.clear();
            std::vector<std::uint32_t> back;
            at = all[from];
            while (ix->fetch(c, at.key, at.recno, -1, batch)) {
                for (const auto& e : c.ahead) back.push_back(e.recno);
                at = c.ahead.back();
            }
            ASSERT_EQ(back.size(), from) << batch << " from " << from;
            for (std::size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], all[from - 1 - i].recno);
        }
    }
}

// ---- an order kept in memory ------------------------------------------------------------------

// The records of a table in the order of a key, kept in memory (recordsInKeyOrder), walked with
// goToInOrder.
class KeptOrderTest : public TempDirTest {
protected:
    // The key text compiled as the expression layer would: the two fields joined.
    static Value joined() { return Value(contextTable()->get("GRP").str() + contextTable()->get("NR").str()); }
    void SetUp() override {
        TempDirTest::SetUp();
        prev_ = setExpressionCompiler([](std::string_view, TextOrigin) -> Evaluator { return joined; });
    }
    void TearDown() override {
        setExpressionCompiler(prev_);
        TempDirTest::TearDown();
    }
    ExpressionCompiler prev_;
    // Overwrites the last bytes of record `r` in the file behind every handle's back, as a
    // program of another workstation writes it.
    static void overwriteRecordEnd(const std::filesystem::path& file, std::uint32_t r, const std::string& bytes) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        unsigned char h[12];
        f.read(reinterpret_cast<char*>(h), 12);
        const std::size_t headerLen = h[8] | (h[9] << 8), recLen = h[10] | (h[11] << 8);
        f.seekp(std::streamoff(headerLen + std::size_t(r) * recLen - bytes.size()));
        f.write(bytes.data(), std::streamsize(bytes.size()));
        ASSERT_TRUE(f.good());
    }

    // A table of group letters that the collation puts next to each other (A a Ä ä), blanks, numbers that
    // several records share, every seventh record deleted; written in key order or scattered.
    void fill(bool scattered) {
        std::mt19937 rng(98);
        const std::vector<std::string> groups{"A", "a", "Ä", "ä", "B", " ", "S", "s", "Z"};
        std::vector<std::pair<std::string, std::string>> rows;
        for (int i = 0; i < 3000; ++i)
            rows.emplace_back(groups[rng() % groups.size()], "N" + std::to_string(1000 + rng() % 400));
        if (!scattered) std::sort(rows.begin(), rows.end());
        Table::create(dir / "k.dbf", {{"GRP", 'C', 2, 0}, {"NR", 'C', 6, 0}, {"BETRAG", 'N', 8, 2}});
        auto t = Table::open(dir / "k.dbf", OpenMode::Exclusive);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(t->appendBlank());
            t->put("GRP", Value(rows[i].first));
            t->put("NR", Value(rows[i].second));
            t->put("BETRAG", Value(double(i) / 4));
            if (i % 7 == 3) t->deleteRecord();
        }
    }
};

// The kept order is the order an index on the same key holds (the collation, equal keys by
// record number, deleted records among them), for a key text of the plain form (read from the
// record bytes) and for a key evaluated per record; the pointer stays where it was. A walk along
// it reads each record as goTo does, also one that another handle of this process changed
// meanwhile, and ends at EOF.
TEST_F(KeptOrderTest, TheOrderOfAnIndexOnTheKeyAndRecordsAsTheyAreNow) {
    for (bool scattered : {false, true}) {
        for (bool evaluated : {false, true}) {
            SCOPED_TRACE(std::string(scattered ? "scattered" : "in key order") + (evaluated ? ", evaluated" : ", plain"));
            fill(scattered);
            const Expr key = evaluated ? Expr("grp + nr", joined) : Expr("grp + nr");
            std::vector<std::uint32_t> indexed;
            {
                auto b = Table::open(dir / "k.dbf", OpenMode::Shared);
                b->createIndex(dir / "k.ntx", key);
                b->close();
                auto ix = NtxIndex::open(dir / "k.ntx", false, true);
                ix->forEach([&](std::string_view, std::uint32_t r) { indexed.push_back(r); });
            }
            auto t = Table::open(dir / "k.dbf", OpenMode::Shared);
            auto other = Table::open(dir / "k.dbf", OpenMode::Shared);
            t->goTo(17);
            const KeptOrder order = t->recordsInKeyOrder(key);
            EXPECT_EQ(t->recNo(), 17u);
            ASSERT_EQ(order.records, indexed);
            std::size_t deleted = 0;
            for (std::size_t i = 0; i < order.size(); ++i) {
                // Another handle changes a record a few steps ahead of the walk.
                if (i % 500 == 0 && i + 5 < order.size()) {
                    other->goTo(order[i + 5]);
                    ASSERT_TRUE(other->lock());
                    other->put("BETRAG", Value(-1.0 - double(i)));
                    other->unlockAll();
                }
                t->goToInOrder(order, i);
                other->goTo(order[i]);
                ASSERT_EQ(t->recNo(), order[i]);
                ASSERT_FALSE(t->eof());
                ASSERT_EQ(t->get("GRP").str(), other->get("GRP").str()) << i;
                ASSERT_EQ(t->get("NR").str(), other->get("NR").str()) << i;
                ASSERT_EQ(t->get("BETRAG").num(), other->get("BETRAG").num()) << i;
                ASSERT_EQ(t->deleted(), other->deleted()) << i;
                if (i >= 5 && (i - 5) % 500 == 0) {
                    EXPECT_EQ(t->get("BETRAG").num(), -1.0 - double(i - 5)) << "the change of the other handle";
                }
                deleted += t->deleted();
            }
            EXPECT_EQ(deleted, 3000u / 7 + (3000 % 7 > 3));
            t->goToInOrder(order, order.size());
            EXPECT_TRUE(t->eof());
        }
    }
}

// The walk along a kept order positions the table as goTo on the same record does (number,
// fields, deleted flag, EOF and BOF, found), whether the records come from the bytes the key pass
// kept or from the file: equal keys in record order, deleted records, the end of the order. A
// record written by this process after the key pass (through this handle, through another, or
// deleted) is shown as it is now; one changed by another process, seen here as a change of the
// file behind the handles' backs, as the key pass read it while the bytes are kept.
TEST_F(KeptOrderTest, TheWalkFromTheKeptBytesLeavesTheStateOfGoTo) {
    struct Case {
        const char* name;
        std::size_t keepBytes;  // 0: nothing kept, every record read from the file
        bool scattered;
        // What happens after the key pass: through the walking handle `t`, another handle of this
        // process `other`, or written into the file directly at record `r` (another process).
        enum Change { None, ThisHandle, OtherHandle, Deleted, OtherProcess } change;
    };
    const Case cases[] = {
        {"kept, in key order", kKeptOrderBytes, false, Case::None},
        {"kept, scattered", kKeptOrderBytes, true, Case::None},
        {"not kept, scattered", 0, true, Case::None},
        {"kept, changed through the walking handle", kKeptOrderBytes, true, Case::ThisHandle},
        {"kept, changed through another handle", kKeptOrderBytes, true, Case::OtherHandle},
        {"kept, deleted through another handle", kKeptOrderBytes, false, Case::Deleted},
        {"kept, changed by another process", kKeptOrderBytes, true, Case::OtherProcess},
        {"not kept, changed by another process", 0, true, Case::OtherProcess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.scattered);
        auto t = Table::open(dir / "k.dbf", OpenMode::Shared);
        auto other = Table::open(dir / "k.dbf", OpenMode::Shared);
        const KeptOrder order = t->recordsInKeyOrder(Expr("grp + nr"), c.keepBytes);
        ASSERT_EQ(order.size(), 3000u);
        EXPECT_EQ(order.bytes.empty(), c.keepBytes == 0);
        // The record changed: an undeleted one in the middle of the order, among equal keys.
        std::size_t at = 1500;
        for (other->goTo(order[at]); other->deleted(); other->goTo(order[++at])) {}
        const std::uint32_t changed = order[at];
        double amount = other->get("BETRAG").num();
        bool deleted = other->deleted();
        switch (c.change) {
        case Case::None:
            break;
        case Case::ThisHandle:
        case Case::OtherHandle: {
            Table& w = c.change == Case::ThisHandle ? *t : *other;
            w.goTo(changed);
            ASSERT_TRUE(w.lock());
            w.put("BETRAG", Value(amount = -7.5));
            w.unlockAll();
            break;
        }
        case Case::Deleted:
            ASSERT_TRUE(other->lock());
            other->deleteRecord();
            other->unlockAll();
            deleted = true;
            break;
        case Case::OtherProcess:
            // The amount, the record's last eight bytes, overwritten in the file.
            overwriteRecordEnd(dir / "k.dbf", changed, "   -9.25");
            if (!c.keepBytes) amount = -9.25;
            break;
        }
        t->goTo(5);
        for (std::size_t i = 0; i <= order.size(); ++i) {
            t->goToInOrder(order, i);
            const std::uint32_t r = i < order.size() ? order[i] : 0;
            other->goTo(r);
            ASSERT_EQ(t->recNo(), other->recNo()) << i;
            ASSERT_EQ(t->eof(), other->eof()) << i;
            ASSERT_EQ(t->bof(), other->bof()) << i;
            ASSERT_EQ(t->found(), other->found()) << i;
            ASSERT_EQ(t->get("GRP").str(), other->get("GRP").str()) << i;
            ASSERT_EQ(t->get("NR").str(), other->get("NR").str()) << i;
            if (r == changed) {
                EXPECT_EQ(t->get("BETRAG").num(), amount);
                EXPECT_EQ(t->deleted(), deleted);
            } else {
                ASSERT_EQ(t->get("BETRAG").num(), other->get("BETRAG").num()) << i;
                ASSERT_EQ(t->deleted(), other->deleted()) << i;
            }
        }
        EXPECT_TRUE(t->eof());
    }
}

}  // namespace
