/*
 * Sets up and takes down the terminal state that the menu tests share. Both fixtures put their own
 * screen in place, remember the previous one and empty input, keyboard and console before and
 * after each test. The installed fixture also creates the data files and registers the routines.
 */
#include "menus/menus_testhelper.h"

#include "data/install.h"
#include "menus/menuroutines.h"
#include "platform/expr/routines.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx::menustest {

void ConsoleFixture::SetUp() {
    prevScreen = term::setAppScreen(&scr);
    term::input().clear();
    term::input().setInteractive(false);
    term::keyboard().reset();
    term::console().reset();
}

void ConsoleFixture::TearDown() {
    term::console().reset();
    term::keyboard().reset();
    term::input().clear();
    term::setAppScreen(prevScreen);
}

void ConsoleFixture::keys(std::initializer_list<int> guiKeys) {
    for (int k : guiKeys) term::input().postKey(k);
}

void ConsoleFixture::type(std::string_view text) { term::input().postText(text); }

void InstalledFixture::SetUp() {
    DriveCTest::SetUp();
    prevScreen = term::setAppScreen(&scr);
    term::input().clear();
    term::input().setInteractive(false);
    term::keyboard().reset();
    term::console().reset();
    data::createInstallation();
    registerSettingsRoutines();
    registerMenuRoutines();
    notAvailable().clear();
    // Messages are collected in the static list, so a test can check them after the menu has
    // returned.
    routines::setNotAvailableHook([](const std::string& m) { notAvailable().push_back(m); });
}

void InstalledFixture::TearDown() {
    // The recorder goes first and the base class last, in reverse of SetUp.
    routines::setNotAvailableHook({});
    table::areas().closeAll();
    term::console().reset();
    term::keyboard().reset();
    term::input().clear();
    term::setAppScreen(prevScreen);
    DriveCTest::TearDown();
}

std::vector<std::string>& InstalledFixture::notAvailable() {
    static std::vector<std::string> m;
    return m;
}

}  // namespace qvrx::menustest
