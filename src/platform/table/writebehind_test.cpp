// A table held alone inside a write step: the records it appends wait in its write-behind buffer
// (read and changed there, as a save fills the record it appended), and their journal lines are
// held back and written together before the table's file gets any of their bytes. A kill at any
// write, the journal's own included, and an error at any table write leave the tables as before
// the step or as the whole step; a step that commits leaves every record as written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/table/killrun_testhelper.h"
#include "platform/table/table_testutil.h"
#include "platform/table/writestep.h"

namespace qvrx::table {
namespace {

using testing::TempDirTest;
using testing::trimmed;

// The log lines the step appends (each appended, gone to, filled, as a tracked save does) and the
// amounts it books; every third line is changed again after later lines were appended.
constexpr int kLines = 14;
std::string lineText(int i) { return "Zeile " + std::to_string(i); }
double amountOf(int i) { return 10.0 + i; }

class HeldJournalLinesTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        prev_ = testing::compileKeysAsFieldNames();
        makeTables();
    }
    void TearDown() override {
        WriteStep::takenBack();  // the notices of steps the walks took up are no other test's
        setExpressionCompiler(prev_);
        TempDirTest::TearDown();
    }
    void makeTables() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Table::create(dir / "log.dbf", {{"ZEILE", 'C', 12, 0}, {"BETRAG", 'N', 8, 2}});
        auto l = Table::open(dir / "log.dbf", OpenMode::Exclusive);
        l->appendBlank();
        l->put("ZEILE", Value(std::string("alt")));
        l->put("BETRAG", Value(1.0));
        l->createIndex(dir / "xlog.ntx", Expr("ZEILE"));
        l->close();
        Table::create(dir / "brief.dbf", {{"NAME", 'C', 10, 0}, {"SUMME", 'N', 8, 2}});
        auto b = Table::open(dir / "brief.dbf", OpenMode::Exclusive);
        b->appendBlank();
        b->put("NAME", Value(std::string("A")));
        b->put("SUMME", Value(1.0));
        b->close();
    }

    // The step: the log (held alone) gets kLines lines, the first record of the log is read in
    // the middle (the buffer then goes to the file) and changed, every third line is changed
    // again later; the shared letter 1 is changed under its lock and a letter appended.
    // The tables are open before the step begins and stay open beyond its end (a take-back of a
    // step an error broke off writes through the writer's own handle).
    void theStep(bool commit) {
        auto l = Table::open(dir / "log.dbf", OpenMode::Exclusive);
        l->addIndex(dir / "xlog.ntx");
        auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
        WriteStep step(dir, "Rechnung speichern");
        std::vector<std::uint32_t> recs;
        for (int i = 1; i <= kLines; ++i) {
            if (!l->appendBlank()) throw std::runtime_error("kein Anhängen");
            const std::uint32_t rec = l->recNo();
            recs.push_back(rec);
            l->goTo(rec);
            l->put("ZEILE", Value(lineText(i)));
            l->put("BETRAG", Value(amountOf(i) - 5.0));
            if (i % 3 == 0) {
                l->goTo(recs[std::size_t(i) - 2]);  // the line before, still in the buffer
                l->put("BETRAG", Value(amountOf(i - 1)));
                l->goTo(rec);
            }
            l->put("BETRAG", Value(amountOf(i)));
            if (i == kLines / 2) {
                l->goTo(1);  // a record on the file: the buffer is written first
                l->put("BETRAG", Value(2.0));
            }
        }
        for (int i = 1; i <= kLines; ++i) {
            if (i % 3 != 1) continue;
            l->goTo(recs[std::size_t(i) - 1]);
            l->put("ZEILE", Value(lineText(i) + "*"));
        }
        l->commit();
        b->goTo(1);
        if (!b->lock(1)) throw std::runtime_error("Brief 1 nicht zu sperren");
        b->put("SUMME", Value(5.0));
        b->commit();
        b->appendBlank();
        b->put("NAME", Value(std::string("B")));
        b->put("SUMME", Value(3.0));
        b->commit();
        if (!commit) throw std::runtime_error("abgebrochen");
        step.commit();
        l->close();
        b->close();
    }

    // What the tables hold, read as another workstation reads them (this opening takes up a step
    // a killed writer left); every log line must be found through the index by its text.
    struct State {
        std::map<std::string, double> log;  // line -> amount, records not deleted
        double logSum = 0;
        std::uint32_t logRecords = 0;
        std::string unfound;
        std::map<std::string, double> letters;
        bool operator==(const State&) const = default;
    };
    State state() {
        State s;
        auto l = Table::open(dir / "log.dbf", OpenMode::Shared);
        l->addIndex(dir / "xlog.ntx");
        s.logRecords = l->lastRec();
        for (std::uint32_t r = 1; r <= l->lastRec(); ++r) {
            l->goTo(r);
            if (l->deleted()) continue;
            s.log[trimmed(l->get("ZEILE"))] = l->get("BETRAG").num();
            s.logSum += l->get("BETRAG").num();
        }
        for (const auto& [line, amount] : s.log)
            if (!l->seek(Value(line))) s.unfound += line + ' ';
        auto b = Table::open(dir / "brief.dbf", OpenMode::Shared);
        for (std::uint32_t r = 1; r <= b->lastRec(); ++r) {
            b->goTo(r);
            if (!b->deleted()) s.letters[trimmed(b->get("NAME"))] = b->get("SUMME").num();
        }
        return s;
    }

    // The two states a step may leave, computed without the engine: before it, and after it.
    static State before() {
        State s;
        s.log = {{"alt", 1.0}};
        s.logSum = 1.0;
        s.logRecords = 1;
        s.letters = {{"A", 1.0}};
        return s;
    }
    static State after() {
        State s;
        s.log = {{"alt", 2.0}};
        s.logSum = 2.0;
        for (int i = 1; i <= kLines; ++i) {
            s.log[i % 3 == 1 ? lineText(i) + "*" : lineText(i)] = amountOf(i);
            s.logSum += amountOf(i);
        }
        s.logRecords = 1 + kLines;
        s.letters = {{"A", 5.0}, {"B", 3.0}};
        return s;
    }

    ExpressionCompiler prev_;
};

// A step that commits: every line the save filled in its buffer is on the file with its last
// values, the one changed on the file too, and the index finds each by its text.
TEST_F(HeldJournalLinesTest, ACommittedStepLeavesEveryRecordAsWritten) {
    theStep(true);
    const State s = state();
    EXPECT_EQ(s.unfound, "");
    EXPECT_EQ(s.log, after().log);
    EXPECT_DOUBLE_EQ(s.logSum, after().logSum);
    EXPECT_EQ(s.logRecords, after().logRecords);
    EXPECT_EQ(s.letters, after().letters);
    EXPECT_TRUE(WriteStep::takenBack().empty());
}

// Killed before every write-like system call of the step, one after the other (the journal's held
// lines and the buffer's write among them): the next opening finds the tables as before the step
// (nothing of the log's appended records left, however many reached the file) until the step's
// end is written, and the whole step from then on.
TEST_F(HeldJournalLinesTest, AKillAtAnyCallLeavesTheStepUndoneOrWhole) {
    const long calls = killrun::callsOf([&] { theStep(true); });
    ASSERT_GT(calls, 10);
    bool sawAfter = false;
    long firstAfter = 0;
    for (long n = 1; n <= calls + 1; ++n) {
        SCOPED_TRACE("Abbruch vor Aufruf " + std::to_string(n));
        makeTables();
        const bool killed = killrun::killedBeforeCall(n, [&] { theStep(true); });
        ASSERT_EQ(killed, n <= calls);
        const State s = state();
        const auto notices = WriteStep::takenBack();
        EXPECT_EQ(s.unfound, "");
        if (s == after()) {
            EXPECT_TRUE(notices.empty());  // nothing taken back of a step whose end is written
            if (!sawAfter) firstAfter = n;
            sawAfter = true;
            continue;
        }
        // Once the step's end is on file every later kill leaves it whole; before that, nothing of it.
        EXPECT_FALSE(sawAfter) << "der Schritt stand schon ab Aufruf " << firstAfter;
        EXPECT_EQ(s.log, before().log);
        EXPECT_DOUBLE_EQ(s.logSum, before().logSum);
        EXPECT_LE(s.logRecords, 1u + kLines);  // emptied where not cut back, never another's
        EXPECT_EQ(s.letters, before().letters);
    }
    EXPECT_TRUE(sawAfter);
    EXPECT_GT(firstAfter, calls / 2);
}

// A write error at any table write of the step (a full disk): the step is taken back by its own
// writer as a kill is, the held lines written first; the tables stay open beyond the step, so the
// take-back writes the buffer's records through the writer's own handle and cuts them back.
TEST_F(HeldJournalLinesTest, AWriteErrorAtAnyTableWriteTakesTheStepBack) {
    long writes = 0;
    {
        killrun::StepLog log(killrun::Steps::Engine);
        theStep(true);
        writes = log.count("table write");
    }
    ASSERT_GT(writes, 3);
    for (long n = 1; n <= writes; ++n) {
        SCOPED_TRACE("Schreibfehler in Tabellenschreibvorgang " + std::to_string(n));
        makeTables();
        bool failed = false;
        try {
            killrun::failingAt(n, killrun::Steps::Engine, [&] { theStep(true); }, "table write");
        } catch (const std::exception&) {
            failed = true;
        }
        const State s = state();
        EXPECT_EQ(s.unfound, "");
        if (!failed) {
            // The write that failed was the last one, after the step's end: it stands.
            EXPECT_EQ(s.log, after().log);
            continue;
        }
        EXPECT_EQ(s.log, before().log);
        EXPECT_DOUBLE_EQ(s.logSum, before().logSum);
        EXPECT_EQ(s.letters, before().letters);
    }
}

// An error that breaks the step off while a change of a table held alone is not even in its
// buffer (a record appended and filled, or a record in the buffer changed again, nothing flushed):
// the step is taken back with the table still open, and that change is not written afterwards by
// the table's commit or close.
TEST_F(HeldJournalLinesTest, AnErrorBeforeAChangeIsBufferedLeavesNoRecordOfTheStep) {
    enum class Before { Nothing, LineOnFile, LineInBuffer };
    const std::pair<Before, const char*> cases[] = {
        {Before::Nothing, "nur die angehängte Zeile"},
        {Before::LineOnFile, "eine Zeile davor auf der Datei"},
        {Before::LineInBuffer, "eine Zeile im Puffer, danach geändert"},
    };
    for (const auto& [what, name] : cases) {
        SCOPED_TRACE(name);
        makeTables();
        auto l = Table::open(dir / "log.dbf", OpenMode::Exclusive);
        l->addIndex(dir / "xlog.ntx");
        try {
            WriteStep step(dir, "Rechnung speichern");
            if (what != Before::Nothing) {
                l->appendBlank();
                l->put("ZEILE", Value(lineText(1)));
                l->put("BETRAG", Value(amountOf(1)));
                l->goTo(what == Before::LineOnFile ? 1 : l->recNo());  // record 1: the buffer goes to the file
            }
            if (what == Before::LineInBuffer) {
                l->put("BETRAG", Value(amountOf(2)));
            } else {
                l->appendBlank();
                l->put("ZEILE", Value(lineText(2)));
                l->put("BETRAG", Value(amountOf(2)));
            }
            throw std::runtime_error("Fehler beim Speichern");
        } catch (const std::runtime_error&) {
        }
        l->commit();
        l->close();
        const State s = state();
        EXPECT_EQ(s.unfound, "");
        EXPECT_EQ(s.log, before().log);
        EXPECT_DOUBLE_EQ(s.logSum, before().logSum);
    }
}

// The journal can take no more (a full disk) when the lines held back for the records a save put
// into a table's buffer are to be written before that buffer: the save fails, and the records are
// dropped with the step, never written by the take-back's commit of the table without their lines.
// The file limit of the process makes the journal's write fail while the small tables stay writable
// (the journal, grown by a file kept whole, lies beyond it).
TEST_F(HeldJournalLinesTest, HeldLinesTheJournalCannotTakeKeepTheirRecordsOffTheFile) {
    std::ofstream(dir / "note.txt") << std::string(8000, 'x');
    auto l = Table::open(dir / "log.dbf", OpenMode::Exclusive);
    l->addIndex(dir / "xlog.ntx");
    rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    auto* const hadSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct Restore {
        rlimit was;
        void (*hadSignal)(int);
        ~Restore() {
            ::setrlimit(RLIMIT_FSIZE, &was);
            ::signal(SIGXFSZ, hadSignal);
        }
    } restore{was, hadSignal};
    bool failed = false;
    try {
        WriteStep step(dir, "Rechnung speichern");
        step.saveFile(dir / "note.txt");
        for (int i = 1; i <= 5; ++i) {
            l->appendBlank();
            l->goTo(l->recNo());
            l->put("ZEILE", Value(lineText(i)));
            l->put("BETRAG", Value(amountOf(i)));
        }
        l->goTo(l->recNo());  // the last line into the buffer too
        std::uint64_t journal = 0;
        for (const auto& e : std::filesystem::directory_iterator(WriteStep::journalFolder(dir)))
            if (e.path().extension() == ".jnl") journal = std::filesystem::file_size(e.path());
        ASSERT_GT(journal, 16000u);  // the note's line
        rlimit full = was;
        full.rlim_cur = journal;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        l->goTo(1);  // the buffer to the file: its lines first
        l->put("BETRAG", Value(2.0));
        l->commit();
        step.commit();
    } catch (const std::system_error&) {
        failed = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &was);
    ASSERT_TRUE(failed);  // the sequence happened
    l->commit();
    l->close();
    const State s = state();
    EXPECT_EQ(s.unfound, "");
    EXPECT_EQ(s.log, before().log);
    EXPECT_DOUBLE_EQ(s.logSum, before().logSum);
    EXPECT_EQ(s.logRecords, 1u);
}

}  // namespace
}  // namespace qvrx::table
