#include "platform/term/consolewindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/term/console.h"
#include "platform/term/cp850.h"

namespace qvrx::term {
namespace {

class ConsoleWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "term_tests";
            static char* argv[] = {name, nullptr};
            app_ = new QApplication(argc, argv);
        }
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    void SetUp() override {
        input().clear();
        input().setInteractive(false);
        keyboard().reset();
        console().reset();
    }
    void TearDown() override {
        console().reset();
        keyboard().reset();
        input().clear();
    }
    static QApplication* app_;
};
QApplication* ConsoleWindowTest::app_ = nullptr;

TEST(ConsoleGeometry, CellsAndWindowFromTheDesktop) {
    const auto g = ConsoleWindow::geometryFor(1920, 1080);
    EXPECT_DOUBLE_EQ(g.cellWidth, 24.0);
    EXPECT_NEAR(g.cellHeight, 38.57, 0.01);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.width, 1920);
    EXPECT_EQ(g.height, 964);
    EXPECT_EQ(g.y, 58);
}

TEST_F(ConsoleWindowTest, FontOfTheNameWithItsSubstitute) {
    const QFont f = consoleFont("8.Arial");
    EXPECT_EQ(f.pointSizeF(), 8.0);
    EXPECT_FALSE(f.family().isEmpty());
}

TEST_F(ConsoleWindowTest, KeysAndCloseOnlyEnqueue) {
    ConsoleWindow w("QVRX.EXE - Test");
    QKeyEvent f10(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
    QApplication::sendEvent(&w, &f10);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&w, &a);
    w.close();
    ASSERT_EQ(input().size(), 3u);
    EXPECT_EQ(input().wait(0)->key(), gkey::fn(10));
    EXPECT_EQ(input().wait(0)->key(), 'a');
    EXPECT_EQ(input().wait(0)->code, ev::Close);
}

TEST_F(ConsoleWindowTest, ApplicationWindowReceivesConsoleOutputAndGivesItBack) {
    Screen& before = appScreen();
    {
        ConsoleWindow w("QVRX.EXE - Bestattungs-Institut");
        w.makeApplicationWindow();
        console().say(3, 4, Value("im Fenster"));
        EXPECT_EQ(w.screen().text(3, 4, 10), "im Fenster");
        EXPECT_EQ(w.windowTitle().toStdString(), "QVRX.EXE - Bestattungs-Institut");
    }
    EXPECT_EQ(&appScreen(), &before);
}

TEST_F(ConsoleWindowTest, AnInteractiveWaitRunsTheEventLoopUntilAKeyArrives) {
    ConsoleWindow w("QVRX.EXE");
    input().setInteractive(true);
    // The key arrives through Qt while the wait runs its nested loop.
    QTimer::singleShot(0, &w, [&w] {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&w, &e);
    });
    EXPECT_EQ(keyboard().inkey(std::nullopt), ckey::Enter);
    // A post from another thread wakes the loop as well.
    std::thread t([] { input().postKey('x'); });
    EXPECT_EQ(keyboard().inkey(std::nullopt), 'x');
    t.join();
    input().setInteractive(false);
}

// Draws the main frame and a box menu, grabs the window while the menu waits, and leaves the
// picture as console_window.png in the build directory.
TEST_F(ConsoleWindowTest, ScreenshotOfAFramedBoxAndAMenu) {
    ConsoleWindow w("QVRX.EXE - Bestattungs-Institut Tavo Morvellink Zuzezizavo");
    w.setCellSize(12, 24);
    w.resize(w.sizeHint());
    w.makeApplicationWindow();
    Console& con = console();

    con.setColour("N/BG,W/N,,,W/N");
    con.clearScreen();
    const std::string frame = std::string(kFrameDouble);
    con.box(0, 0, 4, 79, frame);
    con.box(4, 0, 24, 79, frame);
    con.box(2, 50, 2, 72, frame);
    con.say(1, 50, Value(" Bestattungsverwaltung "));
    con.say(1, 2, Value("Hauptauswahl"));
    con.say(3, 2, Value("Äußerst schön: ä ö ü ß"));

    // The box menu: blank frame in the menu colour, title on the top edge, shadow, items.
    con.setColour("W/R,GR+/B");
    con.clearRegion(6, 20, 15, 60);
    con.box(6, 20, 15, 60, " ");
    con.say(6, 27, Value("[ Bitte Funktion eingeben : ]"));
    Screen& s = w.screen();
    s.setAttr(16, 22, 16, 61, 0x07);
    s.setAttr(7, 61, 16, 61, 0x07);
    con.box(8, 24, 13, 56, kFrameSingle);
    const char* items[] = {"1  Anlegen               ", "2  Ansehen / Ändern      ",
                           "L  Löschen               ", "!, F10 oder ESC = Ende   "};
    for (int i = 0; i < 4; ++i) con.prompt(9 + i, 28, items[i]);

    QImage shot;
    keyboard().setKeyHandler(ckey::fn(12), [&](int) { shot = w.grab().toImage(); });
    input().postKey(gkey::Down);
    input().postKey(gkey::fn(12));
    input().postKey(gkey::Enter);
    EXPECT_EQ(con.menuTo(1), 2);

    ASSERT_FALSE(shot.isNull());
    const std::string file = std::string(QVRX_TERM_OUTPUT_DIR) + "/console_window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file)));

    // The picture shows what the grid holds: menu box red, chosen item blue, shadow black, the
    // double frame drawn in the header's colour.
    auto cellColour = [&](int row, int col) { return shot.pixelColor(col * 12 + 1, row * 24 + 1); };
    EXPECT_EQ(cellColour(7, 22), consoleColour(4));       // menu background (R)
    EXPECT_EQ(cellColour(10, 40), consoleColour(1));      // highlighted item (B)
    EXPECT_EQ(cellColour(9, 40), consoleColour(4));       // other item
    EXPECT_EQ(cellColour(16, 30), consoleColour(0));      // shadow
    EXPECT_EQ(cellColour(20, 10), consoleColour(3));      // frame inside (BG)
    // A vertical double line crosses the middle of the first column's cells.
    int lit = 0;
    for (int x = 0; x < 12; ++x)
        if (shot.pixelColor(x, 12 * 24 + 12) == consoleColour(0)) ++lit;
    EXPECT_GE(lit, 2);
    EXPECT_EQ(s.charAt(0, 0), "╔");
    EXPECT_EQ(s.text(10, 28, 10), "2  Ansehen");
}

// A glyph wider than its cell ("W" in the prompt "Weiter mit ENTER ...") is drawn whole: it
// reaches into its blank neighbours instead of being cut at its cell's edges. The same letter
// drawn in a cell wide enough for it, in the same font, leaves as wide a trace.
TEST_F(ConsoleWindowTest, AGlyphWiderThanItsCellIsDrawnWhole) {
    const QFont font = consoleFont("8.Arial");
    // The width of the ink in the first row of cells, in pixels.
    auto inkWidth = [&](double cw) {
        Screen s;
        s.write(0, 0, std::string_view(" W  "), Colour{0x17});
        QImage img(int(80 * cw), int(25 * 20), QImage::Format_RGB32);
        QPainter p(&img);
        paintScreen(p, s, cw, 20, font, false);
        p.end();
        const QColor bg = consoleColour(1);
        int left = img.width(), right = -1;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < int(4 * cw); ++x)
                if (img.pixelColor(x, y) != bg) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left + 1;
    };
    const int narrow = inkWidth(12), wide = inkWidth(40);
    ASSERT_GT(wide, 12) << "the letter is wider than the narrow cell";
    EXPECT_EQ(narrow, wide);
}

// The console's colours keep their hues and every text pair reads: each light colour on each
// dark one (and black and dark grey on each light one) at 4.5 : 1 or more, among them every pair
// the program sets itself.
TEST(ConsolePalette, SameHuesAndEveryTextPairReads) {
    auto luminance = [](const QColor& c) {
        auto lin = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
    };
    auto contrast = [&](int a, int b) {
        const double la = luminance(consoleColour(a)), lb = luminance(consoleColour(b));
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    const int dark[] = {0, 1, 2, 4, 5, 6, 8};
    const int light[] = {3, 7, 9, 10, 11, 12, 13, 14, 15};
    for (int t : light)
        for (int b : dark) EXPECT_GE(contrast(t, b), 4.5) << t << " and " << b;
    // The pairs of the program's own screens: the sub-menu boxes and their chosen item, the main
    // menu's header, the installation's standard colours, the reminders, the code word prompt.
    for (const char* colours : {"W/R", "GR+/B", "N/BG", "W/N", "W/B", "N/W", "N+/W", "W+/G", "W+/N", "W+/R", "BG+/N"}) {
        const auto c = parseColour(colours);
        ASSERT_TRUE(c.has_value()) << colours;
        EXPECT_GE(contrast(c->attr & 15, (c->attr >> 4) & 7), 4.5) << colours;
    }
    // The hues of the usual sixteen colours: greys stay grey.
    const QColor usual[16] = {
        QColor(0, 0, 0),     QColor(0, 0, 170),    QColor(0, 170, 0),    QColor(0, 170, 170),
        QColor(170, 0, 0),   QColor(170, 0, 170),  QColor(170, 85, 0),   QColor(170, 170, 170),
        QColor(85, 85, 85),  QColor(85, 85, 255),  QColor(85, 255, 85),  QColor(85, 255, 255),
        QColor(255, 85, 85), QColor(255, 85, 255), QColor(255, 255, 85), QColor(255, 255, 255)};
    for (int n = 0; n < 16; ++n) {
        const QColor now = consoleColour(n);
        EXPECT_EQ(now.hsvHue(), usual[n].hsvHue()) << n;
        if (usual[n].hsvSaturation() == 0) EXPECT_EQ(now.hsvSaturation(), 0) << n;
    }
}

}  // namespace
}  // namespace qvrx::term
