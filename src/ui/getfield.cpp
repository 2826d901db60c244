// The GUI entry field (GuiGet): its data link and hidden console Get, focus and validation, its
// key table, mouse marking, clipboard and context menu; and the display-only fields. The get
// controller that runs a window's fields is in getcontroller.cpp.
#include "ui/getfield.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/storable.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/storableinput.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "ui/dialog.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

int textLen(const std::string& s) { return int(len(s)); }

// Only a logical true counts as consent. A block that returns nothing, a number or a text refuses.
bool verdict(const Value& v) { return v.isLogical() && v.logical(); }

// Key codes of the field's key table.
constexpr int kShiftRight = gk::Shift + gk::Right;
constexpr int kShiftLeft = gk::Shift + gk::Left;
constexpr int kShiftEnd = gk::Shift + gk::End;
constexpr int kShiftHome = gk::Shift + gk::Home;
constexpr int kCtrlLeft = gk::Ctrl + gk::Left;
constexpr int kCtrlRight = gk::Ctrl + gk::Right;
constexpr int kCtrlInsert = gk::Ctrl + gk::Insert;
constexpr int kShiftInsert = gk::Shift + gk::Insert;
constexpr int kShiftDelete = gk::Shift + gk::Delete;

}  // namespace

// ---- GuiGet: data, focus, validation -----------------------------------------------------------

GuiGet::GuiGet(gui::PartArgs args) : gui::Sle(std::move(args)) {
    // Without this addFocusControl() would leave the field out of the focus ring.
    tabStop = true;
    lIgnoreKillFocus = false;
}

std::vector<std::string> GuiGet::memberNames() const {
    auto names = gui::Sle::memberNames();
    for (const char* n : {"Get", "original", "vorigerWert", "value", "lIgnoreKillFocus", "Picture", "preBlock",
                          "postBlock", "controller", "picture", "preValidate", "postValidate", "undo", "home"})
        names.push_back(n);
    return names;
}

void GuiGet::create() {
    // The hidden Get edits `value`, never the data link.
    BlockRef block = term::blockOf([this] { return value; }, [this](const Value& v) { value = v; });
    // The value has to be loaded before the Get is built, since the Get reads it through the block
    // above. Without a data link the field starts with an empty Value.
    value = dataLink.isBlock() ? dataLink.eval() : Value();
    vorigerWert = value;
    original = value;
    Get = std::make_shared<term::Get>(block, "", Picture);
    // The Get is given the focus just long enough to read the length of its edit buffer.
    Get->setFocus();
    bufferLength = Get->length();
    Get->killFocus();
    Get->reset();
    gui::Sle::create();
}

std::string GuiGet::formatted() const { return Get ? Get->displayText() : std::string(); }

// Empty without the focus, so callers cannot tell an empty buffer from a Get that is not being
// edited by this result alone.
std::string GuiGet::getBuffer() const { return Get && Get->hasFocus() ? Get->buffer() : std::string(); }

// The Get counts positions from 0, while the field and its marks count from 1.
int GuiGet::getPos() const { return Get ? Get->pos() + 1 : 1; }

void GuiGet::setGetPos(int pos1) {
    if (!Get || !Get->hasFocus()) return;
    // One place behind the last character is allowed: with length 8, position 9 becomes 8 counted
    // from 0, and position 12 is cut to the same.
    const int target = std::clamp(pos1 - 1, 0, std::max(0, Get->length()));
    // The Get moves only over editable positions; stop when it cannot get closer.
    for (int guard = 0; Get->pos() > target && guard < 1000; ++guard) {
        const int before = Get->pos();
        Get->left();
        if (Get->pos() == before) break;
    }
    // Also repairs an overshoot of the first loop. If the target is a fixed separator at 2, going
    // left jumps from 3 to 1, and this loop steps right again to 3.
    for (int guard = 0; Get->pos() < target && guard < 1000; ++guard) {
        const int before = Get->pos();
        Get->right();
        if (Get->pos() == before) break;
    }
}

// The marks double as the caret: an empty range in insert mode, the one character at the caret in
// overwrite mode. Code that looks at marks must therefore take a range of one in overwrite mode
// for a plain caret.
void GuiGet::caretMarks() {
    const int p = getPos();
    if (term::insertMode())
        setMarked({p, p});
    else
        setMarked({p, p + 1});
}

// Changes only the text shown, neither value nor the Get. The changed flag is saved around the
// call, so showing a text does not count as an edit.
GuiGet& GuiGet::setEditBuffer(std::optional<std::string> text) {
    if (!text) return *this;
    const bool ch = changed();
    gui::Sle::setData(*text);
    gui::Sle::setChanged(ch);
    return *this;
}

// Loads a given value or, without one, that of the data link, and makes it the state undo()
// returns to. Nothing is written to the link.
void GuiGet::setData(std::optional<Value> v) {
    value = v ? *v : (dataLink.isBlock() ? dataLink.eval() : Value());
    original = value;
    gui::Sle::setChanged(false);
    // A Get without the focus is reset here so that formatted() shows the new value; one being
    // edited has its buffer renewed at the end.
    if (Get && !Get->hasFocus()) Get->reset();
    const std::string text = formatted();
    setEditBuffer(text);
    // Overflow marks: blue on pink for a negative overflow, blue on cyan otherwise.
    if (!text.empty() && text[0] == '*') {
        // The number behind the first star decides the colour: "*-12" gives -12 and the negative
        // marking, while a row of stars has no number there and gets the other one.
        const bool negative = val(substr(text, 2)).value < 0;
        setPresParam({{gui::pp::Foreground, Value(1)}, {gui::pp::Background, Value(negative ? 3 : 5)}});
    }
    if (Get && Get->hasFocus()) {
        Get->updateBuffer();
        caretMarks();
    }
}

// Takes the text being edited into value and writes that to the data link. With commit the value
// also becomes the new original; postValidate() passes false, so undo() can still go back after a
// refusal.
Value GuiGet::getData(bool commit) {
    if (Get && Get->hasFocus()) {
        Get->assign();
        setGetPos(queryMarked().first);
    }
    // The rule applies only with a current table, exclusive use not being the default, and a cargo
    // text that names one of the table's fields or begins with "&". SATZSP() then runs before the
    // write and the record is unlocked after it.
    table::Table* t = table::areas().table();
    const bool lockRule = t && !table::sets::exclusiveDefault() && cargo.isString() &&
                          (t->fieldPos(cargo.str()) > 0 || cargo.str().rfind("&", 0) == 0);
    if (lockRule) {
        gui::Part* owner = nullptr;
        if (auto oCB = vars::find("oCB"); oCB && oCB->isObject()) owner = gui::Part::fromObject(oCB->object().get());
        SATZSP(owner);
    }
    if (dataLink.isBlock()) {
        // The block can write to its argument, so it gets a copy and value stays as it was.
        Value arg = value;
        dataLink.eval(std::span<Value>(&arg, 1));
    }
    if (lockRule && t && !t->lockedRecords().empty()) t->unlock(t->recNo());
    if (commit) {
        original = value;
        gui::Sle::setChanged(false);
    }
    return value;
}

GuiGet& GuiGet::undo() {
    // Set before the reset, because the Get reads value through its block and would otherwise show
    // the edited one again. The data link is not touched here.
    value = original;
    gui::Sle::setChanged(false);
    std::string text;
    if (Get && Get->hasFocus()) {
        Get->reset();
        text = Get->buffer();
    } else {
        text = formatted();
    }
    setEditBuffer(text);
    gui::Sle::setChanged(false);
    return *this;
}

bool GuiGet::clear() {
    if (Get) Get->setClearFlag(true);
    gui::Sle::clear();
    return true;
}

GuiGet& GuiGet::home() {
    if (!Get) return *this;
    // The flag is kept across the move, so a Get waiting to be cleared by the next key still is
    // after the caret goes home.
    const bool clearFlag = Get->clearFlag();
    if (Get->hasFocus()) Get->home();
    Get->setClearFlag(clearFlag);
    setFirstChar(getPos());
    caretMarks();
    return *this;
}

GuiGet& GuiGet::setInputFocus() {
    // With a controller the check also keeps the ring up to date or sends the focus on; alone, the
    // field asks only its own pre block. Get is used unchecked here because handleEvent() comes
    // this way only once it exists.
    const bool ok = controller ? controller->preValidate(this) : preValidate();
    if (ok) {
        Get->setFocus();
        gui::Sle::handleEvent(gui::ev::SetInputFocus, {}, {});
        bufferLength = Get->length();
        home();
        setGetPos(queryMarked().first);
    } else if (!Get->hasFocus()) {
        Get->setFocus();
    }
    // Compared afresh on each entry, so the flag tells whether value differs from original and not
    // whether a key was pressed.
    gui::Sle::setChanged(!value.identical(original));
    return *this;
}

GuiGet& GuiGet::killInputFocus() {
    bool ok = true;
    // lIgnoreKillFocus lets the focus go without validation and without tidying up a number.
    if (!lIgnoreKillFocus) ok = controller ? controller->postValidate(this) : postValidate();
    if (ok) {
        if (!lIgnoreKillFocus && Get->hasFocus() && Get->type() == 'N') {
            const bool ch = changed();
            // A number is put in its final shape while the Get still has the focus, as the buffer
            // is read for the text shown.
            if (Get->buffer().find(',') != std::string::npos) Get->toDecPos();
            setEditBuffer(rTrim(Get->buffer()));
            gui::Sle::setChanged(ch);
        }
        if (Get->hasFocus()) Get->killFocus();
        gui::Sle::handleEvent(gui::ev::KillInputFocus, {}, {});
    } else {
        home();
        // When leaving is refused, the whole text is marked. The end of a mark lies one behind its
        // last character: five characters give {1, 6}.
        setMarked({1, textLen(editBuffer()) + 1});
    }
    return *this;
}

bool GuiGet::preValidate() { return preBlock ? verdict(preBlock(*this)) : true; }

bool GuiGet::postValidate() {
    // A bad date is taken back before getData() can carry it to the data link.
    if (badDate()) {
        undo();
        return false;
    }
    // The value reaches the data link before the block is asked.
    getData(false);
    if (postBlock) {
        const bool ok = verdict(postBlock(*this));
        // A refused value has already reached the data link, but original still holds the former
        // one for undo().
        if (!ok) home();
        return ok;
    }
    return true;
}

// While the field is edited, the Get's own verdict counts, and so does a buffer that differs from
// the text shown. Without the focus, a value that was changed and is now empty counts as bad.
bool GuiGet::badDate() {
    if (!Get || Get->type() != 'D') return false;
    if (Get->hasFocus()) return Get->badDate() || Get->buffer() != editBuffer();
    return !value.identical(original) && isEmpty(value);
}

// Reads and sets: a text becomes the new picture and the Get is reset to use it, while a value
// that is not a text only returns the present one.
const std::string& GuiGet::picture(const Value& p) {
    if (p.isString()) {
        Picture = p.str();
        if (Get) {
            Get->setPicture(Picture);
            Get->reset();
        }
    }
    return Picture;
}

bool GuiGet::setChanged() {
    gui::Sle::setChanged(true);
    return true;
}

// Brings the shown text, the Get and value into line after an edit. The Get's buffer wins over the
// text shown, and assign() then carries it into value.
void GuiGet::handOver() {
    const std::string shown = editBuffer();
    std::string buf = getBuffer();
    if (shown != buf) {
        if (buf.empty()) {
            // The Get lost its focus meanwhile: the text shown stands.
            bufferLength = textLen(shown);
            buf = shown;
        }
        setEditBuffer(Get->type() == 'N' ? rTrim(buf) : buf);
        if (Get->hasFocus()) Get->assign();
    }
    // Taken from the comparison, so typing the original value back in clears the changed flag.
    gui::Sle::setChanged(!value.identical(original));
}

bool GuiGet::toController(int key) { return controller ? controller->keyboard(key) : false; }

// ---- GuiGet: keys -----------------------------------------------------------------------------

void GuiGet::keyboard(int key) {
    auto [start, end] = queryMarked();
    if (!Get || !Get->hasFocus()) {
        toController(key);
        return;
    }
    bool keepMarks = false;
    bool handled = true;
    const bool ins = term::insertMode();
    auto mark = [&](int s, int e) { setMarked({s, e}); };

    if (key == gk::Esc) {
        // Esc takes back the entry first; only at position 1 does it reach the controller, which
        // closes the window.
        if (getPos() == 1) {
            toController(key);
            return;
        }
        undo();
    } else if (key == kShiftRight) {
        end = std::min(end + 1, bufferLength + 1);
        // Overwrite mode has no empty mark. Going right from {5, 4} would give {5, 5}, so the
        // start moves to 4 and the end to 6, and the former anchor character stays marked.
        if (!ins && start == end) {
            start -= 1;
            end = std::min(end + 1, bufferLength + 1);
        }
        mark(start, end);
        setGetPos(end < start ? end : end - 1);
        keepMarks = true;
    } else if (key == kShiftLeft) {
        end = std::max(end - 1, 1);
        // The mirror case: going left from the caret {3, 4} would give {3, 3}. It becomes {4, 2},
        // which marks characters 2 and 3.
        if (!ins && start == end) {
            start += 1;
            end = std::max(end - 1, 1);
        }
        mark(start, end);
        setGetPos(end < start ? end : end - 1);
        keepMarks = true;
    } else if (key == kShiftEnd) {
        if (Get->type() == 'N') {
            Get->toDecPos();
            Get->end();
        }
        end = bufferLength + 1;
        setGetPos(bufferLength);
        mark(start, end);
        keepMarks = true;
    } else if (key == kShiftHome) {
        // In overwrite mode the character under the caret is to be part of the mark: {3, 4} starts
        // at 4 and ends up as {4, 1}, covering characters 1 to 3.
        if (end - start == 1) start = end;
        home();
        end = getPos();
        mark(start, end);
        keepMarks = true;
    } else if (key == gk::ctrl('U')) {
        undo();
    } else if (key == kCtrlLeft) {
        // The Sle does the word jump on the marks, so they are first set to the caret; the Get
        // then follows to where the jump ended.
        mark(getPos(), getPos());
        gui::Sle::keyboard(key);
        setGetPos(queryMarked().second);
    } else if (key == kCtrlRight) {
        gui::Sle::keyboard(key);
        setGetPos(queryMarked().second);
    } else if (key == gk::Left) {
        // Starts from the left edge of a mark: with {3, 7} and the caret at 6 it goes to 3 and
        // from there one step left.
        if (end > start) setGetPos(std::min(getPos(), start));
        Get->left();
    } else if (key == gk::Right) {
        if (start > end) setGetPos(std::max(getPos(), start - 1));
        Get->right();
        // At the end of the entry the caret moves behind the last character, except in a logical
        // field.
        if (Get->typeOut() && Get->type() != 'L') setGetPos(getPos() + 1);
    } else if (key == gk::Home) {
        home();
    } else if (key == gk::End) {
        if (Get->type() == 'N') Get->toDecPos();
        Get->end();
        setFirstChar(Get->length());
        if (ins) setGetPos(getPos() + 1);
    } else if (key == gk::Insert) {
        term::setInsertMode(!ins);
    } else if (key == kCtrlInsert) {
        copyMarked();
        keepMarks = true;
    } else if (!editable()) {
        handled = toController(key);
    } else if (key == kShiftInsert) {
        pasteMarked();
    } else if (key == gk::Backspace) {
        Get->backSpace();
    } else if (key == gk::Delete) {
        // In insert mode the caret marks nothing, so one character is marked for deleteMarked() to
        // remove.
        if (ins && start == end) mark(start, start + 1);
        deleteMarked();
    } else if (key == kShiftDelete) {
        cutMarked();
    } else if (key == gk::ctrl('T')) {
        Get->delWordRight();
    } else if (key == gk::ctrl('Y')) {
        Get->delEnd();
    } else if (key == gk::CtrlBackspace) {
        Get->delWordLeft();
    } else if (gk::isChar(key) && !cp::storableInTables(char32_t(key))) {
        // A character the tables cannot hold: named, the field keeps what it held.
        gui::refuseUnstorable(char32_t(key));
    } else if (key >= 32 && key <= 255) {
        const char32_t c = char32_t(key);
        // Either decimal key moves to the decimal position instead of being typed.
        if (Get->type() == 'N' && (c == U'.' || c == U',')) {
            Get->condClear();
            Get->toDecPos();
        } else {
            // In overwrite mode a range of one is only the caret, so it takes more than that to
            // count as marked text.
            if ((ins && start != end) || (!ins && std::abs(end - start) > 1)) {
                // The key replaces the marked text only where the field takes it: a key it
                // refuses (a letter in a number) types nothing, and the marked text stays marked.
                const term::Get kept = *Get;
                deleteMarked();
                Get->insert(c);
                if (Get->rejected()) {
                    *Get = kept;
                    mark(start, end);
                    keepMarks = true;
                }
            } else if (ins) {
                Get->insert(c);
            } else {
                Get->overstrike(c);
            }
            if (Get->typeOut() && Get->type() != 'L') setGetPos(getPos() + 1);
        }
    } else {
        handled = toController(key);
    }

    // The controller may have moved the focus away meanwhile; the Get then has no buffer to hand
    // over.
    if (Get->hasFocus() || !getBuffer().empty()) handOver();
    if (!keepMarks && Get->hasFocus()) caretMarks();
    if (!handled) gui::Sle::keyboard(key);
}

bool GuiGet::deleteMarked() {
    auto [start, end] = queryMarked();
    const int n = std::abs(end - start);
    if (n == 0) return false;
    if (n == 1) {
        Get->del();
    } else {
        // Deletes from the right edge backwards: for {3, 6} the caret goes to 6 and three steps
        // remove characters 5, 4 and 3. Taking the larger edge makes it work for marks drawn
        // leftwards too.
        setGetPos(std::max(start, end));
        for (int i = 0; i < n; ++i) Get->backSpace();
    }
    return true;
}

GuiGet& GuiGet::cutMarked() {
    copyMarked();
    deleteMarked();
    return *this;
}

bool GuiGet::pasteMarked() {
    auto [start, end] = queryMarked();
    const auto text = gui::clipboardText();
    if (!text) {
        gui::tone(1000, 1);
        return false;
    }
    // A text with a character the tables cannot hold is not pasted at all: named, the field keeps
    // what it held.
    if (const auto c = cp::firstUnstorable(*text)) {
        gui::refuseUnstorable(*c);
        return false;
    }
    // Only now is the marked text removed, after the clipboard has passed both checks, so a
    // refused paste costs nothing.
    deleteMarked();
    setGetPos(std::min(start, end));
    const std::u32string chars = [&] {
        std::u32string out;
        // Decoded to code points, so that n counts characters and not bytes; an umlaut has two
        // bytes in UTF-8 but takes one place.
        for (char32_t c : QString::fromUtf8(text->c_str()).toStdU32String()) out.push_back(c);
        return out;
    }();
    int n = int(chars.size());
    // A paste over marked text is cut to its length: for {3, 6} only three characters of "12345"
    // go in. A plain caret sets no such limit.
    if (std::abs(end - start) > 1) n = std::min(n, std::abs(end - start));
    for (int i = 0; i < n; ++i) Get->insert(chars[std::size_t(i)]);
    // When the text reaches past the end, the caret goes behind the last place: with length 10, a
    // caret at 8 and four characters, 12 exceeds 10 and the position becomes 11.
    if (term::insertMode() && std::max(start, end) + n > bufferLength) setGetPos(bufferLength + 1);
    return true;
}

// ---- GuiGet: mouse and context menu --------------------------------------------------------------

void GuiGet::lbUp() {
    // A logical field goes back to its start after a click, with no mark drawn by the mouse.
    if (Get && Get->type() == 'L') {
        gui::Sle::handleEvent(gui::ev::LbUp, {}, {});
        home();
        return;
    }
    if (controller) {
        const auto& ring = controller->aControls;
        auto it = std::find(ring.begin(), ring.end(), this);
        if (it != ring.end()) {
            const int pos = int(it - ring.begin()) + 1;
            // A click can reach a field past the ring's order, so the controller is told here.
            // With lastGui set to this field, its preValidate() lets the field through without
            // asking the pre block.
            if (pos != controller->nCurrent) {
                controller->thisGui = this;
                controller->lastGui = this;
                controller->nCurrent = pos;
                home();
            }
        }
    }
    auto [start, end] = queryMarked();
    setGetPos(start);
    // A click without dragging leaves an empty mark, which overwrite mode shows as one character.
    if (end - start == 0 && !term::insertMode()) setMarked({start, start + 1});
    gui::Sle::handleEvent(gui::ev::LbUp, {}, {});
}

void GuiGet::rbDown() {
    if (!hasInputFocus()) {
        // The first right click only asks for the focus. If the field is refused, rbUp() finds no
        // focus and opens no menu.
        gui::setFocus(this);
        return;
    }
    gui::Sle::handleEvent(gui::ev::RbDown, {}, {});
}

void GuiGet::rbUp(gui::Point pos) {
    if (!hasInputFocus()) return;
    enableMenuItems(*this);
    gui::PopupMenu& menu = contextMenu();
    // Requires the field to be owned by a shared_ptr; otherwise shared_from_this() throws.
    auto self = std::static_pointer_cast<GuiGet>(shared_from_this());
    std::weak_ptr<GuiGet> weak = self;
    // The menu is shared by the fields, so its handler is set for this one each time it opens. The
    // weak pointer keeps the menu from holding the field alive, and a choice made after the field
    // is gone does nothing.
    menu.setSlot(gui::SlotKind::ItemSelected, [weak](const Value& mp1, const Value&, gui::Part&) {
        if (auto f = weak.lock()) f->itemSelected(int(mp1.numOr(0)));
    });
    menu.popup(this, pos);
}

// Built on first use and kept for the rest of the program. The item numbers used below are
// positions in this list, and the empty entries count as 3 and 8, so a new entry shifts the
// numbers behind it.
gui::PopupMenu& GuiGet::contextMenu() {
    static std::shared_ptr<gui::PopupMenu> menu = [] {
        gui::PartArgs a;
        auto m = gui::make<gui::PopupMenu>(a, "GuiGet Popup");
        for (const char* c : {"~Prüfen", "~Rückgängig", "", "~Ausschneiden", "~Kopieren", "~Einfügen", "~Löschen", "",
                              "Alles ~markieren"})
            m->addItem(c);
        return m;
    }();
    return *menu;
}

void GuiGet::enableMenuItems(GuiGet& field) {
    gui::PopupMenu& menu = contextMenu();
    // The menu still carries the state of the field that opened it last, so everything is enabled
    // before the exceptions are made.
    for (int i = 1; i <= menu.numItems(); ++i) menu.enableItem(i, true);
    if (!field.postBlock && !(field.Get && field.Get->type() == 'D')) menu.enableItem(1, false);
    if (!field.changed()) menu.enableItem(2, false);
    auto [start, end] = field.queryMarked();
    if (start == end) {
        menu.enableItem(4, false);
        menu.enableItem(5, false);
        menu.enableItem(7, false);
    }
    // Marking all is pointless when all is marked: five characters under {1, 6} give 5 on both
    // sides.
    if (std::abs(end - start) == textLen(field.editBuffer())) menu.enableItem(9, false);
    if (!gui::clipboardText()) menu.enableItem(6, false);
}

GuiGet& GuiGet::itemSelected(int item) {
    switch (item) {
        case 1:
            if (!postValidate()) {
                gui::msgBox("Illegal data");
                gui::setFocus(this);
            }
            break;
        case 2: undo(); break;
        case 4: cutMarked(); break;
        case 5: copyMarked(); break;
        case 6: pasteMarked(); break;
        case 7: deleteMarked(); break;
        case 9: setMarked({1, textLen(editBuffer()) + 1}); break;
        default: break;
    }
    // The menu commands change the Get or the value without going through keyboard(), so the
    // display and the changed flag are brought up to date here.
    handOver();
    return *this;
}

void GuiGet::handleEvent(int code, const Value& mp1, const Value& mp2) {
    // Until create() has made the Get, the field behaves as a plain Sle; the handlers below rely
    // on this test.
    if (!Get) return gui::Sle::handleEvent(code, mp1, mp2);
    switch (code) {
        case gui::ev::SetInputFocus: setInputFocus(); return;
        case gui::ev::KillInputFocus: killInputFocus(); return;
        case gui::ev::LbUp: lbUp(); return;
        case gui::ev::RbDown: rbDown(); return;
        case gui::ev::RbUp: rbUp(); return;
        default: gui::Sle::handleEvent(code, mp1, mp2);
    }
}

// ---- display fields ----------------------------------------------------------------------------

std::vector<std::string> GuiDispData::memberNames() const {
    // The name dispData is what collect() looks for to put a field on the display list.
    auto n = gui::Sle::memberNames();
    n.insert(n.end(), {"dispData", "cDispBlock", "bDispBlock"});
    return n;
}

std::vector<std::string> GuiDispStatic::memberNames() const {
    // Likewise staticData sends the part to the controller's static list.
    auto n = gui::Static::memberNames();
    n.insert(n.end(), {"staticData", "cDispBlock", "bDispBlock"});
    return n;
}

std::vector<std::string> PqoGuiMle::memberNames() const {
    auto n = gui::Mle::memberNames();
    n.insert(n.end(), {"controller", "lIgnoreKillFocus"});
    return n;
}

}  // namespace qvrx
