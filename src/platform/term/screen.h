// The console's character grid: 25 rows x 80 columns of (character, colour attribute), the cursor,
// the colour setting, boxes and saved regions. Pure model without Qt: the Qt console window paints
// it, tests read it back. Rows and columns count from 0 at the top left.
//
// Writes clip at the last column and the last row and never scroll; only the console's line output
// scrolls, explicitly, through scroll().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvrx::term {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// Attribute byte: bits 0-2 foreground colour, bit 3 bright foreground, bits 4-6 background
// colour, bit 7 bright background ("*"). Colour numbers: N 0, B 1, G 2, BG 3, R 4, RB 5, GR 6, W 7.
struct Cell {
    char32_t ch = U' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// One colour of a colour string. hidden is the invisible colour "X": text written in it shows
// as blanks (the typed characters never reach the grid).
struct Colour {
    std::uint8_t attr = 0x07;
    bool hidden = false;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// Parses one colour ("W+/B", "GR+/B*", "N/W", "X", "7/1", "W"); nullopt for an empty or
// unreadable colour.
std::optional<Colour> parseColour(std::string_view text);
// The colour as text ("W+/B", "X").
std::string colourText(Colour c);

// The five colours of a colour string: standard, enhanced, border, background, unselected.
struct ColourSet {
    Colour standard{0x07};
    Colour enhanced{0x70};
    Colour border{0x00};
    Colour background{0x00};
    Colour unselected{0x70};

    // Applies a colour string "std,enh,border,bkg,unsel"; empty or missing parts keep their value,
    // except that a string without a fifth part gives the unselected colour the enhanced one.
    void apply(std::string_view colourString);
    std::string text() const;
    friend bool operator==(const ColourSet&, const ColourSet&) = default;
};

enum class CursorShape { None, Normal, Insert, Half, Full };

// Frame strings in the order top-left, top, top-right, right, bottom-right, bottom, bottom-left,
// left (an optional ninth character fills the inside).
inline constexpr std::string_view kFrameSingle = "┌─┐│┘─└│";
inline constexpr std::string_view kFrameDouble = "╔═╗║╝═╚║";

// A saved rectangle of cells, row by row.
struct Region {
    int top = 0, left = 0, bottom = -1, right = -1;
    std::vector<Cell> cells;
};

class Screen {
public:
    explicit Screen(int rows = kRows, int cols = kCols);
    virtual ~Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int maxRow() const { return rows_ - 1; }
    int maxCol() const { return cols_ - 1; }

    // Cell access; a cell outside the grid reads as a blank in attribute 7 and ignores writes.
    Cell cell(int row, int col) const;
    void setCell(int row, int col, Cell c);
    // Character of a cell as UTF-8.
    std::string charAt(int row, int col) const;

    // Writes UTF-8 text from (row, col) in a colour, clipping at the last column (and ignoring
    // rows outside the grid). Returns the column after the text, which may lie past the last
    // column or be the column given when the row is outside.
    int write(int row, int col, std::string_view utf8, Colour colour);
    int write(int row, int col, std::u32string_view text, Colour colour);

    // Fills a rectangle (clipped to the grid) with a character in an attribute.
    void fill(int top, int left, int bottom, int right, char32_t ch, std::uint8_t attr);
    // Blanks the whole grid in an attribute.
    void clearAll(std::uint8_t attr);
    // Scrolls a rectangle by n rows (n > 0 up, n < 0 down); the rows uncovered are blanked in
    // attr; |n| at least the height (or n == 0) blanks the whole rectangle.
    void scroll(int top, int left, int bottom, int right, int n, std::uint8_t attr);

    // Draws a box with a frame string (see kFrameSingle). One character draws the whole border
    // with it; an empty string draws the single-line frame. Only the border is touched unless the
    // frame string has a ninth character, which fills the inside. A box of one row draws the top
    // edge only; a box of one column the left edge only.
    void box(int top, int left, int bottom, int right, std::string_view frame, Colour colour);

    Region save(int top, int left, int bottom, int right) const;
    // Writes the saved cells back row by row into the rectangle given (which need not be where
    // they came from); cells beyond the saved count stay as they are.
    void restore(int top, int left, int bottom, int right, const Region& region);
    void restore(const Region& region) { restore(region.top, region.left, region.bottom, region.right, region); }
    // Sets the attribute of every cell of a rectangle (the menu shadow).
    void setAttr(int top, int left, int bottom, int right, std::uint8_t attr);

    // Cursor.
    int row() const { return curRow_; }
    int col() const { return curCol_; }
    // Places the cursor; it may stand past the last column (after a write that ran off the edge).
    void setCursor(int row, int col);
    CursorShape cursorShape() const { return shape_; }
    void setCursorShape(CursorShape s);

    // The colour setting of this screen.
    ColourSet& colours() { return colours_; }
    const ColourSet& colours() const { return colours_; }
    void setColours(std::string_view colourString) { colours_.apply(colourString); }

    // Window title (shown by the Qt window).
    const std::string& title() const { return title_; }
    void setTitle(std::string t);

    // Text of a row (UTF-8, trailing blanks kept), of part of a row, and of the whole grid (rows
    // joined with '\n').
    std::string rowText(int row) const;
    std::string text(int row, int col, int len) const;
    std::string dump() const;

    // Called after every change with the rectangle touched (cursor and title changes report the
    // cursor's cell); the Qt window repaints from it. Never called with the grid half-written.
    using ChangeListener = std::function<void(int top, int left, int bottom, int right)>;
    void setChangeListener(ChangeListener l) { listener_ = std::move(l); }

protected:
    void changed(int top, int left, int bottom, int right);

private:
    bool inside(int r, int c) const { return r >= 0 && r < rows_ && c >= 0 && c < cols_; }
    Cell& at(int r, int c) { return cells_[std::size_t(r) * cols_ + c]; }

    int rows_, cols_;
    std::vector<Cell> cells_;
    int curRow_ = 0, curCol_ = 0;
    CursorShape shape_ = CursorShape::Normal;
    ColourSet colours_;
    std::string title_;
    ChangeListener listener_;
};

// The screen console output goes to (the application window). There is always one: a headless
// screen made at first use, until a window is made the application window.
Screen& appScreen();
// Makes a screen the application window (nullptr returns to the headless one); returns the
// previous one. The screen must outlive its term as application window.
Screen* setAppScreen(Screen* screen);

}  // namespace qvrx::term
