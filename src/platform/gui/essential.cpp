#include "platform/gui/essential.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <functional>

#include "platform/gui/controls.h"

namespace qvrx::gui {

namespace {

// Pixels of a field that may lie under a neighbour's edge or a rounding of the scaling.
constexpr int kSlack = 2;

std::string nameOf(const Part& p) {
    if (p.cargo.isString() && !p.cargo.str().empty()) return p.cargo.str();
    if (p.cargo.isArray() && p.cargo.arr() && !p.cargo.arr()->empty() && (*p.cargo.arr())[0].isString())
        return (*p.cargo.arr())[0].str();
    if (dynamic_cast<const Mle*>(&p)) return "Textfeld";
    return "Eingabefeld";
}

// The part of the widget the user sees: its rectangle cut by every parent up to the window, in
// the widget's own pixels.
QRect visibleRect(const QWidget& w) {
    QRect r(QPoint(0, 0), w.size());
    QPoint offset(0, 0);  // the widget's origin in the current parent's pixels
    for (const QWidget* c = &w; c && !c->isWindow(); c = c->parentWidget()) {
        const QWidget* parent = c->parentWidget();
        if (!parent) break;
        offset += c->pos();
        r = r.intersected(QRect(-offset, parent->size()));
    }
    return r;
}

// The lines a text field needs for its text and the lines it shows, in pixels. A field of the
// office's own text (`scrollsDown`) that is taller than its field counts as in sight while its
// vertical scroll bar shows that it goes on and reaches its last line.
bool textFieldShowsAll(const QPlainTextEdit& e, bool scrollsDown, std::string& why) {
    // Blank lines at the end take no room the reader misses.
    QString text = e.toPlainText();
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    if (text.isEmpty()) return true;
    const QFontMetrics fm(e.font());
    const int margin = int(e.document()->documentMargin());
    const QSize room = e.viewport()->size() - QSize(2 * margin, 2 * margin);
    QRect needed;
    if (e.lineWrapMode() == QPlainTextEdit::NoWrap) {
        const QStringList lines = text.split('\n');
        int wide = 0;
        for (const QString& l : lines) wide = std::max(wide, fm.horizontalAdvance(l));
        needed = QRect(0, 0, wide, int(lines.size()) * fm.lineSpacing());
    } else {
        needed = fm.boundingRect(QRect(0, 0, std::max(1, room.width()), 1 << 20), Qt::TextWordWrap, text);
    }
    if (needed.width() > room.width() + kSlack) {
        why = "braucht " + std::to_string(needed.width()) + " Pixel Breite, zeigt " + std::to_string(room.width());
        return false;
    }
    if (needed.height() > room.height() + kSlack) {
        const QScrollBar* bar = e.verticalScrollBar();
        if (scrollsDown && bar && bar->isVisibleTo(e.window()) && bar->height() > 0 && bar->maximum() > bar->minimum())
            return true;
        why = "braucht " + std::to_string(needed.height()) + " Pixel Höhe, zeigt " + std::to_string(room.height());
        return false;
    }
    return true;
}

bool lineShowsAll(const QLineEdit& e, std::string& why) {
    const QString text = e.text().trimmed();
    if (text.isEmpty()) return true;
    QStyleOptionFrame o;
    o.initFrom(&e);
    o.rect = e.rect();
    o.lineWidth = e.hasFrame() ? e.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, &e) : 0;
    const QRect contents = e.style()->subElementRect(QStyle::SE_LineEditContents, &o, &e);
    const QMargins m = e.textMargins();
    // The line edit keeps two pixels on either side of its text.
    const int room = contents.width() - m.left() - m.right() - 4;
    const int needed = QFontMetrics(e.font()).horizontalAdvance(text);
    if (needed > room + kSlack) {
        why = "Text braucht " + std::to_string(needed) + " Pixel, das Feld zeigt " + std::to_string(room);
        return false;
    }
    return true;
}

void collect(Part& p, std::vector<HiddenField>& out) {
    for (auto& c : p.childList()) {
        if (!c->isCreated() || !c->isVisible()) continue;
        collect(*c, out);
    }
    if (!p.essential || !p.isCreated() || !p.isVisible() || !p.widget()) return;
    const QWidget& w = *p.widget();
    std::string why;
    const QRect seen = visibleRect(w);
    if (seen.width() < w.width() - kSlack || seen.height() < w.height() - kSlack) {
        why = seen.isEmpty() ? "liegt außerhalb des sichtbaren Bereichs, erst nach Blättern zu sehen"
                             : "nur " + std::to_string(std::max(0, seen.width())) + "x" +
                                   std::to_string(std::max(0, seen.height())) + " von " + std::to_string(w.width()) + "x" +
                                   std::to_string(w.height()) + " Pixel zu sehen";
    } else if (const auto* e = qobject_cast<const QPlainTextEdit*>(&w)) {
        const auto* m = dynamic_cast<const Mle*>(&p);
        textFieldShowsAll(*e, m && m->officeText, why);
    } else if (const auto* l = qobject_cast<const QLineEdit*>(&w)) {
        lineShowsAll(*l, why);
    }
    if (!why.empty()) out.push_back({&p, nameOf(p), why});
}

}  // namespace

std::vector<HiddenField> hiddenEssentials(Part& top) {
    std::vector<HiddenField> out;
    collect(top, out);
    return out;
}

std::string hiddenEssentialsOfOpenDialogs() {
    std::string out;
    for (auto& c : desktop().childList()) {
        auto* d = dynamic_cast<Dialog*>(c.get());
        if (!d || !d->isCreated() || !d->isVisible()) continue;
        for (const HiddenField& f : hiddenEssentials(*d)) {
            if (!out.empty()) out += "\n";
            out += "Dialog \"" + d->title + "\": Feld \"" + f.name + "\" " + f.reason;
        }
    }
    return out;
}

}  // namespace qvrx::gui
