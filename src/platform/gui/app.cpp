#include "platform/gui/app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

#include <map>
#include <vector>

#include "platform/gui/ownkeys.h"
#include "platform/gui/screencolormap.h"
#include "platform/gui/script.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/os/programend.h"
#include "platform/term/keyboard.h"

namespace qvrx::gui {

namespace {

struct AppState {
    int lastEvent = 0;
    int focusId = 0;
    int appWindowId = 0;
    std::vector<int> modal;  // ids of application-modal dialogs, innermost last
    std::map<int, AppKeyHandler> appKeys;
    std::map<int, std::vector<int>> claimedKeys;  // by window id
    int delivering = 0;
    int settingFocus = 0;
};
AppState& st() {
    static AppState s;
    return s;
}

Part* partById(int id) {
    if (id == 0) return nullptr;
    auto p = Part::byId(id);
    return p ? p.get() : nullptr;
}

// Puts Qt's input into the queue; see app.h.
class Capture : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        try {
            return capture(watched, e);
        } catch (...) {
            detail::deferError(std::current_exception());
            return false;
        }
    }

private:
    // A click into a window that is not yet the active one gives the control it lands in the
    // program's focus where it gives it Qt's. In the active window Qt says so with a focus event
    // of the click (see FocusIn below). A click into another window (the first click into a window
    // just shown where no window manager activates new windows, a click from another program's
    // window straight into a field) only asks the window system to activate that window: Qt moves
    // the window's focus to the control before the click reaches this filter, without a focus
    // event, and gives the focus event once the window is activated, as the activation's, not the
    // click's. The program's focus follows the click here, so that the keys typed next reach the
    // field clicked, not the part that had the program's focus before (the window itself, whose
    // keys went nowhere, or another field).
    static void clickedInto(Part* p, QWidget* w) {
        if (st().settingFocus || !p->focusable() || focusPart() == p) return;
        const QWidget* qtFocus = w->window()->focusWidget();
        if (qtFocus && Part::fromWidget(qtFocus) == p) setFocus(p);
    }

    bool capture(QObject* watched, QEvent* e) {
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        switch (e->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Close:
            case QEvent::FocusIn:
            case QEvent::Resize:
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
                break;
            default:
                return false;
        }
        Part* p = Part::fromWidget(w);
        if (!p) return false;
        switch (e->type()) {
            case QEvent::KeyPress: {
                if (st().delivering) return false;
                const int code = term::guiKeyFromQt(*static_cast<QKeyEvent*>(e));
                if (code == 0 || !inputAllowed(p)) return true;
                Part* f = focusPart();
                Part* target = (f && f->topLevel() == p->topLevel()) ? f : p;
                postKey(code, target);
                return true;
            }
            case QEvent::KeyRelease: return st().delivering == 0;
            case QEvent::ShortcutOverride: {
                // Accepted, the key goes on as a key press (to the capture above) and Qt runs no
                // access letter for it: not in a window shut off by a modal dialog, and not for a
                // key the window's own loop handles. A key a part hands to its widget has been
                // through the loop already: Qt asks again as it passes, and for a key the window
                // claims it is the widget's alone then too (the loop has acted on it; the access
                // letter would act a second time, a print printed twice).
                const int code = term::guiKeyFromQt(*static_cast<QKeyEvent*>(e));
                if (st().delivering) {
                    if (code == 0 || !keyClaimed(p, code)) return false;
                    e->accept();
                    return true;
                }
                if (code == 0 || (inputAllowed(p) && !keyClaimed(p, code))) return false;
                e->accept();
                return true;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: {
                if (!inputAllowed(p)) return true;
                if (e->type() == QEvent::MouseButtonPress && !w->window()->isActiveWindow()) clickedInto(p, w);
                auto* me = static_cast<QMouseEvent*>(e);
                const QPoint pos = me->position().toPoint();
                // Mouse positions count from the bottom left as well.
                Value pt = Value::array({Value(pos.x()), Value(w->height() - pos.y())});
                const bool left = me->button() == Qt::LeftButton;
                if (e->type() == QEvent::MouseButtonPress) {
                    postEvent(left ? ev::LbDown : ev::RbDown, pt, {}, p);
                } else if (e->type() == QEvent::MouseButtonRelease) {
                    postEvent(left ? ev::LbUp : ev::RbUp, pt, {}, p);
                    if (left) postEvent(ev::LbClick, pt, {}, p);
                } else if (left) {
                    postEvent(ev::LbDblClick, pt, {}, p);
                }
                return false;  // the widget still does its own mouse handling
            }
            case QEvent::Close: {
                if (p->widget() != w) return false;
                e->ignore();
                // The program never closes its windows through Qt (it destroys them), so any
                // close request comes from the window system or the desktop session.
                if (inputAllowed(p)) postEvent(ev::Close, {}, {}, p);
                return true;
            }
            case QEvent::FocusIn: {
                // Only a click moves the program's focus; Qt's own choice of a focus widget
                // when a window is activated is not the program's.
                if (static_cast<QFocusEvent*>(e)->reason() != Qt::MouseFocusReason) return false;
                if (st().settingFocus || !p->focusable() || focusPart() == p) return false;
                if (!inputAllowed(p)) return false;
                setFocus(p);
                return false;
            }
            case QEvent::Resize:
                if (p->widget() == w && w->isWindow() && e->spontaneous()) p->syncSizeFromWidget();
                return false;
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
                // Only windows that listen get these: the window system activates windows on
                // its own schedule, and loops that peek at the queue should not see noise.
                if (p->widget() == w && w->isWindow()) {
                    const bool act = e->type() == QEvent::WindowActivate;
                    if (p->slot(act ? SlotKind::SetDisplayFocus : SlotKind::KillDisplayFocus))
                        postEvent(act ? ev::SetDisplayFocus : ev::KillDisplayFocus, {}, {}, p);
                }
                return false;
            default: return false;
        }
    }
};

void pumpQt() {
    if (qApp && isGuiThread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Takes a queued event, running the cross-thread calls it meets on the way.
std::optional<Event> take(std::optional<std::int64_t> timeout) {
    for (;;) {
        auto e = term::input().wait(timeout);
        if (!e) return std::nullopt;
        if (e->code == term::ev::Call) {
            if (e->call) e->call();
            continue;
        }
        return e;
    }
}

std::optional<Event> fetch(std::optional<std::int64_t> timeout) {
    ensureApplication();
    for (;;) {
        pumpQt();
        if (auto e = take(0)) {
            st().lastEvent = e->code;
            return e;
        }
        if (script::playNext()) continue;
        auto e = take(timeout);
        if (!e) return std::nullopt;
        st().lastEvent = e->code;
        return e;
    }
}

}  // namespace

void installPauseHook() {
    clock::setPauseHook([](std::int64_t hundredths) {
        if (!isGuiThread()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(hundredths * 10));
            return;
        }
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(hundredths * 10), &loop, &QEventLoop::quit);
        loop.exec();
    });
}

void installConsoleDispatcher() {
    // A console wait that meets a GUI event (a close request of a console window, a click)
    // hands it to its target like a GUI loop does.
    term::keyboard().setDispatcher([](const Event& e) { dispatch(e); });
}

bool isGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

void ensureApplication() {
    if (!qApp) {
        static int argc = 1;
        static char name[] = "qvrx";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    static Capture* capture = nullptr;
    if (!capture) {
        capture = new Capture();
        qApp->installEventFilter(capture);
        installScreenColormap();
        installConsoleDispatcher();
        // When the program ends, its windows go first (on the GUI thread; from another thread
        // the process simply ends).
        os::addExitHook(
            "gui windows",
            [] {
                if (!isGuiThread()) return;
                st().modal.clear();
                for (auto& c : desktop().childList()) c->destroy();
            },
            os::exitorder::Gui);
    }
}

Event nextEvent() {
    auto e = fetch(std::nullopt);
    // An untimed wait returns only with an event (or throws when a script ran out).
    return e ? *e : Event{};
}

std::optional<Event> nextEvent(std::int64_t timeoutHundredths) { return fetch(timeoutHundredths); }

void postEvent(int code, const Value& mp1, const Value& mp2, Part* target) {
    Event e;
    e.code = code;
    e.mp1 = mp1;
    e.mp2 = mp2;
    e.target = target;
    term::input().post(std::move(e));
}

void postKey(int guiKey, Part* target) { postEvent(ev::Keyboard, Value(guiKey), {}, target); }

bool eventPending() {
    pumpQt();
    return term::input().peekIf([](const Event& e) { return e.code != term::ev::Call; }).has_value();
}

int lastEvent() { return st().lastEvent; }

Part* targetOf(const Event& e) { return Part::fromObject(e.target); }

namespace {
void dispatchEvent(const Event& e);
}

void dispatch(const Event& e) {
    // A button, a key or a call whose routine's step gave up (an ordinary outcome, error.h) is
    // told here, where it was started; the window stays as it was and takes the next event.
    try {
        dispatchEvent(e);
    } catch (const RuntimeError& err) {
        if (!toldAsOutcome(err)) throw;
    }
}

namespace {
void dispatchEvent(const Event& e) {
    if (e.code == term::ev::Call) {
        if (e.call) e.call();
        return;
    }
    if (Part* t = targetOf(e)) {
        t->handleEvent(e.code, e.mp1, e.mp2);
        return;
    }
    if (e.code == ev::Keyboard) {
        const int key = int(e.mp1.numOr(0));
        if (auto h = appKeyHandler(key)) h(key, nullptr);
    }
}
}  // namespace

void drainEvents() {
    while (auto e = take(0)) {
        st().lastEvent = e->code;
        dispatch(*e);
    }
}

// --- modality

Dialog* topModal() {
    auto& m = st().modal;
    while (!m.empty()) {
        if (auto* p = dynamic_cast<Dialog*>(partById(m.back()))) return p;
        m.pop_back();
    }
    return nullptr;
}

bool inputAllowed(Part* target) {
    Dialog* top = topModal();
    if (!top) return true;
    if (!target) return false;
    return target->topLevel() == top;
}

// --- keys a window takes itself

void claimKeys(Part& part, const std::vector<int>& keys) {
    Part* window = part.topLevel();
    if (!window) return;
    if (keys.empty()) st().claimedKeys.erase(window->id());
    else st().claimedKeys[window->id()] = keys;
}

bool keyClaimed(Part* part, int key) {
    Part* window = part ? part->topLevel() : nullptr;
    if (!window) return false;
    const auto it = st().claimedKeys.find(window->id());
    return it != st().claimedKeys.end() && std::find(it->second.begin(), it->second.end(), key) != it->second.end();
}

// --- focus

void setFocus(Part* part) {
    Part* old = focusPart();
    if (part) st().focusId = part->id();
    else st().focusId = 0;
    if (part && part->widget()) {
        ++st().settingFocus;
        part->widget()->setFocus(Qt::OtherFocusReason);
        --st().settingFocus;
    }
    if (old == part) return;
    if (old) postEvent(ev::KillInputFocus, {}, {}, old);
    if (part) postEvent(ev::SetInputFocus, {}, {}, part);
}

Part* focusPart() { return partById(st().focusId); }

// --- application keys

AppKeyHandler setAppKeyHandler(int key, AppKeyHandler handler) {
    AppKeyHandler old;
    auto it = st().appKeys.find(key);
    if (it != st().appKeys.end()) {
        old = std::move(it->second);
        st().appKeys.erase(it);
    }
    if (handler) st().appKeys[key] = std::move(handler);
    return old;
}

AppKeyHandler appKeyHandler(int key) {
    auto it = st().appKeys.find(key);
    return it == st().appKeys.end() ? AppKeyHandler{} : it->second;
}

// --- application window

Part* applicationWindow() { return partById(st().appWindowId); }

Part* setApplicationWindow(Part* window) {
    Part* old = applicationWindow();
    st().appWindowId = window ? window->id() : 0;
    return old;
}

namespace detail {

DeliveringKey::DeliveringKey() { ++st().delivering; }
DeliveringKey::~DeliveringKey() { --st().delivering; }

void onPartGone(Part* p) {
    if (st().focusId == p->id()) st().focusId = 0;
    if (st().appWindowId == p->id()) st().appWindowId = 0;
    std::erase(st().modal, p->id());
}

void deferError(std::exception_ptr error) {
    Event e;
    e.code = term::ev::Call;
    e.call = [error] { std::rethrow_exception(error); };
    term::input().postFront(std::move(e));
}

void pushModal(Dialog* d) { st().modal.push_back(d->id()); }
void popModal(Dialog* d) { std::erase(st().modal, d->id()); }

}  // namespace detail

}  // namespace qvrx::gui
