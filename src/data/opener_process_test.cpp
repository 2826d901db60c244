// The opener and record helpers against another process that holds the lock bytes of a table
// file (the way another workstation does over the network share).

#include <gtest/gtest.h>

#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/opener_detail.h"
#include "platform/expr/vars.h"
#include "platform/os/lockmap.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

// Fixture with a one-record table (NAME "Abel") and a second process that can hold one lock byte
// of its file. Questions and pauses are recorded instead of shown, so a test can count the
// attempts behind them.
class OpenerProcessTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        table::Table::create(file(), {{"NAME", 'C', 20, 0}});
        // This exclusive handle is closed before a test starts, since the tests open the same file
        // themselves through DBAUFMACHEN.
        auto t = table::Table::open(file(), table::OpenMode::Exclusive);
        t->appendBlank();
        t->put("NAME", Value("Abel"));
        t->close();
        // The holder lets go while the question is being answered, so after "Yes" the first
        // attempt of the next series succeeds and adds no pause.
        previous_ = setYesNoQuestion([this](const std::string& title, const std::string& text) {
            boxes.push_back(title + " | " + text);
            if (other) other->release();
            return answer;
        });
        opener_detail::setPauseObserver([this](std::int64_t h) { pauses.push_back(h); });
        term::input().clear();
    }
    void TearDown() override {
        // Observer and question both capture this fixture, so they are taken out before it is
        // destroyed.
        opener_detail::setPauseObserver({});
        setYesNoQuestion(previous_);
        other.reset();
        DriveCTest::TearDown();
    }
    std::filesystem::path file() const { return table::resolveTableName("C:\\XOTR\\kunden", ".dbf"); }

    std::unique_ptr<qvrx::testing::OtherProcess> other;
    std::vector<std::string> boxes;
    std::vector<std::int64_t> pauses;
    bool answer = true;
    YesNoQuestion previous_;
};

// NET_USE counts its wait down from 5 by 1, giving five failed attempts with a pause of 100
// hundredths after each. The sixth attempt, after the box, opens the table.
TEST_F(OpenerProcessTest, TableHeldByAnotherProcess) {
    other = std::make_unique<qvrx::testing::OtherProcess>(file(), os::lockmap::kOpenByte);
    ASSERT_TRUE(other->locked());
    DBAUFMACHEN("kunden");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Datei C:\\XOTR\\kunden kann nicht geöffnet werden! | Nochmal versuchen=JA - Programmabbruch=NEIN");
    EXPECT_EQ(pauses, std::vector<std::int64_t>(5, 100));
    EXPECT_EQ(table::areas().alias(), "KUNDEN");
}

// The table is opened before the other process takes the byte of record 1, so only the record lock
// meets resistance. REC_LOCK(5) tries once and then ten times, pausing 50 hundredths after each of
// those ten.
TEST_F(OpenerProcessTest, RecordLockedByAnotherProcessNoEndsTheProgram) {
    DBAUFMACHEN("kunden");
    other = std::make_unique<qvrx::testing::OtherProcess>(file(), os::lockmap::recordByte(1));
    ASSERT_TRUE(other->locked());
    answer = false;
    os::ProgramEndCapture capture;
    EXPECT_THROW(SATZSPERREN(), os::ProgramEnded);
    ASSERT_EQ(boxes.size(), 1u);
    // The question names the record (a table the program has no words for: by its number and
    // file) and where it is held.
    EXPECT_EQ(boxes[0], "Datensatz ist schon gesperrt | Datensatz 1 der Datei kunden.dbf wird an einem anderen "
                        "Arbeitsplatz gehalten. Weitermachen? „Ja“ versucht es weiter, „Nein“ beendet das "
                        "Programm.");
    EXPECT_EQ(pauses, std::vector<std::int64_t>(10, 50));
    // endOnNo closes the areas before it calls the program end, so nothing is in use once the
    // exception arrives.
    EXPECT_FALSE(table::areas().used());
}

// Eleven attempts fail, the question frees the byte, and the second series gets the lock at its
// first attempt.
TEST_F(OpenerProcessTest, RecordLockedByAnotherProcessYesTriesAgain) {
    DBAUFMACHEN("kunden");
    other = std::make_unique<qvrx::testing::OtherProcess>(file(), os::lockmap::recordByte(1));
    ASSERT_TRUE(other->locked());
    EXPECT_EQ(SATZSPERREN(), 0);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(table::areas().table()->isLocked(1));
}

}  // namespace
}  // namespace qvrx
