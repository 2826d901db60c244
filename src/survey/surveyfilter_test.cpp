/*
 * Checks which cases the branch and year filter selects, using a visitor that notes the order
 * number and branch of each case, and that the routine can also be called by name without a
 * visitor.
 */
#include "survey/surveyfilter.h"

#include <gtest/gtest.h>

#include "platform/expr/routines.h"
#include "survey/survey_testhelper.h"
#include "survey/surveyroutines.h"

namespace qvrx {
namespace {

class SurveyFilterTest : public testing::SurveyTest {};

TEST_F(SurveyFilterTest, SelectsTheBranchAndYearOfDeath) {
    // Case 2 has a talk date in 2024 but a death in 2025, and must be found under 2025. Cases 3
    // and 4 both count as branch 0, one by its digit and one by an empty SONST1.
    openCases({
        {1, "~3030020 9.0010.0005.03.2024", makeDate(2024, 3, 1)},
        {2, "~3010000 8.0008.3006.03.2024", makeDate(2025, 1, 2)},
        {3, "~0010020 9.0009.30  .  .    ", makeDate(2024, 7, 1)},
        {4, "", makeDate(2024, 8, 1)},
        {5, "~3000000 0.00 0.00  .  .    ", Date{}},
        {6, "", Date{}},
    });
    struct Case {
        int branch, year;
        std::vector<int> numbers;
    };
    const Case cases[] = {
        {3, 2024, {1}}, {3, 2025, {2}}, {0, 2024, {3, 4}}, {3, 0, {5}}, {0, 0, {6}}, {5, 2024, {}},
    };
    // The table is not reopened between rows, so each call must replace the previous filter and
    // start again from the top.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.branch) + "/" + std::to_string(c.year));
        std::vector<int> seen;
        std::vector<int> branches;
        EXPECT_TRUE(STATISTIKDRUCK(c.branch, c.year, [&](const SurveyRecord& r) {
            seen.push_back(int(table::areas().table()->get("AUFTRNR").num()));
            branches.push_back(r.nG1a);
        }));
        EXPECT_EQ(seen, c.numbers);
        for (int b : branches) EXPECT_EQ(b, c.branch);
        table::Table* t = table::areas().table();
        EXPECT_TRUE(t->eof());
        EXPECT_TRUE(t->hasFilter()) << "the filter stays";
    }
}

TEST_F(SurveyFilterTest, RoutineReturnsTrue) {
    registerSurveyRoutines();
    openCases({{1, "~3000000", makeDate(2024, 3, 1)}});
    EXPECT_TRUE(routines::call("STATISTIKDRUCK", {Value(3), Value(2024)}).logical());
    EXPECT_TRUE(table::areas().table()->eof());
}

}  // namespace
}  // namespace qvrx
