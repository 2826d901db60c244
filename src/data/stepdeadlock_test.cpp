// Two steps that wait for each other: workstation PC-A's step locks order 10 and then order 20,
// PC-B's locks order 20 and then order 10, both beginning their second wait at the same instant
// (each holds its first record, and the test lets both go on together). Exactly one gives way at
// once and is taken back whole, telling its clerk why; the other gets the record and commits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/opener_detail.h"
#include "data/stepwait.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/identity.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx::data {
namespace {

namespace fs = std::filesystem;
namespace killrun = table::killrun;

class StepDeadlockTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        fs::create_directories(xotr());
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        table::Table::create(path(), {{"AUFTRNR", 'N', 6, 0}, {"NAME", 'C', 20, 0}});
        auto t = table::Table::open(path(), table::OpenMode::Exclusive);
        for (int nr : {10, 20}) {
            t->appendBlank();
            t->put("AUFTRNR", Value(nr));
            t->put("NAME", Value("frei"));
        }
        t->close();
        previousNotice_ = setStepWaitNotice([](const std::string&) {});
    }
    void TearDown() override {
        table::areas().closeAll();
        setStepWaitNotice(previousNotice_);
        os::setComputerName(std::nullopt);
        DriveCTest::TearDown();
    }
    static fs::path path() { return table::resolveTableName("C:\\XOTR\\best", ".dbf"); }
    static fs::path gaveWayFile(const std::string& station) { return path().parent_path() / ("nachgegeben-" + station); }

    // A workstation whose step writes its name into record `first` and then into `second`, the
    // second locked through SATZSPERREN (the bounded wait inside a step); between the two it gives
    // the test a sign and waits. A give-up's text is left in a file and the action fails.
    static std::unique_ptr<killrun::Workstation> station(const std::string& name, std::uint32_t first,
                                                         std::uint32_t second) {
        return std::make_unique<killrun::Workstation>(
            [name] {
                os::setComputerName(name);
                // The wait's pauses last as long as in the program (a test's clock lets them pass at once).
                opener_detail::setPauseObserver(
                    [](std::int64_t hundredths) { std::this_thread::sleep_for(std::chrono::milliseconds(hundredths * 10)); });
                table::areas().select(1);
                if (!table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}))
                    throw std::runtime_error("best nicht zu öffnen");
            },
            std::vector<std::function<void()>>{[name, first, second] {
                table::Table& t = *table::areas().table(1);
                try {
                    table::WriteStep step(t.path().parent_path(), "Aufträge von " + name);
                    for (const std::uint32_t rec : {first, second}) {
                        t.goTo(rec);
                        if (rec == first) {
                            if (!t.addLock(rec)) throw std::runtime_error("nicht zu sperren");
                        } else {
                            killrun::Workstation::sign();
                            SATZSPERREN();
                        }
                        t.put("NAME", Value(name));
                        t.commit();
                    }
                    step.commit();
                    t.unlockAll();
                } catch (const StepGaveUp& e) {
                    t.unlockAll();
                    std::ofstream(gaveWayFile(name)) << e.text();
                    throw std::runtime_error("nachgegeben");
                }
            }});
    }
    static std::string nameOf(std::uint32_t rec) {
        auto t = table::Table::open(path(), table::OpenMode::Shared);
        t->goTo(rec);
        const std::string name = rTrim(t->get("NAME").str());
        t->close();
        return name;
    }
    static void setFree() {
        auto t = table::Table::open(path(), table::OpenMode::Shared);
        for (std::uint32_t rec : {1u, 2u}) {
            t->goTo(rec);
            if (!t->lock(rec)) throw std::runtime_error("nicht zu sperren");
            t->put("NAME", Value("frei"));
            t->commit();
        }
        t->unlockAll();
        t->close();
    }

    StepWaitNotice previousNotice_;
};

TEST_F(StepDeadlockTest, OfTwoStepsWaitingForEachOtherExactlyOneGivesWayAndIsTakenBack) {
    auto a = station("PC-A", 1, 2);
    auto b = station("PC-B", 2, 1);
    ASSERT_TRUE(a->opened());
    ASSERT_TRUE(b->opened());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("Runde " + std::to_string(round));
        ASSERT_TRUE(a->start(0));
        ASSERT_TRUE(b->start(0));
        // Both hold their first record; both go on to the other's at once.
        ASSERT_TRUE(a->reached());
        ASSERT_TRUE(b->reached());
        a->goOn();
        b->goOn();
        const bool aDone = a->finish(), bDone = b->finish();
        ASSERT_NE(aDone, bDone) << "PC-A " << (aDone ? "gespeichert" : "aufgegeben") << ", PC-B "
                                << (bDone ? "gespeichert" : "aufgegeben");
        const std::string winner = aDone ? "PC-A" : "PC-B", loser = aDone ? "PC-B" : "PC-A";
        // The winner's step stands whole; nothing of the loser's is kept.
        EXPECT_EQ(nameOf(1), winner);
        EXPECT_EQ(nameOf(2), winner);
        // The loser is told why, at once: the other step waits for it in turn; nothing was saved.
        std::ifstream in(gaveWayFile(loser));
        const std::string told((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(told.find("wird an Arbeitsplatz " + winner), std::string::npos) << told;
        EXPECT_NE(told.find("wartet seinerseits auf diesen"), std::string::npos) << told;
        EXPECT_NE(told.find("davon wurde nichts gespeichert"), std::string::npos) << told;
        EXPECT_EQ(told.find("Sekunden"), std::string::npos) << told;
        fs::remove(gaveWayFile(loser));
        EXPECT_FALSE(fs::exists(gaveWayFile(winner)));
        // No wait's note is left behind.
        for (const auto& e : fs::directory_iterator(table::WriteStep::journalFolder(path().parent_path())))
            EXPECT_NE(e.path().extension(), ".wait") << e.path();
        setFree();
    }
}

}  // namespace
}  // namespace qvrx::data
