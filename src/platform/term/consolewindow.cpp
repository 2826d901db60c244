/*
 * Draws a text screen with QPainter and turns key presses and close requests into queued input
 * events. A change in the grid reaches screenChanged through the listener the view installs, which
 * marks a pixel rectangle dirty; Qt then calls paintEvent, and paintScreen reads the cells and
 * draws them. The blink timer uses the same route for the cursor. Painting goes in passes,
 * backgrounds before characters and the cursor last, and a character is tried as a line, then as a
 * block, then as text. The window variant owns its grid and can lend it to the program as the
 * application screen until it is destroyed.
 */
#include "platform/term/consolewindow.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "platform/print/fonts.h"
#include "platform/term/input.h"

namespace qvrx::term {

QColor consoleColour(int n) {
    // The sixteen colours keep their hues, toned so that every light colour reads on every dark
    // one at 4.5 : 1 or more: the dark ones (black, blue, green, red, magenta, brown, dark grey)
    // deep, the light ones (cyan, grey and the bright colours) light. Grey on red, the sub-menu
    // boxes' colours, comes to 5.3 : 1 (3.3 : 1 with the full red).
    static const QColor table[16] = {
        QColor(0, 0, 0),       QColor(0, 0, 170),     QColor(0, 60, 0),      QColor(60, 190, 190),
        QColor(112, 0, 0),     QColor(100, 0, 100),   QColor(86, 43, 0),     QColor(170, 170, 170),
        QColor(52, 52, 52),    QColor(160, 160, 255), QColor(85, 255, 85),   QColor(85, 255, 255),
        QColor(255, 130, 130), QColor(255, 110, 255), QColor(255, 255, 85),  QColor(255, 255, 255)};
    // The mask keeps the index inside the table for any int: 16 wraps to 0 and -1 gives 15.
    return table[n & 15];
}

QFont consoleFont(const std::string& compoundName) {
    const print::FontSpec font = print::parseFontName(compoundName);
    QFont f(QString::fromStdString(print::resolvedFamily(font.face)));
    // A size of zero or less becomes 8 points. paintScreen replaces the size with one fitted to
    // the cell, so there only face, weight and slant count.
    f.setPointSizeF(font.points > 0 ? font.points : 8);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

namespace {

// Line characters as arms: which of up/right/down/left leave the cell centre, single (1) or
// double (2) lines. 0 = not a line character.
struct Arms {
    int up = 0, right = 0, down = 0, left = 0;
};

// On false the arms are left untouched. Characters that mix single and double arms have no entry,
// so paintScreen goes on to treat them as text.
bool lineArms(char32_t c, Arms& a) {
    switch (c) {
    case U'─': a = {0, 1, 0, 1}; return true;
    case U'│': a = {1, 0, 1, 0}; return true;
    case U'┌': a = {0, 1, 1, 0}; return true;
    case U'┐': a = {0, 0, 1, 1}; return true;
    case U'└': a = {1, 1, 0, 0}; return true;
    case U'┘': a = {1, 0, 0, 1}; return true;
    case U'├': a = {1, 1, 1, 0}; return true;
    case U'┤': a = {1, 0, 1, 1}; return true;
    case U'┬': a = {0, 1, 1, 1}; return true;
    case U'┴': a = {1, 1, 0, 1}; return true;
    case U'┼': a = {1, 1, 1, 1}; return true;
    case U'═': a = {0, 2, 0, 2}; return true;
    case U'║': a = {2, 0, 2, 0}; return true;
    case U'╔': a = {0, 2, 2, 0}; return true;
    case U'╗': a = {0, 0, 2, 2}; return true;
    case U'╚': a = {2, 2, 0, 0}; return true;
    case U'╝': a = {2, 0, 0, 2}; return true;
    case U'╠': a = {2, 2, 2, 0}; return true;
    case U'╣': a = {2, 0, 2, 2}; return true;
    case U'╦': a = {0, 2, 2, 2}; return true;
    case U'╩': a = {2, 2, 0, 2}; return true;
    case U'╬': a = {2, 2, 2, 2}; return true;
    default: return false;
    }
}

void drawLineChar(QPainter& p, const QRectF& box, const Arms& a, const QColor& colour) {
    // For a 12 x 24 cell the pen is 1 and the gap 2. The gap is at least one and a half pens, so
    // the two strokes of a double line stay apart in small cells.
    const double pen = std::max(1.0, std::floor(std::min(box.width(), box.height()) / 10.0));
    const double gap = std::max(pen * 1.5, std::floor(std::min(box.width(), box.height()) / 6.0));
    // Cells of one column share their pixel edges, so they round to the same centre and strokes
    // continue straight from cell to cell.
    const double cx = std::floor(box.center().x()), cy = std::floor(box.center().y());
    auto hbar = [&](double x0, double x1, double y) { p.fillRect(QRectF(x0, y - pen / 2, x1 - x0, pen), colour); };
    auto vbar = [&](double y0, double y1, double x) { p.fillRect(QRectF(x - pen / 2, y0, pen, y1 - y0), colour); };
    const bool dbl = a.up == 2 || a.down == 2 || a.left == 2 || a.right == 2;
    if (!dbl) {
        // Each arm runs half a pen past the centre, so the two arms of a corner both cover the
        // centre square and leave no notch. The extra pixel at the right and bottom overlaps the
        // next cell.
        if (a.left) hbar(box.left(), cx + pen / 2, cy);
        if (a.right) hbar(cx - pen / 2, box.right() + 1, cy);
        if (a.up) vbar(box.top(), cy + pen / 2, cx);
        if (a.down) vbar(cy - pen / 2, box.bottom() + 1, cx);
        return;
    }
    // Double lines: two strokes gap apart; at corners and joints the inner strokes stop at the
    // inner crossing, the outer ones at the outer crossing.
    const double xl = cx - gap / 2, xr = cx + gap / 2, yt = cy - gap / 2, yb = cy + gap / 2;
    const bool h = a.left || a.right, v = a.up || a.down;
    if (h && !v) {
        hbar(box.left(), box.right() + 1, yt);
        hbar(box.left(), box.right() + 1, yb);
        return;
    }
    if (v && !h) {
        vbar(box.top(), box.bottom() + 1, xl);
        vbar(box.top(), box.bottom() + 1, xr);
        return;
    }
    // Upper horizontal stroke.
    if (a.left && a.right && !a.up) hbar(box.left(), box.right() + 1, yt);
    else {
        // Where an up arm exists this stroke is the inner one and stops at the nearer vertical;
        // without it, it is the outer one and goes on to the farther. A 12 x 24 cell at the origin
        // has verticals at 5 and 7: for ╔ the upper stroke starts at 4.5, the lower at 6.5.
        if (a.left) hbar(box.left(), (a.up ? xl : xr) + pen / 2, yt);
        if (a.right) hbar((a.up ? xr : xl) - pen / 2, box.right() + 1, yt);
    }
    // Lower horizontal stroke.
    if (a.left && a.right && !a.down) hbar(box.left(), box.right() + 1, yb);
    else {
        // Mirror of the upper stroke, with the down arm deciding. For ╬ both strokes break between
        // the verticals, which leaves the middle open.
        if (a.left) hbar(box.left(), (a.down ? xl : xr) + pen / 2, yb);
        if (a.right) hbar((a.down ? xr : xl) - pen / 2, box.right() + 1, yb);
    }
    // Left vertical stroke.
    if (a.up && a.down && !a.left) vbar(box.top(), box.bottom() + 1, xl);
    else {
        // The same rule turned by a quarter: a left arm makes this the inner stroke, which ends at
        // the nearer horizontal.
        if (a.up) vbar(box.top(), (a.left ? yt : yb) + pen / 2, xl);
        if (a.down) vbar((a.left ? yb : yt) - pen / 2, box.bottom() + 1, xl);
    }
    // Right vertical stroke.
    if (a.up && a.down && !a.right) vbar(box.top(), box.bottom() + 1, xr);
    else {
        if (a.up) vbar(box.top(), (a.right ? yt : yb) + pen / 2, xr);
        if (a.down) vbar((a.right ? yb : yt) - pen / 2, box.bottom() + 1, xr);
    }
}

bool drawBlockChar(QPainter& p, const QRectF& box, char32_t c, const QColor& fg, const QColor& bg) {
    switch (c) {
    case U'█': p.fillRect(box, fg); return true;
    case U'▄': p.fillRect(QRectF(box.left(), box.center().y(), box.width(), box.height() / 2), fg); return true;
    case U'▀': p.fillRect(QRectF(box.left(), box.top(), box.width(), box.height() / 2), fg); return true;
    case U'░': case U'▒': case U'▓': {
        const double share = c == U'░' ? 0.25 : c == U'▒' ? 0.5 : 0.75;
        // Shades are one flat mix, not a dot pattern. White ░ on blue (0, 0, 170) gives 63, 63,
        // 191 after truncation.
        QColor mix(int(bg.red() + (fg.red() - bg.red()) * share), int(bg.green() + (fg.green() - bg.green()) * share),
                   int(bg.blue() + (fg.blue() - bg.blue()) * share));
        p.fillRect(box, mix);
        return true;
    }
    case U'■': {
        const double s = std::min(box.width(), box.height()) * 0.5;
        p.fillRect(QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s), fg);
        return true;
    }
    default: return false;
    }
}

// Copies size, weight and slant from the base, so it has to be called after the base has its final
// size.
QFont fallbackFont(const QFont& base) {
    QFont f(base);
    f.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    return f;
}

}  // namespace

void paintScreen(QPainter& p, const Screen& s, double cw, double ch, const QFont& font, bool cursorOn) {
    QFont f(font);
    // Glyphs fill their cells: the height sets the size, narrowed when the face runs too wide.
    f.setPixelSize(std::max(6, int(ch * 0.75)));
    {
        // At a cell height of 24 the size starts at 18 pixels. If the average character is then 11
        // wide in a 12 pixel cell, over the limit of 9.6, it shrinks to 15.
        const QFontMetricsF m(f);
        const double w = m.averageCharWidth();
        if (w > cw * 0.8 && w > 0) f.setPixelSize(std::max(6, int(f.pixelSize() * cw * 0.8 / w)));
    }
    const QFont fb = fallbackFont(f);
    // Metrics describe the font as it was when they were made, so these are taken after the
    // shrink.
    const QFontMetricsF fm(f);
    p.setFont(f);
    // Whole-pixel cell edges so that neighbouring cells meet without seams.
    auto cellBox = [&](int r, int c) {
        // With cells 12.8 wide, column 0 covers 0 to 12 and column 1 covers 12 to 25: widths
        // differ by a pixel, but edges coincide.
        const double x0 = std::floor(c * cw), x1 = std::floor((c + 1) * cw);
        const double y0 = std::floor(r * ch), y1 = std::floor((r + 1) * ch);
        return QRectF(x0, y0, x1 - x0, y1 - y0);
    };
    // Bits 4 to 6 hold the background and bit 7 makes it bright; the low four bits are the text
    // colour. 0x17 is grey on blue, 0x97 grey on bright blue.
    auto background = [](const Cell& cell) { return consoleColour(((cell.attr >> 4) & 7) | ((cell.attr & 0x80) ? 8 : 0)); };
    // Backgrounds first, so that a wide glyph reaching into its neighbour is not painted over.
    for (int r = 0; r < s.rows(); ++r)
        for (int c = 0; c < s.cols(); ++c) p.fillRect(cellBox(r, c), background(s.cell(r, c)));
    for (int r = 0; r < s.rows(); ++r) {
        for (int c = 0; c < s.cols(); ++c) {
            const Cell cell = s.cell(r, c);
            const QRectF box = cellBox(r, c);
            const QColor bg = background(cell);
            const QColor fg = consoleColour(cell.attr & 15);
            if (cell.ch == U' ') continue;
            Arms arms;
            if (lineArms(cell.ch, arms)) {
                drawLineChar(p, box, arms, fg);
                continue;
            }
            if (drawBlockChar(p, box, cell.ch, fg, bg)) continue;
            const char32_t chr = cell.ch;
            const QString text = QString::fromUcs4(&chr, 1);
            p.setPen(fg);
            // Centred in its cell; a glyph wider than the cell ("W", "m") reaches into its
            // neighbours whole instead of being cut at the cell's edges.
            constexpr int kGlyph = Qt::AlignCenter | Qt::TextDontClip;
            if (fm.inFontUcs4(chr)) {
                p.drawText(box, kGlyph, text);
            } else {
                p.setFont(fb);
                p.drawText(box, kGlyph, text);
                // The next cell expects the main font, so the fallback must not stay set.
                p.setFont(f);
            }
        }
    }
    if (cursorOn && s.cursorShape() != CursorShape::None && s.row() >= 0 && s.row() < s.rows() && s.col() >= 0 &&
        s.col() < s.cols()) {
        const Cell cell = s.cell(s.row(), s.col());
        // Height is measured up from the cell's bottom edge: at 24 pixels Normal gives 3 and
        // Insert or Half 12. Other shapes keep the full height and cover the character.
        double h = ch;
        switch (s.cursorShape()) {
        case CursorShape::Normal: h = std::max(2.0, std::floor(ch / 7)); break;
        case CursorShape::Insert: case CursorShape::Half: h = std::floor(ch / 2); break;
        default: break;
        }
        const double x0 = std::floor(s.col() * cw), x1 = std::floor((s.col() + 1) * cw);
        const double y1 = std::floor((s.row() + 1) * ch);
        p.fillRect(QRectF(x0, y1 - h, x1 - x0, h), consoleColour(cell.attr & 15));
    }
}

// ---------------------------------------------------------------------------------------------

ConsoleView::ConsoleView(Screen& screen, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), screen_(&screen), font_(consoleFont("8.Arial")) {
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that every pixel gets painted, so Qt does not clear the background first; the
    // black fill in paintEvent keeps that promise outside the grid.
    setAttribute(Qt::WA_OpaquePaintEvent);
    screen_->setChangeListener([this](int t, int l, int b, int r) { screenChanged(t, l, b, r); });
    blink_.setInterval(530);
    QObject::connect(&blink_, &QTimer::timeout, this, [this] {
        cursorOn_ = !cursorOn_;
        // Repaints just the cursor's cell at each blink.
        screenChanged(screen_->row(), screen_->col(), screen_->row(), screen_->col());
    });
    blink_.start();
}

// The listener captures this view, and the grid may live on, so it must be detached here. In
// ConsoleWindow the grid belongs to an earlier base and still exists at this point.
ConsoleView::~ConsoleView() { screen_->setChangeListener(nullptr); }

void ConsoleView::setCellSize(double w, double h) {
    cw_ = std::max(1.0, w);
    ch_ = std::max(1.0, h);
    updateGeometry();
    update();
}

void ConsoleView::setFontName(const std::string& compound) {
    font_ = consoleFont(compound);
    update();
}

QSize ConsoleView::sizeHint() const {
    // Rounded up so that fractional cells are not cut off: 25 rows of 27.43 need 686 pixels.
    return QSize(int(std::ceil(cw_ * screen_->cols())), int(std::ceil(ch_ * screen_->rows())));
}

void ConsoleView::screenChanged(int top, int left, int bottom, int right) {
    if (bottom < top || right < left) {
        // Title change (or the whole window).
        setWindowTitle(QString::fromStdString(screen_->title()));
        return;
    }
    // The cursor stands on the row it was written to; repaint a cell's margin around the change.
    const QRect rect(int(std::floor(left * cw_)) - 1, int(std::floor(top * ch_)) - 1,
                     int(std::ceil((right - left + 1) * cw_)) + 3, int(std::ceil((bottom - top + 1) * ch_)) + 3);
    update(rect);
}

void ConsoleView::paintEvent(QPaintEvent*) {
    // Qt calls in here: nothing may escape into its frames.
    try {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        // Walks the whole grid whatever changed; Qt clips the drawing to the dirty region.
        paintScreen(p, *screen_, cw_, ch_, font_, cursorOn_);
    } catch (...) {
    }
}

void ConsoleView::keyPressEvent(QKeyEvent* e) {
    const int code = guiKeyFromQt(*e);
    // Code 0 posts nothing, yet the key is still accepted, so Qt does not pass it on to a parent
    // widget.
    if (code != 0) input().postKey(code, keyTarget_);
    e->accept();
}

void ConsoleView::closeEvent(QCloseEvent* e) {
    // The program decides whether to close: the request goes into the queue.
    Event ev;
    ev.code = ev::Close;
    ev.target = keyTarget_;
    input().post(std::move(ev));
    // Ignoring the event keeps the window open until the program acts on the queued request.
    e->ignore();
}

// ---------------------------------------------------------------------------------------------

ConsoleWindow::Geometry ConsoleWindow::geometryFor(int w, int h) {
    Geometry g;
    // The desktop counts as 28 rows, of which the window takes 25, leaving one and a half above
    // and below. For 1024 x 768 cells are 12.8 x 27.43, the height 686 and y 41.
    g.cellWidth = double(w) / 80.0;
    g.cellHeight = double(h) / 28.0;
    g.width = int(std::lround(80 * g.cellWidth));
    g.height = int(std::lround(25 * g.cellHeight));
    g.x = (w - g.width) / 2;
    g.y = int(std::lround((h - 25 * g.cellHeight) / 2));
    return g;
}

// Bases are built in the order declared, so the grid exists before ConsoleView binds to it.
ConsoleWindow::ConsoleWindow(std::string title, std::string fontName)
    : ConsoleView(*owned, nullptr, Qt::Window) {
    setFontName(fontName);
    // The grid needs the title too, since a later title change copies the grid's title to the
    // window.
    owned->setTitle(title);
    setWindowTitle(QString::fromStdString(title));
    QSize desktop(1024, 768);
    if (auto* scr = QGuiApplication::primaryScreen()) desktop = scr->geometry().size();
    const Geometry g = geometryFor(desktop.width(), desktop.height());
    setCellSize(g.cellWidth, g.cellHeight);
    setGeometry(g.x, g.y, g.width, g.height);
}

ConsoleWindow::~ConsoleWindow() {
    // Restores the former screen only if this grid is still in use, so a window that took over
    // later is not displaced. The former screen is kept as a plain pointer and has to outlive this
    // window.
    if (isApp_ && &appScreen() == owned.get()) setAppScreen(previous_);
}

void ConsoleWindow::makeApplicationWindow() {
    // A second call would store this window's own grid as the previous one and lose the real one.
    if (isApp_) return;
    previous_ = setAppScreen(owned.get());
    isApp_ = true;
}

}  // namespace qvrx::term
