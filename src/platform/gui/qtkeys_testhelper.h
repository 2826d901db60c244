// Tests: a key typed as Qt hands it to the program. The focus widget is asked first whether it
// wants the key (a ShortcutOverride); when it does not, Qt runs a button's access letter instead
// and the program never sees the key. Otherwise the key press follows.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include "platform/gui/app.h"
#include "platform/gui/part.h"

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

}  // namespace qvrx::testing
