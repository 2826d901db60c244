// The memo editor of the console: a text edited in a window of the grid.
#include <algorithm>

#include "platform/term/console.h"
#include "platform/term/cp850.h"

namespace qvrx::term {

namespace {

std::vector<std::u32string> splitText(std::string_view text, std::string& eol) {
    eol = text.find("\r\n") != std::string_view::npos || text.find('\n') == std::string_view::npos ? "\r\n" : "\n";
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
        if (i) out += eol;
        out += cp850::encodeUtf8(lines[i]);
    }
    return out;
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
    int line = 0, col = 0, topLine = 0, leftCol = 0;
    const Colour colour = s.colours().standard;

    auto draw = [&] {
        if (line < topLine) topLine = line;
        if (line >= topLine + height) topLine = line - height + 1;
        if (col < leftCol) leftCol = col;
        if (col >= leftCol + width) leftCol = col - width + 1;
        for (int r = 0; r < height; ++r) {
            std::u32string shown;
            const int li = topLine + r;
            if (li < int(lines.size()) && leftCol < int(lines[std::size_t(li)].size()))
                shown = lines[std::size_t(li)].substr(std::size_t(leftCol), std::size_t(width));
            shown.resize(std::size_t(width), U' ');
            s.write(top + r, left, shown, colour);
        }
        s.setCursor(top + line - topLine, left + col - leftCol);
        s.setCursorShape(insertMode() ? CursorShape::Insert : CursorShape::Normal);
    };
    auto cur = [&]() -> std::u32string& { return lines[std::size_t(line)]; };
    auto clampCol = [&] { col = std::max(0, col); };

    for (;;) {
        draw();
        const int k = kb.waitKey();
        switch (k) {
        case ckey::CtrlW:
            s.setCursorShape(CursorShape::Normal);
            return editable ? joinText(lines, eol) : text;
        case ckey::Esc:
            s.setCursorShape(CursorShape::Normal);
            return text;
        case ckey::Up: if (line > 0) --line; break;
        case ckey::Down: if (line + 1 < int(lines.size())) ++line; break;
        case ckey::Left:
            if (col > 0) --col;
            else if (line > 0) { --line; col = int(cur().size()); }
            break;
        case ckey::Right: ++col; break;
        case ckey::Home: col = 0; break;
        case ckey::End: col = int(cur().size()); break;
        case ckey::PgUp: line = std::max(0, line - height); break;
        case ckey::PgDn: line = std::min(int(lines.size()) - 1, line + height); break;
        case ckey::CtrlPgUp: line = 0; col = 0; break;
        case ckey::CtrlPgDn: line = int(lines.size()) - 1; col = int(cur().size()); break;
        case ckey::Ins: setInsertMode(!insertMode()); break;
        case ckey::Enter:
            if (!editable) { if (line + 1 < int(lines.size())) ++line; col = 0; break; }
            {
                std::u32string rest = col < int(cur().size()) ? cur().substr(std::size_t(col)) : std::u32string();
                if (col < int(cur().size())) cur().resize(std::size_t(col));
                lines.insert(lines.begin() + line + 1, rest);
                ++line;
                col = 0;
            }
            break;
        case ckey::Backspace:
            if (!editable) break;
            if (col > 0) {
                if (col <= int(cur().size())) cur().erase(std::size_t(col - 1), 1);
                --col;
            } else if (line > 0) {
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
                cur().resize(std::size_t(col), U' ');
                cur() += lines[std::size_t(line + 1)];
                lines.erase(lines.begin() + line + 1);
            }
            break;
        case ckey::ctrl('Y'):
            if (!editable) break;
            if (lines.size() > 1) lines.erase(lines.begin() + line);
            else lines[0].clear();
            line = std::min(line, int(lines.size()) - 1);
            col = 0;
            break;
        default:
            if (editable && k >= 32 && k <= 255 && k != 127) {
                const char32_t c = cp850::toUnicode(k);
                if (col > int(cur().size())) cur().resize(std::size_t(col), U' ');
                if (insertMode() || col == int(cur().size())) cur().insert(cur().begin() + col, c);
                else cur()[std::size_t(col)] = c;
                ++col;
            }
            break;
        }
        clampCol();
    }
}

}  // namespace qvrx::term
