#include "menus/menus_testhelper.h"

#include "platform/expr/routines.h"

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

}  // namespace qvrx::menustest
