// The one registration of the program's routines and the list of routines not built yet: no
// name stays on that list once its routine is built.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/allroutines.h"
#include "platform/expr/routines.h"

using namespace qvrx;

TEST(AllRoutinesTest, NoBuiltRoutineIsStillListedAsNotAvailable) {
    int argc = 1;
    char name[] = "allroutines_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    registerAllRoutines();
    for (std::string_view n : pendingRoutineNames())
        EXPECT_FALSE(routines::implemented(n)) << n << " is built but still listed as not available";
    // What the start-up calls by name is reachable: built or at least listed.
    for (const char* n : {"EUROV", "DATEI", "BOXMENU", "SAGE", "INEUX", "TERMINE", "MENUF", "BEST4P", "H", "F9"})
        EXPECT_TRUE(routines::exists(n)) << n;
}
