/*
 * Walks the text once, byte by byte, copying plain characters and translating the few control
 * words that stand for text. A stack with one skip flag per open group decides whether anything is
 * written: a brace pushes or pops a flag, and a destination word or \* sets the current one.
 * Control words with no textual meaning are consumed and dropped.
 */
#include "billing/rtftext.h"

#include <cctype>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/utf8.h"

namespace qvrx {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Groups whose content is no text.
bool skippedDestination(const std::string& word) {
    // Compared whole and case-sensitively with the control word, which arrives without its
    // backslash and number.
    static const char* const names[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header",
                                        "footer", "object", "listtable", "listoverridetable"};
    for (const char* n : names)
        if (word == n) return true;
    return false;
}

}  // namespace

std::string rtfPlainText(std::string_view rtf) {
    std::string out;
    // Per open group: whether its content is skipped.
    std::vector<bool> skip{false};
    int pendingSkipChars = 0;  // characters after \uN that stand in for it
    std::size_t i = 0;
    auto skipping = [&] { return skip.back(); };
    while (i < rtf.size()) {
        const char c = rtf[i];
        if (c == '{') {
            // A nested group inherits the flag, so everything inside a font table stays skipped;
            // the closing brace brings back the outer group's state.
            skip.push_back(skip.back());
            ++i;
            continue;
        }
        if (c == '}') {
            // The bottom entry stays even when there are surplus closing braces, because
            // skip.back() needs an element.
            if (skip.size() > 1) skip.pop_back();
            ++i;
            continue;
        }
        // Raw line ends in the source are mere layout; line breaks in the text come from \par and
        // \line.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (pendingSkipChars > 0) {
                --pendingSkipChars;
            } else if (!skipping()) {
                out += c;
            }
            ++i;
            continue;
        }
        // A control symbol or word.
        ++i;
        if (i >= rtf.size()) break;
        const char s = rtf[i];
        if (s == '\\' || s == '{' || s == '}') {
            if (!skipping()) out += s;
            ++i;
            continue;
        }
        if (s == '*') {
            skip.back() = true;
            ++i;
            continue;
        }
        if (s == '\'') {
            int value = -1;
            // i is on the apostrophe and the two digits follow: \'e4 gives 14 * 16 + 4 = 228,
            // which code page 1252 maps to ä.
            if (i + 2 < rtf.size() && hexDigit(rtf[i + 1]) >= 0 && hexDigit(rtf[i + 2]) >= 0)
                value = hexDigit(rtf[i + 1]) * 16 + hexDigit(rtf[i + 2]);
            // Passes the apostrophe and both digit places even when they are no hex digits; if
            // that runs beyond the end, the loop condition stops the walk.
            i += 3;
            if (value < 0) continue;
            if (pendingSkipChars > 0) {
                --pendingSkipChars;
            } else if (!skipping()) {
                utf8::append(out, cp::toUnicode(static_cast<unsigned char>(value), cp::CodePage::Cp1252));
            }
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(s))) {
            ++i;  // other control symbols (\~, \-, ...) carry no text of their own here
            continue;
        }
        std::string word;
        while (i < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i]))) word += rtf[i++];
        std::string number;
        if (i < rtf.size() && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i])))) {
            number += rtf[i++];
            while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i]))) number += rtf[i++];
        }
        // One space after a control word is its delimiter and no text; a second one is copied.
        if (i < rtf.size() && rtf[i] == ' ') ++i;
        if (skippedDestination(word)) {
            skip.back() = true;
        } else if (skipping()) {
            continue;
        } else if (word == "par" || word == "line") {
            out += '\n';
        } else if (word == "tab") {
            out += '\t';
        } else if (word == "u" && !number.empty() && number.size() <= 6) {
            long code = std::stol(number);
            if (code < 0) code += 65536;
            utf8::append(out, char32_t(code));
            pendingSkipChars = 1;
        }
    }
    return out;
}

}  // namespace qvrx
