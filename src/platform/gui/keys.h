// The way back from a GUI key code to a Qt key event, so that a key the application hands to a
// part reaches the part's widget as if it had been typed there.
#pragma once

#include <QString>
#include <Qt>

namespace qvrx::gui {

struct QtKey {
    int key = 0;  // Qt::Key, 0 when the code stands for no key
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
};

QtKey qtKeyFromGui(int guiKey);

}  // namespace qvrx::gui
