// Prompt menus, the alert box and the key wait with a prompt.
#include <algorithm>

#include "platform/term/boxlog.h"
#include "platform/term/console.h"
#include "platform/term/cp850.h"

namespace qvrx::term {

namespace {

// Shows choices and turns keys into an answer: a menu of prompts, an alert box with buttons, and a
// plain wait for a key. A menu is gathered by calls of prompt and then run by menuTo, which uses
// the list up. Menu and alert both answer with the place of the choice counted from 1, or 0 for
// Esc, and both take a first character as a choice at once, in either case. The alert puts back
// the screen it covered; the menu leaves its items standing.
char32_t upper(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 32;
    // In Latin-1 these small letters also stand 32 above their capitals: 0xE4 (ä) becomes 0xC4
    // (Ä). 0xF7 is the division sign, not a letter.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}

// Counts decoded characters, not bytes: "Ä" is two bytes in UTF-8 but takes one column.
int width(std::string_view utf8) { return int(cp850::decodeUtf8(utf8).size()); }

char32_t firstChar(std::string_view utf8) {
    const auto t = cp850::decodeUtf8(utf8);
    return t.empty() ? 0 : t[0];
}

// Empty parts are kept: "a;;b" gives three rows, the middle one blank, and an empty message gives
// one row.
std::vector<std::string> splitLines(std::string_view s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto p = s.find(';', start);
        out.emplace_back(s.substr(start, p == std::string_view::npos ? s.npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return out;
}

}  // namespace

void Console::prompt(int row, int col, std::string text, std::string message) {
    // Nothing is drawn yet. The order of the calls sets the numbers menuTo answers with.
    prompts_.push_back({row, col, std::move(text), std::move(message)});
}

int Console::menuTo(int start) {
    std::vector<MenuPrompt> items;
    // Taking the list over empties it at once, so the next menu starts afresh however this one
    // ends.
    items.swap(prompts_);
    const int n = int(items.size());
    if (n == 0) return 0;
    Screen& s = screen();
    Keyboard& kb = keyboard();
    // start counts from 1 and is held within the list: of 4 items, 0 begins on the first and 9 on
    // the fourth.
    int cur = std::clamp(start, 1, n) - 1;

    auto draw = [&](int i, bool hi) {
        const MenuPrompt& p = items[std::size_t(i)];
        s.write(p.row, p.col, p.text, hi ? s.colours().enhanced : s.colours().standard);
    };
    auto showMessage = [&] {
        if (settings_.messageRow < 0) return;
        const std::string& m = items[std::size_t(cur)].message;
        // The whole row is wiped first, or a short message would leave the end of a longer one
        // standing.
        s.fill(settings_.messageRow, 0, settings_.messageRow, s.maxCol(), U' ', s.colours().standard.attr);
        const int c = settings_.messageCentre ? std::max(0, (s.cols() - width(m)) / 2) : 0;
        s.write(settings_.messageRow, c, m, s.colours().standard);
    };
    for (int i = 0; i < n; ++i) draw(i, i == cur);
    for (;;) {
        draw(cur, true);
        showMessage();
        s.setCursor(items[std::size_t(cur)].row, items[std::size_t(cur)].col);
        const int k = kb.waitKey();
        int next = cur;
        switch (k) {
        case ckey::Esc: draw(cur, false); return 0;
        // The paging keys choose the current item just as Enter does.
        case ckey::Enter: case ckey::PgUp: case ckey::PgDn: return cur + 1;
        case ckey::Up: case ckey::Left:
            // Without wrap the ends hold: next stays cur and nothing is redrawn as left.
            next = cur > 0 ? cur - 1 : (settings_.wrap ? n - 1 : cur);
            break;
        case ckey::Down: case ckey::Right:
            next = cur < n - 1 ? cur + 1 : (settings_.wrap ? 0 : cur);
            break;
        case ckey::Home: next = 0; break;
        case ckey::End: next = n - 1; break;
        default:
            if (k >= 32 && k <= 255 && k != 127) {
                // The first item (top down) whose first character is the key, letters in
                // either case, is chosen at once.
                const char32_t c = upper(cp850::toUnicode(k));
                for (int i = 0; i < n; ++i) {
                    if (upper(firstChar(items[std::size_t(i)].text)) == c) {
                        draw(cur, false);
                        cur = i;
                        draw(cur, true);
                        // What a function key typed after the hot key is not meant for the
                        // next wait.
                        kb.discardRestOfKeyText();
                        return cur + 1;
                    }
                }
            }
            break;
        }
        if (next != cur) {
            draw(cur, false);
            cur = next;
        }
    }
}

int Console::alert(std::string_view message, const std::vector<std::string>& buttonsIn, std::string_view colour) {
    Screen& s = screen();
    Keyboard& kb = keyboard();
    // There is at least one button, which the steps modulo nb below depend on.
    std::vector<std::string> buttons = buttonsIn.empty() ? std::vector<std::string>{"Ok"} : buttonsIn;
    // Each row of the message broken where it would pass the widest row the screen gives the box,
    // here for every caller: no row is cut at the screen's edge (a blank row stays).
    std::vector<std::string> lines;
    // Leaves room for the frame and margins: on 80 columns a row has at most 74 characters, inner
    // at most 76 and the box 78.
    const std::size_t widest = std::size_t(std::max(10, s.cols() - 6));
    for (const std::string& line : splitLines(message)) {
        const std::vector<std::string> rows = messageRows(line, widest);
        if (rows.empty()) lines.emplace_back();
        lines.insert(lines.end(), rows.begin(), rows.end());
    }
    reportBox(ShownBox{"Alert", {}, std::string(message), buttons});

    ColourSet cs;
    cs.standard = *parseColour("W+/R");
    cs.enhanced = *parseColour("W+/B");
    if (!colour.empty()) cs.apply(colour);

    int buttonsWidth = 0;
    // A button is drawn with a blank on either side and has two columns after it: "Ok" is 4 wide
    // and takes 6.
    for (const auto& b : buttons) buttonsWidth += width(b) + 4;
    int textWidth = 0;
    for (const auto& l : lines) textWidth = std::max(textWidth, width(l));
    const int inner = std::min(s.cols() - 4, std::max(textWidth, buttonsWidth) + 2);
    const int w = inner + 2;
    // The four extra rows are the two of the frame, a blank one below the text and the one of the
    // buttons.
    const int h = int(lines.size()) + 4;
    const int top = std::max(0, (s.rows() - h) / 2);
    const int left = std::max(0, (s.cols() - w) / 2);
    const int bottom = std::min(s.maxRow(), top + h - 1);
    const int right = left + w - 1;

    // Must come before the fill, as it holds what the box covers; the cursor's place is kept
    // beside it.
    const Region saved = s.save(top, left, bottom, right);
    const int oldRow = s.row(), oldCol = s.col();
    s.fill(top, left, bottom, right, U' ', cs.standard.attr);
    s.box(top, left, bottom, right, kFrameSingle, cs.standard);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int lw = width(lines[i]);
        s.write(top + 1 + int(i), left + 1 + std::max(0, (inner - lw) / 2), lines[i], cs.standard);
    }
    const int buttonRow = bottom - 1;
    std::vector<int> bcol;
    int c = left + 1 + std::max(0, (inner - buttonsWidth) / 2);
    for (const auto& b : buttons) {
        bcol.push_back(c);
        c += width(b) + 4;
    }
    int cur = 0;
    const int nb = int(buttons.size());
    auto drawButtons = [&] {
        for (int i = 0; i < nb; ++i)
            s.write(buttonRow, bcol[std::size_t(i)], " " + buttons[std::size_t(i)] + " ",
                    i == cur ? cs.enhanced : cs.standard);
        // The cursor stands on the button's first character, one past the leading blank.
        s.setCursor(buttonRow, bcol[std::size_t(cur)] + 1);
    };
    int result = 0;
    for (;;) {
        drawButtons();
        const int k = kb.waitKey();
        if (k == ckey::Esc) { result = 0; break; }
        if (k == ckey::Enter) { result = cur + 1; break; }
        // Adding nb before the modulo keeps the step back from going negative: from 0 of 3 buttons
        // it goes to 2.
        if (k == ckey::Left || k == ckey::ShiftTab || k == ckey::Up) { cur = (cur + nb - 1) % nb; continue; }
        if (k == ckey::Right || k == ckey::Tab || k == ckey::Down) { cur = (cur + 1) % nb; continue; }
        if (k >= 32 && k <= 255 && k != 127) {
            const char32_t ch = upper(cp850::toUnicode(k));
            // The first button with that character wins; a key that fits none is passed over and
            // the box stays.
            int found = -1;
            for (int i = 0; i < nb; ++i)
                if (upper(firstChar(buttons[std::size_t(i)])) == ch) { found = i; break; }
            if (found >= 0) { result = found + 1; break; }
        }
    }
    // The loop ends by break rather than return, so that each way out comes through here and
    // uncovers the screen.
    s.restore(saved);
    s.setCursor(oldRow, oldCol);
    return result;
}

int Console::waitPrompt(std::optional<std::string> promptText) {
    // The standard text is used only when no prompt is given; a given one is shown as it is.
    const std::string text = promptText ? *promptText : std::string("Press any key to continue...");
    // The prompt reaches the screen even while console echo is off.
    lineToScreen(text, true);
    const int k = keyboard().waitKey();
    return k;
}

}  // namespace qvrx::term
