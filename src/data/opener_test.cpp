/*
 * Checks the opener and the record helpers inside one process, with a second table handle playing
 * the other workstation. The fixture replaces the question and observes the pauses, so a test
 * scripts the answers, frees the holder at a chosen question or pause, and then compares counts
 * and elapsed clock time with the retry scheme. Tests that answer "No" need a ProgramEndCapture
 * alive, which lets them catch the program end as an exception. Hooks and callbacks refer to the
 * fixture or to locals of a test, so they have to be removed before those go away.
 */
#include "data/opener.h"

#include <atomic>
#include <thread>
#include <gtest/gtest.h>

#include "data/data_testhelper.h"
#include "data/opener_detail.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/expr/vars.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

struct Box {
    std::string title, text;
};

// Creates the table "best" with three records and an index, and collects what the opener asks and
// how long it pauses. A test fills `answers` and sets `onQuestion` or `onPause` to change the
// situation in the middle of a retry series.
class OpenerTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        table::Table::create(path("best"), {{"AUFTRNR", 'N', 6, 0}, {"NAME", 'C', 20, 0}});
        auto t = table::Table::open(path("best"), table::OpenMode::Exclusive);
        // The entry order differs from the key order on purpose: record 1 is 30 "Zeh", while the
        // lowest key is 10 "Abel" in record 2. The first record shown therefore tells whether an
        // index is in control.
        for (auto [nr, name] : {std::pair{30, "Zeh"}, {10, "Abel"}, {20, "Meier"}}) {
            t->appendBlank();
            t->put("AUFTRNR", Value(nr));
            t->put("NAME", Value(name));
        }
        // str pads the number to six places on the left, so the text keys sort in the same order
        // as the numbers.
        t->createIndex(ntx("xauftrnr"), table::Expr("str(auftrnr,6,0)"));
        t->close();
        previous_ = setYesNoQuestion([this](const std::string& title, const std::string& text) {
            boxes.push_back({title, text});
            // An empty list answers "No", so a question the test did not plan for ends the retries
            // instead of repeating them endlessly. The answer is taken before `onQuestion` runs,
            // so the hook can only influence later ones.
            bool yes = answers.empty() ? false : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            if (onQuestion) onQuestion();
            return yes;
        });
        // The observer is called before the wait begins, so what `onPause` changes is already in
        // effect at the next attempt. Its argument counts from 1 and runs on across several
        // series.
        opener_detail::setPauseObserver([this](std::int64_t h) {
            pauses.push_back(h);
            if (onPause) onPause(int(pauses.size()));
        });
        // A key left in the queue would cut the first pause short and falsify the elapsed time.
        term::input().clear();
    }
    void TearDown() override {
        opener_detail::setPauseObserver({});
        setYesNoQuestion(previous_);
        holder.reset();
        DriveCTest::TearDown();
    }
    static std::filesystem::path path(const std::string& n) { return table::resolveTableName("C:\\XOTR\\" + n, ".dbf"); }
    static std::filesystem::path ntx(const std::string& n) { return table::resolveTableName("C:\\XOTR\\" + n, ".ntx"); }

    std::vector<Box> boxes;
    std::vector<bool> answers;
    std::vector<std::int64_t> pauses;
    std::function<void()> onQuestion;
    std::function<void(int)> onPause;
    std::unique_ptr<table::Table> holder;  // the other workstation
    YesNoQuestion previous_;
};

// The settings table is recognised by its whole name in any case, before the drive is looked at.
// "mwstdat.dbf" is a different name and so goes to the data directory, and a name with a drive
// keeps its spelling.
TEST_F(OpenerTest, PathRules) {
    struct Case {
        const char* datver;
        const char* name;
        const char* path;
    } cases[] = {
        {"C:\\XOTR\\", "mwstdat", "C:\\XOTR\\MWSTDAT"},
        {"M:\\XOTR\\", "MWSTDAT", "C:\\XOTR\\MWSTDAT"},
        {"M:\\XOTR\\", "MwStDat", "C:\\XOTR\\MWSTDAT"},
        {"M:\\XOTR\\", "C:\\XOTR\\mwstdat", "C:\\XOTR\\mwstdat"},
        {"M:\\XOTR\\", "best", "M:\\XOTR\\best"},
        {"M:\\XOTR\\", "TTFL\\F12BEST", "M:\\XOTR\\TTFL\\F12BEST"},
        {"M:\\XOTR\\", "c:\\xotr\\rep\\tbest", "c:\\xotr\\rep\\tbest"},
        {"M:\\XOTR\\", "mwstdat.dbf", "M:\\XOTR\\mwstdat.dbf"},
    };
    for (const auto& c : cases) {
        // The directory is read from the variable at each call, so every row takes effect without
        // reopening anything.
        vars::setPublic("cDatver", Value(c.datver));
        EXPECT_EQ(openerPath(c.name), c.path) << c.name;
    }
    vars::setPublic("cDatver", Value("M:\\XOTR\\"));
    EXPECT_EQ(openerIndexPath("xauftrnr"), "M:\\XOTR\\xauftrnr");
    // Index names have no special case, so the same word follows the data directory here.
    EXPECT_EQ(openerIndexPath("mwstdat"), "M:\\XOTR\\mwstdat");
    EXPECT_EQ(openerIndexPath("C:\\XOTR\\btemp_bi"), "C:\\XOTR\\btemp_bi");
    EXPECT_EQ(openFailedTitle("C:\\XOTR\\best"), "Datei C:\\XOTR\\best kann nicht geöffnet werden!");
}

TEST_F(OpenerTest, OpensIntoTheSelectedAreaWithAliasAndOnlyIndex) {
    table::areas().select(3);
    EXPECT_EQ(DBAUFMACHEN("best", "xauftrnr", "S"), 0);
    EXPECT_EQ(table::areas().alias(3), "BEST");
    table::Table* t = table::areas().table(3);
    ASSERT_TRUE(t);
    // The opener clears the area's indexes before adding the given one, so exactly one order
    // remains.
    EXPECT_EQ(t->orderCount(), 1);
    EXPECT_EQ(t->orderKey(), "str(auftrnr,6,0)");
    EXPECT_EQ(t->get("NAME").str().substr(0, 4), "Abel");  // first in key order
    EXPECT_EQ(vars::get("upfehl").num(), 0);

    // Without an index: natural order; opening again closes what the area held.
    DBAUFMACHEN("best");
    // The pointer is fetched again because the second open replaced the table in area 3.
    t = table::areas().table(3);
    EXPECT_EQ(t->orderCount(), 0);
    EXPECT_EQ(t->get("NAME").str().substr(0, 3), "Zeh");
    EXPECT_FALSE(boxes.size());
}

// The comparison is case-sensitive, so "e" counts as shared like a blank or an absent argument. A
// second shared handle is the probe: it can be opened beside a shared table, and comes back empty
// beside an exclusive one.
TEST_F(OpenerTest, OnlyCapitalEOpensExclusively) {
    for (std::optional<std::string_view> mode : {std::optional<std::string_view>("S"), std::optional<std::string_view>("e"),
                                                 std::optional<std::string_view>(" "), std::optional<std::string_view>()}) {
        DBAUFMACHEN("best", std::nullopt, mode);
        EXPECT_FALSE(vars::get("vara").logical());
        EXPECT_TRUE(table::Table::open(path("best"), table::OpenMode::Shared)) << (mode ? *mode : "absent");
    }
    DBAUFMACHEN("best", std::nullopt, "E");
    EXPECT_TRUE(vars::get("vara").logical());
    EXPECT_FALSE(table::Table::open(path("best"), table::OpenMode::Shared));
}

// The first "Yes" leads to five more failures because the holder stays until the second box. That
// makes 2 x 5 pauses of 100 hundredths, 1000 on the clock, and the eleventh attempt opens the
// table.
TEST_F(OpenerTest, HeldTableFiveAttemptsThenTheBoxYesTriesAgain) {
    holder = table::Table::open(path("best"), table::OpenMode::Exclusive);
    ASSERT_TRUE(holder);
    answers = {true, true};
    int questions = 0;
    onQuestion = [&] {
        if (++questions == 2) holder.reset();  // the other workstation closes during the second box
    };
    const auto start = clock::hundredthsOfDay();
    DBAUFMACHEN("best", std::nullopt, "S");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Datei C:\\XOTR\\best kann nicht geöffnet werden!");
    EXPECT_EQ(boxes[0].text, "Nochmal versuchen=JA - Programmabbruch=NEIN");
    EXPECT_EQ(pauses, std::vector<std::int64_t>(10, 100));  // five attempts per series, a second apart
    EXPECT_EQ(clock::hundredthsOfDay() - start, 1000);
    EXPECT_TRUE(table::areas().used());
}

// The program's own background work holding the table shared for a moment is waited for: the
// exclusive open succeeds without a question and without using up an attempt.
TEST_F(OpenerTest, ExclusiveOpenWaitsForTheProgramsOwnBackgroundWork) {
    holder = table::Table::open(path("best"), table::OpenMode::Shared);
    ASSERT_TRUE(holder);
    // Atomic, because the opening thread polls the flag while the worker thread changes it.
    std::atomic<bool> active{true};
    setOwnBackgroundWork([&] { return active.load(); });
    std::thread work([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The table is released before the flag drops: the opener retries as soon as it sees
        // false, and a table still held then would cost a pause.
        holder.reset();
        active = false;
    });
    DBAUFMACHEN("best", std::nullopt, "E");
    work.join();
    // The callback refers to a local of this test and must not outlive it.
    setOwnBackgroundWork({});
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(vars::get("vara").logical());
    EXPECT_TRUE(table::areas().used());
}

// Another holder than the program's own work still gets the attempts and the question.
TEST_F(OpenerTest, ExclusiveOpenHeldElsewhereStillAsksWhileNoOwnWorkRuns) {
    holder = table::Table::open(path("best"), table::OpenMode::Shared);
    ASSERT_TRUE(holder);
    // With the callback answering false there is nothing of its own to wait for, so the exclusive
    // open goes through the ordinary five attempts and the box.
    setOwnBackgroundWork([] { return false; });
    answers = {true};
    onQuestion = [&] { holder.reset(); };
    DBAUFMACHEN("best", std::nullopt, "E");
    setOwnBackgroundWork({});
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(pauses.size(), 5u);
    EXPECT_TRUE(table::areas().used());
}

// Area 2 holds a table that has nothing to do with the failed open in area 5. "No" has to close it
// as well, which is why every area is checked at the end.
TEST_F(OpenerTest, HeldTableNoEndsTheProgramWithTheTablesClosed) {
    table::areas().select(2);
    DBAUFMACHEN("best");
    holder = table::Table::open(path("best"), table::OpenMode::Shared);
    table::areas().select(5);
    table::Table::create(path("arb"), {{"TEXT11", 'C', 20, 0}});
    // Opened directly and not through a work area, so closing the areas leaves this handle holding
    // the file.
    auto other = table::Table::open(path("arb"), table::OpenMode::Exclusive);
    os::ProgramEndCapture capture;
    answers = {false};
    EXPECT_THROW(DBAUFMACHEN("arb"), os::ProgramEnded);
    EXPECT_EQ(capture.calls(), 1);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(pauses.size(), 5u);
    for (int i = 1; i <= table::kMaxAreas; ++i) EXPECT_FALSE(table::areas().used(i)) << i;
}

// The key waiting in the queue ends the first of five pauses without moving the clock, leaving 4 x
// 100 = 400. As it is consumed there, the other four run their full length.
TEST_F(OpenerTest, KeyPressShortensThePauseAndIsConsumed) {
    holder = table::Table::open(path("best"), table::OpenMode::Exclusive);
    term::input().postKey('x');
    answers = {true};
    onQuestion = [&] { holder.reset(); };
    const auto start = clock::hundredthsOfDay();
    DBAUFMACHEN("best");
    EXPECT_EQ(clock::hundredthsOfDay() - start, 400);  // the first pause ended at once
    EXPECT_FALSE(term::input().pending());
}

TEST_F(OpenerTest, LockElevenAttemptsThenTheBox) {
    DBAUFMACHEN("best");
    // Both handles have to be shared, so that the conflict arises at the record and not at the
    // open. Without an index record 1 is current, hence order number 30 in the question.
    holder = table::Table::open(path("best"), table::OpenMode::Shared);
    ASSERT_TRUE(holder->lock(1));
    answers = {true};
    onQuestion = [&] { holder->unlockAll(); };
    const auto start = clock::hundredthsOfDay();
    EXPECT_EQ(SATZSPERREN(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Datensatz ist schon gesperrt");
    EXPECT_EQ(boxes[0].text, "Auftrag 30 wird an einem anderen Arbeitsplatz gehalten. Weitermachen? „Ja“ versucht es "
                             "weiter, „Nein“ beendet das Programm.");
    EXPECT_EQ(pauses, std::vector<std::int64_t>(10, 50));  // eleven attempts, the first two back to back
    // Ten pauses of 50 hundredths; the attempt after "Yes" succeeds without another one.
    EXPECT_EQ(clock::hundredthsOfDay() - start, 500);
    EXPECT_TRUE(table::areas().table()->isLocked(1));
    // The other handle is refused now, which shows the lock holds beyond the area's own
    // bookkeeping.
    EXPECT_FALSE(holder->lock(1));
}

// Attempts one to four fail, with pauses after the second, third and fourth. The lock is freed as
// the third pause starts, so the fifth attempt succeeds within the series.
TEST_F(OpenerTest, LockGivenFreeWithinTheSeriesNeedsNoBox) {
    DBAUFMACHEN("best");
    holder = table::Table::open(path("best"), table::OpenMode::Shared);
    ASSERT_TRUE(holder->lock(1));
    onPause = [&](int n) {
        if (n == 3) holder->unlockAll();
    };
    EXPECT_EQ(SATZSPERREN(), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(pauses.size(), 3u);
    EXPECT_TRUE(table::areas().table()->isLocked(1));
}

TEST_F(OpenerTest, LockRefusedNoEndsTheProgram) {
    DBAUFMACHEN("best");
    holder = table::Table::open(path("best"), table::OpenMode::Shared);
    ASSERT_TRUE(holder->lock(1));
    os::ProgramEndCapture capture;
    answers = {false};
    EXPECT_THROW(SATZSPERREN(), os::ProgramEnded);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(table::areas().used());
}

// SATZSPERREN takes the plain lock, which replaces the area's locks: after locking record 2,
// record 1 is free. Code that needs several records locked together must use the added lock
// instead.
TEST_F(OpenerTest, PlainLockReleasesTheOtherLocksOfTheArea) {
    DBAUFMACHEN("best");
    table::Table& t = *table::areas().table();
    t.goTo(1);
    SATZSPERREN();
    t.goTo(2);
    SATZSPERREN();
    EXPECT_FALSE(t.isLocked(1));
    EXPECT_TRUE(t.isLocked(2));
    EXPECT_TRUE(SATZENTSPERREN());
    EXPECT_TRUE(t.lockedRecords().empty());
}

// Three records exist, so the new one is number 4, and it can be written without a separate lock
// call. After the unlock a fresh handle has to read the new name.
TEST_F(OpenerTest, AppendGivesACurrentLockedBlankRecord) {
    DBAUFMACHEN("best", "xauftrnr", "S");
    table::Table& t = *table::areas().table();
    EXPECT_EQ(SATZAPPEND(), 0);
    EXPECT_EQ(t.recNo(), 4u);
    EXPECT_EQ(t.lastRec(), 4u);
    EXPECT_TRUE(t.isLocked(4));
    EXPECT_EQ(t.get("NAME").str(), std::string(20, ' '));
    t.put("NAME", Value("Neu"));
    SATZENTSPERREN();
    holder = table::Table::open(path("best"), table::OpenMode::Shared);
    holder->goTo(4);
    EXPECT_EQ(holder->get("NAME").str().substr(0, 3), "Neu");
}

// The mark is changed under addLock, so the lock on record 1 taken earlier survives. SATZRECALL
// then runs on a record the area has already locked and still needs no question.
TEST_F(OpenerTest, DeleteAndRecallUnderAnAddedLock) {
    DBAUFMACHEN("best");
    table::Table& t = *table::areas().table();
    t.goTo(1);
    SATZSPERREN();
    t.goTo(2);
    EXPECT_EQ(SATZDELETE(), 0);
    EXPECT_TRUE(t.deleted());
    EXPECT_TRUE(t.isLocked(1));  // added, not plain
    EXPECT_TRUE(t.isLocked(2));
    EXPECT_EQ(SATZRECALL(), 0);
    EXPECT_FALSE(t.deleted());
    EXPECT_EQ(vars::get("upfehl").num(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(OpenerTest, DeleteWaitsForTheOtherHoldersLockInsteadOfChangingWithoutIt) {
    DBAUFMACHEN("best");
    table::Table& t = *table::areas().table();
    t.goTo(2);
    holder = table::Table::open(path("best"), table::OpenMode::Shared);
    ASSERT_TRUE(holder->lock(2));
    answers = {true};
    // Starts as true so that the test also fails if the question is never asked and the hook never
    // runs.
    bool deletedWhileHeld = true;
    // Looks at the mark through the holder's own handle while its lock still stands, and only then
    // frees the record.
    onQuestion = [&] {
        holder->goTo(2);
        deletedWhileHeld = holder->deleted();
        holder->unlockAll();
    };
    SATZDELETE();
    EXPECT_FALSE(deletedWhileHeld);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(t.deleted());
    // The change is committed before the other handle positions on the record again and reads the
    // mark.
    t.commit();
    holder->goTo(2);
    EXPECT_TRUE(holder->deleted());
}

// Both directions are refused in turn. The first "No" has closed every area, so the second block
// must select an area, open the table and go to record 2 again before it can try the deletion.
TEST_F(OpenerTest, DeleteRefusedAndNoLeavesTheRecordUnchanged) {
    DBAUFMACHEN("best");
    table::areas().table()->goTo(2);
    holder = table::Table::open(path("best"), table::OpenMode::Shared);
    ASSERT_TRUE(holder->lock(2));
    os::ProgramEndCapture capture;
    answers = {false};
    EXPECT_THROW(SATZRECALL(), os::ProgramEnded);
    EXPECT_THROW(
        {
            table::areas().select(1);
            DBAUFMACHEN("best");
            table::areas().table()->goTo(2);
            answers = {false};
            SATZDELETE();
        },
        os::ProgramEnded);
    // The holder was opened outside the work areas, so it is still usable after both program ends
    // and can show the record as it stands.
    holder->goTo(2);
    EXPECT_FALSE(holder->deleted());
}

// A file that does not exist raises an error out of the first attempt instead of reporting a held
// table. The retry loop is left at once, so there is neither a pause nor a box.
TEST_F(OpenerTest, AMissingTableIsARunTimeErrorNotAQuestion) {
    int seen = 0;
    ErrorBlockScope block([&](const ErrorInfo& e) {
        ++seen;
        EXPECT_NE(e.filename.find("fehlt"), std::string::npos);
        return ErrorAction::Break;
    });
    EXPECT_THROW(DBAUFMACHEN("fehlt"), RuntimeError);
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(pauses.empty());
}

TEST_F(OpenerTest, TheMessageBoxAnswersWhenNoQuestionIsInstalled) {
    // With an empty function installed, ask falls through to the GUI message box, which takes the
    // scripted answers in order.
    setYesNoQuestion({});
    holder = table::Table::open(path("best"), table::OpenMode::Exclusive);
    gui::script::answerMessageBox(gui::mb::ResYes);
    gui::script::answerMessageBox(gui::mb::ResNo);
    os::ProgramEndCapture capture;
    EXPECT_THROW(DBAUFMACHEN("best"), os::ProgramEnded);
    EXPECT_EQ(pauses.size(), 10u);  // Yes gave five more attempts, No ended
    // Both scripted answers were used, so exactly two boxes appeared.
    EXPECT_EQ(gui::script::remaining(), 0u);
}

// `vara` is read as text here because HPAR stores the characters ".F.", whereas DBAUFMACHEN stores
// a logical value.
TEST_F(OpenerTest, HparResetsTheLayersVariables) {
    vars::setPublic("upfehl", Value(7));
    HPAR();
    EXPECT_EQ(vars::get("upfehl").num(), 0);
    EXPECT_EQ(vars::get("vnetz").str(), "N");
    EXPECT_EQ(vars::get("schalt").str(), " ");
    EXPECT_EQ(vars::get("vara").str(), ".F.");
}

// Calls the routines through the registry, which wraps their results as values: numbers for most,
// a logical for SATZENTSPERREN, nil for HPAR. SATZDELETE follows the unlock, so it has to take its
// lock itself.
TEST_F(OpenerTest, CallableByName) {
    registerOpenerRoutines();
    table::areas().select(4);
    EXPECT_EQ(routines::call("DBAUFMACHEN", {Value("best"), Value("xauftrnr"), Value("S")}).num(), 0);
    EXPECT_EQ(table::areas().alias(4), "BEST");
    EXPECT_EQ(routines::call("SATZSPERREN").num(), 0);
    EXPECT_TRUE(routines::call("SATZENTSPERREN").logical());
    EXPECT_EQ(routines::call("SATZDELETE").num(), 0);
    EXPECT_EQ(routines::call("SATZRECALL").num(), 0);
    EXPECT_TRUE(routines::call("HPAR").isNil());
}

}  // namespace
}  // namespace qvrx
