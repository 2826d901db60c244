// The printer-kind tests side by side: one table of kinds against every variant.
#include "output/printerkind.h"

#include <gtest/gtest.h>

namespace qvrx {
namespace {

TEST(PrinterKindTest, EachVariantKeepsItsOwnTest) {
    struct Case {
        const char* kind;
        bool epsonByE;
        bool epsonByEP;
        bool pclExactlyHp;
    };
    const Case cases[] = {
        {"HP", false, false, true},   {"EPSON", true, true, false}, {"EP", true, true, false},
        {"ep", true, true, false},   {"e", true, false, false},    {"E", true, false, false},
        {"ESC", true, false, false}, {"HP4", false, false, false}, {"hp", false, false, false},
        {"HP ", false, false, false}, {"", false, false, false},   {" EP", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(printerKind(PrinterKindTest::EpsonSetByInitialE, c.kind), c.epsonByE);
        EXPECT_EQ(printerKind(PrinterKindTest::EpsonSetByInitialEP, c.kind), c.epsonByEP);
        EXPECT_EQ(printerKind(PrinterKindTest::PclOrientationExactlyHp, c.kind), c.pclExactlyHp);
    }
}

}  // namespace
}  // namespace qvrx
