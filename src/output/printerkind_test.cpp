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
    };
    const Case cases[] = {
        {"HP", false, true},    {"EPSON", true, false}, {"EP", true, false}, {"e", true, false},
        {"E", true, false},     {"HP4", false, false},  {"hp", false, false}, {"HP ", false, false},
        {"", false, false},     {" EP", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(printerKind(PrinterKindTest::EpsonSetByInitialE, c.kind), c.epsonByE);
        EXPECT_EQ(printerKind(PrinterKindTest::PclOrientationExactlyHp, c.kind), c.pclExactlyHp);
    }
}

}  // namespace
}  // namespace qvrx
