/*
 * Resets the input, script and desktop state that outlives a single GUI test, before and after
 * each one.
 */
#include "platform/gui/gui_testhelper.h"

#include "platform/gui/app.h"
#include "platform/gui/script.h"
#include "platform/term/input.h"

namespace qvrx::gui::testing {

void GuiFixture::SetUp() {
    ensureApplication();
    // Needed every time: TearDown does not restore this setting, so a test that turned it on could
    // leave it on.
    term::input().setInteractive(false);
    term::input().clear();
    script::clear();
    desktop().overrideSize(desktopSize_);
}

void GuiFixture::TearDown() {
    for (auto& c : desktop().childList()) c->destroy();
    term::input().clear();
    script::clear();
}

PartArgs at(Part* parent, Point pos, Size size, PresParams pp) {
    PartArgs a;
    a.parent = parent;
    a.pos = pos;
    a.size = size;
    a.presParams = std::move(pp);
    return a;
}

}  // namespace qvrx::gui::testing
