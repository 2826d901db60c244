// The printer-kind tests side by side: one table of kinds against every variant.
#include "output/printerkind.h"

#include <gtest/gtest.h>

namespace qvrx {
namespace {

TEST(PrinterKindTest, EachVariantKeepsItsOwnTest) {
    struct Case {
        const char* kind;
        bool epsonByE;
        bool pclExactlyHp;
        bool hpByHp;
    };
    const Case cases[] = {
        {"HP", false, true, true},    {"EPSON", true, false, false}, {"EP", true, false, false},
        {"e", true, false, false},    {"E", true, false, false},     {"HP4", false, false, true},
        {"hp", false, false, true},   {"HP ", false, false, true},   {"", false, false, false},
        {" EP", false, false, false}, {"H", false, false, false},    {" HP", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(printerKind(PrinterKindTest::EpsonSetByInitialE, c.kind), c.epsonByE);
        EXPECT_EQ(printerKind(PrinterKindTest::PclOrientationExactlyHp, c.kind), c.pclExactlyHp);
        EXPECT_EQ(printerKind(PrinterKindTest::HpByInitialHp, c.kind), c.hpByHp);
    }
}

}  // namespace
}  // namespace qvrx
