// The memo editor of the console: a text edited in a window of the grid.
#include <algorithm>

#include "platform/core/storable.h"
#include "platform/term/console.h"
#include "platform/term/cp850.h"
#include "platform/term/unstorablekey.h"

namespace qvrx::term {

namespace {

// Turns a text into lines, lets the clerk edit them in a window of fixed size and joins them
// again. The cursor is held as a line and a column of the unwrapped text; the wrapped segments are
// only a view worked out from it. The edit loop redraws, which wraps the text afresh, then waits
// for a key and applies it to the lines or the cursor. Cursor moves read the segments of the last
// draw, which still fit because the text has not changed since.
std::vector<std::u32string> splitText(std::string_view text, std::string& eol) {
    // A text with LF breaks and no CRLF keeps LF. One with a CRLF, or with no break at all, gets
    // CRLF, so a text of mixed breaks is joined with CRLF throughout.
    eol = text.find("\r\n") != std::string_view::npos || text.find('\n') == std::string_view::npos ? "\r\n" : "\n";
    // Starts with one line, so that an empty text still has a line for the cursor; the editor
    // indexes lines without asking whether there are some.
    std::vector<std::u32string> lines(1);
    for (char32_t c : cp850::decodeUtf8(text)) {
        if (c == U'\r') continue;
        if (c == U'\n') { lines.emplace_back(); continue; }
        lines.back().push_back(c);
    }
    return lines;
}

std::string joinText(const std::vector<std::u32string>& lines, const std::string& eol) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The break goes between lines, not after the last. "a\n" was split into "a" and an empty
        // line, so it comes back with its final break.
        if (i) out += eol;
        out += cp850::encodeUtf8(lines[i]);
    }
    return out;
}

// Rows of the window: the text's lines wrapped at the window width, at the last blank that
// fits, else hard at the width. Only the display wraps; the text keeps its own lines.
struct Segment {
    int line;
    int start;
    int end;  // exclusive
};

// Width 5 and "ab cdefg" give 0-3 (the blank ends the row), 3-8, and the empty 8-8, as the second
// row is full. The width must be at least 1, or start would not advance.
std::vector<Segment> wrapLines(const std::vector<std::u32string>& lines, int width) {
    std::vector<Segment> segs;
    for (int li = 0; li < int(lines.size()); ++li) {
        const std::u32string& l = lines[std::size_t(li)];
        const int len = int(l.size());
        int start = 0;
        if (len == 0) {
            // An empty line still takes a row; without a segment the cursor could not be shown on
            // it.
            segs.push_back({li, 0, 0});
            continue;
        }
        while (start < len) {
            int end = std::min(len, start + width);
            if (end < len) {
                int cut = end;
                while (cut > start && l[std::size_t(cut - 1)] != U' ') --cut;
                // With no blank in reach, cut has run back to start and end keeps the hard break
                // at the width.
                if (cut > start) end = cut;
            }
            segs.push_back({li, start, end});
            start = end;
        }
        // A line that fills its last row exactly gets an empty row for the cursor after it.
        if (segs.back().end - segs.back().start == width) segs.push_back({li, len, len});
    }
    return segs;
}

// The row of the wrapped text that shows the cursor.
int segmentOf(const std::vector<Segment>& segs, int line, int col) {
    // As end is exclusive, a column on a break belongs to the row that begins there. In a line cut
    // into 0-3 and 3-7, column 3 is on the second row; column 7 matches neither and falls to the
    // last.
    int found = 0;
    for (int i = 0; i < int(segs.size()); ++i) {
        const Segment& g = segs[std::size_t(i)];
        if (g.line != line) continue;
        found = i;
        if (col >= g.start && col < g.end) return i;
    }
    return found;  // past the end of the line: its last row
}

}  // namespace

std::string Console::memoEdit(std::string text, int top, int left, int bottom, int right, bool editable) {
    Screen& s = screen();
    Keyboard& kb = keyboard();
    top = std::max(0, top);
    left = std::max(0, left);
    bottom = std::min(s.maxRow(), std::max(bottom, top));
    right = std::min(s.maxCol(), std::max(right, left));
    const int height = bottom - top + 1;
    const int width = right - left + 1;

    std::string eol;
    std::vector<std::u32string> lines = splitText(text, eol);
    int line = 0, col = 0, topRow = 0;
    const Colour colour = s.colours().standard;
    std::vector<Segment> segs;

    // Looks the line up at each call, since the keys change line and may move the strings within
    // the vector.
    auto cur = [&]() -> std::u32string& { return lines[std::size_t(line)]; };
    auto draw = [&] {
        segs = wrapLines(lines, width);
        const int row = segmentOf(segs, line, col);
        // Scrolls no further than needed to bring the cursor's row into view: with height 5 and
        // topRow 0, row 5 makes topRow 1.
        if (row < topRow) topRow = row;
        if (row >= topRow + height) topRow = row - height + 1;
        for (int r = 0; r < height; ++r) {
            std::u32string shown;
            const int si = topRow + r;
            if (si < int(segs.size())) {
                const Segment& g = segs[std::size_t(si)];
                shown = lines[std::size_t(g.line)].substr(std::size_t(g.start), std::size_t(g.end - g.start));
            }
            // Padding to the full width wipes what the last draw left there, also on rows below
            // the end of the text.
            shown.resize(std::size_t(width), U' ');
            s.write(top + r, left, shown, colour);
        }
        const Segment& g = segs[std::size_t(row)];
        s.setCursor(top + row - topRow, left + std::min(col - g.start, width - 1));
        s.setCursorShape(insertMode() ? CursorShape::Insert : CursorShape::Normal);
    };
    // Moves the cursor by rows of the wrapped text, keeping its column in the row.
    auto moveRows = [&](int delta) {
        const int row = segmentOf(segs, line, col);
        const int target = std::clamp(row + delta, 0, int(segs.size()) - 1);
        if (target == row) return;
        const Segment& from = segs[std::size_t(row)];
        const Segment& to = segs[std::size_t(target)];
        const int x = col - from.start;
        const bool lastOfLine = target + 1 >= int(segs.size()) || segs[std::size_t(target + 1)].line != to.line;
        // On a row that goes on, the place after its last character is already the next row's
        // start, so the cursor stops one short. Going up from x 4 to the segment 0-3 gives column
        // 2; on the last row of a line it may stand behind the text.
        const int maxX = lastOfLine ? to.end - to.start : std::max(0, to.end - to.start - 1);
        line = to.line;
        col = to.start + std::min(x, maxX);
    };

    for (;;) {
        draw();
        const int k = kb.waitKey();
        // A message of the editor goes with the next key.
        clearFieldMessage();
        switch (k) {
        case ckey::CtrlW:
            s.setCursorShape(CursorShape::Normal);
            // A text only read goes back as it came; joining it could change its line breaks.
            return editable ? joinText(lines, eol) : text;
        case ckey::Esc:
            s.setCursorShape(CursorShape::Normal);
            return text;
        case ckey::Up: moveRows(-1); break;
        case ckey::Down: moveRows(1); break;
        case ckey::Left:
            if (col > 0) --col;
            else if (line > 0) { --line; col = int(cur().size()); }
            break;
        case ckey::Right:
            if (col < int(cur().size())) ++col;
            else if (line + 1 < int(lines.size())) { ++line; col = 0; }
            break;
        // Home and End work on the wrapped row, not on the whole line of the text.
        case ckey::Home: col = segs[std::size_t(segmentOf(segs, line, col))].start; break;
        case ckey::End: {
            const int row = segmentOf(segs, line, col);
            const Segment& g = segs[std::size_t(row)];
            const bool lastOfLine = row + 1 >= int(segs.size()) || segs[std::size_t(row + 1)].line != g.line;
            col = lastOfLine ? g.end : std::max(g.start, g.end - 1);
            break;
        }
        case ckey::PgUp: moveRows(-height); break;
        case ckey::PgDn: moveRows(height); break;
        case ckey::CtrlPgUp: line = 0; col = 0; break;
        case ckey::CtrlPgDn: line = int(lines.size()) - 1; col = int(cur().size()); break;
        case ckey::Ins: setInsertMode(!insertMode()); break;
        case ckey::Enter:
            if (!editable) { moveRows(1); break; }
            {
                // The tail must be copied before the line is cut: "abcd" at column 2 becomes "ab"
                // and "cd", with the cursor before the "c".
                std::u32string rest = cur().substr(std::size_t(col));
                cur().resize(std::size_t(col));
                lines.insert(lines.begin() + line + 1, rest);
                ++line;
                col = 0;
            }
            break;
        case ckey::Backspace:
            if (!editable) break;
            if (col > 0) {
                cur().erase(std::size_t(col - 1), 1);
                --col;
            } else if (line > 0) {
                // The old length is taken before the lines are joined, as it is where the cursor
                // belongs: "ab" and "cd" become "abcd" with column 2.
                const int prevLen = int(lines[std::size_t(line - 1)].size());
                lines[std::size_t(line - 1)] += cur();
                lines.erase(lines.begin() + line);
                --line;
                col = prevLen;
            }
            break;
        case ckey::Del:
            if (!editable) break;
            if (col < int(cur().size())) cur().erase(std::size_t(col), 1);
            else if (line + 1 < int(lines.size())) {
                cur() += lines[std::size_t(line + 1)];
                lines.erase(lines.begin() + line + 1);
            }
            break;
        case ckey::ctrl('Y'):
            if (!editable) break;
            // The last remaining line is emptied instead of removed, so there is still a line for
            // the cursor.
            if (lines.size() > 1) lines.erase(lines.begin() + line);
            else lines[0].clear();
            line = std::min(line, int(lines.size()) - 1);
            col = 0;
            break;
        default:
            if (editable && ckey::isUnstorable(k)) {
                // A character the tables cannot hold: refused by name on the message row, the
                // text stays as it was.
                showFieldMessage(cp::unstorableRefusal(ckey::unstorableChar(k)));
                if (settings_.bell) tone(1000, 1);
                break;
            }
            if (editable && k >= 32 && k <= 255 && k != 127) {
                const char32_t c = cp850::toUnicode(k);
                // At the end of the line there is nothing to overwrite, so the character is added
                // in either mode and the next line is left alone.
                if (insertMode() || col == int(cur().size())) cur().insert(cur().begin() + col, c);
                else cur()[std::size_t(col)] = c;
                ++col;
            }
            break;
        }
        // Keeps the column within the line after the key, since substr, insert and erase rely on
        // it.
        col = std::clamp(col, 0, int(cur().size()));
    }
}

}  // namespace qvrx::term
