// One entry field's editor: the edit buffer, the cursor position in it, the picture and the
// moves and edits of the keyboard. It needs no screen: READ on the console and the GUI entry
// fields of the dialog toolkit drive it the same way.
//
// The field is bound through a get/set block: called without argument it returns the value,
// called with one argument it assigns it (Expr::block() of an assignable expression is such a
// block; blockForVariable() makes one for a memory variable).
//
// Buffer rules:
//   - texts: the value as it is, as long as the template (or the value when there is none);
//   - numbers: Transform() with the picture, or Str() with the value's width and decimals;
//     with the focus the field's whole width takes typed text (digits, points, a comma, a
//     sign), read by the one amount reader (platform/core/amount.h) when the field is left.
//     Text typed past the width is taken too (the buffer grows, the screen shows the end of
//     it): a character past the end never overwrites the last one, and a figure the field
//     cannot show or store is refused when the field is left (badAmount);
//   - dates: DToC() in the date format; an empty date shows as the format's blanks; read by the
//     one date reader (platform/core/typeddate.h); a point typed inside a group of the date
//     blanks the rest of the group and moves on to the next;
//   - logicals: "T"/"F" ("Y"/"N" with a Y template).
// Template placeholders: 9 digits (numbers also a sign), # digits, blank and sign, A letters,
// N letters and digits, X anything, ! anything in capitals, L T/F/Y/N, Y Y/N. Every other template
// character is a literal the cursor steps over. Function letters: ! capitals, R literals not
// part of the value, K (and always for numbers and dates) the first character typed clears the
// field; a character the field does not take (a letter in a number) is refused and clears nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx::term {

// Insert mode is one program-wide setting shared by every entry field (console and GUI).
bool insertMode();
void setInsertMode(bool on);

// How an entry field was left in a READ.
enum class GetExit { None, Up, Down, Top, Bottom, Enter, Write, Escape, When };

class Get {
public:
    Get(BlockRef getSet, std::string name = {}, std::string picture = {});
    // A copy holds the whole edit state (buffer, cursor, flags): put back, it undoes a step.
    Get(const Get&) = default;
    Get& operator=(const Get&) = default;
    virtual ~Get() = default;

    // The bound value.
    Value varGet() const;
    void varPut(const Value& v);

    const std::string& name() const { return name_; }
    const std::string& picture() const { return picture_; }
    void setPicture(std::string picture);
    // Type letter of the value being edited ("C", "N", "D", "L", "M").
    char type() const { return type_; }

    // Focus: setFocus() loads the buffer from the value and places the cursor; killFocus() ends
    // the edit (the buffer shows the value again, formatted).
    void setFocus();
    void killFocus();
    bool hasFocus() const { return focus_; }

    // Loads the buffer from the current value (reset also puts the cursor home and clears the
    // changed state).
    void reset();
    void updateBuffer();
    // Writes the buffer back into the bound value (only when it changed).
    void assign();
    // The value the buffer stands for.
    Value unTransform() const;
    // Puts the value from before the edit back into the buffer.
    void undo();

    // The buffer (UTF-8) and the cursor in it (0-based character position).
    std::string buffer() const;
    const std::u32string& buffer32() const { return buf_; }
    int pos() const { return pos_; }
    int length() const { return int(buf_.size()); }
    // The places the field takes on the screen (the buffer's length as loaded from the value;
    // a number typed past it makes the buffer longer, never the field).
    int width() const { return width_; }
    // The part of the buffer the field's places show: all of it, or with a text typed past the
    // width the part around the cursor; and the cursor's place in that part (it may stand one
    // place past the field after the last character).
    std::string shownText() const;
    int shownPos() const;
    bool changed() const { return changed_; }
    const Value& original() const { return original_; }
    // The cursor tried to move past the end (typing into the last position does that).
    bool typeOut() const { return typeOut_; }
    bool rejected() const { return rejected_; }
    // The buffer holds a date the date reader refuses.
    bool badDate() const;
    // The buffer holds typed text the amount reader refuses, a fraction in a whole-number field or
    // a number the field cannot hold.
    bool badAmount() const;
    // A number field that holds no decimals (its number has none and its template shows no point):
    // it takes whole numbers only.
    bool wholeNumber() const;
    bool fitsField(double v) const;
    // A number field with decimals or a picture with a point: an amount (a full field does not
    // leave it by itself).
    bool amountField() const;
    // A full field that is not left by itself: an amount field, or a number field whose typed
    // text holds a point or a comma ("1.200" in a four-place count is read whole at Enter, never
    // cut to "1.20" with the last digit typed into the next field). Only plain digits leave a
    // whole-number field by themselves.
    bool waitsForLeaving() const;
    // Whether a key's bound text belongs in this field: a date text only in a date field, an
    // amount only in a number field, other texts (commands, order numbers) only in text fields.
    bool fitsKeyText(std::string_view text) const;
    // The first character typed clears the field.
    bool clearFlag() const { return clear_; }
    void setClearFlag(bool on) { clear_ = on; }
    // The field shows an entry the program refused: when it takes the focus, the first character
    // typed replaces the entry (a move of the cursor first keeps it for editing).
    void setRetype(bool on) { retype_ = on; }
    bool retype() const { return retype_; }

    // Moves.
    void home();
    void end();
    void left();
    void right();
    void wordLeft();
    void wordRight();
    void toDecPos();
    // Edits with a typed character (rejected when the template refuses it).
    void insert(char32_t c);
    void overstrike(char32_t c);
    // Insert or overstrike as the insert mode says.
    void type(char32_t c);
    void backSpace();
    void del();
    void delWordLeft();
    void delWordRight();
    void delEnd();
    // Clears the buffer when the clear flag is set (before the first character typed).
    void condClear();
    // True (rejected) when the field waits to be replaced and c is no character it takes.
    bool refusedBeforeClearing(char32_t c);
    // Blanks the buffer (literals stay).
    void clear();

    // Screen position and colours used by READ.
    int row = 0;
    int col = 0;
    std::string colourSpec;  // "standard,enhanced" of this field; empty = the screen's
    // when (pre) and valid (post) blocks; called with the Get as an object argument is not
    // needed by the program, so they take no arguments.
    BlockRef preBlock;
    BlockRef postBlock;
    GetExit exitState = GetExit::None;
    Value cargo;
    // The field's own name in a refusal ("Police-Betrag DM"); empty: the mask's words before it.
    std::string caption;

    // Text as the field shows when it has no focus.
    std::string displayText() const;

private:
    std::u32string format(const Value& v) const;
    void computeTemplate(const Value& v);
    bool editable(int i) const;
    bool accepts(int i, char32_t c) const;
    char32_t fit(int i, char32_t c) const;
    int firstEditable() const;
    int lastEditable() const;
    int nextEditable(int from) const;  // -1 when none
    int prevEditable(int from) const;
    int spanEnd(int from) const;        // last editable index of the run starting at from
    void closeDateGroup();
    void touch() { changed_ = true; }
    void load(const Value& v);
    // A focused number field takes text past its width.
    bool growsPastEnd() const { return type_ == 'N' && focus_; }
    // Makes a place for a character typed at the cursor standing past the end (and, with
    // shiftIn, for the last character an insertion pushes on); false when the field took the
    // most it takes.
    bool roomAtCursor(bool shiftIn);
    int shownFrom() const;
    // The cursor to the next place after a character typed (past the end: typeOut()).
    void stepOn();

    BlockRef block_;
    std::string name_;
    std::string picture_;
    std::u32string template_;
    bool funcUpper_ = false;
    bool funcR_ = false;
    bool funcK_ = false;
    char type_ = 'C';
    int numWidth_ = -1, numDecimals_ = -1;
    std::u32string buf_;
    int width_ = 0;
    int pos_ = 0;
    bool focus_ = false;
    bool changed_ = false;
    bool typeOut_ = false;
    bool rejected_ = false;
    bool clear_ = false;
    bool retype_ = false;
    bool overflow_ = false;  // a character typed past the most a field takes was not taken
    Value original_;
};
using GetRef = std::shared_ptr<Get>;

// A get/set block on a memory variable (created as a private when it does not exist).
BlockRef blockForVariable(std::string name);
// A get/set block over two C++ functions.
BlockRef blockOf(std::function<Value()> get, std::function<void(const Value&)> set);

}  // namespace qvrx::term
