/*
 * Runs one console window through its life over an owner dialog: sizing, taking the application
 * role, output, a close request, a picture and giving the role back. The fixture empties the input
 * and keyboard state and fixes the desktop at 1920 x 1080, because the expected sizes and
 * positions are computed from it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <filesystem>

#include "platform/gui/app.h"
#include "platform/gui/crt.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/term/console.h"
#include "platform/term/keyboard.h"

namespace qvrx::gui {
namespace {

class ConsoleWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        term::input().setInteractive(false);
        term::input().clear();
        script::clear();
        term::keyboard().reset();
        installConsoleDispatcher();
        desktop().overrideSize({1920, 1080});
    }
    void TearDown() override {
        for (auto& c : desktop().childList()) c->destroy();
        term::input().clear();
    }
};

// A console routine run in a window over a dialog: output lands in the window's grid, the
// title-bar close reaches the routine as Page Down.
TEST_F(ConsoleWindowTest, RunsConsoleOutputAndTurnsCloseIntoPageDown) {
    auto owner = make<Dialog>(PartArgs{nullptr, nullptr, {0, 0}, {400, 300}});
    owner->create();
    // Taken before the role changes hands, so the test can check that this screen stays blank and
    // is the application screen again at the end.
    term::Screen& before = term::appScreen();

    const auto W = desktop().currentSize().w, H = desktop().currentSize().h;
    PartArgs a;
    a.owner = owner.get();
    // Integer division drops the fraction: 3 * 1080 / 56 gives 57.
    a.pos = {0, 3 * H / 56};
    a.visible = false;
    auto crt = make<ConsoleWindow>(a, 25, 80, "Todesfallmeldung ans Versorgungsamt");
    // Cells are 1920 / 80 = 24 wide and 1080 / 28 = 38.57 high; 25 such rows make 964.
    crt->setCellSize(W / 80.0, H / 28.0);
    crt->fontName = "8.Arial";
    crt->create();
    EXPECT_EQ(crt->className(), "GuiCrt");
    EXPECT_TRUE(crt->isDerivedFrom("GuiDialog"));
    EXPECT_DOUBLE_EQ(crt->cellWidth(), 24.0);
    EXPECT_NEAR(crt->cellHeight(), 38.57, 0.01);
    EXPECT_EQ(crt->currentSize(), (Size{1920, 964}));
    EXPECT_EQ(crt->currentPos(), (Point{0, 57}));

    crt->setModalState(2);
    crt->becomeApplicationWindow();
    EXPECT_EQ(applicationWindow(), crt.get());
    crt->show();
    crt->setSlot(SlotKind::Close, [](const Value&, const Value&, Part& self) { postKey(term::gkey::PgDn, &self); });

    term::console().say(2, 5, Value("Hallo Welt"));
    EXPECT_EQ(crt->screen().text(2, 5, 10), "Hallo Welt");
    EXPECT_EQ(before.text(2, 5, 10), std::string(10, ' '));

    // The window system's close request.
    crt->widget()->close();
    // The slot only posts a key, so the close request must leave the widget in place.
    EXPECT_TRUE(crt->widget() != nullptr);
    EXPECT_EQ(term::keyboard().inkey(std::nullopt), term::ckey::PgDn);

    // Delivers the updates queued by the output before the picture is taken.
    QCoreApplication::processEvents();
    const std::string path = (std::filesystem::current_path() / "console_window.png").string();
    ASSERT_TRUE(grabToPng(*crt, path));

    crt->hide();
    crt->setModalState(1);
    crt->restoreApplicationWindow();
    crt->destroy();
    // No window held the role before, so restoring leaves none.
    EXPECT_EQ(applicationWindow(), nullptr);
    EXPECT_EQ(&term::appScreen(), &before);
}

}  // namespace
}  // namespace qvrx::gui
