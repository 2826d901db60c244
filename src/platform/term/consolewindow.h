// The console on the desktop: a Qt widget that paints a grid cell by cell and turns key presses
// into events of the input source (it never runs program code itself), and the program's console
// window, sized from the desktop.
//
// Font: the compound name ("8.Arial") gives the face; an uninstalled face is replaced by its
// metric-compatible substitute (Arial -> Liberation Sans), and the glyphs are scaled to fill the
// cells computed from the desktop, as the console always draws into its cells. Line and block
// characters of the frames are drawn as lines and fills, so frames join across cells whatever the
// font has; any other character the face lacks comes from a fallback face (Liberation Mono, then
// DejaVu Sans Mono).
#pragma once

#include <QFont>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/core/value.h"
#include "platform/term/screen.h"

namespace qvrx::term {

// The 16 console colours.
QColor consoleColour(int n);

// Paints the grid into the painter's device with cells of cw x ch pixels.
void paintScreen(QPainter& p, const Screen& s, double cw, double ch, const QFont& font, bool cursorOn);

// The font for a compound font name ("8.Arial"), resolved to an installed family.
QFont consoleFont(const std::string& compoundName);

class ConsoleView : public QWidget {
public:
    explicit ConsoleView(Screen& screen, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~ConsoleView() override;

    Screen& screen() { return *screen_; }
    void setCellSize(double w, double h);
    double cellWidth() const { return cw_; }
    double cellHeight() const { return ch_; }
    void setFontName(const std::string& compound);
    // The window part key events are aimed at (nullptr: the application).
    void setKeyTarget(Object* target) { keyTarget_ = target; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab is a key like any other

private:
    void screenChanged(int top, int left, int bottom, int right);

    Screen* screen_;
    double cw_ = 8, ch_ = 16;
    QFont font_;
    QTimer blink_;
    bool cursorOn_ = true;
    Object* keyTarget_ = nullptr;
};

namespace detail {
struct OwnedScreen {
    std::unique_ptr<Screen> owned = std::make_unique<Screen>();
};
}  // namespace detail

// The program's console window: cells of desktop width / 80 by desktop height / 28 pixels, the
// window across the desktop and centred vertically, the given title. It owns its grid; while it
// is the application window all console output goes to it.
class ConsoleWindow : private detail::OwnedScreen, public ConsoleView {
public:
    explicit ConsoleWindow(std::string title, std::string fontName = "8.Arial");
    ~ConsoleWindow() override;

    // Makes this window the application window (console output goes to its grid).
    void makeApplicationWindow();

    // Cell size and window geometry for a desktop of w x h pixels.
    struct Geometry {
        double cellWidth, cellHeight;
        int x, y, width, height;
    };
    static Geometry geometryFor(int desktopWidth, int desktopHeight);

private:
    Screen* previous_ = nullptr;
    bool isApp_ = false;
};

}  // namespace qvrx::term
