// The program's one input source.
//
// Every key, mouse click, close request and posted event of the whole program goes through one
// thread-safe queue of events (code, mp1, mp2, target). Qt event handlers only enqueue; the
// program takes input only in its waits: a console wait (inkey, READ, prompt menu, alert, memo
// edit) or a GUI loop's fetch.
//
// Keys travel in the GUI key code scheme:
//   - character codes for printable keys (the character's Unicode code point, which equals the
//     Windows-1252 code for every letter the program uses) and for Backspace 8, Tab 9, Enter 13,
//     Esc 27; Ctrl with a letter is the control code 1..26 (Ctrl+A = 1);
//   - 65536 + Windows virtual-key number for the other keys (F1 = 65648, PgDn = 65570, ...);
//   - + 131072 with Shift, + 262144 with Alt, + 524288 with Ctrl, added together.
// A console wait turns them into the console's own key numbering (ckey::) when it takes them.
//
// Waits:
//   - interactive: a wait runs a nested Qt event loop until input arrives (or its time-out runs
//     out);
//   - scripted (tests, the default): keys and events are queued beforehand; a wait without
//     time-out on an empty queue throws ScriptExhausted instead of hanging; a timed wait on an
//     empty queue lets the program clock pause for the time-out (on the fake clock this only
//     moves the clock), so no test ever sleeps.
#pragma once

#include <Qt>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/core/value.h"

class QKeyEvent;

namespace qvrx::term {

// ---------------------------------------------------------------------------------------------
// Event codes of the queue (1048576 + n). The GUI layer adds its own codes in the same range.
namespace ev {
inline constexpr int Base = 1048576;
inline constexpr int Keyboard = Base + 4;    // mp1 = GUI key code
inline constexpr int Activate = Base + 33;   // to a push button
inline constexpr int Close = Base + 56;      // to a window or the application
// A function to run on the GUI thread by whichever wait takes it (cross-thread requests such as
// a blocking message box asked for by a worker thread).
inline constexpr int Call = Base + 0x7F00;
}  // namespace ev

// ---------------------------------------------------------------------------------------------
// GUI key code scheme.
namespace gkey {
inline constexpr int Virtual = 65536;
inline constexpr int Shift = 131072;
inline constexpr int Alt = 262144;
inline constexpr int Ctrl = 524288;
inline constexpr int ModifierMask = Shift | Alt | Ctrl;

// Keys that travel as character codes.
inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int Enter = 13;
inline constexpr int Esc = 27;
inline constexpr int Space = 32;
inline constexpr int ShiftTab = Shift + Tab;          // 131081
inline constexpr int CtrlBackspace = Ctrl + 127;      // 524415

// Virtual keys.
inline constexpr int PgUp = Virtual + 0x21;    // 65569
inline constexpr int PgDn = Virtual + 0x22;    // 65570
inline constexpr int End = Virtual + 0x23;     // 65571
inline constexpr int Home = Virtual + 0x24;    // 65572
inline constexpr int Left = Virtual + 0x25;    // 65573
inline constexpr int Up = Virtual + 0x26;      // 65574
inline constexpr int Right = Virtual + 0x27;   // 65575
inline constexpr int Down = Virtual + 0x28;    // 65576
inline constexpr int Insert = Virtual + 0x2D;  // 65581
inline constexpr int Delete = Virtual + 0x2E;  // 65582
inline constexpr int ShiftKey = Virtual + 0x10;  // 65552, for the modifier-state query
inline constexpr int CtrlKey = Virtual + 0x11;   // 65553
inline constexpr int AltKey = Virtual + 0x12;    // 65554
inline constexpr int F1 = Virtual + 0x70;      // 65648 ... F12 = 65659

// Function key n (1..24).
constexpr int fn(int n) { return Virtual + 0x6F + n; }
// Alt with a letter or digit: Alt + the key's virtual-key number (Alt+S = 327763).
constexpr int alt(char c) { return Alt + Virtual + ((c >= 'a' && c <= 'z') ? c - 32 : c); }
// Ctrl with a letter: the control code (Ctrl+A = 1, Ctrl+W = 23).
constexpr int ctrl(char c) { return ((c >= 'a' && c <= 'z') ? c - 32 : c) - 'A' + 1; }

// True for codes that stand for a typed character (Unicode code point 32..65535, not 127).
constexpr bool isChar(int code) { return code >= 32 && code < Virtual && code != 127; }
}  // namespace gkey

// ---------------------------------------------------------------------------------------------
// The console's own key numbering, as console waits (inkey, READ, menus) report keys. Printable
// keys are their code-page-850 character codes, so Chr(key) gives the character typed.
namespace ckey {
inline constexpr int CtrlA = 1;
inline constexpr int Home = 1;
inline constexpr int CtrlRight = 2;
inline constexpr int PgDn = 3;
inline constexpr int Right = 4;
inline constexpr int Up = 5;
inline constexpr int End = 6;
inline constexpr int Del = 7;
inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int CtrlEnter = 10;
inline constexpr int Enter = 13;
inline constexpr int PgUp = 18;
inline constexpr int Left = 19;
inline constexpr int Ins = 22;
inline constexpr int CtrlW = 23;
inline constexpr int CtrlEnd = 23;
inline constexpr int Down = 24;
inline constexpr int CtrlLeft = 26;
inline constexpr int Esc = 27;
inline constexpr int F1 = 28;
inline constexpr int CtrlHome = 29;
inline constexpr int CtrlPgDn = 30;
inline constexpr int CtrlPgUp = 31;
inline constexpr int CtrlBackspace = 127;
inline constexpr int ShiftTab = 271;
inline constexpr int CtrlUp = 397;
inline constexpr int CtrlDown = 401;
inline constexpr int CtrlIns = 402;
inline constexpr int CtrlDel = 403;

// F1 = 28, F2 = -1 ... F10 = -9, F11 = -40, F12 = -41.
constexpr int fn(int n) { return n == 1 ? 28 : n <= 10 ? 1 - n : n == 11 ? -40 : -41; }
// Shift+F1 = -10 ... Shift+F10 = -19, Shift+F11 = -42, Shift+F12 = -43.
constexpr int shiftFn(int n) { return n <= 10 ? -9 - n : n == 11 ? -42 : -43; }
// Ctrl+F1 = -20 ... Ctrl+F10 = -29, Ctrl+F11 = -44, Ctrl+F12 = -45.
constexpr int ctrlFn(int n) { return n <= 10 ? -19 - n : n == 11 ? -44 : -45; }
// Alt+F1 = -30 ... Alt+F10 = -39, Alt+F11 = -46, Alt+F12 = -47.
constexpr int altFn(int n) { return n <= 10 ? -29 - n : n == 11 ? -46 : -47; }
// The function key 1..12 a code stands for, 0 when it is none (plain F keys only).
int functionKeyNumber(int consoleKey);
// Ctrl with a letter: 1..26.
constexpr int ctrl(char c) { return ((c >= 'a' && c <= 'z') ? c - 32 : c) - 'A' + 1; }
// Alt with a letter (256 + the PC keyboard's scan code: Alt+A = 286, Alt+W = 273) or a digit
// (Alt+1 = 376 ... Alt+9 = 384, Alt+0 = 385); 0 for other characters.
int alt(char c);
}  // namespace ckey

// The console key code for a GUI key code, 0 when the key has no console meaning (a console
// wait ignores it). A character the tables cannot hold: ckey::unstorable(c) (unstorablekey.h).
int consoleKeyFromGui(int guiKey);

// The one Qt key table: Qt key + modifiers (+ the text the key typed) to the GUI key code,
// 0 when the key delivers nothing (a lone modifier, an unknown key). Desktops keep some chords
// for themselves; Ctrl+Alt+F1..F12 therefore deliver Alt+F1..F12 as well.
int guiKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers, char32_t typed = 0);
int guiKeyFromQt(const QKeyEvent& event);

// Readable name of a GUI key code for logs and test messages ("Alt+F7", "Ctrl+Shift+Left", "'a'").
std::string guiKeyName(int guiKey);

// ---------------------------------------------------------------------------------------------
// A queued event. target is the window part the event is meant for (not owned; nullptr means the
// application). Call events carry a function in call.
struct Event {
    int code = 0;
    Value mp1;
    Value mp2;
    Object* target = nullptr;
    std::function<void()> call;

    bool isKey() const { return code == ev::Keyboard; }
    int key() const { return code == ev::Keyboard ? int(mp1.numOr(0)) : 0; }
};

// Thrown by a scripted wait without time-out when nothing is queued: the test ran out of input.
class ScriptExhausted : public std::runtime_error {
public:
    ScriptExhausted() : std::runtime_error("Eingabe-Skript erschöpft: Warten ohne Zeitlimit auf leerer Warteschlange") {}
};

// Modifier keys held, for the modifier-state queries.
enum class Modifier { Shift = 1, Ctrl = 2, Alt = 4 };

class InputSource {
public:
    InputSource() = default;
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    // Appends an event (any thread). In interactive mode the waiting loop is woken.
    void post(Event e);
    void postKey(int guiKey, Object* target = nullptr);
    // Appends each character of text as a key (UTF-8; Enter for '\r' and '\n').
    void postText(std::string_view utf8, Object* target = nullptr);
    // Puts an event in front of everything queued (re-delivery of a key a loop did not use).
    void postFront(Event e);

    // Takes the next event. timeoutHundredths: nullopt waits without limit, 0 only looks, n > 0
    // waits at most n hundredths of a second. Returns nullopt when the time ran out. Scripted
    // mode: an untimed wait on an empty queue throws ScriptExhausted.
    std::optional<Event> wait(std::optional<std::int64_t> timeoutHundredths);
    // Like wait(), but takes only events for which accept returns true; the others stay queued
    // in their order.
    std::optional<Event> waitFor(std::optional<std::int64_t> timeoutHundredths,
                                 const std::function<bool(const Event&)>& accept);

    bool pending() const;
    std::size_t size() const;
    // A copy of the first event, if any.
    std::optional<Event> peek() const;
    // The first event matching pred, if any (not taken).
    std::optional<Event> peekIf(const std::function<bool(const Event&)>& pred) const;
    // Removes every keyboard event (the console's "clear type-ahead").
    void clearKeys();
    // Removes every event meant for target (a window that is being destroyed).
    void purgeTarget(const Object* target);
    // Removes everything.
    void clear();

    // Interactive (nested Qt event loop) or scripted (the default).
    void setInteractive(bool on);
    bool interactive() const;

    // Modifier state: the live keyboard in interactive mode, else what a test set.
    bool modifierHeld(Modifier m) const;
    void setScriptedModifiers(int modifierBits);
    // The modifier-state query of the GUI scheme: ShiftKey, CtrlKey or AltKey (65552..65554).
    bool keyHeld(int guiVirtualKey) const;

    // Was Ctrl held when the program started? Taken once at start-up (captureStartState): the
    // keyboard, or the environment variable QVRX_CTRL_HELD set to anything but "" or "0".
    bool ctrlHeldAtStart() const;
    void captureStartState();
    void setCtrlHeldAtStart(bool held);

private:
    std::optional<Event> takeMatching(const std::function<bool(const Event&)>* accept);
    void wake();

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Event> q_;
    bool interactive_ = false;
    int scriptedModifiers_ = 0;
    bool ctrlAtStart_ = false;
};

// The program's input source.
InputSource& input();

}  // namespace qvrx::term
