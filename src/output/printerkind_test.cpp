// The printer-kind tests side by side: one table of kinds against every variant.
#include "output/printerkind.h"

#include <gtest/gtest.h>

namespace qvrx {
namespace {

TEST(PrinterKindTest, EachVariantKeepsItsOwnTest) {
    // The flags stand in the order of the enumerators; all are bool, so a swapped pair would still
    // compile.
    struct Case {
        const char* kind;
        bool epsonByE;
        bool epsonByEP;
        bool pclExactlyHp;
        bool hpByHp;
        bool epsonByEpAsWritten;
    };
    // The rows sit at the edges between variants: "ep" passes both capitalised Epson tests but not
    // the as-written one, "HP " passes the prefix test but not the exact one, and "H" is shorter
    // than the prefix it would need.
    const Case cases[] = {
        {"HP", false, false, true, true, false},      {"EPSON", true, true, false, false, true},
        {"EP", true, true, false, false, true},       {"ep", true, true, false, false, false},
        {"e", true, false, false, false, false},      {"E", true, false, false, false, false},
        {"ESC", true, false, false, false, false},    {"HP4", false, false, false, true, false},
        {"hp", false, false, false, true, false},     {"HP ", false, false, false, true, false},
        {"", false, false, false, false, false},      {" EP", false, false, false, false, false},
        {"H", false, false, false, false, false},     {" HP", false, false, false, false, false},
        {"Ep", true, true, false, false, false},
    };
    for (const Case& c : cases) {
        // Names the kind in a failure message; EXPECT_EQ carries on, so one run shows every
        // variant and kind that differs.
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(printerKind(PrinterKindTest::EpsonSetByInitialE, c.kind), c.epsonByE);
        EXPECT_EQ(printerKind(PrinterKindTest::EpsonSetByInitialEP, c.kind), c.epsonByEP);
        EXPECT_EQ(printerKind(PrinterKindTest::PclOrientationExactlyHp, c.kind), c.pclExactlyHp);
        EXPECT_EQ(printerKind(PrinterKindTest::HpByInitialHp, c.kind), c.hpByHp);
        EXPECT_EQ(printerKind(PrinterKindTest::EpsonOffsetsByPrefixEp, c.kind), c.epsonByEpAsWritten);
    }
}

}  // namespace
}  // namespace qvrx
