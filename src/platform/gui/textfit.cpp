#include "platform/gui/textfit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

#include "platform/gui/browse.h"
#include "platform/gui/controls.h"
#include "platform/gui/menu.h"

namespace qvrx::gui {

namespace {

// Space kept between a label and the control beside it.
constexpr int kGap = 2;
// Smallest font a control steps down to: below it a text is no longer read.
constexpr int kMinPoints = 4;
// Overlaps smaller than this in either direction are taken as touching edges, not covering.
constexpr int kTolerance = 2;

// The caption as shown: access markers "~" dropped.
std::string plainText(const std::string& caption) {
    std::string r;
    for (char c : caption)
        if (c != '~') r += c;
    return r;
}

QString qs(const std::string& s) { return QString::fromUtf8(s.c_str(), int(s.size())); }

// Width and height of a text of one or more lines in a font.
QSize textSize(const QFont& font, const std::string& text) {
    const QFontMetrics fm(font);
    const QStringList lines = qs(text).split('\n');
    int w = 0;
    for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
    return {w, int(lines.size()) * fm.height()};
}

// The area in which a push button draws its caption: inside its frame.
QRect buttonContents(QWidget* w) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    QStyleOptionButton o;
    o.initFrom(w);
    if (b) o.text = b->text();
    return w->style()->subElementRect(QStyle::SE_PushButtonContents, &o, w);
}

// Width of a check box's or radio button's indicator with the space before its text.
int indicatorWidth(const QWidget* w, bool radio) {
    const QStyle* s = w->style();
    const int ind = s->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w);
    const int sp = s->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
    return ind + sp;
}

bool isTextStatic(Part& p) {
    auto* s = dynamic_cast<Static*>(&p);
    return s && !s->caption().empty() && s->type != stype::GroupBox && s->type != stype::Bitmap;
}

bool isAncestor(const Part* a, const Part* of) {
    for (const Part* q = of ? of->parent() : nullptr; q; q = q->parent())
        if (q == a) return true;
    return false;
}

// The area of the control (its own pixels) that hides what lies beneath it; empty for frames,
// backgrounds and containers, which other controls are meant to stand on.
QRect coverArea(Part& p) {
    QWidget* w = p.widget();
    if (!w) return {};
    const QRect own(QPoint(0, 0), w->size());
    if (dynamic_cast<Static*>(&p)) {
        if (!isTextStatic(p)) return {};
        ShownText t;
        if (!shownText(p, t)) return {};
        return t.area.intersected(own);
    }
    if (dynamic_cast<GroupBox*>(&p) || dynamic_cast<DrawingArea*>(&p) || dynamic_cast<Dialog*>(&p) ||
        dynamic_cast<TabPage*>(&p))
        return {};
    if (auto* c = dynamic_cast<CheckBox*>(&p)) {
        ShownText t;
        if (!shownText(p, t)) return QRect(0, 0, std::min(own.width(), indicatorWidth(w, dynamic_cast<RadioButton*>(c))), own.height());
        return QRect(0, 0, std::min(own.width(), t.area.right() + 1), own.height());
    }
    if (!dynamic_cast<Browse*>(&p) && !p.childList().empty()) return {};
    return own;
}

// Whether the control is on screen as far as its window is concerned (the window itself may
// still be hidden, as in tests).
bool shows(Part& p, const QWidget* top) {
    QWidget* w = p.widget();
    if (!w) return false;
    return w == top || w->isVisibleTo(const_cast<QWidget*>(top));
}

// A rectangle of the widget's own pixels in the window's pixels, cut to what every widget it
// lies in shows of it (a field scrolled out of its panel shows nothing).
QRect shownIn(const QWidget* w, QRect r, const QWidget* top) {
    r = r.intersected(QRect(QPoint(0, 0), w->size()));
    while (w != top && w->parentWidget()) {
        r.translate(w->pos());
        w = w->parentWidget();
        r = r.intersected(QRect(QPoint(0, 0), w->size()));
    }
    return r;
}

void collect(Part& p, std::vector<Part*>& out) {
    for (auto& c : p.childList()) {
        out.push_back(c.get());
        collect(*c, out);
    }
}

std::string whatOf(Part& p) {
    ShownText t;
    if (shownText(p, t)) return "\"" + t.text + "\"";
    return p.className();
}

std::string place(const QRect& r) {
    return "x " + std::to_string(r.left()) + ".." + std::to_string(r.right()) + ", y " + std::to_string(r.top()) +
           ".." + std::to_string(r.bottom());
}

// Sets the control's font one point smaller at a time until its text needs no more than the
// room it has (or the smallest size is reached).
void stepFontDown(Part& p) {
    QWidget* w = p.widget();
    if (!w) return;
    ShownText t;
    if (!shownText(p, t) || t.area.width() <= t.room) return;
    QFont f = w->font();
    int size = f.pointSize();
    if (size <= 0) return;
    const int start = size;
    while (size > kMinPoints) {
        f.setPointSize(--size);
        if (textSize(f, t.text).width() <= t.room) break;
    }
    // Only the shown font changes: the presentation parameters stay what the dialog set, so a
    // font the user chose is kept where it fits and asked for again where it does not.
    if (size != start) w->setFont(f);
}

}  // namespace

bool shownText(Part& p, ShownText& out) {
    QWidget* w = p.widget();
    if (!w) return false;
    const int W = w->width(), H = w->height();
    if (auto* s = dynamic_cast<Static*>(&p)) {
        if (!isTextStatic(p)) return false;
        out.text = plainText(s->caption());
        const QSize ts = textSize(w->font(), out.text);
        const int x = (s->options & opt::Right) ? W - ts.width() : (s->options & opt::HCenter) ? (W - ts.width()) / 2 : 0;
        const int y = (s->options & opt::VCenter) ? (H - ts.height()) / 2 : 0;
        out.area = QRect(x, y, ts.width(), ts.height());
        out.room = W;
        return true;
    }
    if (auto* b = dynamic_cast<PushButton*>(&p)) {
        if (!b->caption.isString() || b->plainCaption().empty()) return false;
        out.text = b->plainCaption();
        const QSize ts = textSize(w->font(), out.text);
        const QRect c = buttonContents(w);
        out.area = QRect(c.left() + (c.width() - ts.width()) / 2, c.top() + (c.height() - ts.height()) / 2, ts.width(), ts.height());
        out.room = c.width();
        return true;
    }
    if (auto* c = dynamic_cast<CheckBox*>(&p)) {
        if (c->caption.empty()) return false;
        out.text = plainText(c->caption);
        const QSize ts = textSize(w->font(), out.text);
        const int ind = indicatorWidth(w, dynamic_cast<RadioButton*>(c) != nullptr);
        out.area = QRect(ind, (H - ts.height()) / 2, ts.width(), ts.height());
        out.room = W - ind;
        return true;
    }
    return false;
}

std::string TextFinding::describe() const {
    if (kind == TooWide)
        return "\"" + text + "\" braucht " + std::to_string(needed) + " Pixel, hat aber nur " + std::to_string(width) +
               " (" + place(area) + ")";
    return "\"" + text + "\" wird von " + byText + " verdeckt (" + place(area) + ")";
}

std::vector<TextFinding> checkTexts(Part& top) {
    std::vector<TextFinding> out;
    QWidget* topWidget = top.widget();
    if (!topWidget) return out;
    std::vector<Part*> parts;
    collect(top, parts);
    struct Cover {
        Part* part;
        QRect rect;
    };
    std::vector<Cover> covers;
    for (Part* p : parts) {
        if (!shows(*p, topWidget)) continue;
        const QRect c = coverArea(*p);
        if (c.isEmpty()) continue;
        const QRect shown = shownIn(p->widget(), c, topWidget);
        if (!shown.isEmpty()) covers.push_back({p, shown});
    }
    for (Part* p : parts) {
        if (!shows(*p, topWidget)) continue;
        ShownText t;
        if (!shownText(*p, t)) continue;
        QWidget* w = p->widget();
        // A control scrolled out of the panel it lies in shows nothing.
        if (shownIn(w, QRect(QPoint(0, 0), w->size()), topWidget).isEmpty()) continue;
        if (t.area.width() > t.room) {
            TextFinding f;
            f.kind = TextFinding::TooWide;
            f.part = p;
            f.text = t.text;
            f.needed = t.area.width();
            f.width = t.room;
            f.area = QRect(w->mapTo(topWidget, t.area.topLeft()), t.area.size());
            out.push_back(std::move(f));
        }
        const QRect text = shownIn(w, t.area, topWidget);
        if (text.isEmpty()) continue;
        for (const Cover& c : covers) {
            if (c.part == p || isAncestor(c.part, p) || isAncestor(p, c.part)) continue;
            const QRect hit = text.intersected(c.rect);
            if (hit.width() < kTolerance || hit.height() < kTolerance) continue;
            // Two texts lying on each other are one finding.
            const bool seen = std::any_of(out.begin(), out.end(), [&](const TextFinding& o) {
                return o.kind == TextFinding::Covered && o.part == c.part && o.by == p;
            });
            if (seen) continue;
            TextFinding f;
            f.kind = TextFinding::Covered;
            f.part = p;
            f.text = t.text;
            f.by = c.part;
            f.byText = whatOf(*c.part);
            f.area = hit;
            out.push_back(std::move(f));
        }
    }
    return out;
}

std::string textFaultsOfOpenDialogs() {
    std::string out;
    for (auto& c : desktop().childList()) {
        auto* d = dynamic_cast<Dialog*>(c.get());
        if (!d || !d->isCreated() || !d->isVisible()) continue;
        for (const TextFinding& f : checkTexts(*d)) {
            if (!out.empty()) out += "\n";
            out += "Dialog \"" + d->title + "\": " + f.describe();
        }
    }
    return out;
}

void fitText(Part& p) {
    QWidget* w = p.widget();
    Part* parent = p.parent();
    if (!w || !parent || parent->isDesktop()) return;
    ShownText t;
    if (!shownText(p, t)) return;
    const QRect geo = w->geometry();
    const QRect text = t.area.intersected(QRect(QPoint(0, 0), w->size())).translated(geo.topLeft());
    const QRect wanted = t.area.translated(geo.topLeft());

    // The siblings on the text's rows that hide what lies beneath them, in the parent's pixels.
    std::vector<QRect> beside;
    int leftEdge = 0;
    for (auto& c : parent->childList()) {
        if (c.get() == &p || !c->widget() || !c->isVisible()) continue;
        const QRect g = c->widget()->geometry();
        // A frame that holds the control keeps the text inside it.
        if (dynamic_cast<GroupBox*>(c.get()) && g.contains(geo)) {
            leftEdge = std::max(leftEdge, g.left() + 2 * kGap);
            continue;
        }
        const QRect cover = coverArea(*c);
        if (cover.isEmpty()) continue;
        const QRect r = cover.translated(g.topLeft());
        const int rows = std::min(r.bottom(), wanted.bottom()) - std::max(r.top(), wanted.top()) + 1;
        if (rows < kTolerance) continue;
        beside.push_back(r);
    }
    bool covered = false;
    for (const QRect& r : beside) {
        const QRect hit = text.intersected(r);
        if (hit.width() >= kTolerance && hit.height() >= kTolerance) covered = true;
    }
    if (!covered && t.area.width() <= t.room) return;

    auto* label = dynamic_cast<Static*>(&p);
    if (label && (label->options & opt::Right)) {
        // A right-aligned label ends where a control placed on its right end begins, and takes
        // the free room to its left.
        int right = geo.right();
        for (const QRect& r : beside)
            if (r.right() >= text.right() && r.left() <= right && r.intersects(text)) right = std::min(right, r.left() - kGap);
        int left = leftEdge;
        for (const QRect& r : beside)
            if (r.right() <= right) left = std::max(left, r.right() + 1 + kGap);
        const int need = t.area.width();
        int newLeft = std::min(geo.left(), right + 1 - need);
        newLeft = std::max(newLeft, left);
        if (right + 1 - newLeft < 1) return;
        if (newLeft != geo.left() || right != geo.right()) {
            const Point pos = p.currentPos();
            p.setPosAndSize({newLeft, pos.y}, {right + 1 - newLeft, p.currentSize().h});
        }
    } else if (label) {
        // Other labels keep their start and give up what a control on their right covers.
        int right = geo.right();
        for (const QRect& r : beside)
            if (r.left() > text.left() && r.intersects(text)) right = std::min(right, r.left() - kGap);
        if (right != geo.right() && right > geo.left()) {
            p.setSize({right + 1 - geo.left(), p.currentSize().h});
        }
    }
    stepFontDown(p);
}

void fitTextsWithin(Part& p) {
    fitText(p);
    for (auto& c : p.childList()) fitTextsWithin(*c);
}

void fitTextsUnder(Part& p) {
    QWidget* w = p.widget();
    Part* parent = p.parent();
    if (!w || !parent || parent->isDesktop() || !p.isVisible()) return;
    const QRect cover = coverArea(p);
    if (cover.isEmpty()) return;
    const QRect r = cover.translated(w->geometry().topLeft());
    for (auto& c : parent->childList()) {
        if (c.get() == &p || !c->widget() || !c->isVisible()) continue;
        if (!c->widget()->geometry().intersects(r) && !isTextStatic(*c)) continue;
        ShownText t;
        if (!shownText(*c, t)) continue;
        const QRect text = t.area.translated(c->widget()->geometry().topLeft());
        const QRect hit = text.intersected(r);
        if (hit.width() >= kTolerance && hit.height() >= kTolerance) fitText(*c);
    }
}

}  // namespace qvrx::gui
