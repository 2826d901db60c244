// Test fixture of the menus: a headless screen of its own, a scripted input queue and a console
// and keyboard without bindings.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "platform/term/screen.h"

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

}  // namespace qvrx::menustest
