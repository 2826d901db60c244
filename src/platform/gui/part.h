// Window parts: the common base of dialogs, drawing areas and controls.
//
// Positions count from the bottom-left corner of the parent's client area, y upwards, as the
// dialogs compute them; they are kept and re-applied in Qt's top-left coordinates whenever the
// part or its parent changes size. A part is built in two steps, as the dialogs do: construction
// (make<T>(...)) records parent, owner, position, size, presentation parameters and visibility;
// create() realises the Qt widget. destroy() removes the widget and detaches the part from its
// parent.
//
// Handler slots are what the toolkit calls when an event is handed to the part with
// handleEvent(); the application reads and replaces them. Qt's own event handlers never run a
// slot: they only put events into the application queue (see app.h).
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/gui/style.h"

namespace qvrx::gui {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(Point, Point) = default;
};
struct Size {
    int w = 0;
    int h = 0;
    friend bool operator==(Size, Size) = default;
};

class Part;
class Desktop;
Desktop& desktop();
using PartRef = std::shared_ptr<Part>;

enum class SlotKind {
    Close,
    SetInputFocus,
    KillInputFocus,
    SetDisplayFocus,
    KillDisplayFocus,
    Keyboard,
    Activate,
    ItemMarked,
    ItemSelected,
    LbDown,
    LbUp,
    LbClick,
    LbDblClick,
    RbDown,
    RbUp,
    Paint,
    TabActivate,
    Count
};

// A handler slot: called with the event's two parameters and the part itself.
using Slot = std::function<void(const Value& mp1, const Value& mp2, Part& self)>;

// Construction arguments, each optional as in the dialogs' calls.
struct PartArgs {
    Part* parent = nullptr;  // nullptr: the desktop
    Part* owner = nullptr;
    Point pos{};
    Size size{};
    PresParams presParams{};
    bool visible = true;
};

class Part : public Object, public std::enable_shared_from_this<Part> {
public:
    explicit Part(PartArgs args);
    ~Part() override;
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    // --- life cycle
    virtual void create();
    // Realises the part with new position and size (the dialogs give them to create()).
    void create(Point pos, Size size);
    virtual void destroy();
    bool isCreated() const { return widget_ != nullptr; }
    int id() const { return id_; }

    // --- class identity
    std::string className() const override;
    // True when the part is of the class of that name or derived from it (case ignored).
    bool isDerivedFrom(std::string_view className) const;
    // True when the part has a member or method of that name (case ignored).
    bool hasMember(std::string_view name) const;

    // --- tree
    Part* parent() const { return parent_; }
    Part* owner() const { return owner_; }
    void setOwner(Part* owner) { owner_ = owner; }
    std::vector<PartRef> childList() const { return children_; }
    // The dialog (or other top-level part) that carries this part; itself for a top-level part.
    Part* topLevel();
    bool isDesktop() const { return isDesktop_; }

    // --- visibility and geometry
    void show();
    void hide();
    bool isVisible() const;
    // A disabled part takes no input and is skipped by Tab.
    void enable();
    void disable();
    bool isEnabled() const { return enabled_; }
    Point currentPos() const { return pos_; }
    Size currentSize() const { return size_; }
    void setPos(Point pos);
    void setSize(Size size);
    void setPosAndSize(Point pos, Size size);
    // Position on the desktop (bottom-left origin), summing the parents' positions.
    Point absolutePos() const;
    // Height of the area in which the children are placed.
    virtual int clientHeight() const { return size_.h; }

    // --- presentation parameters
    const PresParams& presParams() const { return presParams_; }
    // Changes only the kinds given; the others (the font, say) stay.
    void setPresParam(const PresParams& changes);
    Value presParam(int kind) const { return presParamValue(presParams_, kind); }

    // --- tooltip: the text shown while the mouse rests on the part (the whole text of a label
    // that shows a shorter one)
    void setToolTip(const std::string& text);
    const std::string& toolTip() const { return toolTip_; }

    // --- free value
    Value cargo;
    // A field the dialog is opened for: it is to be seen whole without scrolling
    // (platform/gui/essential.h checks it).
    bool essential = false;

    // --- slots
    const Slot& slot(SlotKind kind) const { return slots_[size_t(kind)]; }
    // Returns the previous slot.
    Slot setSlot(SlotKind kind, Slot s);

    // Hands an event to the part: runs the toolkit's own handling of the event for this kind of
    // part and the matching slot.
    virtual void handleEvent(int code, const Value& mp1, const Value& mp2);

    // --- focus
    bool tabStop = false;
    // The order in which Tab walks the tab stops of this window, as the eye reads it: the parts
    // listed come first, in the order given; stops not listed follow in the order they were
    // made. Without a list Tab follows the order in which the stops were made.
    void setTabOrder(const std::vector<Part*>& order);
    // The window's tab stops that take the focus now (made, visible, enabled), in Tab's order.
    std::vector<Part*> tabStops();
    bool hasInputFocus() const;
    // Whether the part can take the input focus at all.
    virtual bool focusable() const { return false; }

    // Widget of the part (nullptr before create() and after destroy()).
    QWidget* widget() const { return widget_; }
    // The part a widget belongs to, nullptr for widgets that are no parts.
    static Part* fromWidget(const QWidget* w);
    // Looks a live part up by id.
    static PartRef byId(int id);
    // The live part an event target stands for, nullptr when it is none (or gone).
    static Part* fromObject(const Object* o);
    // Takes over the size the user gave the window.
    void syncSizeFromWidget();

    // Called by the toolkit when the widget of the parent changed size.
    void applyGeometry();

    // Calls a slot if one is set.
    void callSlot(SlotKind kind, const Value& mp1 = {}, const Value& mp2 = {});

    // Keys handed to the part: the part's own key handling (entry fields edit, lists move their
    // mark, Tab moves the focus). The keyboard slot is called first when set.
    virtual void keyboard(int key);

protected:
    // Builds the Qt widget with the given Qt parent.
    virtual QWidget* makeWidget(QWidget* parentWidget);
    // Class names from the most derived to the base, "GuiPart" last.
    virtual std::vector<std::string> classChain() const;
    // Names of members and methods beyond the common ones.
    virtual std::vector<std::string> memberNames() const { return {}; }
    virtual void applyPresParams();
    // The Qt widget in which children are placed.
    virtual QWidget* childHost() const { return widget_; }
    virtual void onCreated() {}
    // Places the children again after this part's geometry changed.
    virtual void layoutChildren();
    // Called once the part hangs in its parent's child list (make<T>).
    virtual void onAttached() {}
    void setDesktop() { isDesktop_ = true; }
    Point pos_;
    Size size_;

private:
    friend Desktop& desktop();
    void attachToParent();
    void detachFromParent();
    void sendKeyToWidget(int key);

    int id_;
    Part* parent_ = nullptr;
    Part* owner_ = nullptr;
    std::vector<PartRef> children_;
    PresParams presParams_;
    std::string toolTip_;
    std::vector<std::weak_ptr<Part>> tabOrder_;
    bool visible_ = true;
    bool enabled_ = true;
    bool isDesktop_ = false;
    QPointer<QWidget> widget_;
    std::array<Slot, size_t(SlotKind::Count)> slots_{};

    template <class T, class... A>
    friend std::shared_ptr<T> make(A&&... args);
};

// Constructs a part and hangs it into its parent's child list.
template <class T, class... A>
std::shared_ptr<T> make(A&&... args) {
    auto p = std::make_shared<T>(std::forward<A>(args)...);
    p->attachToParent();
    return p;
}

// The desktop: the parent of top-level windows; its size is the screen's.
class Desktop : public Part {
public:
    Desktop();
    std::string className() const override { return "GuiDesktop"; }
    // Tests lay dialogs out for a given screen size.
    void overrideSize(Size size) { size_ = size; }
    void create() override {}
    void destroy() override {}
};
Desktop& desktop();
// Scale factors of layouts designed for 800 x 600.
double scaleX();  // desktop width / 800
double scaleY();  // desktop height / 600
// Int(v * desktop width / 800), the dialogs' "s" values.
int sx(double v);
int sy(double v);
// A part's place and size given in the 800 x 600 layout, scaled to the desktop.
PartArgs scaledArgs(Part* parent, double x, double y, double w, double h);

class DrawingArea;

// The program's icons by resource number (a dialog's `icon`); the start-up registers them.
void registerIcon(int resourceId, const std::string& imagePath);

// A framed top-level window with a title and a drawing area that carries the controls.
class Dialog : public Part {
public:
    explicit Dialog(PartArgs args);
    std::string title;
    bool taskList = false;
    int icon = 0;
    bool minButton = true;
    bool maxButton = true;
    int border = 0;  // 10: fixed size

    void setTitle(const std::string& t);
    DrawingArea& drawingArea() const { return *drawingArea_; }
    std::shared_ptr<DrawingArea> drawingAreaRef() const { return drawingArea_; }
    // 1 modeless, 2 application-modal.
    void setModalState(int state);
    int modalState() const { return modalState_; }
    void lockUpdate();
    void unlockUpdate();
    // 0 normal, 1 minimized.
    int getFrameState() const;
    void destroy() override;
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;
    bool focusable() const override { return true; }

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override;
    std::vector<std::string> memberNames() const override;
    void onCreated() override;
    void onAttached() override;
    void layoutChildren() override;

private:
    std::shared_ptr<DrawingArea> drawingArea_;
    int modalState_ = 1;
};

class DrawingArea : public Part {
public:
    explicit DrawingArea(PartArgs args) : Part(std::move(args)) {}

protected:
    std::vector<std::string> classChain() const override { return {"GuiDrawingArea", "GuiPart"}; }
};

}  // namespace qvrx::gui
