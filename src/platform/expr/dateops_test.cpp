// Date arithmetic of the expression operators at the edges of the date range.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/error.h"
#include "platform/expr/expr.h"

namespace qvrx {
namespace {

// A date moved by a number of days stays within the dates a date can hold: a move past the first
// or last date, by any count (one past the widest integer among them), is a numeric overflow; an
// empty date stays empty.
TEST(DateArithmeticTest, OutOfRangeIsAnOverflow) {
    struct Case {
        const char* text;
        const char* want;  // DToC() of the result; nullptr: a numeric overflow
    } cases[] = {
        {"CTOD('01.01.2026') - 9999999999999999999", nullptr},
        {"CTOD('01.01.2026') + 9999999999999999999", nullptr},
        {"9999999999999999999 + CTOD('01.01.2026')", nullptr},
        {"CTOD('01.01.2026') - (-9999999999999999999)", nullptr},
        {"CTOD('01.01.2026') - 9223372036854775808", nullptr},
        {"CTOD('01.01.2026') - 3000000", nullptr},
        {"CTOD('31.12.9999') + 1", nullptr},
        {"CTOD('01.01.0001') - 1", nullptr},
        {"CTOD('31.12.9999') - 3652058", "01.01.0001"},
        {"CTOD('01.01.2026') - 1.4", "31.12.2025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.want) {
            try {
                expr::evaluate(c.text);
                ADD_FAILURE() << "no error";
            } catch (const RuntimeError& e) {
                EXPECT_EQ(e.info().genCode, gen::NumOverflow);
            }
            continue;
        }
        EXPECT_EQ(expr::evaluate(std::string("DTOC(") + c.text + ")").str(), c.want);
    }
    EXPECT_TRUE(expr::evaluate("Empty(CTOD('') - 9999999999999999999)").logical());
}

}  // namespace
}  // namespace qvrx
