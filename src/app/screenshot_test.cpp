// Pictures of the console window with the main menu and of the start dialog, grabbed offscreen.
// The images are checked for size and content; with QVRX_SCREENSHOT_DIR set they are also saved
// there as console_window.png and start_dialog.png.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/startsequence.h"
#include "platform/gui/app.h"
#include "platform/gui/script.h"
#include "platform/term/consolewindow.h"
#include "platform/term/screen.h"
#include "startup/mainproc.h"
#include "startup/program_testhelper.h"

namespace qvrx::starttest {
namespace {

class ScreenshotTest : public StartFixture {};

void save(const QImage& img, const char* name) {
    if (const char* dir = std::getenv("QVRX_SCREENSHOT_DIR"))
        img.save(QString::fromStdString((std::filesystem::path(dir) / name).string()));
}

// How many different colours a picture holds (a blank picture has one).
int colours(const QImage& img) {
    std::set<QRgb> seen;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) seen.insert(img.pixel(x, y));
    return int(seen.size());
}

TEST_F(ScreenshotTest, ConsoleWindowWithTheMainMenuAndTheStartDialog) {
    // The console window takes the grid over from the fixture's headless one.
    auto window = APPSYS();
    // The demo installation's logo in the data directory.
    std::filesystem::copy_file(QVRX_DEMO_LOGO, xotr() / "QVR.BMP");
    QImage menu, dialog;
    gui::script::run([&] {
        if (gui::Dialog* d = gui::topModal()) dialog = d->widget()->grab().toImage();
    });
    answerDialog("l", false, [&] {
        atWait([&] { menu = window->grab().toImage(); });
        keys("!j");
    });
    MAIN();
    ASSERT_FALSE(menu.isNull());
    ASSERT_FALSE(dialog.isNull());
    // The console window is sized from the real desktop, not from the layout's override.
    const QRect desk = QGuiApplication::primaryScreen()->geometry();
    const auto g = term::ConsoleWindow::geometryFor(desk.width(), desk.height());
    EXPECT_NEAR(menu.width(), g.width, 2);
    EXPECT_NEAR(menu.height(), g.height, 2);
    EXPECT_GT(colours(menu), 4);
    EXPECT_EQ(dialog.width(), 1024 - 100);
    EXPECT_GT(colours(dialog), 1);
    save(menu, "console_window.png");
    save(dialog, "start_dialog.png");
    window.reset();
    term::setAppScreen(&scr);
}

}  // namespace
}  // namespace qvrx::starttest
