// A record read outside the reader's own step shows its committed bytes, whatever routine reads:
// beside another workstation's step under way (living, or killed and not taken up), every move,
// walk, seek and copy shows each record as it stood before that step, passes over a record it
// appended and, in an index order, a record whose key it changed; a read that names itself
// (SeeUnderway), a read inside the reader's own step and a read of a record this thread holds
// locked show what the file holds. The look at the steps under way keeps its count right through
// a step's first write, its commit, its take-back, a kill and a take-up, and mends a count left too
// high.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/numbers.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/steplook.h"
#include "platform/table/table_testutil.h"
#include "platform/table/writestep.h"

namespace qvrx::table {
namespace {

namespace fs = std::filesystem;
using testing::TempDirTest;
using testing::trimmed;

// The cases A 1.00, B 2.00, C 3.00, D 4.00 and 1500 more (Z0001 …, 0.00) behind them, indexed by
// name: a walk in index order long enough to read its records where they lie in the file. A second
// index takes the records in four strands through the file (the 1st, 377th, 753rd, 1129th record,
// then the 2nd, 378th, …; each strand further from the next than a read-ahead reaches), as a date
// index takes entries booked day by day: A, B, C, D lead the strands' first, second, third and
// fourth turn.
constexpr int kMore = 1500;
constexpr int kStrand = (4 + kMore) / 4;
std::string strandKey(int recno) { return strZero((recno - 1) % kStrand, 4) + strZero((recno - 1) / kStrand, 1); }

class CommittedViewTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        prev_ = testing::compileKeysAsFieldNames();
        cases = dir / "faelle.dbf";
        log = dir / "log.dbf";
        Table::create(cases, {{"NAME", 'C', 10, 0}, {"SUMME", 'N', 8, 2}, {"STRANG", 'C', 5, 0}, {"TEXT", 'C', 250, 0}});
        auto t = Table::open(cases, OpenMode::Exclusive);
        for (auto [n, s] : {std::pair{"A", 1.0}, std::pair{"B", 2.0}, std::pair{"C", 3.0}, std::pair{"D", 4.0}}) {
            t->appendBlank();
            t->put("NAME", Value(std::string(n)));
            t->put("SUMME", Value(s));
            t->put("STRANG", Value(strandKey(int(t->recNo()))));
        }
        for (int i = 1; i <= kMore; ++i) {
            t->appendBlank();
            t->put("NAME", Value("Z" + strZero(i, 4)));
            t->put("STRANG", Value(strandKey(int(t->recNo()))));
        }
        t->createIndex(dir / "xstrang.ntx", Expr("STRANG"));
        t->createIndex(dir / "xname.ntx", Expr("NAME"));
        t->close();
        Table::create(log, {{"ZEILE", 'C', 10, 0}});
        testing::ownStepIn(dir, log);
    }
    void TearDown() override {
        setExpressionCompiler(prev_);
        TempDirTest::TearDown();
    }

    std::unique_ptr<Table> openCases() {
        auto t = Table::open(cases, OpenMode::Shared);
        t->addIndex(dir / "xname.ntx");
        t->addIndex(dir / "xstrang.ntx");
        t->setOrder(0);
        return t;
    }

    // Another workstation's step (a thread of its own: its handles are another workstation's):
    // A's amount 1.00 -> 9.00, C deleted, B renamed Y, E 5.00 appended, and D's amount 4.00 ->
    // 7.00 written without its lock; `at` runs while the step stands written, not committed.
    void stepBeside(const std::function<void()>& at) {
        std::binary_semaphore written(0), goOn(0);
        std::thread other([&] {
            WriteStep step(dir, "Fälle buchen");
            auto t = openCases();
            t->lock(1);
            t->goTo(1);
            t->put("SUMME", Value(9.0));
            t->addLock(3);
            t->goTo(3);
            t->deleteRecord();
            t->addLock(2);
            t->goTo(2);
            t->put("NAME", Value(std::string("Y")));
            t->appendBlank();
            t->put("NAME", Value(std::string("E")));
            t->put("SUMME", Value(5.0));
            t->goTo(4);
            t->put("SUMME", Value(7.0));
            t->commit();
            written.release();
            goOn.acquire();
            t->close();
            step.commit();
        });
        written.acquire();
        at();
        goOn.release();
        other.join();
    }

    fs::path cases, log;
    ExpressionCompiler prev_;
};

// A record as a reader met it: name and amount, "*" in front where it shows deleted.
std::string met(Table& t) {
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.2f", t.get("SUMME").num());
    return std::string(t.deleted() ? "*" : "") + trimmed(t.get("NAME")) + " " + amount;
}

// The records of the four cases and those appended after them that a routine met, in its order.
using Routine = std::function<std::string(Table&)>;
std::string metOf(Table& t, const std::function<void()>& next, const std::function<bool()>& more) {
    std::string out;
    for (; more(); next())
        if (trimmed(t.get("NAME")).rfind('Z', 0) != 0) out += met(t) + "|";
    return out;
}

struct Case {
    const char* what;
    Routine read;
    std::string idle;       // with nothing under way
    std::string committed;  // beside the step: as committed
    std::string written;    // with SeeUnderway or inside a step of its own: as the file holds it
};

std::vector<Case> routines() {
    const auto walk = [](Table& t) { return metOf(t, [&] { t.skip(); }, [&] { return !t.eof(); }); };
    const std::string inFileOrder = "A 1.00|B 2.00|C 3.00|D 4.00|";
    return {
        {"Gehe zu",
         [](Table& t) {
             std::string out;
             for (std::uint32_t r : {1u, 2u, 3u, 4u, 4u + kMore + 1}) {
                 t.goTo(r);
                 out += met(t) + "|";
             }
             return out;
         },
         inFileOrder + " 0.00|", inFileOrder + "* 0.00|", "A 9.00|Y 2.00|*C 3.00|D 7.00|E 5.00|"},
        {"Satzfolge vorwärts",
         [walk](Table& t) {
             t.setOrder(0);
             t.goTop();
             return walk(t);
         },
         inFileOrder, inFileOrder, "A 9.00|Y 2.00|D 7.00|E 5.00|"},
        {"Satzfolge rückwärts",
         [](Table& t) {
             t.setOrder(0);
             t.goBottom();
             return metOf(t, [&] { t.skip(-1); }, [&] { return !t.bof(); });
         },
         "D 4.00|C 3.00|B 2.00|A 1.00|", "D 4.00|C 3.00|B 2.00|A 1.00|", "E 5.00|D 7.00|Y 2.00|A 9.00|"},
        // B, renamed Y by the step, is passed over at Y's place.
        {"Index vorwärts, lang",
         [walk](Table& t) {
             t.setOrder(1);
             t.goTop();
             return walk(t);
         },
         inFileOrder, "A 1.00|C 3.00|D 4.00|", "A 9.00|D 7.00|E 5.00|Y 2.00|"},
        // The strands' records read a span of each strand at a time: B, renamed Y, keeps its place;
        // E, appended without a strand, comes first as written.
        {"Index in Strängen",
         [walk](Table& t) {
             t.setOrder(2);
             t.goTop();
             return walk(t);
         },
         inFileOrder, inFileOrder, "E 5.00|A 9.00|Y 2.00|D 7.00|"},
        {"Suchen",
         [](Table& t) {
             t.setOrder(1);
             std::string out;
             for (const char* k : {"A", "C", "D", "E", "Y"}) {
                 const bool found = t.seek(Value(std::string(k)), false);
                 out += std::string(k) + (found ? "=" + met(t) : "-") + "|";
             }
             return out;
         },
         "A=A 1.00|C=C 3.00|D=D 4.00|E-|Y-|", "A=A 1.00|C=C 3.00|D=D 4.00|E-|Y-|", "A=A 9.00|C-|D=D 7.00|E=E 5.00|Y=Y 2.00|"},
        // An order kept in memory goes to each record as a goto does: B where the file's key puts it.
        {"Gehaltene Reihenfolge",
         [](Table& t) {
             const KeptOrder order = t.recordsInKeyOrder(testing::fieldKey("NAME"));
             std::size_t i = 0;
             t.goToInOrder(order, 0);
             return metOf(
                 t, [&] { t.goToInOrder(order, ++i); },
                 [&] {
                     while (!t.eof() && t.deleted()) t.goToInOrder(order, ++i);
                     return !t.eof();
                 });
         },
         inFileOrder, "A 1.00|C 3.00|D 4.00|B 2.00|", "A 9.00|D 7.00|E 5.00|Y 2.00|"},
        {"Kopie",
         [](Table& t) {
             const fs::path copy = t.path().parent_path() / "kopie.dbf";
             t.setOrder(0);
             t.copyTo(copy);
             auto c = Table::open(copy, OpenMode::Exclusive);
             const std::string out = metOf(*c, [&] { c->skip(); }, [&] { return !c->eof(); });
             c->close();
             fs::remove(copy);
             return out;
         },
         inFileOrder, inFileOrder, "A 9.00|Y 2.00|D 7.00|E 5.00|"},
    };
}

// Beside a step under way, each routine reads every case as committed; named as a read that sees
// steps under way, and inside a step of the reader's own, each reads what the file holds.
TEST_F(CommittedViewTest, EveryRoutineReadsTheRecordsAsCommittedBesideAStepUnderWay) {
    auto t = openCases();
    sets::setDeletedHidden(true);
    for (const Case& c : routines()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.read(*t), c.idle) << "nichts unterwegs";
    }
    stepBeside([&] {
        for (const Case& c : routines()) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.read(*t), c.committed);
            {
                const SeeUnderway asWritten;
                EXPECT_EQ(c.read(*t), c.written) << "mit SeeUnderway";
            }
            {
                WriteStep own(dir, "Eigener Schritt");
                EXPECT_EQ(c.read(*t), c.written) << "im eigenen Schritt";
                own.commit();
            }
            EXPECT_EQ(c.read(*t), c.committed) << "wieder außerhalb";
        }
    });
    // Committed: every routine reads the step's values.
    for (const Case& c : routines()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.read(*t), c.written) << "nach dem Schritt";
    }
    EXPECT_EQ(t->verifyIndexes(), "");
}

// A record shown as committed and changed without its lock (as a write outside a step may) is
// changed from the bytes the file holds, its index entry with them: nothing of the view is written.
TEST_F(CommittedViewTest, AChangeOfARecordShownAsCommittedStartsFromTheFilesBytes) {
    auto t = openCases();
    t->setOrder(1);
    std::binary_semaphore written(0), goOn(0);
    std::thread other([&] {
        WriteStep step(dir, "Umbenennen");
        auto w = openCases();
        w->lock(2);
        w->goTo(2);
        w->put("NAME", Value(std::string("Y")));
        w->commit();
        written.release();
        goOn.acquire();
        w->close();
        step.commit();
    });
    written.acquire();
    t->goTo(2);
    EXPECT_EQ(met(*t), "B 2.00");
    t->put("SUMME", Value(8.0));
    t->commit();
    goOn.release();
    other.join();
    t->goTo(2);
    EXPECT_EQ(met(*t), "Y 8.00");
    EXPECT_EQ(t->verifyIndexes(), "");
}

// A record this thread holds locked shows what the file holds, through any of its handles: the
// lock's holder sees what it holds. D, written by the step without its lock, is held here.
TEST_F(CommittedViewTest, ARecordThisThreadHoldsLockedShowsWhatTheFileHolds) {
    auto holder = openCases();
    auto reader = openCases();
    std::binary_semaphore written(0), goOn(0);
    std::thread other([&] {
        WriteStep step(dir, "Ohne Sperre");
        auto t = openCases();
        t->goTo(4);
        t->put("SUMME", Value(7.0));
        t->commit();
        written.release();
        goOn.acquire();
        t->close();
        step.commit();
    });
    written.acquire();
    reader->goTo(4);
    EXPECT_EQ(met(*reader), "D 4.00");
    ASSERT_TRUE(holder->lock(4));
    holder->goTo(4);
    EXPECT_EQ(met(*holder), "D 7.00");
    reader->goTo(4);
    EXPECT_EQ(met(*reader), "D 7.00");
    holder->unlockAll();
    reader->goTo(4);
    EXPECT_EQ(met(*reader), "D 4.00");
    goOn.release();
    other.join();
}

// A writer's journal serves one step after another: a reader that read the journal of one step
// tells the next step apart from it, even where the next step's journal has grown to the very
// length the reader read before (the same change again, to another amount of the same width).
TEST_F(CommittedViewTest, TheNextStepInAWritersJournalIsToldApartFromTheOneBefore) {
    auto t = openCases();
    std::binary_semaphore written(0), goOn(0);
    std::thread other([&] {
        auto w = openCases();
        for (const double amount : {9.0, 8.0}) {
            WriteStep step(dir, "Betrag buchen");
            w->lock(1);
            w->goTo(1);
            w->put("SUMME", Value(amount));
            w->commit();
            written.release();
            goOn.acquire();
            w->unlockAll();
            step.commit();
            written.release();
            goOn.acquire();
        }
    });
    const std::vector<const char*> expected = {"A 1.00", "A 9.00", "A 9.00", "A 8.00"};
    for (const char* shown : expected) {
        written.acquire();
        t->goTo(1);
        EXPECT_EQ(met(*t), shown);
        goOn.release();
    }
    other.join();
}

// A writer killed inside its step: its lock is gone, its bytes stand in the file until its step is
// taken up, and every read of a table opened before shows the records as they were; the take-up
// puts them back, and the look counts the step until then.
TEST_F(CommittedViewTest, AWriterKilledInsideItsStepIsShownAsBeforeItUntilItIsTakenUp) {
    auto t = openCases();
    sets::setDeletedHidden(true);
    const auto count = [&] { return steplook::Watch::of(cases)->state() & steplook::kCountBits; };
    // What the walks and seeks read with nothing under way (a copy is opened alone: its opening
    // would take the step up; the goto to a record appended is looked at below).
    std::vector<std::pair<std::string, std::string>> before;
    for (const Case& c : routines())
        if (std::string(c.what) != "Kopie" && std::string(c.what) != "Gehe zu") before.emplace_back(c.what, c.read(*t));
    ASSERT_TRUE(killrun::killedWithin([&] {
        WriteStep step(dir, "Fall speichern");
        auto w = openCases();
        w->lock(1);
        w->goTo(1);
        w->put("SUMME", Value(99.0));
        w->appendBlank();
        w->put("NAME", Value(std::string("E")));
        w->commit();
        killrun::killHere();
    }));
    EXPECT_EQ(count(), 1u);
    for (const Case& c : routines())
        for (const auto& [what, read] : before)
            if (what == c.what) {
                SCOPED_TRACE(c.what);
                EXPECT_EQ(c.read(*t), read);
            }
    t->goTo(1);
    EXPECT_EQ(met(*t), "A 1.00");
    t->goTo(4 + kMore + 1);
    EXPECT_TRUE(t->deleted());
    t->setOrder(0);
    std::string walked;
    for (t->goTop(); !t->eof(); t->skip())
        if (trimmed(t->get("NAME")).rfind('Z', 0) != 0) walked += met(*t) + "|";
    EXPECT_EQ(walked, "A 1.00|B 2.00|C 3.00|D 4.00|");
    {
        const SeeUnderway asWritten;
        t->goTo(1);
        EXPECT_EQ(met(*t), "A 99.00");
    }
    EXPECT_EQ(WriteStep::takeUp(dir), 1);
    EXPECT_EQ(count(), 0u);
    const SeeUnderway asWritten;
    t->goTo(1);
    EXPECT_EQ(met(*t), "A 1.00");
}

// The look's count of steps under way on a table: 0 with none; 1 from a step's first write of it
// (not from its beginning); back to 0 at its commit and at its take-back; 2 with two at once; a
// killed writer's counted until its take-up. Each change moves the state word. A count left too
// high (a step named whose journal has ended) is mended by the next reader that meets it.
TEST_F(CommittedViewTest, TheLooksCountIsKeptThroughCommitTakeBackKillAndTakeUpAndMended) {
    auto watch = steplook::Watch::of(cases);
    ASSERT_TRUE(watch);
    const auto count = [&] { return watch->state() & steplook::kCountBits; };
    EXPECT_EQ(count(), 0u);
    std::uint64_t last = watch->state();
    const auto moved = [&] {
        const std::uint64_t now = watch->state();
        const bool m = now != last;
        last = now;
        return m;
    };

    // A step that writes and commits; a second one beside it.
    {
        std::binary_semaphore begun(0), wrote(0), goOn(0), secondWrote(0), secondGoOn(0);
        std::thread first([&] {
            WriteStep step(dir, "Erster");
            auto t = openCases();
            begun.release();
            goOn.acquire();
            t->lock(1);
            t->goTo(1);
            t->put("SUMME", Value(11.0));
            t->commit();
            wrote.release();
            goOn.acquire();
            t->close();
            step.commit();
        });
        begun.acquire();
        EXPECT_EQ(count(), 0u) << "begonnen, nichts geschrieben";
        EXPECT_FALSE(moved());
        goOn.release();
        wrote.acquire();
        EXPECT_EQ(count(), 1u);
        EXPECT_TRUE(moved());
        std::thread second([&] {
            WriteStep step(dir, "Zweiter");
            auto t = openCases();
            t->lock(2);
            t->goTo(2);
            t->put("SUMME", Value(12.0));
            t->commit();
            secondWrote.release();
            secondGoOn.acquire();
            t->close();
            step.commit();
        });
        secondWrote.acquire();
        EXPECT_EQ(count(), 2u);
        EXPECT_TRUE(moved());
        goOn.release();
        first.join();
        EXPECT_EQ(count(), 1u) << "der erste übergeben";
        EXPECT_TRUE(moved());
        secondGoOn.release();
        second.join();
        EXPECT_EQ(count(), 0u);
        EXPECT_TRUE(moved());
    }

    // A step broken off by an error: taken back, counted no more.
    std::thread([&] {
        try {
            WriteStep step(dir, "Abgebrochen");
            auto t = openCases();
            t->lock(3);
            t->goTo(3);
            t->put("SUMME", Value(13.0));
            t->commit();
            EXPECT_EQ(count(), 1u);
            throw std::runtime_error("Schreibfehler");
        } catch (const std::runtime_error&) {
        }
    }).join();
    EXPECT_EQ(count(), 0u);
    EXPECT_TRUE(moved());
    {
        const SeeUnderway asWritten;
        auto t = openCases();
        t->goTo(3);
        EXPECT_EQ(met(*t), "C 3.00");
    }

    // A killed writer: counted until its take-up.
    ASSERT_TRUE(killrun::killedWithin([&] {
        WriteStep step(dir, "Getötet");
        auto w = openCases();
        w->lock(4);
        w->goTo(4);
        w->put("SUMME", Value(14.0));
        w->commit();
        killrun::killHere();
    }));
    EXPECT_EQ(count(), 1u);
    EXPECT_TRUE(moved());
    EXPECT_EQ(WriteStep::takeUp(dir), 1);
    EXPECT_EQ(count(), 0u);
    EXPECT_TRUE(moved());

    // Too high: a step named for the table whose journal has ended (killed after it named itself,
    // before its journal named the table; or after its commit, before it let go). The next read
    // that meets it takes it out.
    ASSERT_TRUE(steplook::enter(dir, "faelle.dbf", "4711-1-1", 7));
    EXPECT_EQ(count(), 1u);
    {
        auto t = openCases();
        t->goTo(1);
        EXPECT_EQ(met(*t), "A 11.00");
    }
    EXPECT_EQ(count(), 0u);
}

// The records steps under way wrote, asked through the look of open tables: a table no step under
// way wrote costs the look alone and names nothing; two answers tell whether a step began writing
// one of the tables, wrote a line or ended between them.
TEST_F(CommittedViewTest, TheRecordsUnderwayOfOpenTablesComeFromTheirLook) {
    auto t = openCases();
    auto l = Table::open(log, OpenMode::Shared);
    const std::vector<const Table*> both{t.get(), l.get()};
    const auto idle = WriteStep::recordsUnderway(both);
    ASSERT_TRUE(idle.known);
    EXPECT_TRUE(idle.records.at(cases.string()).empty());
    EXPECT_TRUE(WriteStep::recordsUnderway(both).sameAs(idle));
    EXPECT_FALSE(WriteStep::writtenUnderway(*t));
    stepBeside([&] {
        const auto u = WriteStep::recordsUnderway(both);
        ASSERT_TRUE(u.known);
        const auto& named = u.records.at(cases.string());
        EXPECT_EQ(named.size(), 5u);
        EXPECT_TRUE(named.count(1) && named.at(1) && named.at(1)->substr(1, 1) == "A");
        EXPECT_TRUE(named.count(4 + kMore + 1) && !named.at(4 + kMore + 1));
        EXPECT_TRUE(u.records.at(log.string()).empty());
        EXPECT_FALSE(u.sameAs(idle));
        EXPECT_TRUE(WriteStep::recordsUnderway(both).sameAs(u));
        EXPECT_TRUE(WriteStep::writtenUnderway(*t));
        EXPECT_FALSE(WriteStep::writtenUnderway(*l));
    });
    const auto after = WriteStep::recordsUnderway(both);
    EXPECT_TRUE(after.records.at(cases.string()).empty());
    EXPECT_FALSE(after.sameAs(idle));
}

}  // namespace
}  // namespace qvrx::table
