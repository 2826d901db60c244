// The GUI tests' common ground: a scripted input source, a desktop of a fixed size, and every
// window destroyed after each test.
#pragma once

#include <gtest/gtest.h>

#include "platform/gui/part.h"

namespace qvrx::gui::testing {

class GuiFixture : public ::testing::Test {
protected:
    explicit GuiFixture(Size desktopSize = {1024, 768}) : desktopSize_(desktopSize) {}
    void SetUp() override;
    void TearDown() override;

private:
    Size desktopSize_;
};

// Construction arguments of a part at a bottom-left position.
PartArgs at(Part* parent, Point pos, Size size, PresParams pp = {});

}  // namespace qvrx::gui::testing
