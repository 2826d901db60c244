// Test fixture of the menus: a headless screen of its own, a scripted input queue and a console
// and keyboard without bindings.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "platform/term/screen.h"
#include "data/data_testhelper.h"

namespace qvrx::menustest {

class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static void keys(std::initializer_list<int> guiKeys);
    static void type(std::string_view text);
    // Text of part of a row.
    std::string at(int row, int col, int len) const { return scr.text(row, col, len); }

    term::Screen scr;
    term::Screen* prevScreen = nullptr;
};

// A fresh installation on a temporary drive C:, the settings and menu routines registered, a
// headless screen, and a recorder of the registry's not-available messages.
class InstalledFixture : public testing::DriveCTest {
protected:
    void SetUp() override;
    void TearDown() override;
    static std::vector<std::string>& notAvailable();

    term::Screen scr;
    term::Screen* prevScreen = nullptr;
};

}  // namespace qvrx::menustest
