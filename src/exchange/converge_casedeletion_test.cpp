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

class CaseDeletionWithRowsTest : public DeletionSequenceTest {
protected:
    // The case has two letters (codes "A" and "B", 250.00 paid on the second) at every office.
    void SetUp() override {
        DeletionSequenceTest::SetUp();
        for (int o = 0; o < kOffices; ++o) {
            actAs(o);
            addRecord("vv", {{"AUFTRNR", Value(testing::kLineOrder)}, {"BB", Value("02")}, {"NAME1", Value("Neu")},
                             {"STRASSE", Value("Neu")}, {"PLZ_ORT", Value("45127 Essen")}, {"KENNZAB", Value("B")},
                             {"BEZ_BETRAG", Value(250.0)}, {"BEZ_BETREU", Value(0.0)}});
        }
        // The first letter's code set at the head office and distributed (a change of the code known
        // everywhere).
        actAs(0);
        setClock(1);
        letterSave(0, "KENNZAB", "A", false);
        exchangeAll();
        table::areas().closeAll();
    }

    std::vector<LetterView> lettersAt(int office) {
        actAs(office);
        table::Table& t = use(kLetterArea, "vv");
        std::vector<LetterView> out;
        table::sets::setDeletedHidden(false);
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.get("AUFTRNR").numOr(0) != testing::kLineOrder) continue;
            out.push_back({rTrim(t.get("BB").strOr()), rTrim(t.get("KENNZAB").strOr()), t.get("BEZ_BETRAG").numOr(0), t.deleted()});
        }
        table::sets::setDeletedHidden(true);
        table::areas().closeAll();
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.bb < b.bb; });
        return out;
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
                          (std::vector<std::string>{"best;0123456;Löschung;Fall bleibt;4;" + date + ";10:00:10;gelöscht;3;" +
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
                          (std::vector<std::string>{"best;0123456;VORNAME;gelöscht;3;" + date + ";10:00:10;Berg;4;" + date +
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

}  // namespace
}  // namespace qvrx
