// The console's view of the input source: a type-ahead buffer of console key codes in front of
// the queued events, keys bound to texts (function keys type their text into the buffer when a
// console wait takes them, never when a GUI loop fetches them), keys bound to handlers, the last
// key and keyboard stuffing.
//
// Everything here runs on the thread that owns the console (the main thread). Bindings are
// program-wide and outlive "release all".
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/term/input.h"

namespace qvrx::term {

class Keyboard {
public:
    Keyboard() = default;

    // Inkey(): time-out in hundredths; nullopt waits without limit, 0 only looks. Returns the
    // console key code, 0 when the time ran out. Key handlers do not run here.
    int inkey(std::optional<std::int64_t> timeoutHundredths);
    // Inkey(seconds) as the language has it: no argument = only look, 0 = wait without limit.
    int inkeySeconds(std::optional<double> seconds);

    // The key a console wait state takes (READ, prompt menu, alert, memo edit, wait): like inkey,
    // and a key with a handler runs the handler and is not returned.
    int waitKey(std::optional<std::int64_t> timeoutHundredths = std::nullopt);

    // NextKey(): the next key without taking it, 0 when none.
    int nextKey();
    // LastKey(): the last key a console wait took.
    int lastKey() const { return last_; }
    void setLastKey(int k) { last_ = k; }

    // Clears the type-ahead: the buffer and every queued key event.
    void clearTypeahead();
    // Puts text into the buffer as typed keys (code-page-850 codes; "\r" is Enter). With
    // clearFirst the type-ahead is cleared first, as the keyboard command does.
    void stuff(std::string_view utf8, bool clearFirst = true);
    // Appends console key codes to the buffer.
    void stuffKeys(std::initializer_list<int> codes);
    bool bufferEmpty() const { return buffer_.empty(); }
    // Drops what is left in the buffer of the function-key text whose first key was just taken
    // (a prompt menu chose an item with it).
    void discardRestOfKeyText();
    // The key last taken began a key's bound text: that whole text (UTF-8), the key taken
    // included; nothing for a key typed by itself or one further on in a text.
    std::optional<std::string> keyTextBegun() const;
    // The key whose bound text the key last taken belongs to (F10 for the "1" of its
    // "11.11.1111"); 0 for a key typed by itself.
    int keyOfTextBegun() const { return lastGroup_ == 0 ? 0 : lastSource_; }

    // Binds function key n (1..10 = F1..F10, 11..20 Shift+F1..F10, 21..30 Ctrl+, 31..40 Alt+)
    // to a text; an empty text removes the binding. The binding replaces an earlier one.
    void setFunctionText(int n, std::string text);
    std::optional<std::string> functionText(int n) const;
    // Binds any console key code to a text.
    void setKeyText(int consoleKey, std::string text);

    // SetKey(): a handler for a console key in wait states; nullptr removes it. Returns the
    // previous handler.
    using Handler = std::function<void(int key)>;
    Handler setKeyHandler(int consoleKey, Handler h);
    bool hasKeyHandler(int consoleKey) const { return handlers_.count(consoleKey) != 0; }

    // What a console wait does with an event that is not a key (a posted close, a mouse click,
    // a GUI event): the GUI layer installs one that dispatches to the target; the default runs
    // call events and drops the rest.
    using Dispatcher = std::function<void(const Event&)>;
    void setDispatcher(Dispatcher d) { dispatcher_ = std::move(d); }

    // Forgets bindings, handlers, buffer and last key (tests).
    void reset();

private:
    struct Buffered {
        int code;
        int group;       // > 0: part of one function-key text
        int source = 0;  // the key that typed the text
    };
    // Takes the next console key; 0 on time-out.
    int take(std::optional<std::int64_t> timeout);
    int convertAndExpand(int guiKey);
    void pushText(std::string_view utf8, int group, int source = 0);

    std::deque<Buffered> buffer_;
    int lastGroup_ = 0;     // group of the key last taken from the buffer
    int lastSource_ = 0;    // the key that typed that group's text
    bool groupBegun_ = false;  // the key last taken was the first of its group
    int nextGroup_ = 1;
    int last_ = 0;
    std::map<int, std::string> texts_;   // console key code -> text
    std::map<int, Handler> handlers_;
    Dispatcher dispatcher_;
    bool inHandler_ = false;
};

// The console's keyboard.
Keyboard& keyboard();

// The name a message gives a console key that can be bound to a text ("F10", "Shift+F3",
// "Strg+F2", "Alt+F1"); "" for other keys.
std::string consoleKeyName(int consoleKey);

// Console key code of a typed character (code page 850; ckey::unstorable(c) without it) and back.
int keyOfChar(char32_t c);
// The character of a console key code 32..255 as UTF-8, "" for other codes.
std::string charOfKey(int consoleKey);

}  // namespace qvrx::term
