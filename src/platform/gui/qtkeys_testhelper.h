// Tests: a key typed as Qt hands it to the program. The focus widget is asked first whether it
// wants the key (a ShortcutOverride); when it does not, Qt runs a button's access letter instead
// and the program never sees the key. Otherwise the key press follows.
#pragma once

#include <QCoreApplication>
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

}  // namespace qvrx::testing
