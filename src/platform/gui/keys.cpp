/*
 * Turns a GUI key code back into the Qt key, modifiers and text of a key press. Codes below
 * gk::Virtual are characters or control codes and carry text; larger ones are split into modifier
 * bits and a base, which is either a virtual key or a character code, and leave the text empty. A
 * key of 0 means that nothing matched.
 */
#include "platform/gui/keys.h"

#include "platform/term/input.h"

namespace qvrx::gui {

namespace gk = term::gkey;

namespace {

// Windows virtual-key numbers of the keys that travel as virtual keys.
int qtKeyOfVirtual(int vk) {
    // Relies on Qt numbering its function keys without gaps: 0x79 is 9 past 0x70 and gives
    // Key_F10.
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    switch (vk) {
        case 0x08: return Qt::Key_Backspace;
        case 0x09: return Qt::Key_Tab;
        case 0x0D: return Qt::Key_Return;
        case 0x1B: return Qt::Key_Escape;
        case 0x20: return Qt::Key_Space;
        case 0x21: return Qt::Key_PageUp;
        case 0x22: return Qt::Key_PageDown;
        case 0x23: return Qt::Key_End;
        case 0x24: return Qt::Key_Home;
        case 0x25: return Qt::Key_Left;
        case 0x26: return Qt::Key_Up;
        case 0x27: return Qt::Key_Right;
        case 0x28: return Qt::Key_Down;
        case 0x2D: return Qt::Key_Insert;
        case 0x2E: return Qt::Key_Delete;
        case 0x10: return Qt::Key_Shift;
        case 0x11: return Qt::Key_Control;
        case 0x12: return Qt::Key_Alt;
        case 0xDB: return Qt::Key_ssharp;  // the key right of 0 on a German keyboard
        // Which letter this and the next two numbers stand for depends on the keyboard layout; the
        // German one is assumed here too.
        case 0xBA: return Qt::Key_Udiaeresis;
        case 0xC0: return Qt::Key_Odiaeresis;
        case 0xDE: return Qt::Key_Adiaeresis;
        default: return 0;
    }
}

}  // namespace

QtKey qtKeyFromGui(int code) {
    QtKey k;
    if (code <= 0) return k;
    // Plain character codes and the control codes of Ctrl+letter.
    if (code < gk::Virtual) {
        // Must come before the Ctrl+letter range below, which would otherwise turn Tab (9) into
        // Ctrl+I.
        switch (code) {
            case gk::Backspace: k.key = Qt::Key_Backspace; return k;
            case gk::Tab: k.key = Qt::Key_Tab; k.text = "\t"; return k;
            case gk::Enter: k.key = Qt::Key_Return; k.text = "\r"; return k;
            case gk::Esc: k.key = Qt::Key_Escape; k.text = QString(QChar(27)); return k;
            default: break;
        }
        // Code 4 becomes Key_D with Control, and its text is the control character itself.
        if (code >= 1 && code <= 26) {
            k.key = Qt::Key_A + (code - 1);
            k.modifiers = Qt::ControlModifier;
            k.text = QString(QChar(code));
            return k;
        }
        if (code < 32 || code == 127) return k;
        const char32_t ch = char32_t(code);
        k.text = QString::fromUcs4(&ch, 1);
        const QChar up = k.text.at(0).toUpper();
        // Both cases of a letter share one Qt key: 'a' gives plain Key_A, 'A' gives Key_A with
        // Shift.
        if (up.unicode() >= 'A' && up.unicode() <= 'Z') {
            k.key = Qt::Key_A + (up.unicode() - 'A');
            if (k.text.at(0).isUpper()) k.modifiers = Qt::ShiftModifier;
        } else if (code < 256) {
            // Qt's key numbers follow Latin-1 capitals here, so 228 (ä) becomes 196,
            // Key_Adiaeresis; '5' stays 53.
            k.key = code == 223 ? Qt::Key_ssharp : int(up.unicode());
        } else {
            // Only the text still tells which character it was.
            k.key = Qt::Key_unknown;
        }
        return k;
    }
    // 131081 splits into the Shift bit and base 9, which ends as Key_Backtab.
    int mods = code & gk::ModifierMask;
    int base = code & ~gk::ModifierMask;
    if (mods & gk::Shift) k.modifiers |= Qt::ShiftModifier;
    if (mods & gk::Alt) k.modifiers |= Qt::AltModifier;
    if (mods & gk::Ctrl) k.modifiers |= Qt::ControlModifier;
    if (base >= gk::Virtual) {
        k.key = qtKeyOfVirtual(base - gk::Virtual);
        return k;
    }
    // A modifier added to a character code (Shift+Tab 131081, Ctrl+Backspace 524415).
    if (base == gk::Tab) k.key = (mods & gk::Shift) ? Qt::Key_Backtab : Qt::Key_Tab;
    else if (base == gk::Backspace || base == 127) k.key = Qt::Key_Backspace;
    else if (base == gk::Enter) k.key = Qt::Key_Return;
    else if (base == gk::Esc) k.key = Qt::Key_Escape;
    else if (base >= 'A' && base <= 'Z') k.key = Qt::Key_A + (base - 'A');
    else if (base >= 32 && base < 256) k.key = base;
    // A base that matched no branch leaves key 0 though modifiers may be set, so test the key, not
    // the modifiers.
    return k;
}

}  // namespace qvrx::gui
