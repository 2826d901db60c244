// The one registration of the program's routines and the list of routines not built yet: no
// name stays on that list once its routine is built, and every menu item reaches one or the other.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <memory>
#include <string>

#include "app/allroutines.h"
#include "console/cashbook.h"
#include "menus/submenu.h"
#include "platform/expr/routines.h"
#include "startup/mainproc.h"

using namespace qvrx;

namespace {

class AllRoutinesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "allroutines_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        registerAllRoutines();
    }
    static void TearDownTestSuite() { app.reset(); }
    static bool listedAsNotBuilt(std::string_view routine) {
        const auto list = pendingRoutineNames();
        return std::find(list.begin(), list.end(), routine) != list.end();
    }
    static inline std::unique_ptr<QApplication> app;
};

TEST_F(AllRoutinesTest, NoBuiltRoutineIsStillListedAsNotAvailable) {
    for (std::string_view n : pendingRoutineNames())
        EXPECT_FALSE(routines::implemented(n)) << n << " is built but still listed as not available";
    // What the start-up calls by name is reachable: built or at least listed.
    for (const char* n : {"EUROV", "DATEI", "BOXMENU", "SAGE", "INEUX", "TERMINE", "MENUF", "BEST4P", "H", "F9"})
        EXPECT_TRUE(routines::exists(n)) << n;
}

// Every line of the main menu and of each sub-menu it opens, chosen as the box menu answers it,
// reaches a built routine or one on the list of routines not built yet.
TEST_F(AllRoutinesTest, EveryMenuItemReachesABuiltOrListedRoutine) {
    std::vector<std::string> reached;
    const auto check = [&](const std::string& where, const std::string& routine) {
        if (routine.empty()) return;
        reached.push_back(routine);
        EXPECT_TRUE(routines::implemented(routine) || listedAsNotBuilt(routine))
            << where << " calls " << routine << ", which is neither built nor listed as not built";
    };
    const auto& mainItems = mainMenuItems();
    for (std::size_t line = 1; line <= mainItems.size(); ++line) {
        const std::string routine = mainMenuRoutine(mainMenuCode(Value(double(line))));
        check("main menu line " + std::to_string(line), routine);
        const SubMenu* sub = routine == "KASSEF" ? &cashBookMenu() : findSubMenu(routine);
        if (!sub) continue;
        for (std::size_t subLine = 1; subLine <= sub->items.size(); ++subLine) {
            const MenuEntry* e = subMenuEntry(*sub, subMenuCode(*sub, Value(double(subLine))));
            if (e) check(sub->name + " line " + std::to_string(subLine), e->routine);
        }
    }
    // What the menus' own work calls by name counts too.
    for (const std::string& routine : subMenuRoutineNames()) check("a sub-menu's own work", routine);
    // The walk saw the nine sub-menus and the cash-book menu.
    for (const char* menu : {"MENUF", "DRMENUF", "BRMENUF", "FOMENUF", "TEMENUF", "KASSEF", "BEMENUF", "JAMENUF",
                             "VMENUF", "SOMENUF", "INEUX", "PRBUCH", "BELEGNR", "KINEU", "DRBUCHAU"})
        EXPECT_NE(std::find(reached.begin(), reached.end(), menu), reached.end()) << menu;
}

}  // namespace
