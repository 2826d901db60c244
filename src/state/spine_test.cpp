/*
 * Registers the start spine's routines and checks that each listed name has an implementation and
 * that one call by name returns its result.
 */
#include "state/spine.h"

#include <gtest/gtest.h>

#include "platform/expr/routines.h"

namespace qvrx {
namespace {

TEST(SpineTest, EveryRoutineOfTheSpineIsCallableByName) {
    registerSpineRoutines();
    for (const char* name : {"DBAUFMACHEN", "SATZSPERREN", "SATZAPPEND", "SATZENTSPERREN", "SATZDELETE", "SATZRECALL",
                             "HPAR", "EUROV", "VERKEY", "ENTKEY", "DATEI", "ISDRIVEREADY"}) {
        EXPECT_TRUE(routines::implemented(name)) << name;
    }
    // Letters move 13 places, so A, B and C become N, O and P, while the blank stays.
    EXPECT_EQ(routines::call("VERKEY", {Value("AB C")}).str(), "NO P");
}

}  // namespace
}  // namespace qvrx
