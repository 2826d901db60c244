// A case deleted with its letters and invoice ("Löschen ... Ja") while another office edits it:
// the letters and lines follow the decision of the case's deletion at every office, in either order
// of the stamps and of arrival, the deleting office killed before its stamps; a deletion taken back
// at another office or here gives the letters and lines back there too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange/converge_deletion_testhelper.h"

namespace qvrx {
namespace {

using namespace deletionmodel;

// One letter of the case as an office holds it.
struct LetterView {
    std::string bb, code;
    double paid = 0;
    bool deleted = false;  // marked deleted in the table (the deleting office, not packed away)
    bool operator==(const LetterView&) const = default;
};

// The letters of a case as each office holds them.
class LettersHeldTest : public DeletionSequenceTest {
protected:
    std::vector<LetterView> lettersAt(int office, double order = testing::kLineOrder) {
        actAs(office);
        table::Table& t = use(kLetterArea, "vv");
        std::vector<LetterView> out;
        table::sets::setDeletedHidden(false);
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.get("AUFTRNR").numOr(0) != order) continue;
            out.push_back({rTrim(t.get("BB").strOr()), rTrim(t.get("KENNZAB").strOr()), t.get("BEZ_BETRAG").numOr(0), t.deleted()});
        }
        table::sets::setDeletedHidden(true);
        table::areas().closeAll();
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.bb < b.bb; });
        return out;
    }
};

class CaseDeletionWithRowsTest : public LettersHeldTest {
protected:
    // The case has two letters (codes "A" and "B", 250.00 paid on the second) at every office.
    void SetUp() override {
        LettersHeldTest::SetUp();
        giveTheCaseTwoLetters();
    }

};

// E deletes the case ("Löschen ... Ja": its two letters and the lines of its four sections go with
// it) while DU changes the case's first name; the stamps in either order, and the head office taking
// the two branches' hand-overs in either order. Deletion later: the case is gone everywhere with its
// letters and lines. Edit later: the case stands everywhere with both letters (codes, paid amount,
// none deleted) and every line, and the deletion is logged.
TEST_F(CaseDeletionWithRowsTest, LettersAndLinesFollowTheDecisionOfTheCasesDeletion) {
    struct Row {
        bool editLater;
        bool headTakesDuFirst;
        bool killed = false;  // E's program killed after the case's records, before its stamps
    };
    // The case's lines before the deletion, with their amounts, as the test sets them up.
    const testing::SectionLines all = {{"0", {{"Sarg", 900}, {"Urne", 300}}}, {"2", {{"Grab", 500}}},
                                       {"A", {{"Blumen", 80}}}, {"3", {{"Friedhof", 200}}}};
    const double allSum = 900 + 300 + 500 + 80 + 200;
    for (const Row row : {Row{true, true}, Row{true, false}, Row{false, true}, Row{false, false}, Row{true, false, true},
                          Row{false, true, true}}) {
        SCOPED_TRACE(std::string(row.editLater ? "Änderung später" : "Löschung später") +
                     (row.headTakesDuFirst ? ", Hauptbüro übernimmt DU zuerst" : ", Hauptbüro übernimmt E zuerst") +
                     (row.killed ? ", E abgebrochen vor den Stempeln des Falls" : ""));
        TearDown();
        SetUp();
        const int deleteAt = row.editLater ? 5 : 10, editAt = row.editLater ? 10 : 5;
        setClock(std::min(deleteAt, editAt));
        if (row.editLater) ASSERT_TRUE(deleteCase(1, testing::kLineOrder, row.killed));
        else ASSERT_TRUE(editCase(2, testing::kLineOrder, "VORNAME", "Berg"));
        setClock(std::max(deleteAt, editAt));
        if (row.editLater) ASSERT_TRUE(editCase(2, testing::kLineOrder, "VORNAME", "Berg"));
        else ASSERT_TRUE(deleteCase(1, testing::kLineOrder, row.killed));
        for (const int branch : row.headTakesDuFirst ? std::vector{2, 1} : std::vector{1, 2}) {
            branchExchange(branch);
            headIntake(branch);
        }
        distribute();
        exchangeAll();
        EXPECT_EQ(faultAtTheEnd().value_or("gleich"), "gleich");
        const std::string date = clockDate();
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(officeName(o));
            const auto letters = lettersAt(o);
            const auto lines = linesAt(o);
            double linesSum = 0;
            for (const auto& [section, rows] : lines)
                for (const auto& r : rows) linesSum += r.amount;
            if (row.editLater) {
                ASSERT_TRUE(keeps(o, testing::kLineOrder));
                for (const auto& r : keptRows(o, "best"))
                    if (r.starts_with("AUFTRNR=123456.00;")) {
                        EXPECT_NE(r.find(";VORNAME=Berg;"), std::string::npos) << r;
                        EXPECT_EQ(r.find('#'), std::string::npos) << r;
                    }
                EXPECT_EQ(letters, (std::vector<LetterView>{{"01", "A", 0, false}, {"02", "B", 250, false}}));
                EXPECT_EQ(lines, all);
                EXPECT_DOUBLE_EQ(linesSum, allSum);
                EXPECT_EQ(linesOf(o, "0123456", "Löschung"),
                          (std::vector<std::string>{"best;0123456;Löschung;Fall bleibt;" + sys(2) + ";" + date + ";10:00:10;gelöscht;" + sys(1) + ";" +
                                                    date + ";10:00:05"}));
                EXPECT_TRUE(linesOf(o, "0123456", "VORNAME").empty());
            } else {
                EXPECT_FALSE(keeps(o, testing::kLineOrder));
                // The deleting office holds its letters deleted; the others hold them marked, for
                // their check runs.
                ASSERT_EQ(letters.size(), 2u);
                for (const auto& l : letters) {
                    EXPECT_EQ(l.code, "#") << l.bb;
                    EXPECT_EQ(l.deleted, o == 1) << l.bb;
                }
                for (const auto& [section, rows] : lines) EXPECT_TRUE(rows.empty()) << section;
                EXPECT_DOUBLE_EQ(linesSum, 0.0);
                EXPECT_EQ(linesOf(o, "0123456", "VORNAME"),
                          (std::vector<std::string>{"best;0123456;VORNAME;gelöscht;" + sys(1) + ";" + date + ";10:00:10;Berg;" + sys(2) + ";" + date +
                                                    ";10:00:05"}));
                EXPECT_TRUE(linesOf(o, "0123456", "Löschung").empty());
            }
        }
    }
}

// The deletion reached every office; then the user of DU or of the head office opens the case,
// still held there marked, and types a name over "#Alt": the save takes the deletion back. Every
// office, the one that took it back included, has the case with both letters and every line again.
TEST_F(CaseDeletionWithRowsTest, ADeletionTakenBackAtAnotherOfficeGivesTheLettersAndLinesBackThereToo) {
    const testing::SectionLines all = {{"0", {{"Sarg", 900}, {"Urne", 300}}}, {"2", {{"Grab", 500}}},
                                       {"A", {{"Blumen", 80}}}, {"3", {{"Friedhof", 200}}}};
    for (const int office : {2, 0}) {
        SCOPED_TRACE("zurückgenommen im " + officeName(office));
        TearDown();
        SetUp();
        setClock(5);
        ASSERT_TRUE(deleteCase(1, testing::kLineOrder));
        exchangeAll();
        ASSERT_FALSE(keeps(office, testing::kLineOrder));
        setClock(10);
        actAs(office);
        caseSave(0, "NAME", "Berg");
        exchangeAll();
        EXPECT_EQ(faultAtTheEnd().value_or("gleich"), "gleich");
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(officeName(o));
            EXPECT_TRUE(keeps(o, testing::kLineOrder));
            EXPECT_EQ(lettersAt(o), (std::vector<LetterView>{{"01", "A", 0, false}, {"02", "B", 250, false}}));
            EXPECT_EQ(linesAt(o), all);
        }
    }
}

// The head office takes the deletion back by a save of its own; before its next merge, its check
// run's first step gives it the letters and lines back (the check run then removes nothing of them).
TEST_F(CaseDeletionWithRowsTest, ADeletionTakenBackHereIsDecidedBeforeTheCheckRunRemovesAnything) {
    const testing::SectionLines all = {{"0", {{"Sarg", 900}, {"Urne", 300}}}, {"2", {{"Grab", 500}}},
                                       {"A", {{"Blumen", 80}}}, {"3", {{"Friedhof", 200}}}};
    setClock(5);
    ASSERT_TRUE(deleteCase(1, testing::kLineOrder));
    exchangeAll();
    setClock(10);
    actAs(0);
    caseSave(0, "NAME", "Berg");
    ASSERT_NE(lettersAt(0), (std::vector<LetterView>{{"01", "A", 0, false}, {"02", "B", 250, false}}));
    actAs(0);
    exchange::settleTakenBackDeletions(exchange::dataDirectory());
    table::areas().closeAll();
    EXPECT_EQ(lettersAt(0), (std::vector<LetterView>{{"01", "A", 0, false}, {"02", "B", 250, false}}));
    EXPECT_EQ(linesAt(0), all);
}

// A case deleted at one office whose deletion gave way to a later edit made elsewhere stands again
// at the head office with its letter and lines; the head office's user then tries to renumber it.
// The form refuses that while letters or lines carry the number (they would keep the old number
// and belong to no case), so the case stands under its old number at every office, unmarked, with
// the edit, its letter (code and paid amount as before the deletion) and every line; the deletion
// is logged as given way, at every office alike. (Before, the model renumbered it all the same,
// which no user can: the head office kept the letter or lines of the old number, E did not.)
TEST_F(LettersHeldTest, ACaseWhoseDeletionGaveWayIsNotRenumberedWhileItsLetterAndLinesStand) {
    using S = Step;
    struct Row {
        const char* name;
        std::vector<Step> steps;  // each step's `later`: seconds after the step before
        double order, newOrder;
        int deletingSystem, deletedAt, editAt;
        std::string beruf;
    };
    const std::vector<Row> rows = {
        {"DU löscht, E ändert danach, Hauptbüro nummeriert um",
         {S{S::Delete, 2, 1, 234567}, S{S::Distribute, 0, 1}, S{S::BranchExchange, 2, 1},
          S{S::CaseEdit, 1, 1, 234567, 0, 0, "BERUF", "Dorn83"}, S{S::HeadIntake, 2, 1}, S{S::BranchExchange, 1, 1},
          S{S::HeadIntake, 1, 1}, S{S::Renumber, 0, 1, 234567, 400108}},
         234567, 400108, systemOf(2), 1, 4, "Dorn83"},
        {"Hauptbüro löscht mit Rechnung, E ändert danach, Hauptbüro nummeriert um",
         {S{S::Delete, 0, 1, 123456}, S{S::CaseEdit, 2, 3, 234567, 0, 0, "BERUF", "Cramer5"},
          S{S::CaseEdit, 1, 0, 123456, 0, 0, "BERUF", "Abel10"}, S{S::BranchExchange, 1, 1}, S{S::HeadIntake, 1, 1},
          S{S::Renumber, 0, 2, 123456, 400060}},
         123456, 400060, 1, 1, 4, "Abel10"},
    };
    // The statement's lines as the offices start with them, and their sum.
    const testing::SectionLines all = {{"0", {{"Sarg", 900}, {"Urne", 300}}}, {"2", {{"Grab", 500}}},
                                       {"A", {{"Blumen", 80}}}, {"3", {{"Friedhof", 200}}}};
    const double allSum = 900 + 300 + 500 + 80 + 200;
    auto at = [](int second) { return std::string(second < 10 ? "10:00:0" : "10:00:") + std::to_string(second); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int renumberingsBefore = renumberings;
        EXPECT_EQ(run(row.steps).value_or("gleich"), "gleich");
        EXPECT_EQ(renumberings, renumberingsBefore);
        const std::string key = strZero(row.order, 7, 0);
        const std::string date = clockDate();
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(officeName(o));
            EXPECT_TRUE(keeps(o, row.order));
            EXPECT_FALSE(keeps(o, row.newOrder));
            for (const auto& r : keptRows(o, "best"))
                if (r.starts_with("AUFTRNR=" + allTrim(str(row.order, 16, 2)) + ";")) {
                    EXPECT_NE(r.find(";BERUF=" + row.beruf + ";"), std::string::npos) << r;
                    EXPECT_EQ(r.find('#'), std::string::npos) << r;
                }
            EXPECT_EQ(lettersAt(o, row.order), (std::vector<LetterView>{{"01", "", 0, false}}));
            const auto lines = linesAt(o);
            double linesSum = 0;
            for (const auto& [section, held] : lines)
                for (const auto& r : held) linesSum += r.amount;
            EXPECT_EQ(lines, all);
            EXPECT_DOUBLE_EQ(linesSum, allSum);
            EXPECT_EQ(linesOf(o, key, "Löschung"),
                      (std::vector<std::string>{"best;" + key + ";Löschung;Fall bleibt;" + sys(1) + ";" + date + ";" + at(row.editAt) +
                                                ";gelöscht;" + std::to_string(row.deletingSystem) + ";" + date + ";" +
                                                at(row.deletedAt)}));
        }
    }
}

}  // namespace
}  // namespace qvrx
