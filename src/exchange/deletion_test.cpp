// A case deleted with its letters and lines ("Löschen ... Ja"): the deletion of the letters and
// lines travels as saves of their own, so the other offices' check runs remove them as this
// office did, and the changes that were still waiting go out before it.
#include <gtest/gtest.h>

#include "exchange/offices_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

class OrderDeletionTest : public testing::OfficesTest {};

TEST_F(OrderDeletionTest, TheLettersAndLinesOfADeletedCaseAreDeletedAtEveryOffice) {
    setClock(5);
    actAs(2);
    letterSave(0, "STRASSE", "Neu", true);  // a change still waiting when the case goes
    setClock(10);
    actAs(2);
    table::Table& cases = use(1, "best");
    table::Table& letters = use(2, "vv");
    table::Table& lines = use(3, "auftr");
    std::vector<std::uint32_t> letterRecs, lineRecs;
    for (std::uint32_t r = 1; r <= letters.lastRec(); ++r) {
        letters.goTo(r);
        if (letters.get("AUFTRNR").numOr(0) == testing::kLineOrder) letterRecs.push_back(r);
    }
    for (std::uint32_t r = 1; r <= lines.lastRec(); ++r) {
        lines.goTo(r);
        if (lines.get("AUFTRNR").numOr(0) == testing::kLineOrder) lineRecs.push_back(r);
    }
    ASSERT_EQ(letterRecs.size(), 1u);
    ASSERT_FALSE(lineRecs.empty());
    deleteOrderRows(testing::kLineOrder, letterRecs, lineRecs, [&] {
        for (auto [area, recs] : {std::pair{2, letterRecs}, std::pair{3, lineRecs}}) {
            table::Table& t = *table::areas().table(area);
            for (std::uint32_t r : recs) {
                t.goTo(r);
                t.deleteRecord();
            }
            t.commit();
        }
    });
    cases.goTo(1);
    const Value before = SATZGET(1, 1);
    exchange::markForDeletion(cases);
    cases.commit();
    ASSERT_TRUE(TRCKNG(1, 1, before, "B"));
    table::areas().closeAll();

    // The head office takes DU's tables in, distributes, and E fetches.
    ASSERT_TRUE(branchExchange(2));
    headIntake(2);
    distribute();
    ASSERT_TRUE(branchExchange(1));
    for (int office : {0, 1}) {
        SCOPED_TRACE(office);
        EXPECT_EQ(fieldAt(office, "vv", 0, "KENNZAB"), "#");  // the check run removes it
        EXPECT_EQ(fieldAt(office, "vv", 0, "STRASSE"), "Neu");  // the change before it arrived first
        EXPECT_EQ(fieldAt(office, "best", 0, "NAME").substr(0, 1), "#");
        EXPECT_EQ(fieldAt(office, "vv", 1, "KENNZAB"), "");  // the other case's letter stays
        for (const auto& [section, rows] : linesAt(office)) EXPECT_TRUE(rows.empty()) << section;
    }
}

}  // namespace
}  // namespace qvrx
