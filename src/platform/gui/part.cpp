/*
 * Keeps a tree of GUI parts and maps it onto Qt widgets. A part first exists as plain data
 * (position, size, fonts, slots); create() builds its widget and applies that data, and destroy()
 * takes the widget down again while the object lives on as long as someone holds it. Parents own
 * their children through shared pointers, with the desktop as the root. Positions count from the
 * bottom left and are flipped for Qt in applyGeometry(). Events enter through handleEvent(), which
 * passes them to the slot set for them or, for keys, to the default handling.
 */
#include "platform/gui/part.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QScreen>
#include <QVariant>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <unordered_map>

#include "platform/gui/app.h"
#include "platform/gui/keys.h"
#include "platform/gui/textfit.h"

namespace qvrx::gui {

namespace {

// Each widget made by create() carries the id of its part under this property; fromWidget() reads
// it back.
const char* const kPartIdProperty = "qvrxPartId";

// Weak pointers, so that being listed does not keep a part alive. Ids are handed out upwards from
// 1 and not reused, so a widget with an old id cannot lead to a newer part.
struct Registry {
    std::unordered_map<int, std::weak_ptr<Part>> parts;
    int nextId = 1;
};
Registry& registry() {
    static Registry r;
    return r;
}

// Keyed by the address of the Object base, which may differ from the address of the Part. Adding,
// erasing and looking up must therefore all use an Object pointer.
std::unordered_map<const Object*, Part*>& liveParts() {
    static std::unordered_map<const Object*, Part*> m;
    return m;
}

std::string upper(std::string_view s) {
    std::string r(s);
    // The cast matters: toupper() is undefined for negative values, which bytes above 127 can be
    // where char is signed.
    for (auto& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Names that hasMember() accepts for every part; memberNames() adds those of a class. The lists
// are kept by hand, so a new member is found only once its name is entered.
const std::vector<std::string>& commonMembers() {
    static const std::vector<std::string> names = {
        "cargo", "create", "destroy", "show", "hide", "isVisible", "currentPos", "currentSize",
        "setPos", "setSize", "setPosAndSize", "setPresParam", "handleEvent", "setParent",
        "setOwner", "childList", "isDerivedFrom", "hasInputFocus", "setInputFocus",
        "killInputFocus", "setDisplayFocus", "killDisplayFocus", "keyboard", "lbDown", "lbUp",
        "lbClick", "lbDblClick", "rbDown", "rbUp", "close", "paint", "status"};
    return names;
}

}  // namespace

// Only stores the arguments. Listing the part with its parent needs shared_from_this(), which does
// not work before a shared pointer owns the object; attachToParent() does that afterwards.
Part::Part(PartArgs args)
    : pos_(args.pos),
      size_(args.size),
      id_(registry().nextId++),
      parent_(args.parent),
      owner_(args.owner),
      presParams_(std::move(args.presParams)),
      visible_(args.visible) {}

// Leaves the lookup tables first, so nothing finds the part while its widget goes. Only a
// top-level widget is deleted here; an inner one belongs to its parent widget, which deletes it.
Part::~Part() {
    registry().parts.erase(id_);
    liveParts().erase(static_cast<const Object*>(this));
    detail::onPartGone(this);
    if (widget_) {
        QWidget* w = widget_;
        widget_ = nullptr;
        if (w->isWindow()) delete w;
    }
}

void Part::attachToParent() {
    registry().parts[id_] = weak_from_this();
    liveParts()[static_cast<const Object*>(this)] = this;
    // The desktop is left out because it gets here while desktop() is still initialising its
    // static; calling desktop() again at that point would re-enter the initialisation.
    if (!parent_ && !isDesktop_) parent_ = &desktop();
    if (parent_ && !isDesktop_) parent_->children_.push_back(shared_from_this());
    // Comes last, so that an override can already make children of this part, as Dialog does with
    // its drawing area.
    onAttached();
}

void Part::detachFromParent() {
    // Only the parent's list entry goes; parent_ stays set. A second call finds no entry and
    // changes nothing.
    if (!parent_) return;
    auto& ch = parent_->children_;
    auto self = this;
    // Keep this part alive while the parent lets go of it.
    PartRef keep;
    for (auto it = ch.begin(); it != ch.end(); ++it) {
        if (it->get() == self) {
            keep = *it;
            ch.erase(it);
            break;
        }
    }
}

// Climbs from an inner widget, such as the viewport of a list, to the nearest one that carries a
// part id. The result is a bare pointer and does not keep the part alive.
Part* Part::fromWidget(const QWidget* w) {
    while (w) {
        QVariant v = w->property(kPartIdProperty);
        if (v.isValid()) {
            auto it = registry().parts.find(v.toInt());
            if (it != registry().parts.end()) {
                if (auto p = it->second.lock()) return p.get();
            }
            // The widget is marked but its part is gone. Climbing on would hand its keys and
            // clicks to an outer part.
            return nullptr;
        }
        // A window of its own that is no part (a message box, a file or font dialog over a part's
        // window) belongs to none of the program's parts: its keys and clicks are its own, not
        // those of the window it stands over.
        if (w->isWindow()) return nullptr;
        w = w->parentWidget();
    }
    return nullptr;
}

// The pointer is only compared and not followed, so an address whose object is gone gives null as
// long as no new part lives there.
Part* Part::fromObject(const Object* o) {
    auto it = liveParts().find(o);
    return it == liveParts().end() ? nullptr : it->second;
}

// Takes over a size that the widget got from outside. Children are laid out again because their Qt
// position depends on the height of this part.
void Part::syncSizeFromWidget() {
    if (!widget_) return;
    size_ = Size{widget_->width(), widget_->height()};
    layoutChildren();
}

PartRef Part::byId(int id) {
    auto it = registry().parts.find(id);
    return it == registry().parts.end() ? nullptr : it->second.lock();
}

// ------------------------------------------------------------------------------------------
// life cycle

QWidget* Part::makeWidget(QWidget* parentWidget) { return new QWidget(parentWidget); }

void Part::create() {
    // A part that already has a widget keeps it, so calling again is harmless.
    if (widget_ || isDesktop_) return;
    ensureApplication();
    QWidget* host = (parent_ && !parent_->isDesktop_) ? parent_->childHost() : nullptr;
    if (parent_ && !parent_->isDesktop_ && !host) {
        // The parent is not realised yet: realise it first, as the platform did.
        parent_->create();
        host = parent_->childHost();
    }
    QWidget* w = makeWidget(host);
    w->setProperty(kPartIdProperty, id_);
    // Must be set before the steps below: applyPresParams() and applyGeometry() return at once
    // while there is no widget.
    widget_ = w;
    if (!enabled_) w->setEnabled(false);
    if (!toolTip_.empty()) w->setToolTip(QString::fromStdString(toolTip_));
    applyPresParams();
    applyGeometry();
    // Runs before the children are created, which need the finished widget of this part as their
    // host. The loop after it works on a copy, so changes to children_ cannot upset it.
    onCreated();
    // Children made before their parent was realised.
    for (auto& c : std::vector<PartRef>(children_)) {
        if (!c->isCreated()) c->create();
    }
    // Shown only after the children exist, so a window does not appear half built.
    if (visible_) w->show();
    // A text that does not fit, or that this control lies on, is mended as the dialog is built.
    fitText(*this);
    fitTextsUnder(*this);
}

void Part::create(Point pos, Size size) {
    pos_ = pos;
    size_ = size;
    create();
}

void Part::destroy() {
    if (isDesktop_) return;
    // detachFromParent() may drop the last other reference; without this one the object would be
    // gone before the function ends.
    PartRef keep = shared_from_this();
    // Windows owned by this one (or by a part of it) go with it.
    for (auto& w : desktop().childList()) {
        if (w.get() == this || !w->owner() || !w->isCreated()) continue;
        Part* o = w->owner();
        // Covers a window owned by this part itself and one owned by a control inside it: a picker
        // opened from an entry field goes when the window of that field goes.
        if (o == this || (o->topLevel() == this && !o->isDesktop())) w->destroy();
    }
    // Children go before the widget of this part, because deleting that widget also deletes the
    // widgets inside it and would leave the children with dangling pointers. The copy is needed
    // since each child removes itself from children_.
    for (auto& c : std::vector<PartRef>(children_)) c->destroy();
    term::input().purgeTarget(this);
    detail::onPartGone(this);
    if (widget_) {
        QWidget* w = widget_;
        // Cleared before the delete, so code that is called back during the teardown sees a part
        // without a widget.
        widget_ = nullptr;
        w->hide();
        delete w;
        // Taking the widget down can still report to this part (a list's current row moves as
        // its rows go). Such an event must not stay queued: it names the part by its address, and
        // a part made later at the same address would take it as its own (a picker opened next
        // would jump to the row the last one stood on).
        term::input().purgeTarget(this);
    }
    detachFromParent();
}

// ------------------------------------------------------------------------------------------
// class identity

std::vector<std::string> Part::classChain() const { return {"GuiPart"}; }

// The chain starts with the class itself and ends with the base, so an override must return at
// least one name.
std::string Part::className() const { return classChain().front(); }

bool Part::isDerivedFrom(std::string_view name) const {
    // Upper and lower case are ignored: a Dialog answers true to "guipart" and "GUIDIALOG".
    const std::string u = upper(name);
    for (const auto& c : classChain())
        if (upper(c) == u) return true;
    return false;
}

bool Part::hasMember(std::string_view name) const {
    const std::string u = upper(name);
    for (const auto& m : commonMembers())
        if (upper(m) == u) return true;
    for (const auto& m : memberNames())
        if (upper(m) == u) return true;
    return false;
}

// Climbs until the next parent would be the desktop. A window returns itself and the desktop
// returns null, so callers have to check.
Part* Part::topLevel() {
    Part* p = this;
    while (p->parent_ && !p->parent_->isDesktop_) p = p->parent_;
    return p->isDesktop_ ? nullptr : p;
}

// ------------------------------------------------------------------------------------------
// geometry

void Part::show() {
    // Remembered even without a widget; create() reads it to decide whether to show the part.
    visible_ = true;
    if (!widget_) return;
    // Texts are fitted again only when the part really changes from hidden to shown, not on
    // repeated calls.
    const bool wasHidden = widget_->isHidden();
    widget_->show();
    if (wasHidden) fitTextsUnder(*this);
}

void Part::hide() {
    visible_ = false;
    if (widget_) widget_->hide();
}

// The state is kept for a part without a widget, and create() applies it later. The same holds for
// disable().
void Part::enable() {
    enabled_ = true;
    if (widget_) widget_->setEnabled(true);
}

void Part::disable() {
    enabled_ = false;
    if (widget_) widget_->setEnabled(false);
}

// Tells whether the part itself is hidden, not whether it can be seen: a control in a hidden
// window still counts as visible. Without a widget the answer is false.
bool Part::isVisible() const { return widget_ ? !widget_->isHidden() : false; }

void Part::setPos(Point pos) {
    pos_ = pos;
    applyGeometry();
}

void Part::setSize(Size size) {
    size_ = size;
    applyGeometry();
}

void Part::setPosAndSize(Point pos, Size size) {
    pos_ = pos;
    size_ = size;
    applyGeometry();
}

// Adds up the positions of the parents, without the desktop: a control at (10, 20) in a window at
// (100, 200) gives (110, 220), still counted from the bottom left.
Point Part::absolutePos() const {
    Point p = pos_;
    for (const Part* q = parent_; q && !q->isDesktop_; q = q->parent_) {
        p.x += q->pos_.x;
        p.y += q->pos_.y;
    }
    return p;
}

void Part::applyGeometry() {
    if (!widget_) return;
    const int parentH = parent_ ? parent_->clientHeight() : desktop().clientHeight();
    // Qt wants the distance of the top edge from the top. With a parent 600 high, y = 100 and a
    // height of 50, that is 600 - 100 - 50 = 450.
    const int qtY = parentH - pos_.y - size_.h;
    widget_->setGeometry(pos_.x, qtY, std::max(0, size_.w), std::max(0, size_.h));
    // The children measure from the lower edge of this part, so a new height moves them in Qt's
    // terms even if their own positions stay the same.
    layoutChildren();
}

void Part::layoutChildren() {
    // Reaches the whole tree below, as applyGeometry() lays out the children of each created child
    // in turn.
    for (auto& c : children_) c->applyGeometry();
}

// ------------------------------------------------------------------------------------------
// presentation parameters

void Part::setPresParam(const PresParams& changes) {
    mergePresParams(presParams_, changes);
    applyPresParams();
    // A new font changes what the texts of this part and of the parts inside it need.
    const bool font = std::any_of(changes.begin(), changes.end(), [](const PresParam& c) { return c.first == pp::Font; });
    // A part without a widget is not fitted now; create() does that once there is something to
    // measure.
    if (font && widget_) fitTextsWithin(*this);
    else if (widget_) fitText(*this);  // its own font parameter was applied again
}

void Part::setToolTip(const std::string& text) {
    toolTip_ = text;
    if (widget_) widget_->setToolTip(QString::fromStdString(text));
}

void Part::applyPresParams() {
    if (!widget_) return;
    // Starts from the palette in use, so that roles without a parameter, or with a colour that
    // colorOf() does not know, keep what they have.
    QPalette pal = widget_->palette();
    const Value fg = presParam(pp::Foreground);
    if (fg.isNumber()) {
        if (auto c = colorOf((long long)fg.num(), false)) {
            // Widgets take their text colour from different roles: labels from WindowText, entry
            // fields from Text, push buttons from ButtonText. Setting all three serves each kind.
            for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, *c);
        }
    }
    const Value bg = presParam(pp::Background);
    if (bg.isNumber()) {
        if (auto c = colorOf((long long)bg.num(), true)) {
            for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) pal.setColor(role, *c);
            // A plain child widget does not paint its background by itself; without this the
            // colour would not show.
            widget_->setAutoFillBackground(true);
        }
    }
    widget_->setPalette(pal);
    const Value font = presParam(pp::Font);
    if (font.isString()) widget_->setFont(fontFromCompound(font.str()));
}

// ------------------------------------------------------------------------------------------
// slots and events

Slot Part::setSlot(SlotKind kind, Slot s) {
    // The old slot is handed back, so a caller can put it back later or call it from the new one.
    Slot old = std::move(slots_[size_t(kind)]);
    slots_[size_t(kind)] = std::move(s);
    return old;
}

void Part::callSlot(SlotKind kind, const Value& mp1, const Value& mp2) {
    // A copy: the slot may replace itself while it runs.
    Slot s = slots_[size_t(kind)];
    if (s) s(mp1, mp2, *this);
}

void Part::handleEvent(int code, const Value& mp1, const Value& mp2) {
    // A slot may destroy this very part, for instance on Close; the reference keeps the object
    // valid until the call returns.
    PartRef keep = shared_from_this();
    switch (code) {
        case ev::Keyboard: {
            const int key = int(mp1.numOr(0));
            // Order of precedence for a key: a handler for the whole application, then the slot of
            // the part, then keyboard(). Only one of them gets it, so a slot that wants the usual
            // effect has to call keyboard() itself.
            if (auto h = appKeyHandler(key)) {
                h(key, this);
                return;
            }
            if (slot(SlotKind::Keyboard))
                callSlot(SlotKind::Keyboard, mp1, mp2);
            else
                keyboard(key);
            return;
        }
        case ev::Close: callSlot(SlotKind::Close, mp1, mp2); return;
        case ev::SetInputFocus: callSlot(SlotKind::SetInputFocus, mp1, mp2); return;
        case ev::KillInputFocus: callSlot(SlotKind::KillInputFocus, mp1, mp2); return;
        case ev::SetDisplayFocus: callSlot(SlotKind::SetDisplayFocus, mp1, mp2); return;
        case ev::KillDisplayFocus: callSlot(SlotKind::KillDisplayFocus, mp1, mp2); return;
        case ev::Activate: callSlot(SlotKind::Activate, mp1, mp2); return;
        case ev::ItemMarked: callSlot(SlotKind::ItemMarked, mp1, mp2); return;
        case ev::ItemSelected: callSlot(SlotKind::ItemSelected, mp1, mp2); return;
        case ev::LbDown: callSlot(SlotKind::LbDown, mp1, mp2); return;
        case ev::LbUp: callSlot(SlotKind::LbUp, mp1, mp2); return;
        case ev::LbClick: callSlot(SlotKind::LbClick, mp1, mp2); return;
        case ev::LbDblClick: callSlot(SlotKind::LbDblClick, mp1, mp2); return;
        case ev::RbDown: callSlot(SlotKind::RbDown, mp1, mp2); return;
        case ev::RbUp: callSlot(SlotKind::RbUp, mp1, mp2); return;
        case ev::Paint: callSlot(SlotKind::Paint, mp1, mp2); return;
        case ev::TabActivate: callSlot(SlotKind::TabActivate, mp1, mp2); return;
        default: return;
    }
}

bool Part::hasInputFocus() const { return focusPart() == this; }

namespace {

// Focusable parts of a window in creation order (depth first).
void collectTabStops(Part* p, std::vector<Part*>& out) {
    for (auto& c : p->childList()) {
        if (c->focusable() && c->tabStop && c->isCreated() && c->isVisible() && c->isEnabled())
            out.push_back(c.get());
        collectTabStops(c.get(), out);
    }
}

}  // namespace

void Part::setTabOrder(const std::vector<Part*>& order) {
    tabOrder_.clear();
    // Held weakly, as a listed part may go away before the list does. Null entries are dropped.
    for (Part* p : order)
        if (p) tabOrder_.push_back(p->weak_from_this());
}

// Worked out anew on each call, so hidden, disabled or destroyed parts drop out by themselves.
// With the stops Name, Street, City and a list of City, Name, the result is City, Name, Street. A
// part listed twice counts once.
std::vector<Part*> Part::tabStops() {
    std::vector<Part*> stops;
    collectTabStops(this, stops);
    if (tabOrder_.empty()) return stops;
    // The listed parts first, in the list's order; the others after them as they were made.
    std::vector<Part*> ordered;
    for (const auto& w : tabOrder_) {
        const auto p = w.lock();
        if (p && std::find(stops.begin(), stops.end(), p.get()) != stops.end() &&
            std::find(ordered.begin(), ordered.end(), p.get()) == ordered.end())
            ordered.push_back(p.get());
    }
    for (Part* p : stops)
        if (std::find(ordered.begin(), ordered.end(), p) == ordered.end()) ordered.push_back(p);
    return ordered;
}

// Default handling of a key: Tab and Shift+Tab move the focus within the window, and the rest goes
// to the widget.
void Part::keyboard(int key) {
    if (key == term::gkey::Tab || key == term::gkey::ShiftTab) {
        Part* top = topLevel();
        if (!top) return;
        const std::vector<Part*> stops = top->tabStops();
        if (stops.empty()) return;
        // A part that is no tab stop itself goes to the first stop on Tab and to the last on
        // Shift+Tab. Otherwise the step wraps round: with three stops, Tab from index 2 gives 3 %
        // 3 = 0, and Shift+Tab from 0 gives (0 + 3 - 1) % 3 = 2. Adding the count first keeps the
        // unsigned value from dropping below zero.
        auto it = std::find(stops.begin(), stops.end(), this);
        size_t i;
        if (it == stops.end())
            i = key == term::gkey::Tab ? 0 : stops.size() - 1;
        else if (key == term::gkey::Tab)
            i = size_t(it - stops.begin() + 1) % stops.size();
        else
            i = size_t(it - stops.begin() + stops.size() - 1) % stops.size();
        setFocus(stops[i]);
        return;
    }
    sendKeyToWidget(key);
}

void Part::sendKeyToWidget(int key) {
    if (!widget_) return;
    QtKey k = qtKeyFromGui(key);
    // A key without a Qt counterpart is dropped.
    if (k.key == 0) return;
    // Stays in scope for both events. sendEvent() returns only after the widget has handled the
    // event, which is also why the events can live on the stack.
    detail::DeliveringKey guard;
    QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
    QCoreApplication::sendEvent(widget_, &press);
    QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers, k.text);
    QCoreApplication::sendEvent(widget_, &release);
}

// ------------------------------------------------------------------------------------------
// desktop

Desktop::Desktop() : Part(PartArgs{}) { setDesktop(); }

Desktop& desktop() {
    static std::shared_ptr<Desktop> d = [] {
        // The application object has to exist before the primary screen can be asked for.
        ensureApplication();
        auto p = std::make_shared<Desktop>();
        p->attachToParent();
        QScreen* s = QGuiApplication::primaryScreen();
        // The desktop has no widget to measure, so its size is set by hand; it is the base for
        // sx(), sy() and the y flip of windows.
        if (s) p->overrideSize(Size{s->geometry().width(), s->geometry().height()});
        else p->overrideSize(Size{800, 600});
        return p;
    }();
    return *d;
}

// Layouts are written for a screen of 800 x 600 and stretched to the real one, each direction with
// its own factor.
double scaleX() { return desktop().currentSize().w / 800.0; }
double scaleY() { return desktop().currentSize().h / 600.0; }
// Cuts off the fraction: on a desktop 1000 wide the factor is 1.25, and sx(10) gives 12 from 12.5.
int sx(double v) { return int(v * scaleX()); }
int sy(double v) { return int(v * scaleY()); }

// Position and size are cut separately, so neighbours can end up a pixel apart: at 1.25 a part at
// 3 with width 3 ends at 6, while one placed at 6 starts at 7.
PartArgs scaledArgs(Part* parent, double x, double y, double w, double h) {
    return {.parent = parent, .pos = {sx(x), sy(y)}, .size = {sx(w), sy(h)}};
}

// ------------------------------------------------------------------------------------------
// dialog

namespace {
std::unordered_map<int, std::string>& icons() {
    static std::unordered_map<int, std::string> m;
    return m;
}
}  // namespace

// Read only when a dialog's widget is made, so an icon has to be registered before that.
// Registering an id again replaces its path.
void registerIcon(int resourceId, const std::string& imagePath) { icons()[resourceId] = imagePath; }

namespace {

// The Qt::Window flag makes it a window of its own even when it has a parent widget.
class DialogWidget : public QWidget {
public:
    explicit DialogWidget(QWidget* parent) : QWidget(parent, Qt::Window) {}
};

}  // namespace

Dialog::Dialog(PartArgs args) : Part(std::move(args)) {}

// Done here and not in the constructor, because a child can be attached only to a parent that a
// shared pointer already owns.
void Dialog::onAttached() {
    PartArgs a;
    a.parent = this;
    a.owner = this;
    a.pos = {0, 0};
    a.size = size_;
    drawingArea_ = make<DrawingArea>(a);
}

std::vector<std::string> Dialog::classChain() const { return {"GuiDialog", "GuiPart"}; }

std::vector<std::string> Dialog::memberNames() const {
    return {"title", "taskList", "icon", "minButton", "maxButton", "border", "drawingArea",
            "setModalState", "lockUpdate", "unlockUpdate", "setTitle", "getFrameState"};
}

QWidget* Dialog::makeWidget(QWidget*) {
    // An owned window stays above its owner. A window with its own task-list entry is made
    // independent of its owner for the window system (desktops leave owned windows out of the
    // task list); it still goes with its owner (see destroy()).
    QWidget* ownerWindow = (!taskList && owner() && owner()->widget()) ? owner()->widget()->window() : nullptr;
    auto* w = new DialogWidget(ownerWindow);
    Qt::WindowFlags f = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (minButton) f |= Qt::WindowMinimizeButtonHint;
    if (maxButton) f |= Qt::WindowMaximizeButtonHint;
    // Replaces the whole set of flags, which is why Qt::Window is named again in f.
    w->setWindowFlags(f);
    w->setWindowTitle(QString::fromUtf8(title.c_str()));
    if (auto it = icons().find(icon); it != icons().end()) w->setWindowIcon(QIcon(QString::fromStdString(it->second)));
    // A window with this border cannot be resized by the user; layoutChildren() has to move the
    // limit whenever the program changes the size.
    if (border == 10) w->setFixedSize(std::max(1, size_.w), std::max(1, size_.h));
    return w;
}

void Dialog::onCreated() {
    if (drawingArea_) drawingArea_->setPosAndSize({0, 0}, size_);
}

void Dialog::layoutChildren() {
    // Part::applyGeometry() has just asked for the new size, but the old fixed size still held it
    // back. Setting the limit anew lets the window take it.
    if (border == 10 && widget()) widget()->setFixedSize(std::max(1, size_.w), std::max(1, size_.h));
    // The drawing area always fills the window, while other direct children keep their own place
    // and size.
    if (drawingArea_) drawingArea_->setPosAndSize({0, 0}, size_);
    for (auto& c : childList())
        if (c != drawingArea_) c->applyGeometry();
}

void Dialog::setTitle(const std::string& t) {
    title = t;
    if (widget()) widget()->setWindowTitle(QString::fromUtf8(t.c_str()));
}

void Dialog::setModalState(int state) {
    // Only a real change touches the modal stack: setting 2 twice pushes the dialog once, and
    // leaving it pops it once. Any state other than 2 is stored as 1.
    if (state == 2 && modalState_ != 2) detail::pushModal(this);
    if (state != 2 && modalState_ == 2) detail::popModal(this);
    modalState_ = state == 2 ? 2 : 1;
}

void Dialog::lockUpdate() {
    // Locks are not counted; one unlockUpdate() ends however many came before.
    if (widget()) widget()->setUpdatesEnabled(false);
}

void Dialog::unlockUpdate() {
    if (widget()) {
        widget()->setUpdatesEnabled(true);
        widget()->update();
    }
}

// 1 means minimised; a normal, maximised or not yet created window gives 0.
int Dialog::getFrameState() const { return widget() && widget()->isMinimized() ? 1 : 0; }

void Dialog::destroy() {
    // Leaves the modal state while the dialog is still whole, so the modal stack does not keep a
    // dialog whose window is gone.
    if (modalState_ == 2) setModalState(1);
    Part::destroy();
}

void Dialog::handleEvent(int code, const Value& mp1, const Value& mp2) { Part::handleEvent(code, mp1, mp2); }

}  // namespace qvrx::gui
