// What the conflict screen says about the exchange itself: the head office is told which branch
// has not fetched its changes for more than a week, and a branch whose merge was broken off is
// told so until the next start has finished it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "exchange/conflictlog.h"
#include "exchange/merge.h"
#include "exchange/offices_testhelper.h"
#include "exchange/startup.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

class FetchWatchTest : public testing::OfficesTest {
protected:
    // The clock `days` days after the test's first day, at ten o'clock.
    void dayLater(Date first, int days) { clock::setFake(addDays(first, days), 36000LL * 100); }
    std::vector<std::string> noticesAt(int office) {
        actAs(office);
        return exchange::exchangeNotices();
    }
};

TEST_F(FetchWatchTest, TheHeadOfficeNamesTheBranchThatHasNotFetchedForMoreThanAWeek) {
    setClock(0);
    const Date first = clock::today();
    actAs(0);
    caseSave(0, "VORNAME", "Berg");
    distribute();
    ASSERT_TRUE(branchExchange(1));  // E fetches on the first day
    EXPECT_TRUE(noticesAt(0).empty());

    // A week later nobody is named yet; DU and GE have not fetched since the first day.
    dayLater(first, 7);
    EXPECT_TRUE(noticesAt(0).empty());
    // The eighth day: another distribution does not move the day since which DU's set waits.
    dayLater(first, 8);
    actAs(0);
    caseSave(1, "VORNAME", "Dorn");
    distribute();
    ASSERT_TRUE(branchExchange(3));  // GE fetches now
    EXPECT_EQ(noticesAt(0), (std::vector<std::string>{"Büro DU hat seit dem " + dtoc(first) +
                                                      " nicht abgeholt (länger als eine Woche)!"}));
    // E has not fetched the eighth day's set, but it waits only since that day.
    dayLater(first, 14);
    EXPECT_EQ(noticesAt(0).size(), 1u);
    // Once DU has fetched, it is named no more; the branches are told nothing of this.
    ASSERT_TRUE(branchExchange(2));
    EXPECT_TRUE(noticesAt(0).empty());
    for (int office : {1, 2, 3}) EXPECT_TRUE(noticesAt(office).empty()) << office;
    // E's set of the eighth day has waited more than a week by the sixteenth.
    dayLater(first, 16);
    EXPECT_EQ(noticesAt(0), (std::vector<std::string>{"Büro E hat seit dem " + dtoc(addDays(first, 8)) +
                                                      " nicht abgeholt (länger als eine Woche)!"}));
}

TEST_F(FetchWatchTest, ABranchWhoseMergeWasBrokenOffSaysSoUntilTheNextStartFinishesIt) {
    setClock(0);
    actAs(0);
    caseSave(0, "VORNAME", "Berg");
    caseSave(1, "VORNAME", "Dorn");
    distribute();
    actAs(2);
    ASSERT_EQ(startupExchange("O"), "L");
    exchange::StartupServices saved = exchange::startupServices();
    exchange::startupServices().checkRun = [] {};
    exchange::startupServices().reloadSettings = [] {};
    exchange::afterMergedTriple = [](const std::string&) { throw std::runtime_error("Mischen abgebrochen"); };
    EXPECT_THROW(startupMerge("L"), std::runtime_error);
    exchange::afterMergedTriple = nullptr;
    table::areas().closeAll();
    const std::vector<std::string> brokenOff = {
        "Die Eingliederung der Daten aus dem Haupt-Server wurde abgebrochen;",
        "der nächste Programmstart schließt sie ab (die Daten liegen in C:\\XOTR\\OB\\)."};
    EXPECT_EQ(noticesAt(2), brokenOff);
    EXPECT_TRUE(noticesAt(1).empty());
    EXPECT_EQ(noticesAt(2), brokenOff);  // still, until the next start
    actAs(2);
    startupMerge("L");
    exchange::startupServices() = saved;
    table::areas().closeAll();
    EXPECT_TRUE(noticesAt(2).empty());
    EXPECT_EQ(fieldAt(2, "best", 0, "VORNAME"), "Berg");
    EXPECT_EQ(fieldAt(2, "best", 1, "VORNAME"), "Dorn");
}

}  // namespace
}  // namespace qvrx
