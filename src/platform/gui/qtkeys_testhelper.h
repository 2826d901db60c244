// Tests: a key typed as Qt hands it to the program. The focus widget is asked first whether it
// wants the key (a ShortcutOverride); when it does not, Qt runs a button's access letter instead
// and the program never sees the key. Otherwise the key press follows.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>
#include <QApplication>

#include "platform/gui/app.h"
#include "platform/gui/keys.h"
#include "platform/gui/part.h"
#include "platform/term/input.h"

namespace qvrx::testing {

// Types the key into the widget of `focus` (default: the program's focus part). True: the focus
// took the key and the key press was delivered; false: Qt would have run an access letter.
inline bool typedThroughQt(int qtKey, Qt::KeyboardModifiers modifiers, gui::Part* focus = nullptr) {
    if (!focus) focus = gui::focusPart();
    if (!focus || !focus->widget()) return false;
    QKeyEvent question(QEvent::ShortcutOverride, qtKey, modifiers);
    question.ignore();
    QCoreApplication::sendEvent(focus->widget(), &question);
    if (!question.isAccepted()) return false;
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers);
    QCoreApplication::sendEvent(focus->widget(), &press);
    return true;
}

// Presses and releases the key as a keyboard does: the focus is asked first as above; a key it
// does not take is Qt's, which runs the access letter of a button in the window (the button goes
// down and clicks shortly after, see settleClicks()).
inline void pressedOnKeyboard(int qtKey, Qt::KeyboardModifiers modifiers, gui::Part* focus = nullptr) {
    if (!focus) focus = gui::focusPart();
    if (!focus || !focus->widget()) return;
    if (!typedThroughQt(qtKey, modifiers, focus)) {
        // Qt's shortcut handling sees a key handed to a widget; the capture lets it pass then.
        gui::detail::DeliveringKey shortcutOnly;
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers);
        QCoreApplication::sendEvent(focus->widget(), &press);
    }
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers);
    QCoreApplication::sendEvent(focus->widget(), &release);
}

// Lets Qt finish the clicks it has begun on the button (an access letter holds the button down
// for a moment before it clicks); returns at once when none is pending.
inline void settleClicks(gui::Part& button) {
    auto* b = qobject_cast<QAbstractButton*>(button.widget());
    QElapsedTimer waited;
    waited.start();
    while (b && b->isDown() && waited.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Lets Qt finish every click it has begun on a button of the window that holds `part`.
inline void settleClicksOfWindow(gui::Part& part) {
    gui::Part* window = part.topLevel();
    QWidget* w = window ? window->widget() : part.widget();
    if (!w) return;
    auto downButton = [w] {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->isDown()) return true;
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    while (downButton() && waited.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The key of a program key code typed on the keyboard into the widget of `focus`, down and up,
// as Qt hands a typed key on: Qt first asks the focus whether it wants the key and, when it does
// not, runs a shortcut of the window (a button's access letter) that takes the key away;
// otherwise the key press reaches the program. The clicks an access letter begins are waited
// for. False when the code has no key on a keyboard (nothing was sent then).
inline bool typedKey(int guiKey, gui::Part& focus) {
    QWidget* w = focus.widget();
    const gui::QtKey k = gui::qtKeyFromGui(guiKey);
    if (!w || k.key == 0 || k.key == Qt::Key_unknown) return false;
    QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
    if (term::guiKeyFromQt(press) != guiKey) return false;
    // The user types into the window in front, which the window system has made the active one
    // (an access letter acts only in the active window).
    if (QWidget* window = w->window(); window && QApplication::activeWindow() != window) {
        window->activateWindow();
        QCoreApplication::processEvents();
    }
    // A key press that does not come from the window system goes through Qt's shortcut check
    // first, as a typed one does.
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers, k.text);
    QCoreApplication::sendEvent(w, &release);
    settleClicksOfWindow(focus);
    return true;
}

}  // namespace qvrx::testing
