/*
 * Checks matching and target masks with tables of cases, each run through one loop. The matching
 * table holds pairs that must match beside near misses that must not; the mask table gives the
 * exact name expected, letter case included.
 */
#include "platform/os/wildcard.h"

#include <gtest/gtest.h>

namespace qvrx::os {
namespace {

TEST(Wildcard, MatchesNamesLikeTheFileCommands) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The near misses pin the limits: in "tvv.dbff" the `?` of "*.DB?" takes one "f" and the
    // second is left over, so the match fails.
    const Case cases[] = {
        {"*.*", "tbest.dbf", true},
        {"*.*", "README", true},           // "*.*" is every name
        {"*.dbf", "MWSTDAT.DBF", true},
        {"*.dbf", "mwstdat.dbt", false},
        {"*.DB?", "tvv.dbt", true},
        {"*.DB?", "tvv.db", true},         // a trailing ? may match nothing
        {"*.DB?", "tvv.ntx", false},
        {"*.DB?", "tvv.dbff", false},
        {"t*.db?", "tbest.dbf", true},
        {"t*.db?", "TVBEST.DBT", true},
        {"t*.db?", "best.dbf", false},
        {"t*.db?", "art.dbf", false},
        {"btemp_bi", "BTEMP_BI", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"a?", "a", true},
        {"*", "x.y.z", true},
        {"*.", "noext", true},
        {"*.", "has.ext", false},
        {"Übersicht*", "übersicht.txt", true},
        {"?bersicht.txt", "übersicht.txt", true},  // ? is one character, not one byte
        {"", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases) {
        // Pattern and name are printed on failure, since the line number is the same for every
        // row.
        EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
    // Only `*` and `?` count; drive, backslashes and dots do not make a name a wildcard.
    EXPECT_TRUE(hasWildcards("C:\\XOTR\\*.DB?"));
    EXPECT_FALSE(hasWildcards("C:\\XOTR\\MWSTDAT.DBF"));
}

TEST(Wildcard, TargetMasksRenameWhileCopying) {
    struct Case {
        const char* mask;
        const char* source;
        const char* expected;
    };
    // Mask letters keep their case while copied ones keep the source's, hence "mwstdat.DBf". In
    // "x?z.*" on "abc.txt", `x` steps over "a", `?` copies "b" and `z` steps over "c".
    const Case cases[] = {
        {"t*.bk?", "tbest.dbf", "tbest.bkf"},
        {"t*.bk?", "tvbest.dbt", "tvbest.bkt"},
        {"t*.bk?", "tvv.dbf", "tvv.bkf"},
        {"*.DB?", "mwstdat.dbf", "mwstdat.DBf"},
        {"*.*", "tbest.dbf", "tbest.dbf"},
        {"*", "tbest.dbf", "tbest.dbf"},
        {"*.bak", "a.b.c", "a.b.bak"},     // the star runs to the last dot
        {"x?z.*", "abc.txt", "xbz.txt"},
        {"??.txt", "a.dbf", "a.txt"},
        {"neu.dbf", "alt.dbf", "neu.dbf"},
        {"*.", "name.ext", "name"},
        {"*.bk?", "x.dbf", "x.bkf"},
        {"?*.bk?", "tvv", "tvv.bk"},
    };
    for (const auto& c : cases) {
        // The result is a std::string, so the comparison is by content and exact in case, unlike
        // the matching above.
        EXPECT_EQ(applyTargetMask(c.mask, c.source), c.expected) << c.mask << " on " << c.source;
    }
}

}  // namespace
}  // namespace qvrx::os
