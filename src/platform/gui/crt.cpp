/*
 * Shows a character grid in a window of its own and lends that grid to the console as its
 * application screen. A change in the grid queues a widget update, and the paint that follows
 * finds the part by id and draws its screen. Taking the application role saves the previous window
 * and screen; giving it back, at the latest in destroy(), reinstates both.
 */
#include "platform/gui/crt.h"

#include <QMetaObject>
#include <QPainter>

#include <cmath>

#include "platform/gui/app.h"
#include "platform/term/consolewindow.h"

namespace qvrx::gui {

namespace {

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
        // One way of painting the grid for every console window of the program.
        term::paintScreen(p, crt->screen(), crt->cellWidth(), crt->cellHeight(), term::consoleFont(crt->fontName),
                          true);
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

// Rounds the whole product, not the cell, so fractional cells add no error per row: 25 rows of
// 38.57 give 964 pixels.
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
    // The listener keeps the id instead of this, so a change arriving after the part is gone finds
    // nothing to update.
    const int pid = id();
    screen_->setChangeListener([pid](int, int, int, int) {
        auto p = Part::byId(pid);
        if (p && p->widget()) QMetaObject::invokeMethod(p->widget(), qOverload<>(&QWidget::update), Qt::QueuedConnection);
    });
}

void ConsoleWindow::becomeApplicationWindow() {
    if (isApp_) return;
    Part* prev = setApplicationWindow(this);
    // Kept as an id, 0 for none, because the previous window may be gone by the time the role
    // returns.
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
