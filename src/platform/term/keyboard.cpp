/*
 * Turns the events of input() into console key codes. take() does the central work: it empties the
 * buffer first, then waits for events, sends keys through convertAndExpand() and hands other
 * events to the dispatcher. A key bound to a text is replaced by that text in the buffer under a
 * new group number, which keyTextBegun() and discardRestOfKeyText() use to recognise its parts.
 * inkey() and waitKey() record the key taken, and waitKey() also runs handlers.
 */
#include "platform/term/keyboard.h"

#include <cmath>

#include "platform/core/clock.h"
#include "platform/core/storable.h"
#include "platform/term/cp850.h"
#include "platform/term/unstorablekey.h"

namespace qvrx::term {

namespace {

// Counting the day as well keeps a deadline valid across midnight, when the time of day falls back
// to 0. The cast comes before the multiplication because a day has 8,640,000 hundredths, and day
// number 249 would already overflow 32 bits.
std::int64_t nowHundredths() {
    return std::int64_t(clock::today().jd) * clock::kHundredthsPerDay + clock::hundredthsOfDay();
}

// Each block of ten is one modifier, so 13 is Shift+F3 and 40 is Alt+F10. F11 and F12 have no
// number here; anything outside 1..40 gives 0, and setFunctionText() then ignores the call.
int consoleCodeOfFunctionNumber(int n) {
    if (n >= 1 && n <= 10) return ckey::fn(n);
    if (n >= 11 && n <= 20) return ckey::shiftFn(n - 10);
    if (n >= 21 && n <= 30) return ckey::ctrlFn(n - 20);
    if (n >= 31 && n <= 40) return ckey::altFn(n - 30);
    return 0;
}

}  // namespace

int keyOfChar(char32_t c) {
    if (c == U'\r' || c == U'\n') return ckey::Enter;
    // This test comes before the conversion so that a character outside the tables keeps a code of
    // its own instead of being replaced.
    if (!cp::storableInTables(c)) return ckey::unstorable(c);
    return cp850::fromUnicode(c);
}

std::string consoleKeyName(int consoleKey) {
    for (int n = 1; n <= 12; ++n) {
        const std::string f = "F" + std::to_string(n);
        if (consoleKey == ckey::fn(n)) return f;
        if (consoleKey == ckey::shiftFn(n)) return "Shift+" + f;
        if (consoleKey == ckey::ctrlFn(n)) return "Strg+" + f;
        if (consoleKey == ckey::altFn(n)) return "Alt+" + f;
    }
    return {};
}

std::string charOfKey(int k) {
    // Codes below 32 and 127 are control or editing keys, and function and Alt keys lie outside
    // 0..255, so none of them stands for a character.
    if (k < 32 || k > 255 || k == 127) return {};
    return cp850::utf8Of(cp850::toUnicode(k));
}

Keyboard& keyboard() {
    static Keyboard kb;
    return kb;
}

// nextGroup_ is left running, so group numbers are not used again after a reset.
void Keyboard::reset() {
    buffer_.clear();
    lastGroup_ = 0;
    lastSource_ = 0;
    groupBegun_ = false;
    last_ = 0;
    texts_.clear();
    handlers_.clear();
    dispatcher_ = nullptr;
    inHandler_ = false;
}

void Keyboard::pushText(std::string_view utf8, int group, int source) {
    for (char32_t c : cp850::decodeUtf8(utf8)) buffer_.push_back({keyOfChar(c), group, source});
}

// Returns 0 for a key the console does not know, the code itself for an unbound key, or the marker
// once the text is in the buffer. Each press gets a new group, so the same key pressed twice gives
// two separate texts.
int Keyboard::convertAndExpand(int guiKey) {
    const int k = consoleKeyFromGui(guiKey);
    if (k == 0) return 0;
    auto it = texts_.find(k);
    if (it == texts_.end()) return k;
    if (it->second.empty()) return 0;
    pushText(it->second, nextGroup_++, k);
    return -1000000;  // marker: the text is in the buffer now
}

int Keyboard::take(std::optional<std::int64_t> timeout) {
    // Only a positive time-out has a deadline. Events that are not keys use up part of the time:
    // with 250 and a click after 100, the next round waits only 150.
    const std::optional<std::int64_t> deadline =
        timeout && *timeout > 0 ? std::optional<std::int64_t>(nowHundredths() + *timeout) : std::nullopt;
    for (;;) {
        // Buffered keys come before every queued event and are returned whatever the time-out is.
        if (!buffer_.empty()) {
            const Buffered b = buffer_.front();
            buffer_.pop_front();
            // Must be worked out before lastGroup_ is overwritten, since it compares the new key's
            // group with the previous one.
            groupBegun_ = b.group > 0 && b.group != lastGroup_;
            lastGroup_ = b.group;
            lastSource_ = b.source;
            return b.code;
        }
        std::optional<std::int64_t> remaining = timeout;
        if (deadline) {
            remaining = *deadline - nowHundredths();
            if (*remaining <= 0) remaining = 0;
        }
        auto e = input().wait(remaining);
        if (!e) return 0;
        if (e->isKey()) {
            const int k = convertAndExpand(e->key());
            if (k == -1000000) continue;  // the key's text went into the buffer
            if (k == 0) {
                if (remaining && *remaining == 0) return 0;
                continue;
            }
            // A key typed by itself ends any earlier text, so keyTextBegun() and keyOfTextBegun()
            // no longer report one.
            lastGroup_ = 0;
            groupBegun_ = false;
            return k;
        }
        // An installed dispatcher replaces the default entirely: it receives call events too and
        // has to run them itself.
        if (dispatcher_) dispatcher_(*e);
        else if (e->call) e->call();
        // A look goes on while events are pending, so with Close and then 'a' queued it handles
        // Close and still returns 'a'.
        if (remaining && *remaining == 0 && !input().pending()) return 0;
    }
}

int Keyboard::inkey(std::optional<std::int64_t> timeout) {
    const int k = take(timeout);
    // A time-out leaves the last key as it was.
    if (k != 0) last_ = k;
    return k;
}

int Keyboard::inkeySeconds(std::optional<double> seconds) {
    if (!seconds) return inkey(0);
    // The meaning of 0 is reversed between the two calls: here 0 or less waits without limit,
    // while inkey() takes 0 as a look. 2.5 seconds become 250.
    if (*seconds <= 0) return inkey(std::nullopt);
    return inkey(std::int64_t(std::llround(*seconds * 100)));
}

int Keyboard::waitKey(std::optional<std::int64_t> timeout) {
    for (;;) {
        // After a handler has run, the next round starts with the full time-out again.
        const int k = take(timeout);
        if (k == 0) return 0;
        // Set before the handler runs, so that lastKey() inside it already gives its own key.
        last_ = k;
        auto it = handlers_.find(k);
        // Handlers do not nest: a waitKey() called from inside a handler returns bound keys like
        // ordinary ones.
        if (it != handlers_.end() && !inHandler_) {
            Handler h = it->second;  // the handler may rebind its own key
            inHandler_ = true;
            try {
                h(k);
            } catch (...) {
                // Without this, an exception from one handler would leave all handlers switched
                // off.
                inHandler_ = false;
                throw;
            }
            inHandler_ = false;
            continue;
        }
        return k;
    }
}

int Keyboard::nextKey() {
    for (;;) {
        if (!buffer_.empty()) return buffer_.front().code;
        // Looks past other events and keys without a console code, and leaves them queued.
        auto e = input().peekIf([](const Event& ev) { return ev.isKey() && consoleKeyFromGui(ev.key()) != 0; });
        if (!e) return 0;
        const int k = consoleKeyFromGui(e->key());
        // An unbound key stays in the queue. With F2 bound to "ja", F2 is taken out, 'j' and 'a'
        // enter the buffer, and the next round returns 'j' without taking it.
        if (texts_.count(k) == 0) return k;
        // A bound key: take it now and put its text into the buffer.
        auto taken = input().waitFor(0, [](const Event& ev) { return ev.isKey() && consoleKeyFromGui(ev.key()) != 0; });
        if (!taken) return 0;
        if (convertAndExpand(taken->key()) != -1000000) return 0;
    }
}

void Keyboard::clearTypeahead() {
    buffer_.clear();
    // Events that are not keys, such as a posted close, survive.
    input().clearKeys();
}

void Keyboard::stuff(std::string_view utf8, bool clearFirst) {
    if (clearFirst) clearTypeahead();
    pushText(utf8, 0);
}

// Stuffed codes are not looked up in texts_, so a stuffed function key arrives as itself, but
// waitKey() still runs its handler. Group 0 marks them as not part of a bound text.
void Keyboard::stuffKeys(std::initializer_list<int> codes) {
    for (int c : codes) buffer_.push_back({c, 0});
}

std::optional<std::string> Keyboard::keyTextBegun() const {
    if (!groupBegun_ || lastGroup_ == 0) return std::nullopt;
    // The first key has already left the buffer, so its character comes from last_. For
    // "11.11.1111" that is the first "1", and the loop adds the rest up to the next group. An
    // Enter in the text adds nothing.
    std::string text = charOfKey(last_);
    for (const Buffered& b : buffer_) {
        if (b.group != lastGroup_) break;
        text += charOfKey(b.code);
    }
    return text;
}

void Keyboard::discardRestOfKeyText() {
    // Stuffed keys also have group 0, so without this check they would be thrown away after a key
    // typed by itself.
    if (lastGroup_ == 0) return;
    while (!buffer_.empty() && buffer_.front().group == lastGroup_) buffer_.pop_front();
    lastGroup_ = 0;
}

void Keyboard::setFunctionText(int n, std::string text) {
    const int code = consoleCodeOfFunctionNumber(n);
    if (code == 0) return;
    setKeyText(code, std::move(text));
}

std::optional<std::string> Keyboard::functionText(int n) const {
    auto it = texts_.find(consoleCodeOfFunctionNumber(n));
    if (it == texts_.end()) return std::nullopt;
    return it->second;
}

void Keyboard::setKeyText(int code, std::string text) {
    // Empty texts are not stored, so functionText() returns nullopt for a removed binding, not an
    // empty string.
    if (text.empty()) texts_.erase(code);
    else texts_[code] = std::move(text);
}

// The previous handler is returned as a copy, empty if there was none. Passing it back later
// restores the old state, because an empty handler removes the binding.
Keyboard::Handler Keyboard::setKeyHandler(int code, Handler h) {
    Handler prev;
    auto it = handlers_.find(code);
    if (it != handlers_.end()) prev = it->second;
    if (h) handlers_[code] = std::move(h);
    else handlers_.erase(code);
    return prev;
}

}  // namespace qvrx::term
