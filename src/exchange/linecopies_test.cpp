// Lines alike typed at several offices: two copies typed stand both, at every office, renumbered
// after the section's lines, and a copy removed later takes one copy away everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "exchange/offices_testhelper.h"

namespace qvrx {
namespace {

using testing::LineRow;

class LineCopiesTest : public testing::OfficesTest {
protected:
    // Every branch hands its tables over and the head office takes them in; the head office
    // distributes, and every branch fetches and merges: each office has seen every save.
    void exchangeRound() {
        for (int b = 1; b < kOffices; ++b) {
            ASSERT_TRUE(branchExchange(b));
            headIntake(b);
        }
        distribute();
        for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
    }

    // The office's statement saved with `typed` after the lines it holds, less one line alike
    // `removed` (when given).
    void typeLines(int office, const std::vector<LineRow>& typed, const std::optional<LineRow>& removed = {}) {
        std::vector<LineRow> rows = linesAt(office)["3"];
        if (removed) {
            const auto it = std::find(rows.begin(), rows.end(), *removed);
            ASSERT_NE(it, rows.end());
            rows.erase(it);
        }
        rows.insert(rows.end(), typed.begin(), typed.end());
        actAs(office);
        statementSave(rows);
    }
};

// One office's step: at second `second`, the office types `typed` (and removes one line alike
// `removed`, when given); `roundAfter`: every office exchanges after this step.
struct Typing {
    int office, second;
    std::vector<LineRow> typed;
    std::optional<LineRow> removed;
    bool roundAfter = false;
};

TEST_F(LineCopiesTest, LinesAlikeTypedAtSeveralOfficesStandAllAtEveryOffice) {
    const LineRow flowers{"Blumenschmuck", 50}, paper{"Zeitung", 60}, cemetery{"Friedhof", 200};
    // All offices start from one save of the statement every office has seen.
    const std::vector<LineRow> common = {cemetery, paper};
    struct Case {
        const char* name;
        std::vector<Typing> steps;
    };
    const Case cases[] = {
        {"the same line at two offices", {{2, 5, {flowers}}, {3, 6, {flowers}}}},
        {"the same line at two offices, the later one first", {{3, 5, {flowers}}, {2, 6, {flowers}}}},
        {"the same line twice at one office and once at another", {{2, 5, {flowers, flowers}}, {3, 6, {flowers}}}},
        {"the same line at three offices", {{0, 4, {flowers}}, {2, 5, {flowers}}, {3, 6, {flowers}}}},
        {"a line alike one every office holds, typed at two offices", {{0, 5, {paper}}, {2, 6, {paper}}}},
        {"one copy removed at one office afterwards",
         {{2, 5, {flowers}}, {3, 6, {flowers}, {}, true}, {2, 20, {}, flowers}}},
        {"one copy removed while another office types a third",
         {{2, 5, {flowers}}, {3, 6, {flowers}, {}, true}, {1, 20, {}, flowers}, {3, 21, {flowers}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        setClock(1);
        actAs(0);
        statementSave(common);
        exchangeRound();
        // What should stand: the common lines, every line typed, less every line removed; their sum.
        std::vector<LineRow> expected = common;
        for (const auto& s : c.steps) {
            setClock(s.second);
            typeLines(s.office, s.typed, s.removed);
            expected.insert(expected.end(), s.typed.begin(), s.typed.end());
            if (s.removed) expected.erase(std::find(expected.begin(), expected.end(), *s.removed));
            if (s.roundAfter) exchangeRound();
        }
        setClock(60);
        exchangeRound();
        exchangeRound();
        double sum = 0;
        for (const auto& l : expected) sum += l.amount;
        auto sorted = [](std::vector<LineRow> rows) {
            std::sort(rows.begin(), rows.end(),
                      [](const LineRow& a, const LineRow& b) { return std::tie(a.text, a.amount) < std::tie(b.text, b.amount); });
            return rows;
        };
        std::vector<LineRow> first;
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(codeOf(o));
            const std::vector<LineRow> held = linesAt(o)["3"];
            EXPECT_EQ(sorted(held), sorted(expected));
            double stored = 0;
            for (const auto& l : held) stored += l.amount;
            EXPECT_DOUBLE_EQ(stored, sum);
            // Every office holds them in one order, and nothing was lost, so nothing is logged.
            if (o == 0) first = held;
            EXPECT_EQ(held, first);
            EXPECT_EQ(conflictsAt(o), std::set<std::string>{});
        }
    }
}

}  // namespace
}  // namespace qvrx
