#include "platform/gui/textfit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/gui/browse.h"
#include "platform/gui/controls.h"
#include "platform/gui/menu.h"

namespace qvrx::gui {

namespace {

// Space kept between a label and the control beside it.
constexpr int kGap = 2;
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

// Width and height of a text wrapped at word ends into a given width.
QSize wrappedSize(const QFont& font, const std::string& text, int width) {
    const QFontMetrics fm(font);
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, qs(text));
    return r.size();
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
    // A panel that paints its own background (the record editor's scrolling field area) hides
    // what lies beneath it; other containers are meant to be stood on.
    if (!dynamic_cast<Browse*>(&p) && !p.childList().empty() && !qobject_cast<QAbstractScrollArea*>(w) &&
        !w->autoFillBackground())
        return {};
    return own;
}

// A control other controls must not lie on: everything that hides what lies beneath it except
// labels (their texts are looked at on their own).
bool isSolid(Part& p) { return !dynamic_cast<Static*>(&p) && !coverArea(p).isEmpty(); }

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

// The widget that cuts a rectangle of `w` (its own pixels): the nearest one it lies in whose area
// the rectangle runs past; nullptr when none does, or when that one is a scrolling panel moved
// away from its start.
const QWidget* clippingAncestor(const QWidget* w, QRect r, const QWidget* top) {
    r = r.intersected(QRect(QPoint(0, 0), w->size()));
    while (w != top && w->parentWidget()) {
        r.translate(w->pos());
        w = w->parentWidget();
        const QRect inside(QPoint(0, 0), w->size());
        if (!inside.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance).contains(r)) {
            // The viewport of a scrolling panel: look at the panel itself.
            const QWidget* panel = w->parentWidget();
            if (const auto* area = qobject_cast<const QAbstractScrollArea*>(panel)) {
                const auto* v = area->verticalScrollBar();
                const auto* h = area->horizontalScrollBar();
                if ((v && v->value() != v->minimum()) || (h && h->value() != h->minimum())) return nullptr;
                return panel;
            }
            return w;
        }
        r = r.intersected(inside);
    }
    return nullptr;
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
    if (auto* g = dynamic_cast<GroupBox*>(&p); g && !g->caption.empty()) return "\"" + plainText(g->caption) + "\"";
    return p.className();
}

std::string place(const QRect& r) {
    return "x " + std::to_string(r.left()) + ".." + std::to_string(r.right()) + ", y " + std::to_string(r.top()) +
           ".." + std::to_string(r.bottom());
}

}  // namespace

bool shownText(Part& p, ShownText& out) {
    QWidget* w = p.widget();
    if (!w) return false;
    const int W = w->width(), H = w->height();
    out.height = H;
    if (auto* s = dynamic_cast<Static*>(&p)) {
        if (!isTextStatic(p)) return false;
        out.text = plainText(s->caption());
        const QSize ts = (s->options & opt::WordBreak) ? wrappedSize(w->font(), out.text, W) : textSize(w->font(), out.text);
        const int x = (s->options & opt::Right) ? W - ts.width() : (s->options & opt::HCenter) ? (W - ts.width()) / 2 : 0;
        const int y = (s->options & opt::VCenter) ? (H - ts.height()) / 2 : 0;
        out.area = QRect(x, y, ts.width(), ts.height());
        out.room = W;
        return true;
    }
    if (auto* b = dynamic_cast<PushButton*>(&p)) {
        if (!b->caption.isString() || b->plainCaption().empty()) return false;
        out.text = b->plainCaption();
        const QSize ts = textSize(w->font(), plainText(b->shownCaption()));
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

double shownPoints(const Part& p) {
    const QWidget* w = p.widget();
    if (!w) return 0;
    const QFont f = w->font();
    if (f.pointSizeF() > 0) return f.pointSizeF();
    const int dpi = w->logicalDpiY();
    return f.pixelSize() > 0 && dpi > 0 ? f.pixelSize() * 72.0 / dpi : 0;
}

namespace {

// Whether the control shows a text of its own: a label, a captioned button, check box or
// frame, an entry field, a list.
bool showsText(Part& p) {
    if (dynamic_cast<Sle*>(&p) || dynamic_cast<Mle*>(&p) || dynamic_cast<ListBox*>(&p) ||
        dynamic_cast<ComboBox*>(&p) || dynamic_cast<Browse*>(&p))
        return true;
    if (auto* g = dynamic_cast<GroupBox*>(&p)) return !g->caption.empty();
    ShownText t;
    return shownText(p, t);
}

std::string pointsText(double points) {
    char buf[32];
    if (std::abs(points - std::round(points)) < 0.05) std::snprintf(buf, sizeof buf, "%.0f", points);
    else std::snprintf(buf, sizeof buf, "%.1f", points);
    return buf;
}

// A line may lose this much of the room above and below its letters before it is cut.
int heightSlack(const QFont& f) { return std::max(kTolerance, QFontMetrics(f).descent()); }

}  // namespace

std::string TextFinding::describe() const {
    switch (kind) {
        case TooWide:
            return "\"" + text + "\" braucht " + std::to_string(needed) + " Pixel, hat aber nur " + std::to_string(width) +
                   " (" + place(area) + ")";
        case TooHigh:
            return "\"" + text + "\" braucht " + std::to_string(needed) + " Pixel Höhe, hat aber nur " +
                   std::to_string(width) + " (" + place(area) + ")";
        case TooSmall:
            return "\"" + text + "\" steht in " + pointsText(points) + " pt, kleiner als " +
                   std::to_string(kSmallestReadablePoints) + " pt (" + place(area) + ")";
        case MixedSizes: return "Beschriftungen in mehreren Größen: " + sizes;
        case Covered: return "\"" + text + "\" wird von " + byText + " verdeckt (" + place(area) + ")";
        case Overlapping: return text + " und " + byText + " liegen aufeinander (" + place(area) + ")";
        case OutsideFrame: return text + " ragt aus dem Rahmen " + byText + " (" + place(area) + ")";
        case Clipped: return text + " wird von " + byText + " abgeschnitten (" + place(area) + ")";
    }
    return {};
}

double smallestShownPoints(Part& top) {
    QWidget* topWidget = top.widget();
    if (!topWidget) return 0;
    std::vector<Part*> parts;
    collect(top, parts);
    double smallest = 0;
    for (Part* p : parts) {
        if (!shows(*p, topWidget) || !showsText(*p)) continue;
        QWidget* w = p->widget();
        if (shownIn(w, QRect(QPoint(0, 0), w->size()), topWidget).isEmpty()) continue;
        const double pt = shownPoints(*p);
        if (pt > 0 && (smallest == 0 || pt < smallest)) smallest = pt;
    }
    return smallest;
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
    std::vector<Part*> shown;
    for (Part* p : parts) {
        if (!shows(*p, topWidget)) continue;
        QWidget* w = p->widget();
        // A control scrolled out of the panel it lies in shows nothing.
        if (shownIn(w, QRect(QPoint(0, 0), w->size()), topWidget).isEmpty()) continue;
        shown.push_back(p);
        const QRect c = coverArea(*p);
        if (c.isEmpty()) continue;
        const QRect r = shownIn(w, c, topWidget);
        if (!r.isEmpty()) covers.push_back({p, r});
    }
    auto related = [](Part* a, Part* b) { return a == b || isAncestor(a, b) || isAncestor(b, a); };
    std::set<double> labelSizes;
    for (Part* p : shown) {
        QWidget* w = p->widget();
        const QRect whole(w->mapTo(topWidget, QPoint(0, 0)), w->size());
        if (showsText(*p)) {
            const double pt = shownPoints(*p);
            if (pt > 0 && pt < kSmallestReadablePoints) {
                TextFinding f;
                f.kind = TextFinding::TooSmall;
                f.part = p;
                ShownText t;
                f.text = shownText(*p, t) ? t.text : p->className();
                f.points = pt;
                f.area = whole;
                out.push_back(std::move(f));
            }
        }
        ShownText t;
        if (!shownText(*p, t)) continue;
        if (isTextStatic(*p)) labelSizes.insert(std::round(shownPoints(*p) * 10) / 10);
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
        if (t.area.height() > t.height + heightSlack(w->font())) {
            TextFinding f;
            f.kind = TextFinding::TooHigh;
            f.part = p;
            f.text = t.text;
            f.needed = t.area.height();
            f.width = t.height;
            f.area = QRect(w->mapTo(topWidget, t.area.topLeft()), t.area.size());
            out.push_back(std::move(f));
        }
        const QRect text = shownIn(w, t.area, topWidget);
        if (text.isEmpty()) continue;
        for (const Cover& c : covers) {
            if (related(c.part, p)) continue;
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
    // Controls lying on each other: the one made first lies beneath.
    for (size_t i = 0; i < covers.size(); ++i) {
        if (!isSolid(*covers[i].part)) continue;
        for (size_t j = i + 1; j < covers.size(); ++j) {
            if (!isSolid(*covers[j].part) || related(covers[i].part, covers[j].part)) continue;
            const QRect hit = covers[i].rect.intersected(covers[j].rect);
            if (hit.width() < kTolerance || hit.height() < kTolerance) continue;
            TextFinding f;
            f.kind = TextFinding::Overlapping;
            f.part = covers[i].part;
            f.text = whatOf(*covers[i].part);
            f.by = covers[j].part;
            f.byText = whatOf(*covers[j].part);
            f.area = hit;
            out.push_back(std::move(f));
        }
    }
    // Controls standing in a frame (their middle inside it) stay within it.
    for (Part* g : shown) {
        if (!dynamic_cast<GroupBox*>(g)) continue;
        const QRect frame(g->widget()->mapTo(topWidget, QPoint(0, 0)), g->widget()->size());
        for (Part* p : shown) {
            if (related(g, p) || dynamic_cast<GroupBox*>(p)) continue;
            QRect r;
            ShownText t;
            if (isTextStatic(*p) && shownText(*p, t)) r = QRect(p->widget()->mapTo(topWidget, t.area.topLeft()), t.area.size());
            else if (isSolid(*p)) r = QRect(p->widget()->mapTo(topWidget, QPoint(0, 0)), p->widget()->size());
            if (r.isEmpty() || !frame.contains(r.center())) continue;
            const QRect inside = frame.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance);
            if (inside.contains(r)) continue;
            TextFinding f;
            f.kind = TextFinding::OutsideFrame;
            f.part = p;
            f.text = whatOf(*p);
            f.by = g;
            f.byText = whatOf(*g);
            f.area = r;
            out.push_back(std::move(f));
        }
    }
    // Controls cut by the window or by the panel they lie in. Inside a scrolling panel only
    // while it stands at its start, as it opens: scrolled, a row at its edge is cut on purpose.
    for (Part* p : shown) {
        QWidget* w = p->widget();
        QRect local;
        ShownText t;
        if (isTextStatic(*p) && shownText(*p, t)) local = t.area.intersected(QRect(QPoint(0, 0), w->size()));
        else if (isSolid(*p)) local = QRect(QPoint(0, 0), w->size());
        if (local.isEmpty()) continue;
        const QRect whole(w->mapTo(topWidget, local.topLeft()), local.size());
        const QRect seen = shownIn(w, local, topWidget);
        if (seen.width() >= whole.width() - kTolerance && seen.height() >= whole.height() - kTolerance) continue;
        const QWidget* cutBy = clippingAncestor(w, local, topWidget);
        if (!cutBy) continue;
        TextFinding f;
        f.kind = TextFinding::Clipped;
        f.part = p;
        f.text = whatOf(*p);
        Part* by = Part::fromWidget(cutBy);
        f.by = by;
        const bool window = !by || by == &top || dynamic_cast<DrawingArea*>(by) || dynamic_cast<Dialog*>(by);
        f.byText = window ? "dem Fenster" : whatOf(*by);
        f.area = whole;
        out.push_back(std::move(f));
    }
    if (labelSizes.size() > 1) {
        TextFinding f;
        f.kind = TextFinding::MixedSizes;
        for (double pt : labelSizes) f.sizes += (f.sizes.empty() ? "" : ", ") + pointsText(pt);
        f.sizes += " pt";
        out.push_back(std::move(f));
    }
    return out;
}

namespace {

template <class F>
void forOpenDialogs(F&& f) {
    for (auto& c : desktop().childList()) {
        auto* d = dynamic_cast<Dialog*>(c.get());
        if (!d || !d->isCreated() || !d->isVisible()) continue;
        f(*d);
    }
}

}  // namespace

std::string textFaultsOfOpenDialogs() {
    std::string out;
    forOpenDialogs([&](Dialog& d) {
        const std::vector<TextFinding> found = checkTexts(d);
        if (found.empty()) return;
        const std::string head = "Dialog \"" + d.title + "\" (kleinste Schrift " + pointsText(smallestShownPoints(d)) + " pt): ";
        for (const TextFinding& f : found) {
            if (!out.empty()) out += "\n";
            out += head + f.describe();
        }
    });
    return out;
}

std::string textSizesOfOpenDialogs() {
    std::string out;
    forOpenDialogs([&](Dialog& d) {
        if (!out.empty()) out += "\n";
        out += "Dialog \"" + d.title + "\": kleinste Schrift " + pointsText(smallestShownPoints(d)) + " pt";
    });
    return out;
}

void fitText(Part& p) {
    QWidget* w = p.widget();
    Part* parent = p.parent();
    if (!w || !parent || parent->isDesktop() || !w->parentWidget()) return;
    ShownText t;
    if (!shownText(p, t)) return;
    auto* label = dynamic_cast<Static*>(&p);
    const QRect geo = w->geometry();
    const QRect text = t.area.intersected(QRect(QPoint(0, 0), w->size())).translated(geo.topLeft());
    const QRect wanted = t.area.translated(geo.topLeft());

    // The room the parent gives: its whole area, or the inside of a frame that holds the control.
    QRect bounds(QPoint(0, 0), w->parentWidget()->size());
    // The siblings that hide what lies beneath them, in the parent's pixels; those on the text's
    // rows apart.
    std::vector<QRect> all, beside;
    for (auto& c : parent->childList()) {
        if (c.get() == &p || !c->widget() || !c->isVisible()) continue;
        const QRect g = c->widget()->geometry();
        if (dynamic_cast<GroupBox*>(c.get()) && g.contains(geo)) {
            bounds = bounds.intersected(g.adjusted(2 * kGap, 0, -2 * kGap, -kGap));
            continue;
        }
        const QRect cover = coverArea(*c);
        if (cover.isEmpty()) continue;
        const QRect r = cover.translated(g.topLeft());
        all.push_back(r);
        const int rows = std::min(r.bottom(), wanted.bottom()) - std::max(r.top(), wanted.top()) + 1;
        if (rows >= kTolerance) beside.push_back(r);
    }
    bool covered = false;
    for (const QRect& r : beside) {
        const QRect hit = text.intersected(r);
        if (hit.width() >= kTolerance && hit.height() >= kTolerance) covered = true;
    }
    const bool wraps = label && (label->options & opt::WordBreak);
    const bool tooHigh = wraps && t.area.height() > t.height;
    if (covered || t.area.width() > t.room || tooHigh) {
        if (label && (label->options & opt::Right) && !wraps) {
            // A right-aligned label ends where a control placed on its right end begins, and
            // takes the free room to its left.
            int right = geo.right();
            for (const QRect& r : beside)
                if (r.right() >= text.right() && r.left() <= right && r.intersects(text)) right = std::min(right, r.left() - kGap);
            int left = bounds.left();
            for (const QRect& r : beside)
                if (r.right() <= right) left = std::max(left, r.right() + 1 + kGap);
            const int need = t.area.width();
            int newLeft = std::min(geo.left(), right + 1 - need);
            newLeft = std::max(newLeft, left);
            if (right + 1 - newLeft < need) {
                // Still short: its end moves right, up to the control beside it.
                int limit = bounds.right();
                for (const QRect& r : beside)
                    if (r.left() > right) limit = std::min(limit, r.left() - kGap);
                right = std::max(right, std::min(limit, newLeft + need - 1));
            }
            if (right + 1 - newLeft >= 1 && (newLeft != geo.left() || right != geo.right())) {
                const Point pos = p.currentPos();
                p.setPosAndSize({newLeft, pos.y}, {right + 1 - newLeft, p.currentSize().h});
            }
        } else if (label) {
            // Other labels keep their start, give up what a control on their right covers and
            // take the free room to their right (a wrapping label takes rows below instead).
            int right = geo.right();
            for (const QRect& r : beside)
                if (r.left() > text.left() && r.intersects(text)) right = std::min(right, r.left() - kGap);
            if (!wraps && t.area.width() > right + 1 - geo.left()) {
                int limit = bounds.right();
                for (const QRect& r : beside)
                    if (r.left() > geo.left()) limit = std::min(limit, r.left() - kGap);
                right = std::max(right, std::min(limit, geo.left() + t.area.width() - 1));
            }
            if (right != geo.right() && right > geo.left()) p.setSize({right + 1 - geo.left(), p.currentSize().h});
        }
        if (wraps && shownText(p, t) && t.area.height() > t.height) {
            // The lines of a wrapping label take the free rows below it.
            const QRect now = w->geometry();
            int bottom = bounds.bottom();
            for (const QRect& r : all)
                if (r.top() > now.top() && r.right() >= now.left() && r.left() <= now.right()) bottom = std::min(bottom, r.top() - kGap);
            const int h = std::min(t.area.height(), bottom - now.top() + 1);
            if (h > now.height()) {
                const Point pos = p.currentPos();
                p.setPosAndSize({pos.x, pos.y - (h - now.height())}, {p.currentSize().w, h});
            }
        }
    }
    if (label) {
        // A label that still cannot show its whole text offers it as its tooltip.
        const bool cut = shownText(p, t) && (t.area.width() > t.room || t.area.height() > t.height + heightSlack(w->font()));
        w->setToolTip(qs(cut && p.toolTip().empty() ? t.text : p.toolTip()));
    }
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
