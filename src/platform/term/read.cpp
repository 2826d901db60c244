// GET list and READ of the console.
#include <algorithm>

#include "platform/core/amount.h"
#include "platform/core/storable.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"
#include "platform/term/console.h"
#include "platform/term/cp850.h"
#include "platform/term/maskend.h"
#include "platform/term/unstorablekey.h"

namespace qvrx::term {

namespace {

bool truthy(const BlockRef& b) {
    if (!b) return true;
    const Value v = b->eval({});
    return !v.isLogical() || v.logical();
}

struct FieldColours {
    Colour standard;  // inactive
    Colour enhanced;  // active
};

FieldColours fieldColours(const Get& g, const Screen& s, bool intensity) {
    const ColourSet& cs = s.colours();
    FieldColours fc{intensity ? cs.unselected : cs.standard, intensity ? cs.enhanced : cs.standard};
    if (!g.colourSpec.empty()) {
        ColourSet own;
        own.standard = fc.standard;
        own.enhanced = fc.enhanced;
        own.apply(g.colourSpec);
        // A field's own colours: the first for the field without focus, the second with it.
        fc.standard = own.standard;
        fc.enhanced = g.colourSpec.find(',') != std::string::npos ? own.enhanced : own.standard;
    }
    return fc;
}

}  // namespace

namespace {

// A character of a frame or a rule drawn with the box characters (║, ═, ╔, │, ─ ...).
bool frameChar(char32_t c) { return c >= 0x2500 && c <= 0x259F; }

// A label ends at most this many blanks before its field ("Datum von " + the field); text further
// left is a row's contents (an article's number and name), no label.
constexpr int kLabelGap = 2;

}  // namespace

std::string Console::fieldCaption(const Get& g, const std::vector<GetRef>& list) const {
    // The name the mask gave the field, or its label: the mask's words just before it on its row,
    // or, where the row holds contents there instead (a line of a table), the heading of its
    // column.
    if (!g.caption.empty()) return g.caption;
    const Screen& s = screen();
    int from = 0;
    for (const GetRef& other : list)
        if (other.get() != &g && other->row == g.row && other->col + other->width() <= g.col)
            from = std::max(from, other->col + other->width());
    // The words on the row after the nearest field and after the frame, up to the field.
    for (int c = from; c < g.col; ++c)
        if (frameChar(s.cell(g.row, c).ch)) from = c + 1;
    std::u32string before;
    for (int c = from; c < g.col; ++c) before += s.cell(g.row, c).ch;
    int gap = 0;
    while (!before.empty() && before.back() == U' ') {
        before.pop_back();
        ++gap;
    }
    while (!before.empty() && (before.back() == U':' || before.back() == U' ')) before.pop_back();
    std::string words = allTrim(cp850::encodeUtf8(before));
    if (!words.empty() && gap <= kLabelGap) return words;
    if (std::string heading = columnHeading(g); !heading.empty()) return heading;
    return words;
}

std::string Console::columnHeading(const Get& g) const {
    // The heading of a table's column: the words over the field on the row above the rule of
    // dashes that stands over the field's column (the lines above the field between them are
    // other lines of the table).
    const Screen& s = screen();
    const int first = g.col, last = g.col + std::max(g.width(), 1) - 1;
    const auto ruleRow = [&](int r) {
        for (int c = first; c <= last; ++c)
            if (s.cell(r, c).ch != U'-') return false;
        return true;
    };
    int rule = g.row - 1;
    while (rule > 0 && !ruleRow(rule)) --rule;
    if (rule <= 0) return {};
    const int r = rule - 1;
    const auto blank = [&](int c) { return c < 0 || c > s.maxCol() || s.cell(r, c).ch == U' ' || frameChar(s.cell(r, c).ch); };
    // The heading's words that stand over the field's places, and a word begun over them whole.
    int start = first;
    while (start <= last && blank(start)) ++start;
    if (start > last) return {};
    int end = last;
    while (blank(end)) --end;
    while (!blank(start - 1)) --start;
    while (!blank(end + 1)) ++end;
    std::u32string words;
    for (int c = start; c <= end; ++c) words += s.cell(r, c).ch;
    return allTrim(cp850::encodeUtf8(words));
}

std::string Console::entryRefusal(const Get& g, const std::vector<GetRef>& list) const {
    const std::string typed = allTrim(g.buffer());
    const std::string field = fieldCaption(g, list);
    if (g.badDate()) return dateRefusal(field, typed);
    if (g.badAmount()) {
        const std::string in = field.empty() ? std::string() : "Im Feld \"" + field + "\": ";
        if (g.wholeNumber() && readTypedWholeNumber(typed).refused()) return in + wholeNumberRefusal(typed);
        if (readTypedAmount(typed).refused()) return in + amountRefusal(typed);
        return in + "Die Zahl \"" + typed + "\" passt nicht in das Feld.";
    }
    return {};
}

std::string Console::keyTypesNothing(int key) const {
    // The key as the keyboard names it and the way out of the mask: the key's text is never shown,
    // the clerk did not type it.
    const std::string name = consoleKeyName(key);
    return (name.empty() ? std::string("Diese Taste") : name) + " gibt in diesem Feld nichts ein - " + readEndKeys() + ".";
}

std::string Console::readEndKeys() const {
    // A mask of several READs names its own way out; otherwise the keys that end a READ with what
    // was typed kept (PgDn, Ctrl+W) or, where allowed, given up (Esc).
    if (std::string own = maskWayOut(); !own.empty()) return own;
    return settings_.escape ? "Ende mit Esc" : "Ende mit Bild-ab";
}

std::vector<std::string> fieldMessageLines(const std::string& text, int width) {
    // The message row takes a refusal alone: the rows above it belong to the mask (its question,
    // its frame). A message longer than the row keeps its first sentences, as many as fit (the one
    // that names the field and quotes what was typed comes first). A message whose first sentence
    // is longer than the row (a way out named in full) is broken at blanks over the rows above.
    const std::string whole = allTrim(text);
    if (whole.empty()) return {};
    if (int(len(whole)) <= width) return {whole};
    std::string kept;
    for (std::size_t i = 0; i + 1 < whole.size(); ++i) {
        // A sentence ends at a point before a blank and a capital ("... Zahl. Bitte ..."); the
        // points of "15.03. oder" end none.
        if (whole[i] != '.' || whole[i + 1] != ' ') continue;
        const std::size_t next = whole.find_first_not_of(' ', i + 1);
        if (next == std::string::npos) break;
        const unsigned char c = static_cast<unsigned char>(whole[next]);
        if (c < 'A' || c > 'Z') continue;
        const std::string head = whole.substr(0, i + 1);
        if (int(len(head)) > width) break;
        kept = head;
    }
    if (!kept.empty()) return {kept};
    std::vector<std::string> lines;
    std::string rest = whole;
    while (!rest.empty()) {
        if (int(len(rest)) <= width) {
            lines.push_back(rest);
            break;
        }
        std::string head = left(rest, width);
        const std::size_t blank = head.rfind(' ');
        if (blank != std::string::npos && blank > 0) head = head.substr(0, blank);
        lines.push_back(head);
        rest = allTrim(rest.substr(head.size()));
    }
    return lines;
}

void Console::showFieldMessage(const std::string& text) {
    clearFieldMessage();
    Screen& s = screen();
    const std::vector<std::string> lines = fieldMessageLines(text, s.maxCol() + 1);
    if (lines.empty()) return;
    const int last = settings_.messageRow >= 0 ? settings_.messageRow : s.maxRow();
    const int first = std::max(0, last - int(lines.size()) + 1);
    messageSaved_ = s.save(first, 0, last, s.maxCol());
    s.fill(first, 0, last, s.maxCol(), U' ', s.colours().standard.attr);
    for (int r = first; r <= last; ++r) s.write(r, 0, lines[std::size_t(r - first)], s.colours().enhanced);
}

void Console::clearFieldMessage() {
    if (!messageSaved_) return;
    screen().restore(*messageSaved_);
    messageSaved_.reset();
}

GetRef Console::addGet(int row, int col, BlockRef getSet, std::string name, std::string picture,
                       std::string colourSpec, BlockRef valid, BlockRef when) {
    auto g = std::make_shared<Get>(std::move(getSet), std::move(name), std::move(picture));
    g->row = row;
    g->col = col;
    g->colourSpec = std::move(colourSpec);
    g->postBlock = std::move(valid);
    g->preBlock = std::move(when);
    for (const TypedEntry& t : lastTyped_)
        if (t.row == row && t.col == col && t.name == g->name() && t.shown == g->displayText()) g->setRetype(true);
    gets_.push_back(g);
    drawGet(*g, false);
    return g;
}

void Console::drawGet(const Get& g, bool active) {
    Screen& s = screen();
    const FieldColours fc = fieldColours(g, s, settings_.intensity);
    // A field message standing over the field's row is read whole: the field shows again when
    // the message goes with the next key.
    const bool underMessage = messageSaved_ && g.row >= messageSaved_->top && g.row <= messageSaved_->bottom;
    if (!underMessage) s.write(g.row, g.col, active ? g.shownText() : g.displayText(), active ? fc.enhanced : fc.standard);
    if (active) s.setCursor(g.row, g.col + g.shownPos());
    else s.setCursor(g.row, g.col + g.width());
}

bool Console::read() {
    std::vector<GetRef> list = gets_;
    const bool upd = readList(list);
    gets_.clear();
    return upd;
}

// Edits one field until it is left; false when the READ ends (Esc, PgDn, ...) and exit tells how.
bool Console::editGet(Get& g, GetExit& exit) {
    Keyboard& kb = keyboard();
    Screen& s = screen();
    for (;;) {
        drawGet(g, true);
        s.setCursorShape(insertMode() ? CursorShape::Insert : CursorShape::Normal);
        const int k = kb.waitKey();
        // A message of the field goes with the next key.
        clearFieldMessage();
        // A key's bound text goes only into a field it belongs in (a date text into a date
        // field); elsewhere it types nothing and the field stays as it was.
        if (const auto text = kb.keyTextBegun(); text && !g.fitsKeyText(*text)) {
            const int key = kb.keyOfTextBegun();
            kb.discardRestOfKeyText();
            showFieldMessage(keyTypesNothing(key));
            continue;
        }
        switch (k) {
        case ckey::Enter: exit = GetExit::Enter; return true;
        case ckey::Esc:
            if (!settings_.escape) break;
            exit = GetExit::Escape;
            return true;
        case ckey::Up: case ckey::ShiftTab: exit = GetExit::Up; return true;
        case ckey::Down: case ckey::Tab: exit = GetExit::Down; return true;
        case ckey::PgUp: case ckey::PgDn: case ckey::CtrlW: exit = GetExit::Write; return true;
        case ckey::CtrlHome: exit = GetExit::Top; return true;
        case ckey::Left: g.left(); break;
        case ckey::Right: g.right(); break;
        case ckey::Home: g.home(); break;
        case ckey::End: g.end(); break;
        case ckey::CtrlLeft: g.wordLeft(); break;
        case ckey::CtrlRight: g.wordRight(); break;
        case ckey::Backspace: g.backSpace(); break;
        case ckey::Del: g.del(); break;
        case ckey::ctrl('T'): g.delWordRight(); break;
        case ckey::ctrl('Y'): g.delEnd(); break;
        case ckey::ctrl('U'): g.undo(); break;
        case ckey::Ins: setInsertMode(!insertMode()); break;
        default:
            if (ckey::isUnstorable(k)) {
                // A character the tables cannot hold: refused by name, the field keeps what it
                // held before.
                showFieldMessage(cp::unstorableRefusal(ckey::unstorableChar(k)));
                if (settings_.bell) tone(1000, 1);
                break;
            }
            if (k >= 32 && k <= 255 && k != 127) {
                g.type(cp850::toUnicode(k));
                if ((g.typeOut() || g.rejected()) && settings_.bell) tone(1000, 1);
                // A full amount field waits for the field to be left: "1.250,00" is one entry, and
                // so is a count typed with its thousands point.
                if (g.typeOut() && !settings_.confirm && !g.waitsForLeaving()) {
                    drawGet(g, true);
                    exit = GetExit::Down;
                    return true;
                }
            }
            break;
        }
    }
}

bool Console::readList(std::vector<GetRef>& list) {
    updated_ = false;
    readExit_ = 0;
    const int n = int(list.size());
    if (n == 0) return false;
    int i = 0;
    int direction = 1;
    int skipped = 0;
    bool ended = false;
    std::vector<TypedEntry> typed;
    while (!ended && i >= 0 && i < n) {
        Get& g = *list[std::size_t(i)];
        if (!truthy(g.preBlock)) {
            if (++skipped > n) break;  // no field can take the focus
            i += direction;
            if (i < 0) { i = 0; direction = 1; }
            continue;
        }
        skipped = 0;
        g.setFocus();
        GetExit exit = GetExit::None;
        bool emptied = false;
        for (;;) {
            editGet(g, exit);
            if (exit == GetExit::Escape) {
                g.undo();
                break;
            }
            // A field emptied after a refusal and left without a new entry keeps its value.
            if (emptied && allTrim(g.buffer()).empty()) g.undo();
            emptied = false;
            if (const std::string why = entryRefusal(g, list); !why.empty()) {
                // A date or amount the readers refuse cannot leave the field; the message row
                // says why and quotes what was typed. The entry stays for correcting, typing over
                // it replaces it, a move of the cursor keeps it for editing. One longer than the
                // field ("1.000" in a count of four places) stands with the cursor on its last
                // character, its end in sight as it stood while typed; emptied by the clerk and
                // left so, the field keeps its value.
                showFieldMessage(why);
                if (g.length() > g.width()) {
                    g.end();
                    emptied = true;
                } else {
                    g.home();
                }
                g.setClearFlag(true);
                continue;
            }
            if (g.changed()) {
                g.assign();
                updated_ = true;
            }
            if (!truthy(g.postBlock)) {
                // Refused: the entry stays whole, typing over it replaces it.
                g.home();
                g.setClearFlag(true);
                continue;
            }
            break;
        }
        g.exitState = exit;
        g.killFocus();
        drawGet(g, false);
        // A typed entry, or a refused one passed over as it stood (the Enter typed after a field
        // that was filled up), is what the next READ of the field may be asked again with.
        const bool again = g.retype();
        g.setRetype(false);
        std::erase_if(typed, [&](const TypedEntry& t) { return t.row == g.row && t.col == g.col; });
        if (exit != GetExit::Escape && (g.changed() || again)) typed.push_back({g.row, g.col, g.name(), g.displayText()});
        switch (exit) {
        case GetExit::Escape: case GetExit::Write: ended = true; break;
        case GetExit::Up: direction = -1; i = std::max(0, i - 1); break;
        case GetExit::Top: direction = 1; i = 0; break;
        case GetExit::Bottom: direction = -1; i = n - 1; break;
        default: direction = 1; ++i; break;
        }
    }
    clearFieldMessage();
    lastTyped_ = std::move(typed);
    readExit_ = keyboard().lastKey();
    screen().setCursorShape(CursorShape::Normal);
    return updated_;
}

}  // namespace qvrx::term
