/*
 * Holds the character grid behind the console and turns colour strings into attribute bytes and
 * back. Text enters as UTF-8, is decoded into one code point per cell and is encoded again when
 * read. The drawing methods clip to the grid, change the cells directly and only then report the
 * touched rectangle through changed(), so a listener sees finished content. Cells lie row by row
 * in one vector whose size is fixed by the constructor. A pointer kept here selects the
 * application screen, with a built-in headless screen as fallback.
 */
#include "platform/term/screen.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/term/cp850.h"

namespace qvrx::term {

// ---------------------------------------------------------------------------------------------
// Colours

namespace {

// Returns a view into the caller's text, so that text must outlive the result. The casts are
// needed because isspace() is undefined for negative char values, which UTF-8 bytes can have.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// One side of "fg/bg": letters N B G BG R RB GR W (any order of letters: "GB" = "BG"), a number
// 0..15, with "+" (bright) and "*" (bright background / blink) anywhere. Returns colour number
// plus flags, or -1.
struct Side {
    int colour = 0;
    // What the two flags mean depends on the side: in the foreground "+" brightens the foreground
    // and "*" the background, while in the background part either one brightens the background.
    bool plus = false;
    bool star = false;
    bool hidden = false;
    bool inverse = false;
    bool underline = false;
};

// Colour letters are combined by OR, so "GR" is 2 | 4 = 6 whatever the order. One unknown
// character rejects the whole side.
std::optional<Side> parseSide(std::string_view s) {
    Side side;
    int bits = 0;
    bool any = false;
    std::string digits;
    for (char ch : s) {
        const char c = char(std::toupper(static_cast<unsigned char>(ch)));
        switch (c) {
        case '+': side.plus = true; break;
        case '*': side.star = true; break;
        // N adds no bits, but it has to set any, or "N" would look like an empty side.
        case 'N': any = true; break;
        case 'B': bits |= 1; any = true; break;
        case 'G': bits |= 2; any = true; break;
        case 'R': bits |= 4; any = true; break;
        case 'W': bits |= 7; any = true; break;
        case 'X': side.hidden = true; any = true; break;
        case 'I': side.inverse = true; any = true; break;
        case 'U': side.underline = true; any = true; break;
        case ' ': break;
        default:
            if (c >= '0' && c <= '9') { digits += c; any = true; break; }
            return std::nullopt;
        }
    }
    // Numbers use the low three bits as colour and bit 3 as bright: 15 gives colour 7 with plus
    // set. Values above 15 reject the side.
    if (!digits.empty()) {
        const int n = std::stoi(digits);
        if (n < 0 || n > 15) return std::nullopt;
        bits |= n & 7;
        if (n & 8) side.plus = true;
    }
    if (!any && !side.plus && !side.star) return std::nullopt;
    side.colour = bits;
    return side;
}

constexpr std::array<const char*, 8> kLetters = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

}  // namespace

// A side left out keeps its default, 7 for the foreground and 0 for the background, so "/R" gives
// 0x47. An unreadable side makes the whole colour unreadable rather than half applied.
std::optional<Colour> parseColour(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    const auto slash = text.find('/');
    const std::string_view fgText = slash == std::string_view::npos ? text : text.substr(0, slash);
    const std::string_view bgText = slash == std::string_view::npos ? std::string_view{} : text.substr(slash + 1);

    Colour out;
    int fg = 7, bg = 0;
    bool fgBright = false, bgBright = false;
    if (!trim(fgText).empty()) {
        auto s = parseSide(fgText);
        if (!s) return std::nullopt;
        // X settles the result at once; the other side and the flags no longer matter.
        if (s->hidden) return Colour{0x00, true};
        // Inverse sets both sides, giving 0x70 for "I" alone, but a background part parsed below
        // still replaces the 7.
        if (s->inverse) { fg = 0; bg = 7; }
        else if (s->underline) fg = 1;
        else fg = s->colour;
        fgBright = s->plus;
        bgBright = s->star;
    }
    if (!trim(bgText).empty()) {
        auto s = parseSide(bgText);
        if (!s) return std::nullopt;
        if (s->hidden) return Colour{0x00, true};
        bg = s->colour;
        if (s->plus || s->star) bgBright = true;
    }
    // For "GR+/B" this is 6 | 8 | 0x10 = 0x1E.
    out.attr = std::uint8_t((fg & 7) | (fgBright ? 8 : 0) | ((bg & 7) << 4) | (bgBright ? 0x80 : 0));
    return out;
}

// The output can be read back by parseColour(): 0x97 becomes "W/B*". A hidden colour is written as
// "X" alone, without its attribute.
std::string colourText(Colour c) {
    if (c.hidden) return "X";
    std::string s = kLetters[c.attr & 7];
    if (c.attr & 8) s += '+';
    s += '/';
    s += kLetters[(c.attr >> 4) & 7];
    if (c.attr & 0x80) s += '*';
    return s;
}

void ColourSet::apply(std::string_view cs) {
    Colour* slots[5] = {&standard, &enhanced, &border, &background, &unselected};
    // Without a fifth part, fields without focus show in the enhanced colour.
    if (std::count(cs.begin(), cs.end(), ',') < 4) {
        // The second part is parsed here a second time, for the unselected slot. With "W+/N, X"
        // both enhanced and unselected become hidden. An empty or unreadable second part leaves
        // unselected unchanged, and the loop below cannot reach the fifth slot with fewer than
        // four commas.
        const auto first = cs.find(',');
        if (first != std::string_view::npos) {
            const auto second = cs.find(',', first + 1);
            if (auto c = parseColour(cs.substr(first + 1, second == std::string_view::npos ? cs.npos : second - first - 1)))
                unselected = *c;
        }
    }
    std::size_t start = 0;
    // After a trailing comma start equals cs.size(), which substr() still accepts and returns as
    // an empty part. Parts after the fifth are ignored.
    for (int i = 0; i < 5 && start <= cs.size(); ++i) {
        const auto comma = cs.find(',', start);
        const std::string_view part = cs.substr(start, comma == std::string_view::npos ? cs.npos : comma - start);
        if (auto c = parseColour(part)) *slots[i] = *c;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

// All five parts are written, so passing the text back to apply() never triggers the rule for a
// missing fifth part.
std::string ColourSet::text() const {
    return colourText(standard) + "," + colourText(enhanced) + "," + colourText(border) + "," +
           colourText(background) + "," + colourText(unselected);
}

// ---------------------------------------------------------------------------------------------
// Screen

Screen::Screen(int rows, int cols)
    : rows_(std::max(1, rows)), cols_(std::max(1, cols)), cells_(std::size_t(rows_) * cols_) {}

Cell Screen::cell(int r, int c) const {
    if (!inside(r, c)) return Cell{};
    return cells_[std::size_t(r) * cols_ + c];
}

// at() does no bounds check, so writers must test or clip the position first. The listener is
// called even if the cell already had this content.
void Screen::setCell(int r, int c, Cell cell) {
    if (!inside(r, c)) return;
    at(r, c) = cell;
    changed(r, c, r, c);
}

std::string Screen::charAt(int r, int c) const { return cp850::utf8Of(cell(r, c).ch); }

// Decoding first makes columns count characters, not bytes: "ÄÖÜ" takes three columns.
int Screen::write(int row, int col, std::string_view utf8, Colour colour) {
    return write(row, col, cp850::decodeUtf8(utf8), colour);
}

int Screen::write(int row, int col, std::u32string_view text, Colour colour) {
    // Computed from the full length before clipping, so callers can advance the cursor as if
    // everything had been drawn. Characters left of column 0 are dropped but counted: "abc" at
    // column -2 draws only "c" at 0 and returns 1.
    const int end = col + int(text.size());
    if (row < 0 || row >= rows_) return end;
    int first = -1, last = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int c = col + int(i);
        if (c < 0) continue;
        if (c >= cols_) break;
        char32_t ch = text[i];
        // Control characters become blanks and still take up one column each.
        if (ch < 32) ch = U' ';
        at(row, c) = colour.hidden ? Cell{U' ', colour.attr} : Cell{ch, colour.attr};
        if (first < 0) first = c;
        last = c;
    }
    // first stays -1 when no character landed on the grid, and then nothing is reported.
    if (first >= 0) changed(row, first, row, last);
    return end;
}

void Screen::fill(int top, int left, int bottom, int right, char32_t ch, std::uint8_t attr) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, rows_ - 1);
    right = std::min(right, cols_ - 1);
    // A rectangle wholly outside turns inverted through the clipping, for example left 90 with
    // right cut to 79, and ends here.
    if (top > bottom || left > right) return;
    // The first row of the rectangle cell by cell, the others copied from it (a list clears the
    // whole screen on every page).
    const std::size_t width = std::size_t(right - left + 1);
    // The pointer stays valid during the copies because cells_ is never resized here, and source
    // and target are different rows, so they do not overlap.
    Cell* first = &at(top, left);
    std::fill_n(first, width, Cell{ch, attr});
    for (int r = top + 1; r <= bottom; ++r) std::copy_n(first, width, &at(r, left));
    changed(top, left, bottom, right);
}

void Screen::clearAll(std::uint8_t attr) { fill(0, 0, rows_ - 1, cols_ - 1, U' ', attr); }

void Screen::scroll(int top, int left, int bottom, int right, int n, std::uint8_t attr) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, rows_ - 1);
    right = std::min(right, cols_ - 1);
    if (top > bottom || left > right) return;
    // Taken after clipping, so n is compared with the rows actually on the grid.
    const int height = bottom - top + 1;
    // fill() reports the change itself, hence the return without another call to changed().
    if (n == 0 || n >= height || -n >= height) {
        fill(top, left, bottom, right, U' ', attr);
        return;
    }
    if (n > 0) {
        // Goes from the top down so that each source row is read before it is overwritten. For
        // rows 1 to 3 and n = 1, row 1 takes row 2, row 2 takes row 3, and row 3 is blanked.
        for (int r = top; r <= bottom - n; ++r)
            for (int c = left; c <= right; ++c) at(r, c) = at(r + n, c);
        for (int r = bottom - n + 1; r <= bottom; ++r)
            for (int c = left; c <= right; ++c) at(r, c) = Cell{U' ', attr};
    } else {
        const int m = -n;
        // Goes from the bottom up for the same reason. For rows 0 to 4 and n = -2, rows 4, 3 and 2
        // take rows 2, 1 and 0, and then rows 0 and 1 are blanked.
        for (int r = bottom; r >= top + m; --r)
            for (int c = left; c <= right; ++c) at(r, c) = at(r - m, c);
        for (int r = top; r < top + m; ++r)
            for (int c = left; c <= right; ++c) at(r, c) = Cell{U' ', attr};
    }
    changed(top, left, bottom, right);
}

void Screen::box(int top, int left, int bottom, int right, std::string_view frame, Colour colour) {
    // Corners may come in either order; the loops below rely on top <= bottom and left <= right.
    if (top > bottom) std::swap(top, bottom);
    if (left > right) std::swap(left, right);
    std::u32string f = cp850::decodeUtf8(frame.empty() ? kFrameSingle : frame);
    if (f.size() < 8) {
        // One character (or a short string) draws every part with its first character.
        const char32_t c = f.empty() ? U' ' : f[0];
        f = std::u32string(8, c);
    }
    const char32_t tl = f[0], t = f[1], tr = f[2], r = f[3], br = f[4], b = f[5], bl = f[6], l = f[7];
    const std::uint8_t a = colour.attr;
    // Clips cell by cell instead of clipping the rectangle, so a box hanging over the edge loses
    // its outside parts and does not get a border drawn along the screen edge.
    auto put = [&](int row, int col, char32_t ch) {
        if (inside(row, col)) at(row, col) = Cell{colour.hidden ? U' ' : ch, a};
    };
    if (f.size() >= 9) {
        for (int row = top + 1; row < bottom; ++row)
            for (int col = left + 1; col < right; ++col) put(row, col, f[8]);
    }
    if (top == bottom) {
        if (left == right) {
            put(top, left, tl);
        } else {
            put(top, left, tl);
            for (int col = left + 1; col < right; ++col) put(top, col, t);
            put(top, right, tr);
        }
    } else if (left == right) {
        put(top, left, tl);
        for (int row = top + 1; row < bottom; ++row) put(row, left, l);
        put(bottom, left, bl);
    } else {
        put(top, left, tl);
        for (int col = left + 1; col < right; ++col) put(top, col, t);
        put(top, right, tr);
        for (int row = top + 1; row < bottom; ++row) {
            put(row, left, l);
            put(row, right, r);
        }
        put(bottom, left, bl);
        for (int col = left + 1; col < right; ++col) put(bottom, col, b);
        put(bottom, right, br);
    }
    changed(std::max(top, 0), std::max(left, 0), std::min(bottom, rows_ - 1), std::min(right, cols_ - 1));
}

// Positions outside the grid are stored as default cells, so the count is always width times
// height and restore() can walk the cells by a plain index. An inverted rectangle saves no cells.
Region Screen::save(int top, int left, int bottom, int right) const {
    Region reg{top, left, bottom, right, {}};
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) reg.cells.push_back(cell(r, c));
    return reg;
}

// The index advances over positions outside the grid too, which keeps later cells in place. The
// target's width decides where rows break, so it should match the saved width to keep the
// picture's shape.
void Screen::restore(int top, int left, int bottom, int right, const Region& region) {
    std::size_t i = 0;
    for (int r = top; r <= bottom && i < region.cells.size(); ++r)
        for (int c = left; c <= right && i < region.cells.size(); ++c, ++i)
            if (inside(r, c)) at(r, c) = region.cells[i];
    if (top <= bottom && left <= right)
        changed(std::max(top, 0), std::max(left, 0), std::min(bottom, rows_ - 1), std::min(right, cols_ - 1));
}

void Screen::setAttr(int top, int left, int bottom, int right, std::uint8_t attr) {
    bool any = false;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (inside(r, c)) {
                at(r, c).attr = attr;
                any = true;
            }
    // Reported only if some cell was inside, since the clipped bounds of a rectangle wholly
    // outside would describe nothing useful.
    if (any) changed(std::max(top, 0), std::max(left, 0), std::min(bottom, rows_ - 1), std::min(right, cols_ - 1));
}

// The position is stored unclipped. Both the old and the new cell are reported, so that the old
// cursor can be painted away; both fields are set before the first report, so a listener already
// reads the new position.
void Screen::setCursor(int row, int col) {
    const int oldR = curRow_, oldC = curCol_;
    curRow_ = row;
    curCol_ = col;
    if (inside(oldR, oldC)) changed(oldR, oldC, oldR, oldC);
    if (inside(row, col)) changed(row, col, row, col);
}

void Screen::setCursorShape(CursorShape s) {
    shape_ = s;
    if (inside(curRow_, curCol_)) changed(curRow_, curCol_, curRow_, curCol_);
}

void Screen::setTitle(std::string t) {
    title_ = std::move(t);
    // The rectangle passed is empty, with bottom -1 above top 0, so a listener is called without a
    // cell to repaint.
    changed(0, 0, -1, -1);
}

std::string Screen::rowText(int row) const { return text(row, 0, cols_); }

// Reads through cell(), so positions outside the grid come back as blanks and the result has len
// characters, though possibly more bytes.
std::string Screen::text(int row, int col, int len) const {
    std::u32string s;
    for (int c = col; c < col + len; ++c) s.push_back(cell(row, c).ch);
    return cp850::encodeUtf8(s);
}

std::string Screen::dump() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) {
        if (r) out += '\n';
        out += rowText(r);
    }
    return out;
}

void Screen::changed(int top, int left, int bottom, int right) {
    // Calling an empty std::function throws, hence the test. The listener runs synchronously
    // inside the method that made the change.
    if (listener_) listener_(top, left, bottom, right);
}

namespace {
// Returns a reference to the pointer so that setAppScreen() can assign through it.
Screen*& currentApp() {
    static Screen* s = nullptr;
    return s;
}
Screen& headless() {
    // Built on first use and kept until the program ends, so its address can be handed out freely.
    static Screen s;
    return s;
}
}  // namespace

Screen& appScreen() {
    Screen* s = currentApp();
    return s ? *s : headless();
}

Screen* setAppScreen(Screen* screen) {
    Screen* prev = currentApp();
    currentApp() = screen;
    // Never null: if no screen was set, the headless one is returned, and passing it back later
    // selects that same screen again.
    return prev ? prev : &headless();
}

}  // namespace qvrx::term
