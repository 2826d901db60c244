/*
 * Implements the text functions on UTF-8 strings, with positions and lengths counted in characters
 * from 1, not in bytes. Most functions turn character positions into byte offsets through the utf8
 * helpers and cut the original bytes; only the memo functions decode the whole text, because they
 * wrap by columns. Growing results are checked against a size limit kept per thread, and exceeding
 * it raises a string overflow error. Character codes and the test for letters go by code page 850.
 */
#include "platform/core/text.h"
#include "platform/core/sizelimit.h"

#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/utf8.h"

namespace qvrx {

namespace {
thread_local std::size_t t_sizeLimit = kMaxTextBytes;
}  // namespace

std::size_t sizeLimit() { return t_sizeLimit; }

// Remembers the limit in force and only ever lowers it, so an inner scope cannot loosen an outer
// one. The destructor puts the old value back; scopes must therefore end in reverse order and on
// the thread that opened them.
SizeLimit::SizeLimit(std::size_t bytes) : saved_(t_sizeLimit) {
    if (bytes < t_sizeLimit) t_sizeLimit = bytes;
}

SizeLimit::~SizeLimit() { t_sizeLimit = saved_; }


namespace {

std::u32string decode(std::string_view s) {
    std::u32string out;
    // The byte count is an upper bound for the number of characters, so the buffer does not grow
    // while decoding.
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) out += utf8::next(s, pos);
    return out;
}

std::string encode(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) utf8::append(out, c);
    return out;
}

[[noreturn]] void tooLong(const char* op) {
    ErrorInfo e;
    e.description = "Zeichenkette zu lang";
    e.operation = op;
    e.genCode = gen::StrOverflow;
    throwError(std::move(e));
}

char32_t firstChar(std::string_view s) {
    std::size_t pos = 0;
    return s.empty() ? char32_t(0) : utf8::next(s, pos);
}

// Only the first character of the fill counts, and an empty fill means a blank; otherwise padding
// could miss its width.
std::string fillChar(std::string_view fill) {
    if (fill.empty()) return " ";
    return std::string(utf8::sub(fill, 0, 1));
}

std::string repeat(std::string_view unit, std::size_t n, const char* op) {
    if (n == 0 || unit.empty()) return {};
    // Dividing the limit avoids an overflow in size * n. With a limit of 1000 and n = 300 the
    // quotient is 3, so a unit of 4 bytes (1200 in all) is refused. The test for n == 0 has to
    // come first.
    if (unit.size() > sizeLimit() / n) tooLong(op);
    std::string out;
    out.reserve(unit.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// Outside ASCII a character must exist in code page 850 and be a Latin-1 letter, ƒ or dotless i;
// the signs × (D7) and ÷ (F7) lie in the same range and are taken out.
bool isLetter(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (c < 0x80) return false;
    if (cp::fromUnicode(c, cp::CodePage::Cp850) < 0) return false;
    // Letters of code page 850 outside ASCII: Latin-1 letters, ƒ and dotless i.
    return (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) || c == 0x192 || c == 0x131;
}

}  // namespace

std::size_t len(std::string_view s) { return utf8::length(s); }

std::string substr(std::string_view s, std::int64_t start) {
    // A count larger than any text the limit allows stands for "to the end"; the other overload
    // cuts it down to the length.
    return substr(s, start, std::int64_t(kMaxTextBytes) * 2);
}

std::string substr(std::string_view s, std::int64_t start, std::int64_t count) {
    if (count <= 0) return {};
    const auto n = std::int64_t(utf8::length(s));
    if (start < 0) {
        // A negative start counts from the end: for "HUBER" and -2 it is 5 - 2 + 1 = 4, which
        // gives "ER". Reaching back past the beginning starts at the first character.
        start = n + start + 1;
        if (start < 1) start = 1;
    } else if (start == 0) {
        start = 1;
    }
    if (start > n) return {};
    return std::string(utf8::sub(s, std::size_t(start - 1), std::size_t(std::min<std::int64_t>(count, n))));
}

std::string left(std::string_view s, std::int64_t n) {
    if (n <= 0) return {};
    return std::string(utf8::sub(s, 0, std::size_t(n)));
}

std::string right(std::string_view s, std::int64_t n) {
    if (n <= 0) return {};
    const auto total = std::int64_t(utf8::length(s));
    if (n >= total) return std::string(s);
    return std::string(utf8::sub(s, std::size_t(total - n)));
}

std::size_t at(std::string_view search, std::string_view s) { return at(search, s, 1); }

std::size_t at(std::string_view search, std::string_view s, std::int64_t from) {
    if (search.empty()) return 0;
    if (from < 1) from = 1;
    const std::size_t begin = utf8::offsetOf(s, std::size_t(from - 1));
    // The search runs over bytes and the hit is then counted in characters: "r" in "für" is found
    // at byte offset 3, two characters stand before it, and the result is 3.
    const std::size_t p = s.find(search, begin);
    if (p == std::string_view::npos) return 0;
    return utf8::length(s.substr(0, p)) + 1;
}

std::size_t rat(std::string_view search, std::string_view s) {
    if (search.empty()) return 0;
    const std::size_t p = s.rfind(search);
    if (p == std::string_view::npos) return 0;
    return utf8::length(s.substr(0, p)) + 1;
}

bool contains(std::string_view search, std::string_view s) {
    // An empty search text counts as contained, although at and rat return 0 for it; the two tests
    // are not interchangeable.
    return search.empty() || s.find(search) != std::string_view::npos;
}

// Capital and small letters lie 32 apart both in ASCII and in Latin-1 (ä is E4, Ä is C4).
// Characters without a partner here, such as ß, come back unchanged, so changing case never alters
// the number of characters.
char32_t upperChar(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // Latin-1 small letters à..þ (not ÷, not ÿ); every pair of them lies in code page 850.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}

char32_t lowerChar(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

std::string upper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        const auto b = static_cast<unsigned char>(s[pos]);
        // ASCII bytes are handled directly; only other characters take the way through decoding
        // and encoding.
        if (b < 0x80) {
            out += (b >= 'a' && b <= 'z') ? char(b - 32) : char(b);
            ++pos;
        } else {
            utf8::append(out, upperChar(utf8::next(s, pos)));
        }
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        const auto b = static_cast<unsigned char>(s[pos]);
        if (b < 0x80) {
            out += (b >= 'A' && b <= 'Z') ? char(b + 32) : char(b);
            ++pos;
        } else {
            utf8::append(out, lowerChar(utf8::next(s, pos)));
        }
    }
    return out;
}

// Only blanks are cut, not tabs or line ends, and a text of blanks alone becomes empty.
std::string lTrim(std::string_view s) {
    const std::size_t p = s.find_first_not_of(' ');
    return p == std::string_view::npos ? std::string() : std::string(s.substr(p));
}

std::string rTrim(std::string_view s) {
    const std::size_t p = s.find_last_not_of(' ');
    return p == std::string_view::npos ? std::string() : std::string(s.substr(0, p + 1));
}

std::string allTrim(std::string_view s) { return lTrim(rTrim(s)); }

std::string padR(std::string_view s, std::int64_t n, std::string_view fill) {
    if (n <= 0) return {};
    const auto l = std::int64_t(utf8::length(s));
    if (l >= n) return std::string(utf8::sub(s, 0, std::size_t(n)));
    return std::string(s) + repeat(fillChar(fill), std::size_t(n - l), "PADR");
}

std::string padL(std::string_view s, std::int64_t n, std::string_view fill) {
    if (n <= 0) return {};
    const auto l = std::int64_t(utf8::length(s));
    // A text that is too long keeps its left part here as well: "12345" padded to 3 gives "123",
    // not "345".
    if (l >= n) return std::string(utf8::sub(s, 0, std::size_t(n)));
    return repeat(fillChar(fill), std::size_t(n - l), "PADL") + std::string(s);
}

std::string padC(std::string_view s, std::int64_t n, std::string_view fill) {
    if (n <= 0) return {};
    const auto l = std::int64_t(utf8::length(s));
    if (l >= n) return std::string(utf8::sub(s, 0, std::size_t(n)));
    const std::string f = fillChar(fill);
    // With an odd remainder the extra character goes to the right: "abc" in 6 columns gets one in
    // front and two behind.
    const std::int64_t leftCount = (n - l) / 2;
    return repeat(f, std::size_t(leftCount), "PADC") + std::string(s) + repeat(f, std::size_t(n - l - leftCount), "PADC");
}

std::string space(std::int64_t n) {
    if (n <= 0) return {};
    if (std::uint64_t(n) > sizeLimit()) tooLong("SPACE");
    return std::string(std::size_t(n), ' ');
}

std::string replicate(std::string_view s, std::int64_t n) {
    if (n <= 0) return {};
    // The count alone is checked first, so a huge n is refused even for an empty text, which
    // repeat would answer with an empty result.
    if (std::uint64_t(n) > sizeLimit()) tooLong("REPLICATE");
    return repeat(s, std::size_t(n), "REPLICATE");
}

// Occurrences are counted from 1; replacing starts with number `start` and ends after `count`
// replacements, a negative count meaning no end. For "aaaa", "a" to "b" with start 2 and count 2,
// the first and the fourth stay and the result is "abba".
std::string strTran(std::string_view s, std::string_view search, std::string_view replace, std::int64_t start,
                    std::int64_t count) {
    if (search.empty()) return std::string(s);
    if (start < 1) start = 1;
    std::string out;
    std::int64_t occurrence = 0;
    std::int64_t replaced = 0;
    std::size_t pos = 0;
    while (pos <= s.size()) {
        const std::size_t p = s.find(search, pos);
        if (p == std::string_view::npos) break;
        ++occurrence;
        out.append(s.substr(pos, p - pos));
        if (occurrence >= start && (count < 0 || replaced < count)) {
            out.append(replace);
            ++replaced;
            if (out.size() > sizeLimit()) tooLong("STRTRAN");
        } else {
            out.append(search);
        }
        // The search goes on behind the match in the source text, so inserted text is not searched
        // again and matches do not overlap.
        pos = p + search.size();
    }
    out.append(s.substr(std::min(pos, s.size())));
    return out;
}

std::string stuff(std::string_view s, std::int64_t start, std::int64_t del, std::string_view insert) {
    const auto n = std::int64_t(utf8::length(s));
    if (start < 1) start = 1;
    // A start behind the end becomes the place just after the last character, so the insert is
    // appended.
    if (start > n + 1) start = n + 1;
    if (del < 0) del = 0;
    const std::size_t b = utf8::offsetOf(s, std::size_t(start - 1));
    // The end is measured from b onwards, in characters: "HUBER" with start 2, delete 3 and insert
    // "x" has b = 1 and e = 4 and gives "HxR".
    const std::size_t e = b + utf8::offsetOf(s.substr(b), std::size_t(del));
    std::string out(s.substr(0, b));
    out.append(insert);
    out.append(s.substr(e));
    return out;
}

std::string chr(std::int64_t code) {
    // The double remainder brings negative codes into 0 to 255 too: -1 becomes 255, and 256
    // becomes 0.
    const auto b = static_cast<unsigned char>(((code % 256) + 256) % 256);
    return utf8::encode(cp::toUnicode(b, cp::CodePage::Cp850));
}

int asc(std::string_view s) {
    if (s.empty()) return 0;
    const int b = cp::fromUnicode(firstChar(s), cp::CodePage::Cp850);
    // A character that code page 850 lacks gives the code of '?', while 0 is the answer for an
    // empty text.
    return b < 0 ? '?' : b;
}

bool isDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }
bool isAlpha(std::string_view s) { return !s.empty() && isLetter(firstChar(s)); }
// A letter is a capital if it has a small form that differs. ß has no partner in either direction,
// so it is a letter but neither upper nor lower.
bool isUpper(std::string_view s) {
    const char32_t c = firstChar(s);
    return !s.empty() && isLetter(c) && lowerChar(c) != c;
}
bool isLower(std::string_view s) {
    const char32_t c = firstChar(s);
    return !s.empty() && isLetter(c) && upperChar(c) != c;
}

namespace {

// Breaks text into lines of at most `width` characters and stops once `stopAfter` lines exist.
// With wrapping, "ab cd ef" at width 4 fills "ab c", goes back to the blank and yields "ab", then
// "cd" and "ef". A line end closing the text adds no empty line after it.
std::vector<std::u32string> memoLines(std::string_view text, int width, int tab, bool wrap, std::size_t stopAfter) {
    std::vector<std::u32string> lines;
    // At width 0 every line would be full at once and cutting a word would not move on, so the
    // loop would not end. The tab size is a divisor further down and must not be 0 either.
    if (width < 1) width = 1;
    if (tab < 1) tab = 1;
    const std::u32string s = decode(text);
    const std::size_t n = s.size();
    std::size_t pos = 0;
    while (pos < n && lines.size() < stopAfter) {
        std::u32string line;
        // A tab becomes several blanks with one source position, so a column cannot be turned into
        // a position in the text without this list.
        std::vector<std::size_t> src;  // source position of each character of the line
        std::size_t lastBlank = std::u32string::npos;
        for (;;) {
            if (pos >= n) break;
            const char32_t c = s[pos];
            if (c == '\r' && pos + 1 < n && s[pos + 1] == '\n') {
                pos += 2;
                break;
            }
            if (c == '\n') {
                ++pos;
                break;
            }
            if (int(line.size()) >= width) {
                // The line is full: break at this blank, at the last blank, or cut the word.
                if (c == ' ' || c == '\t') {
                    ++pos;
                } else if (wrap && lastBlank != std::u32string::npos && lastBlank > 0) {
                    // Reading resumes behind the last blank, so the broken word starts the next
                    // line. A blank in the first column does not count, as it would leave an empty
                    // line. Without a usable blank pos stays put and the word is cut here.
                    pos = src[lastBlank] + 1;
                    line.resize(lastBlank);
                }
                // Skip the line end that follows a line filled exactly.
                if (pos + 1 < n && s[pos] == '\r' && s[pos + 1] == '\n') pos += 2;
                else if (pos < n && s[pos] == '\n') ++pos;
                break;
            }
            if (c == '\t') {
                // The next tab stop is the next multiple of `tab`: from column 3 with a tab of 4
                // it is 4, from column 4 it is 8. The fill ends at the width, and the rest of the
                // tab is dropped.
                const std::size_t stop = (line.size() / std::size_t(tab) + 1) * std::size_t(tab);
                while (line.size() < stop && int(line.size()) < width) {
                    lastBlank = line.size();
                    line += U' ';
                    src.push_back(pos);
                }
                ++pos;
                continue;
            }
            if (c == ' ') lastBlank = line.size();
            line += c;
            src.push_back(pos);
            ++pos;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

std::size_t mlCount(std::string_view s, int width, int tab, bool wrap) {
    if (width > kMaxMemoLineWidth) width = kMaxMemoLineWidth;
    return memoLines(s, width, tab, wrap, std::size_t(-1)).size();
}

std::string memoLine(std::string_view s, int width, std::int64_t line, int tab, bool wrap) {
    if (width < 1) width = 1;
    if (width > kMaxMemoLineWidth) width = kMaxMemoLineWidth;
    if (line < 1) line = 1;
    // Wrapping stops at the wanted line, so an early line of a long memo does not cost a pass over
    // the whole text.
    const auto lines = memoLines(s, width, tab, wrap, std::size_t(line));
    if (std::size_t(line) > lines.size()) return std::string(std::size_t(width), ' ');
    std::u32string l = lines[std::size_t(line - 1)];
    // Lines are never longer than the width, so this only adds blanks.
    l.resize(std::size_t(width), U' ');
    return encode(l);
}

}  // namespace qvrx
