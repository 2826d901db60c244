/*
 * Makes the terminal's console and keyboard operations callable by name from expression text. A
 * single registration step puts small lambdas into the routine registry; each one converts its
 * argument list to plain C++ values, calls the shared console or keyboard object and wraps the
 * answer in a Value. The lambdas capture nothing and ask for console() and keyboard() on each
 * call, so registration holds no reference to a screen. Registration has to run before an
 * expression uses one of the names.
 */
#include "platform/term/routines.h"

#include <mutex>

#include "platform/expr/routines.h"
#include "platform/term/console.h"

namespace qvrx::term {

namespace {

// A missing or non-numeric argument gives dflt, which is 0 for the callers here, so SETPOS("x", 5)
// goes to row 0, column 5. Fractions are cut off towards zero: 3.9 becomes 3.
int intArg(const Args& a, std::size_t i, int dflt = 0) {
    return a.has(i) && a[i].isNumber() ? int(a[i].num()) : dflt;
}

std::string strArg(const Args& a, std::size_t i) { return a.has(i) && a[i].isString() ? a[i].str() : std::string(); }

Value whole(int n) { return Value::number(n, -1, 0); }

}  // namespace

void registerConsoleRoutines() {
    static std::once_flag once;
    // call_once also makes concurrent first calls wait until registration is complete. If the
    // lambda throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        using routines::add;
        add("INKEY", [](Args& a) {
            // The optional stays empty when no number is given, which keeps INKEY() distinct from
            // INKEY(0) for inkeySeconds().
            std::optional<double> secs;
            if (a.has(0) && a[0].isNumber()) secs = a[0].num();
            return whole(keyboard().inkeySeconds(secs));
        }, {0, 2, 'N'});
        add("LASTKEY", [](Args&) { return whole(keyboard().lastKey()); }, {0, 0, 'N'});
        add("NEXTKEY", [](Args&) { return whole(keyboard().nextKey()); }, {0, 0, 'N'});
        add("ROW", [](Args&) { return whole(console().row()); }, {0, 0, 'N'});
        add("COL", [](Args&) { return whole(console().col()); }, {0, 0, 'N'});
        add("MAXROW", [](Args&) { return whole(console().screen().maxRow()); }, {0, 0, 'N'});
        add("MAXCOL", [](Args&) { return whole(console().screen().maxCol()); }, {0, 0, 'N'});
        add("SETPOS", [](Args& a) {
            console().setPos(intArg(a, 0), intArg(a, 1));
            return Value();
        }, {2, 2});
        add("SETCOLOR", [](Args& a) {
            // Only a string changes the setting; with any other argument, or none, the call just
            // reads the current colour.
            if (a.has(0) && a[0].isString()) return Value(console().setColour(a[0].str()));
            return Value(console().colour());
        }, {0, 1, 'C'});
        add("DEVPOS", [](Args& a) {
            console().devPos(intArg(a, 0), intArg(a, 1));
            return Value();
        }, {2, 2});
        add("DEVOUT", [](Args& a) {
            console().devOut(a[0], strArg(a, 1));
            return Value();
        }, {0, 2});
        add("QOUT", [](Args& a) {
            console().qout(std::vector<Value>(a.values().begin(), a.values().end()));
            return Value();
        });
        add("QQOUT", [](Args& a) {
            console().qqout(std::vector<Value>(a.values().begin(), a.values().end()));
            return Value();
        });
        add("PROW", [](Args&) { return whole(console().prow()); }, {0, 0, 'N'});
        add("PCOL", [](Args&) { return whole(console().pcol()); }, {0, 0, 'N'});
        add("SETPRC", [](Args& a) {
            console().setPrc(intArg(a, 0), intArg(a, 1));
            return Value();
        }, {2, 2});
        add("ALERT", [](Args& a) {
            std::vector<std::string> buttons;
            // Elements that are not strings are skipped and close up the list: {"Ja", 5, "Nein"}
            // yields two buttons, with "Nein" second. Array elements count from 1 here, unlike the
            // argument list, which counts from 0.
            if (a.has(1) && a[1].isArray())
                for (std::size_t i = 1; i <= a[1].arrayLen(); ++i)
                    if (a[1].at(i).isString()) buttons.push_back(a[1].at(i).str());
            return whole(console().alert(strArg(a, 0), buttons, strArg(a, 2)));
        }, {1, 4, 'N'});
        add("SETCURSOR", [](Args& a) {
            Screen& s = console().screen();
            // The old shape is read before any change, because the routine returns it even when it
            // sets a new one.
            const int prev = s.cursorShape() == CursorShape::None ? 0 : int(s.cursorShape());
            if (a.has(0) && a[0].isNumber()) {
                const int n = int(a[0].num());
                // The number is clamped before the cast so that it always names an enumerator: -1
                // gives None, 2 gives Insert, 9 gives Full.
                s.setCursorShape(n <= 0 ? CursorShape::None : n >= 4 ? CursorShape::Full : CursorShape(n));
            }
            return whole(prev);
        }, {0, 1, 'N'});
        add("READINSERT", [](Args& a) {
            const bool prev = insertMode();
            // Anything but a logical argument leaves the mode alone, so the call then only reports
            // it.
            if (a.has(0) && a[0].isLogical()) setInsertMode(a[0].logical());
            return Value(prev);
        }, {0, 1, 'L'});
        add("UPDATED", [](Args&) { return Value(console().updated()); }, {0, 0, 'L'});
        add("__KEYBOARD", [](Args& a) {
            keyboard().stuff(strArg(a, 0), true);
            return Value();
        }, {0, 1});
        add("__SETFUNCTION", [](Args& a) {
            // A missing or non-string text reaches setFunctionText() as an empty string.
            keyboard().setFunctionText(intArg(a, 0), strArg(a, 1));
            return Value();
        }, {1, 2});
    });
}

}  // namespace qvrx::term
