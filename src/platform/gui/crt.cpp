#include "platform/gui/crt.h"

#include <QMetaObject>
#include <QPainter>

#include <cmath>

#include "platform/gui/app.h"

namespace qvrx::gui {

namespace {

QColor attrColour(int n) {
    static const QColor table[16] = {
        QColor(0, 0, 0),       QColor(0, 0, 170),     QColor(0, 170, 0),     QColor(0, 170, 170),
        QColor(170, 0, 0),     QColor(170, 0, 170),   QColor(170, 85, 0),    QColor(170, 170, 170),
        QColor(85, 85, 85),    QColor(85, 85, 255),   QColor(85, 255, 85),   QColor(85, 255, 255),
        QColor(255, 85, 85),   QColor(255, 85, 255),  QColor(255, 255, 85),  QColor(255, 255, 255)};
    return table[n & 15];
}

class CrtWidget : public QWidget {
public:
    CrtWidget(QWidget* ownerWindow, int partId) : QWidget(ownerWindow, Qt::Window), partId_(partId) {
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        auto part = Part::byId(partId_);
        auto* crt = part ? dynamic_cast<ConsoleWindow*>(part.get()) : nullptr;
        if (!crt) return;
        QPainter p(this);
        term::Screen& s = crt->screen();
        const double cw = crt->cellWidth(), ch = crt->cellHeight();
        // The face comes from the font name; the characters fill their cells.
        QFont f = fontFromCompound(crt->fontName);
        f.setPixelSize(std::max(6, int(std::min(ch * 0.8, cw * 1.6))));
        p.setFont(f);
        for (int r = 0; r < s.rows(); ++r) {
            for (int c = 0; c < s.cols(); ++c) {
                const term::Cell cell = s.cell(r, c);
                const QRectF box(c * cw, r * ch, cw, ch);
                p.fillRect(box, attrColour((cell.attr >> 4) & 7 | ((cell.attr & 0x80) ? 8 : 0)));
                if (cell.ch != U' ') {
                    p.setPen(attrColour(cell.attr & 15));
                    const char32_t chr = cell.ch;
                    p.drawText(box, Qt::AlignCenter, QString::fromUcs4(&chr, 1));
                }
            }
        }
        if (s.cursorShape() != term::CursorShape::None && s.row() < s.rows() && s.col() < s.cols()) {
            const double h = s.cursorShape() == term::CursorShape::Normal ? std::max(2.0, ch / 8) : ch;
            p.fillRect(QRectF(s.col() * cw, (s.row() + 1) * ch - h, cw, h), attrColour(7));
        }
    }

private:
    int partId_;
};

}  // namespace

ConsoleWindow::ConsoleWindow(PartArgs args, int rows, int cols, std::string t)
    : Dialog(std::move(args)), screen_(std::make_unique<term::Screen>(rows, cols)) {
    title = std::move(t);
    screen_->setTitle(title);
    setCellSize(cellW_, cellH_);
}

ConsoleWindow::~ConsoleWindow() {
    if (isApp_) term::setAppScreen(prevScreen_);
}

void ConsoleWindow::setCellSize(double width, double height) {
    cellW_ = width;
    cellH_ = height;
    setSize({int(std::lround(screen_->cols() * width)), int(std::lround(screen_->rows() * height))});
}

QWidget* ConsoleWindow::makeWidget(QWidget*) {
    auto* w = new CrtWidget(owner() && owner()->widget() ? owner()->widget()->window() : nullptr, id());
    w->setWindowTitle(QString::fromUtf8(title.c_str()));
    return w;
}

void ConsoleWindow::create() {
    Dialog::create();
    // The grid has no controls: the drawing area is not needed and would hide the painting.
    drawingArea().hide();
    const int pid = id();
    screen_->setChangeListener([pid](int, int, int, int) {
        auto p = Part::byId(pid);
        if (p && p->widget()) QMetaObject::invokeMethod(p->widget(), qOverload<>(&QWidget::update), Qt::QueuedConnection);
    });
}

void ConsoleWindow::becomeApplicationWindow() {
    if (isApp_) return;
    Part* prev = setApplicationWindow(this);
    prevAppId_ = prev ? prev->id() : 0;
    prevScreen_ = term::setAppScreen(screen_.get());
    isApp_ = true;
}

void ConsoleWindow::restoreApplicationWindow() {
    if (!isApp_) return;
    auto prev = Part::byId(prevAppId_);
    setApplicationWindow(prev.get());
    term::setAppScreen(prevScreen_);
    isApp_ = false;
}

void ConsoleWindow::destroy() {
    restoreApplicationWindow();
    screen_->setChangeListener({});
    Dialog::destroy();
}

}  // namespace qvrx::gui
