// The kill harness itself: a child killed before its n-th step has made exactly n-1 of them, the
// steps counted are the ones a run never killed makes, and a snapshot tells every file apart.
#include "platform/table/killrun_testhelper.h"

#include <gtest/gtest.h>

#include "platform/os/files.h"
#include "platform/table/table_testutil.h"

using namespace qvrx;
using namespace qvrx::table;
using namespace qvrx::table::testing;

namespace {

class KillRunTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Table::create(dir / "liste.dbf", {{"NAME", 'C', 10, 0}});
    }
    // Three records appended one after the other, then a note written whole beside the table.
    void act() const {
        auto t = Table::open(dir / "liste.dbf", OpenMode::Shared);
        for (int i = 1; i <= 3; ++i) {
            t->appendBlank();
            t->put("NAME", Value("Satz" + std::to_string(i)));
            t->commit();
        }
        t->close();
        os::replaceFile((dir / "fertig.txt").string(), "fertig");
    }
    std::uint32_t records() const {
        auto t = Table::open(dir / "liste.dbf", OpenMode::Shared);
        return t->lastRec();
    }
};

TEST_F(KillRunTest, AChildKilledBeforeEachStepLeavesWhatTheStepsBeforeItWrote) {
    const fs::path start = dir / "anfang";
    fs::create_directories(start);
    fs::copy_file(dir / "liste.dbf", start / "liste.dbf");
    const auto before = killrun::snapshot(dir, [](const std::string& n) { return n.rfind("anfang/", 0) == 0; });

    const long engine = killrun::stepsOf(killrun::Steps::Engine, [&] { act(); });
    ASSERT_GT(engine, 3);  // at least one write a record
    const auto whole = killrun::snapshot(dir, [](const std::string& n) { return n.rfind("anfang/", 0) == 0; });
    EXPECT_EQ(killrun::differences(whole, whole), "");
    EXPECT_NE(killrun::differences(before, whole), "");
    ASSERT_EQ(os::readTextFile((dir / "fertig.txt").string(), cp::CodePage::Cp1252).value_or(""), "fertig");

    // Killed before its first engine step: the table as it was, no note.
    fs::remove(dir / "fertig.txt");
    fs::copy_file(start / "liste.dbf", dir / "liste.dbf", fs::copy_options::overwrite_existing);
    EXPECT_TRUE(killrun::killedBefore(1, killrun::Steps::Engine, [&] { act(); }));
    EXPECT_EQ(killrun::differences(before, killrun::snapshot(dir, [](const std::string& n) {
                                       return n.rfind("anfang/", 0) == 0;
                                   })),
              "");

    // The note is two file steps (written under a temporary name, renamed): killed before either,
    // every record stands and the note is not at its name.
    fs::copy_file(start / "liste.dbf", dir / "liste.dbf", fs::copy_options::overwrite_existing);
    EXPECT_EQ(killrun::stepsOf(killrun::Steps::File, [&] { act(); }), 2);
    for (long n : {1, 2}) {
        SCOPED_TRACE(n);
        fs::remove(dir / "fertig.txt");
        fs::copy_file(start / "liste.dbf", dir / "liste.dbf", fs::copy_options::overwrite_existing);
        EXPECT_TRUE(killrun::killedBefore(n, killrun::Steps::File, [&] { act(); }));
        EXPECT_EQ(records(), 3u);
        EXPECT_FALSE(fs::exists(dir / "fertig.txt"));
    }

    // Past the last step nothing is killed: the walk is over.
    fs::copy_file(start / "liste.dbf", dir / "liste.dbf", fs::copy_options::overwrite_existing);
    EXPECT_FALSE(killrun::killedBefore(engine + 1, killrun::Steps::Engine, [&] { act(); }));
    EXPECT_EQ(records(), 3u);
    EXPECT_EQ(killrun::stepsOf(killrun::Steps::Both, [&] {}), 0);
}

TEST_F(KillRunTest, TheSampleHoldsTheEndsAndEveryKthStep) {
    const auto steps = killrun::stepsToTry(50, 10, 3, "Probe");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), 1);
    EXPECT_EQ(steps.back(), 50);
    for (int k : {10, 20, 30, 40}) EXPECT_TRUE(std::count(steps.begin(), steps.end(), k)) << k;
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_LE(steps.size(), 6u + 3u);
    EXPECT_EQ(killrun::stepsToTry(4, 1, 0).size(), 4u);
    EXPECT_TRUE(killrun::stepsToTry(0, 10, 3).empty());
}

}  // namespace
