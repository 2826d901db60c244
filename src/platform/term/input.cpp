/*
 * Turns Qt key presses into numeric GUI key codes, queues them with other events, and hands them
 * to whichever wait asks. guiKeyFromQt builds a code, postKey wraps it in an Event, and waitFor
 * takes the first event its filter accepts; a console wait then maps the code through
 * consoleKeyFromGui. waitFor works in one of three ways: scripted, with a nested event loop on the
 * application's thread, or with a condition variable on other threads. The queue and the flags
 * share one non-recursive mutex, so methods release it before they call another method that locks.
 */
#include "platform/term/input.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdlib>

#include "platform/core/clock.h"
#include "platform/term/cp850.h"
#include "platform/term/keyboard.h"
#include "platform/term/unstorablekey.h"

namespace qvrx::term {

// ---------------------------------------------------------------------------------------------
// Console key numbering helpers

int ckey::functionKeyNumber(int k) {
    if (k == 28) return 1;
    // The reverse of ckey::fn: F2 to F10 run downwards from -1, so -1 gives 2 and -9 gives 10.
    if (k <= -1 && k >= -9) return 1 - k;
    if (k == -40) return 11;
    if (k == -41) return 12;
    return 0;
}

int ckey::alt(char c) {
    // Scan codes of the PC keyboard, top row first.
    static constexpr int kLetters[26] = {
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
    };
    // The table is indexed by letter, not by keyboard row: s becomes S, index 18, scan code 31,
    // result 287. The 0 comes after the 9, as on the keyboard's digit row.
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (c >= 'A' && c <= 'Z') return 256 + kLetters[c - 'A'];
    if (c >= '1' && c <= '9') return 376 + (c - '1');
    if (c == '0') return 385;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// GUI -> console

int consoleKeyFromGui(int g) {
    if (g <= 0) return 0;
    const int mods = g & gkey::ModifierMask;
    const int base = g & ~gkey::ModifierMask;
    const bool shift = mods & gkey::Shift, ctrl = mods & gkey::Ctrl, alt = mods & gkey::Alt;

    if (base < gkey::Virtual) {
        // Character codes.
        if (mods == 0) {
            // Control codes pass unchanged and so meet the console's navigation numbers: Ctrl+A
            // arrives as 1, which is also ckey::Home.
            if (base < 32) return base;  // Backspace, Tab, Enter, Esc, control codes
            if (base == 127) return 127;
            return keyOfChar(char32_t(base));
        }
        if (base == gkey::Tab && mods == gkey::Shift) return ckey::ShiftTab;
        if (base == gkey::Enter && mods == gkey::Ctrl) return ckey::CtrlEnter;
        if (base == 127 && mods == gkey::Ctrl) return ckey::CtrlBackspace;
        if (base == gkey::Backspace && mods == gkey::Ctrl) return ckey::CtrlBackspace;
        if (base == gkey::Enter || base == gkey::Esc || base == gkey::Backspace || base == gkey::Tab)
            return base;  // other modifiers are not told apart by the console
        if (gkey::isChar(base) && !ctrl && !alt) return keyOfChar(char32_t(base));
        return 0;
    }

    const int vk = base - gkey::Virtual;
    if (vk >= 0x70 && vk <= 0x7B) {
        // F1 is 0x70, so Alt+F7 has vk 0x76, n 7 and altFn(7) = -36. With several modifiers held,
        // Alt wins over Ctrl and Ctrl over Shift.
        const int n = vk - 0x6F;
        if (alt) return ckey::altFn(n);
        if (ctrl) return ckey::ctrlFn(n);
        if (shift) return ckey::shiftFn(n);
        return ckey::fn(n);
    }
    if (alt && !ctrl) {
        if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return ckey::alt(char(vk));
        return 0;
    }
    if (ctrl) {
        switch (vk) {
        case 0x25: return ckey::CtrlLeft;
        case 0x27: return ckey::CtrlRight;
        case 0x24: return ckey::CtrlHome;
        case 0x23: return ckey::CtrlEnd;
        case 0x21: return ckey::CtrlPgUp;
        case 0x22: return ckey::CtrlPgDn;
        case 0x26: return ckey::CtrlUp;
        case 0x28: return ckey::CtrlDown;
        case 0x2D: return ckey::CtrlIns;
        case 0x2E: return ckey::CtrlDel;
        default: break;
        }
        // Letters get here as virtual keys when Shift or Alt is held along with Ctrl, because
        // guiKeyFromQt sends the bare control code for Ctrl alone; Ctrl+Shift+A still ends as 1.
        if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
        return 0;
    }
    // Plain or shifted navigation keys: the console does not tell Shift apart.
    switch (vk) {
    case 0x21: return ckey::PgUp;
    case 0x22: return ckey::PgDn;
    case 0x23: return ckey::End;
    case 0x24: return ckey::Home;
    case 0x25: return ckey::Left;
    case 0x26: return ckey::Up;
    case 0x27: return ckey::Right;
    case 0x28: return ckey::Down;
    case 0x2D: return ckey::Ins;
    case 0x2E: return ckey::Del;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Qt -> GUI: the one key table

namespace {

// Virtual-key numbers of the keys that are not typed characters, and of the character keys as
// far as they matter with Alt or Ctrl (German layout for the umlaut and punctuation keys).
int virtualKeyOf(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Clear: return 0x0C;
    case Qt::Key_Menu: return 0x5D;
    case Qt::Key_ssharp: return 0xDB;
    case Qt::Key_Udiaeresis: return 0xBA;
    case Qt::Key_Odiaeresis: return 0xC0;
    case Qt::Key_Adiaeresis: return 0xDE;
    // Qt names a key by the character it gives, so the shifted and unshifted names of one German
    // key share a number.
    case Qt::Key_Plus: case Qt::Key_Asterisk: return 0xBB;
    case Qt::Key_Comma: case Qt::Key_Semicolon: return 0xBC;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period: case Qt::Key_Colon: return 0xBE;
    case Qt::Key_NumberSign: case Qt::Key_Apostrophe: return 0xBF;
    case Qt::Key_AsciiCircum: case Qt::Key_Dead_Circumflex: case Qt::Key_degree: return 0xDC;
    case Qt::Key_Dead_Acute: case Qt::Key_Dead_Grave: case Qt::Key_acute: return 0xDD;
    case Qt::Key_Less: case Qt::Key_Greater: case Qt::Key_Bar: return 0xE2;
    default: return 0;
    }
}

}  // namespace

// The order of the checks decides the code: the function key chord and keys with fixed character
// codes come first, then typed text, then control codes, and last the virtual-key numbers. Text
// has to come before the Ctrl and Alt cases because AltGr can arrive as Ctrl+Alt.
int guiKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers, char32_t typed) {
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    int mods = (shift ? gkey::Shift : 0) | (ctrl ? gkey::Ctrl : 0) | (alt ? gkey::Alt : 0);

    switch (qtKey) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta:
    case Qt::Key_AltGr: case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_ScrollLock:
    case Qt::Key_unknown: case 0:
        return 0;
    default: break;
    }

    // The second chord for desktop-reserved Alt+Fn.
    if (ctrl && alt && qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return gkey::Alt + (shift ? gkey::Shift : 0) + gkey::Virtual + virtualKeyOf(qtKey);

    // Keys that travel as character codes, with modifiers added.
    switch (qtKey) {
    case Qt::Key_Return: case Qt::Key_Enter: return gkey::Enter + mods;
    case Qt::Key_Escape: return gkey::Esc + mods;
    case Qt::Key_Tab: return gkey::Tab + mods;
    // Qt reports Shift+Tab as Backtab. The Shift bit is or-ed in, not added, because it may be set
    // already and adding it twice would carry into the Alt bit.
    case Qt::Key_Backtab: return gkey::Tab + (mods | gkey::Shift);
    // gkey::CtrlBackspace already contains Ctrl, so that bit is taken out of mods first; added
    // twice it would run past the modifier mask.
    case Qt::Key_Backspace: return ctrl ? gkey::CtrlBackspace + (mods & ~gkey::Ctrl) : gkey::Backspace + mods;
    default: break;
    }

    // A typed character: no Ctrl or Alt (Ctrl+Alt is AltGr on some systems; it typed a character).
    const bool printable = typed >= 32 && typed != 127 && typed < 0xFFFF &&
                           !(typed >= 0x80 && typed < 0xA0);
    // printable stops below 0xFFFF, so a typed character can never be mistaken for a virtual key,
    // whose codes start at 65536.
    if (printable && ((!ctrl && !alt) || (ctrl && alt))) return int(typed);

    // Ctrl with a letter: the control code.
    if (ctrl && !alt && !shift && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 1 + (qtKey - Qt::Key_A);

    // What is left is a key without usable text or one held with Ctrl or Alt. Shift+F5 gives 65536
    // + 116 + 131072 = 196724.
    const int vk = virtualKeyOf(qtKey);
    if (vk == 0) {
        // A character key without a virtual-key number: keep the character when nothing but
        // Shift is held.
        if (printable && !ctrl && !alt) return int(typed);
        return 0;
    }
    if (vk == 0x20 && !ctrl && !alt) return gkey::Space;
    return gkey::Virtual + vk + mods;
}

int guiKeyFromQt(const QKeyEvent& e) {
    const QString t = e.text();
    char32_t typed = 0;
    if (!t.isEmpty()) {
        const auto u = t.toUcs4();
        if (u.size() == 1) typed = u[0];
    }
    return guiKeyFromQt(e.key(), e.modifiers(), typed);
}

std::string guiKeyName(int g) {
    std::string s;
    const int mods = g & gkey::ModifierMask;
    const int base = g & ~gkey::ModifierMask;
    if (mods & gkey::Ctrl) s += "Ctrl+";
    if (mods & gkey::Alt) s += "Alt+";
    if (mods & gkey::Shift) s += "Shift+";
    if (base < gkey::Virtual) {
        switch (base) {
        case gkey::Backspace: return s + "Backspace";
        case gkey::Tab: return s + "Tab";
        case gkey::Enter: return s + "Enter";
        case gkey::Esc: return s + "Esc";
        case 127: return s + "Backspace";
        default: break;
        }
        // 8, 9 and 13 were named above, so Ctrl+H reads as Backspace; code 23 gives Ctrl+W.
        if (base >= 1 && base <= 26) return s + "Ctrl+" + char('A' + base - 1);
        return s + "'" + cp850::utf8Of(char32_t(base)) + "'";
    }
    const int vk = base - gkey::Virtual;
    if (vk >= 0x70 && vk <= 0x87) return s + "F" + std::to_string(vk - 0x6F);
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return s + char(vk);
    switch (vk) {
    case 0x21: return s + "PgUp";
    case 0x22: return s + "PgDn";
    case 0x23: return s + "End";
    case 0x24: return s + "Home";
    case 0x25: return s + "Left";
    case 0x26: return s + "Up";
    case 0x27: return s + "Right";
    case 0x28: return s + "Down";
    case 0x2D: return s + "Insert";
    case 0x2E: return s + "Delete";
    case 0xDB: return s + "ß";
    default: return s + "VK" + std::to_string(vk);
    }
}

// ---------------------------------------------------------------------------------------------
// The queue

InputSource& input() {
    static InputSource source;
    return source;
}

void InputSource::wake() {
    // Waiters may have different filters, so all are woken; waking just one could pick a thread
    // that has no use for the event. The method locks mu_ itself, so callers must have released
    // it.
    cv_.notify_all();
    bool inter;
    {
        std::lock_guard lock(mu_);
        inter = interactive_;
    }
    if (inter) {
        if (auto* app = QCoreApplication::instance()) {
            // A wait on the application's thread sleeps in Qt's dispatcher and not on cv_, so it
            // needs this second signal.
            if (auto* d = QAbstractEventDispatcher::instance(app->thread())) d->wakeUp();
        }
    }
}

void InputSource::post(Event e) {
    {
        std::lock_guard lock(mu_);
        q_.push_back(std::move(e));
    }
    wake();
}

void InputSource::postFront(Event e) {
    {
        std::lock_guard lock(mu_);
        q_.push_front(std::move(e));
    }
    wake();
}

void InputSource::postKey(int guiKey, Object* target) {
    Event e;
    e.code = ev::Keyboard;
    e.mp1 = Value(guiKey);
    e.target = target;
    post(std::move(e));
}

void InputSource::postText(std::string_view utf8, Object* target) {
    for (char32_t c : cp850::decodeUtf8(utf8)) {
        if (c == U'\r' || c == U'\n') postKey(gkey::Enter, target);
        else postKey(int(c), target);
    }
}

std::optional<Event> InputSource::takeMatching(const std::function<bool(const Event&)>* accept) {
    std::lock_guard lock(mu_);
    for (auto it = q_.begin(); it != q_.end(); ++it) {
        // accept runs while mu_ is held, so it must not call back into this InputSource; that
        // would lock the mutex a second time. Refused events keep their place.
        if (!accept || (*accept)(*it)) {
            Event e = std::move(*it);
            q_.erase(it);
            return e;
        }
    }
    return std::nullopt;
}

std::optional<Event> InputSource::wait(std::optional<std::int64_t> timeout) {
    return waitFor(timeout, nullptr);
}

std::optional<Event> InputSource::waitFor(std::optional<std::int64_t> timeout,
                                          const std::function<bool(const Event&)>& accept) {
    // An empty function becomes a null pointer, meaning take the first event; calling an empty
    // std::function would throw.
    const std::function<bool(const Event&)>* acc = accept ? &accept : nullptr;
    // Looking first lets queued input win in every mode, even with a time-out of 0.
    if (auto e = takeMatching(acc)) return e;
    if (timeout && *timeout <= 0) return std::nullopt;

    auto* app = QCoreApplication::instance();
    const bool onGuiThread = app && QThread::currentThread() == app->thread();

    if (!interactive()) {
        // This also throws when the queue still holds events but accept refuses all of them.
        if (!timeout) throw ScriptExhausted();
        // Nothing more will arrive in a script: the wait simply runs out.
        clock::pause(*timeout);
        return takeMatching(acc);
    }

    if (onGuiThread) {
        // Nested event loop: Qt handlers enqueue while we process events.
        QEventLoop loop;
        // Time-outs count hundredths of a second: 50 becomes 500 ms.
        QDeadlineTimer deadline = timeout ? QDeadlineTimer(std::chrono::milliseconds(*timeout * 10))
                                          : QDeadlineTimer(QDeadlineTimer::Forever);
        QTimer timer;
        if (timeout) {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, [] {});
            timer.start(std::chrono::milliseconds(*timeout * 10));
        }
        for (;;) {
            // Qt handlers run inside this call and post to the queue, so mu_ must be free here.
            // The queue is looked at before the deadline, so an event that arrives at the last
            // moment is still returned.
            loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
            if (auto e = takeMatching(acc)) return e;
            if (deadline.hasExpired()) return std::nullopt;
        }
    }

    // Another thread: wait on the queue itself.
    std::unique_lock lock(mu_);
    // The condition variable checks this before it sleeps, which catches an event posted after the
    // first look, and again after each wake-up, so an event for someone else does not end the
    // wait.
    auto ready = [&] {
        for (const auto& e : q_)
            if (!acc || (*acc)(e)) return true;
        return false;
    };
    if (timeout) {
        if (!cv_.wait_for(lock, std::chrono::milliseconds(*timeout * 10), ready)) return std::nullopt;
    } else {
        cv_.wait(lock, ready);
    }
    // takeMatching locks mu_ itself, so this lock has to go first.
    lock.unlock();
    return takeMatching(acc);
}

bool InputSource::pending() const {
    std::lock_guard lock(mu_);
    return !q_.empty();
}

std::size_t InputSource::size() const {
    std::lock_guard lock(mu_);
    return q_.size();
}

std::optional<Event> InputSource::peek() const {
    std::lock_guard lock(mu_);
    if (q_.empty()) return std::nullopt;
    return q_.front();
}

std::optional<Event> InputSource::peekIf(const std::function<bool(const Event&)>& pred) const {
    std::lock_guard lock(mu_);
    for (const auto& e : q_)
        if (pred(e)) return e;
    return std::nullopt;
}

void InputSource::clearKeys() {
    std::lock_guard lock(mu_);
    std::erase_if(q_, [](const Event& e) { return e.isKey(); });
}

void InputSource::purgeTarget(const Object* target) {
    std::lock_guard lock(mu_);
    // target is only compared by address, never read. A null target removes the events that have
    // no target.
    std::erase_if(q_, [target](const Event& e) { return e.target == target; });
}

void InputSource::clear() {
    std::lock_guard lock(mu_);
    q_.clear();
}

void InputSource::setInteractive(bool on) {
    std::lock_guard lock(mu_);
    // waitFor reads this flag once, so a wait already running keeps its mode.
    interactive_ = on;
}

bool InputSource::interactive() const {
    std::lock_guard lock(mu_);
    return interactive_;
}

bool InputSource::modifierHeld(Modifier m) const {
    // interactive() takes and frees mu_ before the lock below. The live query needs a
    // QGuiApplication; without one the scripted bits count, where 3 means Shift and Ctrl.
    if (interactive() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const auto mods = QGuiApplication::queryKeyboardModifiers();
        switch (m) {
        case Modifier::Shift: return mods & Qt::ShiftModifier;
        case Modifier::Ctrl: return mods & Qt::ControlModifier;
        case Modifier::Alt: return mods & Qt::AltModifier;
        }
    }
    std::lock_guard lock(mu_);
    return scriptedModifiers_ & int(m);
}

void InputSource::setScriptedModifiers(int bits) {
    std::lock_guard lock(mu_);
    scriptedModifiers_ = bits;
}

bool InputSource::keyHeld(int vk) const {
    // vk is a full GUI code such as 65553 for Ctrl, not the bare key number; other keys are
    // reported as not held.
    switch (vk) {
    case gkey::ShiftKey: return modifierHeld(Modifier::Shift);
    case gkey::CtrlKey: return modifierHeld(Modifier::Ctrl);
    case gkey::AltKey: return modifierHeld(Modifier::Alt);
    default: return false;
    }
}

bool InputSource::ctrlHeldAtStart() const {
    std::lock_guard lock(mu_);
    return ctrlAtStart_;
}

void InputSource::captureStartState() {
    // Read before the lock, because modifierHeld locks mu_ too. The environment variable can only
    // turn the flag on: 0 or an empty value leaves the answer of modifierHeld.
    bool held = modifierHeld(Modifier::Ctrl);
    if (const char* env = std::getenv("QVRX_CTRL_HELD")) {
        const std::string v(env);
        if (!v.empty() && v != "0") held = true;
    }
    std::lock_guard lock(mu_);
    ctrlAtStart_ = held;
}

void InputSource::setCtrlHeldAtStart(bool held) {
    std::lock_guard lock(mu_);
    ctrlAtStart_ = held;
}

}  // namespace qvrx::term
