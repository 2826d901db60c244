/*
 * Edits one value as a row of characters: the value is read through the block, laid out by the
 * picture into a buffer, changed key by key and read back into a value. The template decides which
 * buffer positions the cursor may stand on and what each takes; a number with the focus ignores it
 * and takes free text. Typed characters go through type(), which checks, clears, makes room,
 * stores and steps on in that order. setFocus() starts an edit, assign() writes it back, and
 * killFocus() comes after that because it reloads the buffer.
 */
#include "platform/term/get.h"

#include <algorithm>
#include <atomic>
#include <cwctype>

#include "platform/core/amount.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/settings.h"
#include "platform/core/transform.h"
#include "platform/core/typeddate.h"
#include "platform/term/cp850.h"

namespace qvrx::term {

namespace {

// Shared by all fields and starting as overstrike; atomic, so reading and setting it from
// different threads is no data race.
std::atomic<bool> gInsert{false};

// The most characters a focused number field takes typed past its width: far more than any
// amount, few enough that a key held down stays harmless.
constexpr int kMostTyped = 64;

// Covers ASCII and Latin-1 only, where capitals lie 32 below the small letters (0xE4 becomes
// 0xC4). 0xF7 is the division sign, and 0xFF stays as it is because its capital lies outside
// Latin-1.
char32_t upperChar(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}

bool isLetter(char32_t c) {
    // 0xD7 and 0xF7 are the multiplication and division signs in the middle of the Latin-1
    // letters.
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The same character can be a place in one type and a literal in another: X is a place in a text
// but a literal in a number, * and $ the other way round.
bool isPlaceholder(char32_t t, char type) {
    switch (t) {
    case U'9': case U'#': return true;
    case U'A': case U'N': case U'X': case U'!': case U'L': case U'Y':
    case U'a': case U'n': case U'x': case U'l': case U'y':
        return type != 'N';
    case U'*': case U'$': return type == 'N';
    default: return false;
    }
}

// Splits a picture into function letters and template.
void splitPicture(std::string_view pic, std::string& func, std::string& tmpl) {
    func.clear();
    tmpl.clear();
    if (!pic.empty() && pic[0] == '@') {
        // Only the first blank separates, so a template may hold blanks itself: "@R 99 99" gives
        // "R" and "99 99". "@K" gives function letters and an empty template, which makes
        // computeTemplate() build one from the value.
        const auto blank = pic.find(' ');
        if (blank == std::string_view::npos) {
            func = std::string(pic.substr(1));
        } else {
            func = std::string(pic.substr(1, blank - 1));
            tmpl = std::string(pic.substr(blank + 1));
        }
    } else {
        tmpl = std::string(pic);
    }
}

}  // namespace

bool insertMode() { return gInsert.load(); }
void setInsertMode(bool on) { gInsert.store(on); }

Get::Get(BlockRef getSet, std::string name, std::string picture)
    : block_(std::move(getSet)), name_(std::move(name)), picture_(std::move(picture)) {
    // The template comes before the buffer, because format() depends on the type, the function
    // letters and the template that computeTemplate() sets. The cursor comes last, as it needs
    // both.
    const Value v = varGet();
    computeTemplate(v);
    load(v);
    pos_ = firstEditable();
}

Value Get::varGet() const {
    if (!block_) return {};
    return block_->eval({});
}

void Get::varPut(const Value& v) {
    if (!block_) return;
    // The block takes a span of changeable values, so it gets a copy and the caller's value stays
    // untouched.
    Value arg = v;
    block_->eval(std::span<Value>(&arg, 1));
}

void Get::load(const Value& v) {
    buf_ = format(v);
    // Keeps the length as loaded; a focused number may later make the buffer longer, and clear(),
    // shownFrom() and shownText() measure against this width.
    width_ = int(buf_.size());
}

void Get::setPicture(std::string picture) {
    picture_ = std::move(picture);
    const Value v = varGet();
    computeTemplate(v);
    load(v);
    pos_ = firstEditable();
}

void Get::computeTemplate(const Value& v) {
    std::string func, tmpl;
    splitPicture(picture_, func, tmpl);
    // The function letters are set afresh, since setPicture() may have replaced a picture that had
    // them.
    funcUpper_ = funcR_ = funcK_ = false;
    for (char c : func) {
        switch (std::toupper(static_cast<unsigned char>(c))) {
        case '!': funcUpper_ = true; break;
        case 'R': funcR_ = true; break;
        case 'K': funcK_ = true; break;
        default: break;
        }
    }
    type_ = v.isMemo() ? 'M' : v.typeLetter();
    // A value of type letter U has no editor of its own and is edited as text.
    if (type_ == 'U') type_ = 'C';
    template_ = cp850::decodeUtf8(tmpl);
    if (type_ == 'N') {
        const Number& n = v.numInfo();
        numWidth_ = n.width;
        numDecimals_ = n.decimals;
        if (template_.empty()) {
            // Digit positions for the whole default text of the number, the point kept.
            const std::string s = str(n);
            // Leading blanks become digit places too: a 12.5 of width 8 with 2 decimals is "
            // 12.50" and gives "99999.99".
            for (char c : s) template_.push_back(c == '.' ? U'.' : U'9');
        }
    } else if (type_ == 'D') {
        if (template_.empty()) {
            // The letters of the date format become digits and the rest stays literal:
            // "dd.mm.yyyy" gives "99.99.9999".
            for (char c : settings::dateFormat())
                template_.push_back((c == 'd' || c == 'm' || c == 'y' || c == 'D' || c == 'M' || c == 'Y') ? U'9' : char32_t(c));
        }
    } else if (type_ == 'L') {
        if (template_.empty()) template_ = U"L";
    } else if (type_ == 'C' || type_ == 'M') {
        if (template_.empty()) {
            // Counted in characters, not UTF-8 bytes, because template and buffer are matched
            // index by index. An empty text without a template gives a field with no editable
            // position.
            const std::size_t n = cp850::decodeUtf8(v.isString() ? v.str() : std::string()).size();
            template_ = std::u32string(n, funcUpper_ ? U'!' : U'X');
        }
    }
}

std::u32string Get::format(const Value& v) const {
    std::u32string out;
    switch (type_) {
    case 'N': {
        if (!v.isNumber()) return std::u32string(template_.size(), U' ');
        std::string s;
        std::string func, tmpl;
        splitPicture(picture_, func, tmpl);
        // Only a real template goes through transform(); with function letters alone, as in "@K",
        // str() gives the same layout computeTemplate() took its digit places from.
        if (!tmpl.empty()) s = transform(v, picture_);
        else s = str(v.numInfo());
        out = cp850::decodeUtf8(s);
        break;
    }
    case 'D': {
        // A value that is no date shows as an empty date, so the buffer keeps its separators.
        const std::string s = v.isDate() ? dtoc(v.date()) : dtoc(Date{});
        out = cp850::decodeUtf8(s);
        break;
    }
    case 'L': {
        const bool b = v.isLogical() && v.logical();
        const bool yn = !template_.empty() && (template_[0] == U'Y' || template_[0] == U'y');
        out = yn ? (b ? U"Y" : U"N") : (b ? U"T" : U"F");
        break;
    }
    default: {
        std::u32string text = cp850::decodeUtf8(v.isString() ? v.str() : std::string());
        if (funcR_) {
            // Literals of the template are inserted; placeholders take the text's characters.
            std::size_t k = 0;
            for (char32_t t : template_) {
                // With R, "12345" in "999-99" shows as "123-45"; blanks fill the places a short
                // text leaves.
                if (isPlaceholder(t, type_)) out.push_back(k < text.size() ? text[k++] : U' ');
                else out.push_back(t);
            }
        } else {
            out = text;
            // Without R a literal covers the character at its own index: "12345" in "999-99" shows
            // as "123-5 ". The text is brought to the template's length first so that each index
            // exists.
            out.resize(template_.size(), U' ');
            for (std::size_t i = 0; i < template_.size(); ++i)
                if (!isPlaceholder(template_[i], type_)) out[i] = template_[i];
        }
        if (funcUpper_)
            for (auto& c : out) c = upperChar(c);
        for (std::size_t i = 0; i < out.size() && i < template_.size(); ++i)
            if (template_[i] == U'!') out[i] = upperChar(out[i]);
        break;
    }
    }
    return out;
}

bool Get::editable(int i) const {
    if (i < 0 || i >= int(buf_.size())) return false;
    // A number is typed as text into the whole width of the field, read when it is left.
    if (type_ == 'N' && focus_) return true;
    if (i >= int(template_.size())) return type_ == 'C' || type_ == 'M';
    return isPlaceholder(template_[i], type_);
}

// Falls back to 0 when no position can be edited, so the cursor is never negative; editing methods
// must still test editable(pos_).
int Get::firstEditable() const { return std::max(0, nextEditable(0)); }

int Get::lastEditable() const {
    for (int i = int(buf_.size()) - 1; i >= 0; --i)
        if (editable(i)) return i;
    return 0;
}

int Get::nextEditable(int from) const {
    for (int i = std::max(from, 0); i < int(buf_.size()); ++i)
        if (editable(i)) return i;
    return -1;
}

int Get::prevEditable(int from) const {
    for (int i = std::min(from, int(buf_.size()) - 1); i >= 0; --i)
        if (editable(i)) return i;
    return -1;
}

// The run ends before the next literal, so shifting characters within it leaves separators in
// place: in "12.03.2025" the run from 0 ends at 1.
int Get::spanEnd(int from) const {
    int i = from;
    while (i + 1 < int(buf_.size()) && editable(i + 1)) ++i;
    return i;
}

bool Get::accepts(int i, char32_t c) const {
    if (!editable(i)) return false;
    // Control characters are refused even where the template takes anything.
    if (c < 32) return false;
    // With the focus a number is plain text; whether the whole makes an amount is decided later by
    // badAmount(), not character by character.
    if (type_ == 'N' && focus_)
        return isDigit(c) || c == U'.' || c == U',' || c == U'-' || c == U'+' || c == U' ';
    const char32_t t = i < int(template_.size()) ? template_[i] : U'X';
    switch (t) {
    case U'9':
        return isDigit(c) || (type_ == 'N' && (c == U'-' || c == U'+'));
    case U'#': case U'*': case U'$':
        return isDigit(c) || c == U' ' || c == U'-' || c == U'+';
    case U'A': case U'a': return isLetter(c);
    case U'N': case U'n': return isLetter(c) || isDigit(c);
    case U'L': case U'l': {
        const char32_t u = upperChar(c);
        // J counts as yes; fit() turns it into the letter the field shows.
        return u == U'T' || u == U'F' || u == U'Y' || u == U'N' || u == U'J';
    }
    case U'Y': case U'y': {
        const char32_t u = upperChar(c);
        return u == U'Y' || u == U'N' || u == U'J';
    }
    default: return true;
    }
}

// Expects a character accepts() has already passed. Capitals come first, so that a small j is
// caught by the J rules: it is stored as Y under a Y template and as T under an L template.
char32_t Get::fit(int i, char32_t c) const {
    const char32_t t = i < int(template_.size()) ? template_[i] : U'X';
    if (funcUpper_ || t == U'!' || t == U'L' || t == U'l' || t == U'Y' || t == U'y') c = upperChar(c);
    if ((t == U'Y' || t == U'y') && c == U'J') c = U'Y';
    if ((t == U'L' || t == U'l') && c == U'J') c = U'T';
    return c;
}

// Type, width and decimals are taken again from the current value, which may have changed since
// the last load. The value is kept in original_ for undo() and for the part of a text beyond the
// template. The focus flag is set before the cursor is placed, because it makes each position of a
// number editable. retype_ is not reset here.
void Get::setFocus() {
    focus_ = true;
    const Value v = varGet();
    original_ = v;
    computeTemplate(v);
    load(v);
    pos_ = firstEditable();
    changed_ = typeOut_ = rejected_ = overflow_ = false;
    // A number or date typed anew replaces the one shown ("15.3" is not typed over "05.03.2025").
    clear_ = type_ == 'N' || type_ == 'D' || funcK_ || retype_;
    exitState = GetExit::None;
}

// Writes nothing back: the buffer is reloaded from the bound value, so an edit not yet passed to
// assign() is lost.
void Get::killFocus() {
    focus_ = false;
    clear_ = false;
    typeOut_ = false;
    load(varGet());
    pos_ = firstEditable();
}

void Get::reset() {
    load(varGet());
    pos_ = firstEditable();
    changed_ = typeOut_ = rejected_ = overflow_ = false;
}

// Leaves the cursor and the changed state alone, unlike reset().
void Get::updateBuffer() { load(varGet()); }

void Get::assign() {
    // An untouched field is not written, so a value is not altered merely by passing through its
    // picture. The refusals are not asked here: callers ask badDate() and badAmount() first, the
    // latter while the field has the focus.
    if (!changed_) return;
    varPut(unTransform());
}

// Clearing changed_ makes a following assign() write nothing.
void Get::undo() {
    load(original_);
    pos_ = firstEditable();
    changed_ = overflow_ = false;
}

Value Get::unTransform() const {
    switch (type_) {
    case 'N': {
        if (focus_) {
            // Typed as text: the one amount reader (a blank field is 0).
            return Value(Number{readTypedAmount(cp850::encodeUtf8(buf_)).value, std::int16_t(numWidth_),
                                std::int16_t(numDecimals_)});
        }
        // Without the focus the buffer holds formatted text, so only digits and points are
        // collected, and a minus or an opening bracket makes the number negative: "(1,234.50)"
        // gives "1234.50" and then -1234.5.
        std::string digits;
        bool neg = false;
        for (std::size_t i = 0; i < buf_.size(); ++i) {
            const char32_t c = buf_[i];
            const bool place = editable(int(i));
            if (c == U'-' || c == U'(') { neg = true; continue; }
            if (isDigit(c)) digits += char(c);
            else if (c == U'.' && !place) digits += '.';
            else if (c == U'.' && place) digits += '.';
        }
        Number n = val(digits);
        if (neg) n.value = -n.value;
        // The number keeps the field's width and decimals, not those of the text just read.
        Number out{n.value, std::int16_t(numWidth_), std::int16_t(numDecimals_)};
        return Value(out);
    }
    case 'D': return Value(readTypedDate(cp850::encodeUtf8(buf_)).date);
    case 'L': {
        // An empty buffer, a blank and any letter other than T, Y or J read as false.
        const char32_t c = buf_.empty() ? U'F' : upperChar(buf_[0]);
        return Value(c == U'T' || c == U'Y' || c == U'J');
    }
    default: {
        std::u32string text;
        if (funcR_) {
            // Takes the literals out again that format() put in: "123-45" becomes "12345".
            for (std::size_t i = 0; i < buf_.size(); ++i)
                if (editable(int(i))) text.push_back(buf_[i]);
        } else {
            text = buf_;
        }
        // A template shorter than the value leaves the rest of the value as it was.
        if (original_.isString()) {
            const std::u32string orig = cp850::decodeUtf8(original_.str());
            // With a five-place template over "ABCDEFGH", the edited "abcde" is stored as
            // "abcdeFGH".
            if (!funcR_ && orig.size() > text.size()) text += orig.substr(text.size());
        }
        const std::string s = cp850::encodeUtf8(text);
        return type_ == 'M' ? Value::memo(s) : Value(s);
    }
    }
}

std::string Get::buffer() const { return cp850::encodeUtf8(buf_); }

bool Get::badDate() const {
    if (type_ != 'D') return false;
    return readTypedDate(cp850::encodeUtf8(buf_)).refused();
}

bool Get::badAmount() const {
    // Without the focus the text is the program's own formatting, and an unchanged field holds
    // nothing typed, so neither is judged.
    if (type_ != 'N' || !focus_ || !changed_) return false;
    // The buffer lacks a character that was typed, so even a readable figure is not the one meant.
    if (overflow_) return true;
    const TypedAmount typed = readTypedAmount(cp850::encodeUtf8(buf_));
    if (wholeNumber() && readTypedWholeNumber(cp850::encodeUtf8(buf_)).refused()) return true;
    return typed.refused() || !fitsField(typed.value);
}

bool Get::wholeNumber() const {
    return type_ == 'N' && numDecimals_ <= 0 && template_.find(U'.') == std::u32string::npos;
}

bool Get::fitsField(double v) const {
    // A picture's template shows the figure (stars where it cannot); without one, the value's
    // width and decimals.
    std::string func, tmpl;
    splitPicture(picture_, func, tmpl);
    // Fitting is tested by formatting the number and looking for the stars of an overflow. A
    // template that has stars of its own would confuse that test, so it goes by width and decimals
    // instead.
    if (!tmpl.empty() && tmpl.find('*') == std::string::npos)
        return transform(Value(Number{v, std::int16_t(numWidth_), std::int16_t(numDecimals_)}), picture_).find('*') ==
               std::string::npos;
    if (numWidth_ <= 0) return true;
    // With width 6 and 2 decimals, 999.99 just fits, while 1234.56 needs 7 places and comes back
    // as stars.
    return str(v, numWidth_, std::max<int>(numDecimals_, 0)).find('*') == std::string::npos;
}

bool Get::amountField() const {
    // Decimals of the value, or places after a point of the picture (an amount held in a plain
    // number, as the invoice line's "99999.99").
    return type_ == 'N' && (numDecimals_ > 0 || template_.find(U'.') != std::u32string::npos);
}

bool Get::waitsForLeaving() const {
    if (amountField()) return true;
    return type_ == 'N' && (buf_.find(U'.') != std::u32string::npos || buf_.find(U',') != std::u32string::npos);
}

bool Get::fitsKeyText(std::string_view text) const {
    switch (type_) {
    case 'D': return readTypedDate(text).kind == TypedDate::Kind::Read;
    case 'N': return readTypedAmount(text).kind == TypedAmount::Kind::Number;
    // Only a text that reads as a date is kept out; plain digits pass, as they may be an order
    // number.
    case 'C': case 'M': return readTypedDate(text).kind != TypedDate::Kind::Read;
    default: return false;
    }
}

void Get::closeDateGroup() {
    // The rest of the group the cursor stands in is blanked, the cursor moves to the next one:
    // "15.3" typed over "14.12.2026" is 15 March, not the 32nd.
    const int end = spanEnd(pos_);
    // After "15" the cursor has skipped to the month; "3" moves it to the month's second place,
    // and the point then blanks that place and moves on to the year.
    for (int i = pos_; i <= end; ++i) buf_[i] = U' ';
    touch();
    const int n = nextEditable(end + 1);
    // The last group has no next one, so the point there asks to leave the field.
    if (n < 0) typeOut_ = true;
    else pos_ = n;
}

void Get::home() {
    clear_ = false;
    typeOut_ = false;
    pos_ = firstEditable();
}

void Get::end() {
    clear_ = false;
    typeOut_ = false;
    // After the last character that is not blank, or on the last position.
    int last = -1;
    for (int i = int(buf_.size()) - 1; i >= 0; --i)
        if (editable(i) && buf_[i] != U' ') {
            last = i;
            break;
        }
    if (last < 0) { pos_ = firstEditable(); return; }
    // In "Smith     " the cursor goes to index 5, right after the word; in a full field it stays
    // on the last character.
    const int n = nextEditable(last + 1);
    pos_ = n < 0 ? last : n;
}

void Get::left() {
    clear_ = false;
    const int p = prevEditable(pos_ - 1);
    // typeOut_ is also set at the left edge: the cursor stays and the flag tells that it tried to
    // leave.
    if (p < 0) typeOut_ = true;
    else { pos_ = p; typeOut_ = false; }
}

void Get::right() {
    clear_ = false;
    const int n = nextEditable(pos_ + 1);
    if (n < 0) typeOut_ = true;
    else { pos_ = n; typeOut_ = false; }
}

void Get::wordLeft() {
    clear_ = false;
    // Steps back over blanks, then to the first character of the word: in "ab cd" from index 3
    // over the blank at 2 to index 0.
    int i = pos_ - 1;
    while (i > 0 && buf_[i] == U' ') --i;
    while (i > 0 && buf_[i - 1] != U' ') --i;
    const int p = nextEditable(std::max(i, 0));
    // If no editable place lies before the cursor, it stays, and only from the first editable
    // place does this count as leaving.
    if (p >= 0 && p < pos_) pos_ = p;
    else typeOut_ = pos_ == firstEditable();
}

void Get::wordRight() {
    clear_ = false;
    // Passes the rest of the word and the blanks after it: in "ab cd" from 0 to 3. With no further
    // place the cursor stays and typeOut_ is set.
    int i = pos_;
    while (i < int(buf_.size()) && buf_[i] != U' ') ++i;
    while (i < int(buf_.size()) && buf_[i] == U' ') ++i;
    const int n = nextEditable(i);
    if (n < 0) typeOut_ = true;
    else pos_ = n;
}

void Get::toDecPos() {
    if (type_ != 'N') return;
    int point = -1;
    for (int i = 0; i < int(template_.size()); ++i)
        if (template_[i] == U'.') { point = i; break; }
    // Right-align the integer part typed so far in front of the point (or of the end).
    const int intEnd = point < 0 ? int(buf_.size()) : point;
    // Digits are collected first and written back from the right, so they end up against the
    // point: under "999.99", "12 .  " becomes " 12.  " and the cursor goes to index 4.
    std::u32string digits;
    bool neg = false;
    for (int i = 0; i < intEnd; ++i) {
        if (!editable(i)) continue;
        if (isDigit(buf_[i])) digits.push_back(buf_[i]);
        else if (buf_[i] == U'-') neg = true;
    }
    // If the shown value was waiting to be replaced, its digits do not count; the integer part
    // goes blank and the decimals become zeros.
    if (clear_) { digits.clear(); neg = false; }
    if (neg) digits.insert(digits.begin(), U'-');
    int k = int(digits.size()) - 1;
    for (int i = intEnd - 1; i >= 0; --i) {
        if (!editable(i)) continue;
        buf_[i] = k >= 0 ? digits[k--] : U' ';
    }
    if (clear_) {
        for (int i = intEnd + 1; i < int(buf_.size()); ++i)
            if (editable(i)) buf_[i] = U'0';
    }
    clear_ = false;
    touch();
    if (point >= 0) {
        const int n = nextEditable(point + 1);
        pos_ = n < 0 ? pos_ : n;
    }
}

bool Get::refusedBeforeClearing(char32_t c) {
    // A character the field does not take is no entry: the value shown stays, and the first
    // character it does take still replaces it (a letter typed into a price keeps the price).
    if (!clear_ || accepts(firstEditable(), c)) return false;
    rejected_ = true;
    return true;
}

void Get::condClear() {
    if (!clear_) return;
    clear_ = false;
    clear();
}

void Get::clear() {
    // A text typed past the width goes with it: the field is as wide as it shows again.
    if (growsPastEnd() && int(buf_.size()) > width_) buf_.resize(std::size_t(std::max(width_, 0)));
    overflow_ = false;
    for (int i = 0; i < int(buf_.size()); ++i)
        if (editable(i)) buf_[i] = U' ';
    pos_ = firstEditable();
    // Blanking counts as an edit, so assign() will write the emptied field.
    touch();
}

bool Get::roomAtCursor(bool shiftIn) {
    if (!growsPastEnd()) return true;
    const bool pastEnd = pos_ >= int(buf_.size());
    // An insertion shifts the characters from the cursor on by one, so a last character that is
    // not blank would be lost without a new place.
    const bool pushedOn = shiftIn && !pastEnd && !buf_.empty() && buf_.back() != U' ';
    if (!pastEnd && !pushedOn) return true;
    if (pushedOn && pos_ > 0 && buf_.front() == U' ') {
        // A blank in front of the figure makes the place: the field stays as wide as it shows.
        buf_.erase(0, 1);
        buf_.push_back(U' ');
        --pos_;
        return true;
    }
    if (int(buf_.size()) >= kMostTyped) {
        // Stays set through later keys until the field is cleared, reset, undone or focused again,
        // and makes badAmount() refuse the entry meanwhile.
        overflow_ = true;
        return false;
    }
    buf_.push_back(U' ');
    return true;
}

int Get::shownFrom() const {
    const int size = int(buf_.size());
    if (!focus_ || size <= width_ || width_ <= 0) return 0;
    // The cursor stays in sight; past the end the last characters show.
    return std::clamp(pos_ - width_ + 1, 0, size - width_);
}

std::string Get::shownText() const {
    if (int(buf_.size()) <= width_ || width_ <= 0) return cp850::encodeUtf8(buf_);
    return cp850::encodeUtf8(buf_.substr(std::size_t(shownFrom()), std::size_t(width_)));
}

int Get::shownPos() const { return pos_ - shownFrom(); }

void Get::insert(char32_t c) {
    rejected_ = false;
    // Without the focus the point is a literal of the template, so typing it moves to the
    // decimals; with the focus it is stored as text.
    if (type_ == 'N' && !focus_ && (c == U'.' || c == U',')) { toDecPos(); return; }
    if (!editable(pos_) && type_ == 'D' && pos_ > 0 && buf_[pos_ - 1] == c) return;  // typed separator
    if (type_ == 'D' && c == U'.' && editable(pos_) && pos_ > 0 && editable(pos_ - 1)) { closeDateGroup(); return; }
    // The refusal is asked before the clearing, or a wrong key would wipe the value shown.
    if (refusedBeforeClearing(c)) return;
    condClear();
    // Comes after the clearing, which can shorten the buffer and move the cursor, and before
    // accepts(), which refuses a position past the end.
    if (!roomAtCursor(true)) {
        rejected_ = true;
        return;
    }
    if (!accepts(pos_, c)) {
        // A typed separator of a date or number that the cursor already stepped over.
        if (pos_ > 0 && !editable(pos_ - 1) && buf_[pos_ - 1] == c) return;
        rejected_ = true;
        return;
    }
    const int end = spanEnd(pos_);
    // Runs from the end down, so each character is copied before it is overwritten. The last one
    // of the run drops out: 9 inserted at the start of "12.03" gives "91.03".
    for (int i = end; i > pos_; --i) buf_[i] = buf_[i - 1];
    buf_[pos_] = fit(pos_, c);
    touch();
    stepOn();
}

// Goes through the same checks as insert(), but no character is pushed on, so room is needed only
// when the cursor stands past the end.
void Get::overstrike(char32_t c) {
    rejected_ = false;
    if (type_ == 'N' && !focus_ && (c == U'.' || c == U',')) { toDecPos(); return; }
    if (type_ == 'D' && c == U'.' && editable(pos_) && pos_ > 0 && editable(pos_ - 1)) { closeDateGroup(); return; }
    if (refusedBeforeClearing(c)) return;
    condClear();
    if (!roomAtCursor(false)) {
        rejected_ = true;
        return;
    }
    if (!accepts(pos_, c)) {
        if (pos_ > 0 && !editable(pos_ - 1) && buf_[pos_ - 1] == c) return;
        rejected_ = true;
        return;
    }
    buf_[pos_] = fit(pos_, c);
    touch();
    stepOn();
}

void Get::stepOn() {
    const int n = nextEditable(pos_ + 1);
    if (n >= 0) {
        pos_ = n;
        return;
    }
    // In other fields the cursor stays on the last place, where a further character would
    // overwrite or push into it.
    typeOut_ = true;
    // A focused number field: the cursor stands past the end, where the next character goes.
    if (growsPastEnd()) pos_ = int(buf_.size());
}

void Get::type(char32_t c) {
    if (insertMode()) insert(c);
    else overstrike(c);
}

void Get::backSpace() {
    clear_ = false;
    // Steps over literals: from index 3 of "12.03" it goes to 1 and del() leaves "1 .03".
    const int p = prevEditable(pos_ - 1);
    if (p < 0) return;
    pos_ = p;
    del();
}

void Get::del() {
    clear_ = false;
    if (!editable(pos_)) return;
    const int end = spanEnd(pos_);
    // The gap closes within the run only and a blank fills its end: deleting at 0 in "12.03" gives
    // "2 .03". The buffer keeps its length.
    for (int i = pos_; i < end; ++i) buf_[i] = buf_[i + 1];
    buf_[end] = U' ';
    touch();
}

void Get::delEnd() {
    clear_ = false;
    // Literals and the cursor stay where they are.
    for (int i = pos_; i < int(buf_.size()); ++i)
        if (editable(i)) buf_[i] = U' ';
    touch();
}

void Get::delWordRight() {
    clear_ = false;
    // Deletes from the cursor to the start of the next word.
    int n = 0;
    int i = pos_;
    while (i < int(buf_.size()) && buf_[i] != U' ') { ++i; ++n; }
    while (i < int(buf_.size()) && buf_[i] == U' ') { ++i; ++n; }
    if (n == 0) n = 1;
    // The cursor does not move, as each del() pulls the next character under it; this is why the
    // length is counted beforehand.
    for (int k = 0; k < n; ++k) del();
}

void Get::delWordLeft() {
    clear_ = false;
    const int start = pos_;
    wordLeft();
    // The distance wordLeft() moved is the number of characters to delete: from index 5 of "ab cd"
    // it moves to 3 and two deletions leave "ab". If it did not move, nothing is deleted.
    const int n = start - pos_;
    for (int k = 0; k < n; ++k) del();
}

std::string Get::displayText() const { return cp850::encodeUtf8(buf_); }

BlockRef blockOf(std::function<Value()> get, std::function<void(const Value&)> set) {
    return makeBlock([get = std::move(get), set = std::move(set)](std::span<Value> args) -> Value {
        // A nil argument counts as a read, so nil cannot be assigned through such a block. The
        // block owns both functions, but whatever they refer to must outlive it.
        if (!args.empty() && !args[0].isNil()) {
            set(args[0]);
            return args[0];
        }
        return get();
    });
}

}  // namespace qvrx::term
