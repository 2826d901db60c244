// Cases deleted ("Löschen ... Ja", with letters and lines) and renumbered at any office while the
// others edit them: every office ends with the same rows, no case with one name marked, and every
// value lost is on the conflict screen of the office that decided it.
//
// The randomized run plays case edits, letter edits, invoice saves, deletions and renumberings at
// any office and the exchanges in any order (moves cut short, merges broken off and done again);
// then every office exchanges until all have seen every change, and the offices are compared with
// each other. What each office holds of the cases is watched after every step: a typed value held
// at an office that gave way there to something an exchange brought (another office's value, the
// case's deletion or its renumbering) was decided lost there, and a case held deleted that stood
// again there had its deletion decided lost there. Each such loss, unless a later save saw the
// value, stands on that office's conflict screen: the value whole, the offices' codes, and the
// user of the deciding office's own change. At the end every office has met every change, so a
// case's last edit of a field lost to its deletion or renumbering, and a deletion of a case that
// stands, never renumbered, stand on every office's screen. A case that stands at the end holds its
// letter and the lines no later save removed. The sequences check the two orders of a deletion and
// an edit, and an edit of a renumbered number, against what each office must hold and log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/converge_deletion_testhelper.h"

namespace qvrx {
namespace {

using namespace deletionmodel;

TEST_F(DeletionConvergeTest, FourOfficesHoldTheSameRowsWithDeletionsAndRenumberingsAnywhere) {
    const auto length = testing::modelRunLength(80, 108);
    const std::string failure = testing::firstFailingRun<Step>(
        length, [&](testing::ModelRandom& rnd) { return randomSteps(rnd, length.steps); },
        [&](const std::vector<Step>& s) { return run(s); }, describe, 120);
    if (!failure.empty()) ADD_FAILURE() << failure;
    // The runs did delete and renumber cases.
    EXPECT_GT(deletions, 0);
    EXPECT_GT(renumberings, 0);
}

// ---- Sequences -----------------------------------------------------------------------------------

// E deletes the case with its letters and lines after DU changed its first name, before either
// exchanged: the deletion is later, so the case is gone everywhere with its letters and lines, and
// DU's first name is logged as lost at every office (each decides it).
TEST_F(DeletionSequenceTest, ADeletionLaterThanTheEditRemovesTheCaseEverywhereAndLogsTheEdit) {
    setClock(5);
    ASSERT_TRUE(editCase(2, testing::kLineOrder, "VORNAME", "Berg"));
    setClock(10);
    ASSERT_TRUE(deleteCase(1, testing::kLineOrder));
    exchangeAll();
    EXPECT_EQ(faultAtTheEnd().value_or("gleich"), "gleich");
    const std::string date = clockDate();
    for (int o = 0; o < kOffices; ++o) {
        SCOPED_TRACE(officeName(o));
        EXPECT_FALSE(keeps(o, testing::kLineOrder));
        EXPECT_TRUE(keeps(o, testing::kCaseOrders[1]));
        for (const auto& [section, rows] : linesAt(o)) EXPECT_TRUE(rows.empty()) << section;
        for (const auto& row : keptRows(o, "vv")) EXPECT_EQ(row.find("AUFTRNR=123456.00;"), std::string::npos) << row;
        const auto lines = linesOf(o, "0123456", "VORNAME");
        ASSERT_EQ(lines.size(), 1u);
        // Kept: the deletion of E (system 3; letters, lines and the case in one save, one stamp).
        EXPECT_EQ(lines[0], "best;0123456;VORNAME;gelöscht;" + sys(1) + ";" + date + ";10:00:10;Berg;" + sys(2) + ";" + date + ";10:00:05");
        const std::string screen = screenAt(o);
        EXPECT_NE(screen.find("gelöscht"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Berg"), std::string::npos) << screen;
    }
}

// The other order of stamps: DU's edit is later than E's deletion. The case stands at every office,
// E's included, with DU's first name and neither name marked; the deletion is logged everywhere.
TEST_F(DeletionSequenceTest, AnEditLaterThanTheDeletionKeepsTheCaseEverywhereUnmarkedAndLogsTheDeletion) {
    setClock(5);
    ASSERT_TRUE(deleteCase(1, testing::kLineOrder));
    setClock(10);
    ASSERT_TRUE(editCase(2, testing::kLineOrder, "VORNAME", "Berg"));
    exchangeAll();
    EXPECT_EQ(faultAtTheEnd().value_or("gleich"), "gleich");
    const std::string date = clockDate();
    for (int o = 0; o < kOffices; ++o) {
        SCOPED_TRACE(officeName(o));
        ASSERT_TRUE(keeps(o, testing::kLineOrder));
        bool found = false;
        for (const auto& row : keptRows(o, "best"))
            if (row.starts_with("AUFTRNR=123456.00;")) {
                found = true;
                EXPECT_NE(row.find(";NAME=Alt;"), std::string::npos) << row;
                EXPECT_NE(row.find(";VORNAME=Berg;"), std::string::npos) << row;
                EXPECT_EQ(row.find('#'), std::string::npos) << row;
            }
        EXPECT_TRUE(found);
        const auto lines = linesOf(o, "0123456", "Löschung");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "best;0123456;Löschung;Fall bleibt;" + sys(2) + ";" + date + ";10:00:10;gelöscht;" + sys(1) + ";" + date + ";10:00:05");
        EXPECT_NE(screenAt(o).find("gelöscht"), std::string::npos);
    }
}

// E renumbers a case (one without letters or lines: the form refuses the renumbering of another)
// while DU changes its first name under the old number, DU's change before or
// after the renumbering: the case lives on under the new number only, with E's values, at every
// office, and DU's change is logged as lost to the renumbering, with the new number.
TEST_F(DeletionSequenceTest, AnEditOfARenumberedNumberNeverLeavesTheCaseUnderBothNumbers) {
    const double oldOrder = kBareOrder, newOrder = 345678;
    for (const int editAt : {5, 15}) {
        SCOPED_TRACE(editAt);
        TearDown();
        SetUp();
        setClock(editAt < 10 ? editAt : 10);
        if (editAt < 10) ASSERT_TRUE(editCase(2, oldOrder, "VORNAME", "Berg"));
        else ASSERT_TRUE(renumberCase(1, oldOrder, newOrder));
        setClock(editAt < 10 ? 10 : editAt);
        if (editAt < 10) ASSERT_TRUE(renumberCase(1, oldOrder, newOrder));
        else ASSERT_TRUE(editCase(2, oldOrder, "VORNAME", "Berg"));
        exchangeAll();
        EXPECT_EQ(faultAtTheEnd().value_or("gleich"), "gleich");
        const std::string date = clockDate();
        const std::string edit = editAt < 10 ? "10:00:05" : "10:00:15";
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(officeName(o));
            EXPECT_FALSE(keeps(o, oldOrder));
            EXPECT_TRUE(keeps(o, newOrder));
            for (const auto& row : keptRows(o, "best"))
                if (row.starts_with("AUFTRNR=345678.00;")) {
                    EXPECT_NE(row.find(";VORNAME=Alt;"), std::string::npos) << row;
                }
            EXPECT_EQ(linesOf(o, "0456789", "VORNAME"),
                      (std::vector<std::string>{"best;0456789;VORNAME;umnummeriert in 0345678;" + sys(1) + ";" + date +
                                                ";10:00:10;Berg;" + sys(2) + ";" + date + ";" + edit}));
            const std::string screen = screenAt(o);
            EXPECT_NE(screen.find("umnummeriert in 0345678"), std::string::npos) << screen;
            // The new number is no user: the kept row names the renumbering's user or none.
            EXPECT_EQ(screen.find("0345678      umnummeriert"), std::string::npos) << screen;
        }
    }
}

// The head office renumbers a case; GE, which holds the old number marked, opens it and types over
// the marked name, or changes another field. The renumbering never gives way: at every office, GE
// included, the case stands under its new number only, with the head office's values, and no
// office logs the renumbering as given way.
TEST_F(DeletionSequenceTest, TypingOverTheOldNumberOfARenumberedCaseNeverBringsItBack) {
    const double oldOrder = kBareOrder, newOrder = 345678;
    for (const char* field : {"NAME", "VORNAME"}) {
        SCOPED_TRACE(field);
        TearDown();
        SetUp();
        setClock(1);
        ASSERT_TRUE(renumberCase(0, oldOrder, newOrder));
        exchangeAll();
        setClock(10);
        saveAs(3);
        std::uint32_t rec = 0;
        table::Table& cases = use(kCaseArea, "best");
        for (std::uint32_t r = 1; r <= cases.lastRec() && rec == 0; ++r) {
            cases.goTo(r);
            if (cases.get("AUFTRNR").numOr(0) == oldOrder && !cases.deleted()) rec = r;
        }
        ASSERT_NE(rec, 0u);
        EXPECT_EQ(rTrim(cases.get("NAME").strOr()), "#Alt");
        table::areas().closeAll();
        caseSave(int(rec) - 1, field, "Berg");
        exchangeAll();
        EXPECT_EQ(faultAtTheEnd().value_or("gleich"), "gleich");
        const std::string date = clockDate();
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(officeName(o));
            EXPECT_FALSE(keeps(o, oldOrder));
            ASSERT_TRUE(keeps(o, newOrder));
            for (const auto& row : keptRows(o, "best")) EXPECT_EQ(row.find("Berg"), std::string::npos) << row;
            EXPECT_TRUE(linesOf(o, "0456789", "Löschung").empty());
            const std::vector<std::string> lost = {"best;0456789;" + std::string(field) + ";umnummeriert in 0345678;1;" +
                                                   date + ";10:00:01;Berg;" + sys(3) + ";" + date + ";10:00:10"};
            EXPECT_EQ(linesOf(o, "0456789", field), lost);
            // On the screen: decided here, GE's user named only at GE, whose own save it was.
            actAs(o);
            EXPECT_TRUE(testing::shownLostWithUsers(
                testing::decisionsShown(exchange::dataDirectory() + std::string(exchange::kConflictLogName)), "best",
                "0456789", field, "Berg", {shownCode(3)}, shownCode(o), userOf(o), "umnummeriert in 0345678"));
        }
    }
}

}  // namespace
}  // namespace qvrx
