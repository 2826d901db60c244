/*
 * Turns values into display text, guided by a picture. transform picks the route by value type,
 * and parse splits the picture into function flags and a template. Numbers with a template go
 * through numberWithTemplate, those without through str, and texts are laid over the template one
 * position at a time. Templates are worked on as one char32_t per character, so that indexes into
 * value and template match, and encode turns the result back into UTF-8. displayText and sayText
 * take no picture and share shown.
 */
#include "platform/core/transform.h"

#include <cmath>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/utf8.h"

namespace qvrx {

namespace {

struct Picture {
    bool upper = false;     // @!
    bool zeroBlank = false; // @Z
    bool leftAlign = false; // @B
    bool european = false;  // @E
    bool insert = false;    // @R
    bool fill = false;      // @L
    char32_t fillChar = U'0';
    std::u32string templ;
};

std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t pos = 0; pos < s.size();) out += utf8::next(s, pos);
    return out;
}

std::string encode(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) utf8::append(out, c);
    return out;
}

Picture parse(std::string_view text) {
    Picture p;
    std::u32string s = decode(text);
    std::size_t i = 0;
    if (!s.empty() && s[0] == U'@') {
        i = 1;
        while (i < s.size() && s[i] != U' ') {
            // std::toupper is defined only for unsigned char values and EOF, hence the limit to
            // ASCII.
            const char32_t c = s[i] < 0x80 ? char32_t(std::toupper(int(s[i]))) : s[i];
            switch (c) {
                case U'!': p.upper = true; break;
                case U'Z': p.zeroBlank = true; break;
                case U'B': p.leftAlign = true; break;
                case U'E': p.european = true; break;
                case U'R': p.insert = true; break;
                case U'L':
                    p.fill = true;
                    // The character after L is consumed here and not read as a function letter:
                    // "@LZ" fills with Z and does not set zeroBlank.
                    if (i + 1 < s.size() && s[i + 1] != U' ') p.fillChar = s[++i];
                    break;
                default: break;
            }
            ++i;
        }
        if (i < s.size()) ++i;  // the blank that ends the function part
    }
    p.templ = s.substr(i);
    return p;
}

bool isDigitSlot(char32_t c) { return c == U'9' || c == U'#' || c == U'*' || c == U'$'; }

std::u32string leftAlign(std::u32string s) {
    std::size_t b = 0;
    while (b < s.size() && s[b] == U' ') ++b;
    std::u32string out = s.substr(b);
    out.append(b, U' ');
    return out;
}

// Writes the digits into a copy of the template, so the result has the template's length. For
// 1234.5 in "99,999.99" the digits are "1234.50": the decimals go in left to right, then 4, 3, 2,
// the comma and 1 right to left, which leaves the first position blank.
std::u32string numberWithTemplate(double value, const Picture& p) {
    const std::u32string& t = p.templ;
    const std::size_t dp = t.find(U'.');
    int decSlots = 0;
    int intSlots = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!isDigitSlot(t[i])) continue;
        if (dp != std::u32string::npos && i > dp)
            ++decSlots;
        else
            ++intSlots;
    }
    std::u32string out = t;
    auto overflow = [&] {
        for (auto& c : out)
            if (c != U'.') c = U'*';
        return out;
    };
    if (!std::isfinite(value)) return overflow();
    // Rounding comes before the digits are split, so a carry counts towards the width: 9.996 in
    // "9.99" becomes 10.00, has one integer digit too many and shows "*.**".
    const double r = roundHalfAway(std::fabs(value), decSlots);
    char buf[400];
    const int len = std::snprintf(buf, sizeof buf, "%.*f", decSlots, r);
    if (len < 0 || len >= int(sizeof buf)) return overflow();
    std::string digits = buf;
    std::string intDigits = digits.substr(0, digits.find('.'));
    std::string decDigits = decSlots > 0 ? digits.substr(digits.find('.') + 1) : std::string();
    // Tested on the rounded value too: -0.004 with two decimals shows as zero without a sign.
    const bool negative = value < 0 && r != 0.0;
    // A template such as ".99" has no place for a leading zero; if it were kept, 0.5 would count
    // as an overflow.
    if (intDigits == "0" && intSlots == 0) intDigits.clear();

    // Decimal part, left to right.
    if (dp != std::u32string::npos) {
        std::size_t k = 0;
        for (std::size_t i = dp + 1; i < out.size(); ++i)
            if (isDigitSlot(t[i])) out[i] = char32_t(k < decDigits.size() ? decDigits[k++] : '0');
    }
    // Integer part, right to left.
    const std::size_t intEnd = dp == std::u32string::npos ? t.size() : dp;
    std::size_t remaining = intDigits.size();
    std::size_t firstDigitPos = intEnd;
    std::vector<std::size_t> emptySlots;  // positions left free, right to left
    for (std::size_t i = intEnd; i-- > 0;) {
        const char32_t c = t[i];
        if (isDigitSlot(c)) {
            if (remaining > 0) {
                out[i] = char32_t(intDigits[--remaining]);
                firstDigitPos = i;
            } else {
                out[i] = c == U'*' ? U'*' : c == U'$' ? U'$' : p.fill ? p.fillChar : U' ';
                emptySlots.push_back(i);
            }
        } else if (c == U',') {
            if (remaining > 0) {
                out[i] = U',';
            } else {
                out[i] = p.fill ? p.fillChar : U' ';
                // An unused comma position is free for the sign as well: -234 in "99,999" gives "
                // -234", with the sign where the comma stood.
                emptySlots.push_back(i);
            }
        }
    }
    if (remaining > 0) return overflow();
    if (negative) {
        // The sign needs a free position: -5 in "9" has none and shows "*".
        if (emptySlots.empty()) return overflow();
        // Next to the first digit; with zero filling at the very front ("-00046").
        std::size_t pos = emptySlots.front();
        // emptySlots runs right to left, so front is beside the digits and back is the leftmost.
        // With zero filling, a sign beside the digits would give "000-46".
        if (p.fill && p.fillChar == U'0') pos = emptySlots.back();
        (void)firstDigitPos;
        out[pos] = U'-';
    }
    // The swap comes last because the steps above look for '.' as the decimal point and ',' as the
    // separator.
    if (p.european)
        for (auto& c : out) c = c == U'.' ? U',' : c == U',' ? U'.' : c;
    return out;
}

}  // namespace

std::string transformNumber(const Number& n, std::string_view picture) {
    const Picture p = parse(picture);
    std::u32string out;
    if (p.templ.empty()) {
        out = decode(str(n));
        if (p.fill)
            for (auto& c : out) {
                if (c != U' ') break;
                c = p.fillChar;
            }
        if (p.european)
            for (auto& c : out) c = c == U'.' ? U',' : c == U',' ? U'.' : c;
    } else {
        out = numberWithTemplate(n.value, p);
    }
    // Done after formatting to keep the width. The unrounded value is tested, so 0.001 in "@Z
    // 9.99" still shows "0.00".
    if (p.zeroBlank && n.value == 0.0) return std::string(out.size(), ' ');
    if (p.leftAlign) out = leftAlign(out);
    return encode(out);
}

std::string transformText(std::string_view text, std::string_view picture) {
    const Picture p = parse(picture);
    if (p.templ.empty()) return p.upper ? upper(text) : std::string(text);
    const std::u32string v = decode(text);
    std::u32string out;
    std::size_t k = 0;
    for (char32_t c : p.templ) {
        const char32_t up = c < 0x80 ? char32_t(std::toupper(int(c))) : c;
        const bool slot = up == U'9' || up == U'#' || up == U'X' || up == U'A' || up == U'N' || up == U'L' ||
                          up == U'Y' || c == U'!';
        if (slot) {
            char32_t ch = k < v.size() ? v[k] : U' ';
            ++k;
            if (c == U'!' || p.upper) ch = upperChar(ch);
            out += ch;
        } else {
            out += c;
            // Without R a literal uses up a character of the text: "12x345" in "99-999" loses the
            // x, while "@R 99-999" puts the hyphen between the 2 and 3 of "12345".
            if (!p.insert) ++k;
        }
    }
    return encode(out);
}

std::string transform(const Value& v, std::string_view picture) {
    switch (v.type()) {
        case ValType::Character:
        case ValType::Memo: return transformText(v.str(), picture);
        case ValType::Numeric: return transformNumber(v.numInfo(), picture);
        case ValType::Date: {
            const Picture p = parse(picture);
            if (p.zeroBlank && v.date().empty()) return std::string(dtoc(v.date()).size(), ' ');
            return dtoc(v.date());
        }
        case ValType::Logical: {
            const Picture p = parse(picture);
            const bool yn = !p.templ.empty() && (p.templ[0] == U'Y' || p.templ[0] == U'y');
            if (yn) return v.logical() ? "Y" : "N";
            return v.logical() ? "T" : "F";
        }
        // NIL, arrays and blocks give an empty text here, unlike in shown.
        default: return {};
    }
}

namespace {
std::string shown(const Value& v, bool say) {
    switch (v.type()) {
        case ValType::Nil: return "NIL";
        case ValType::Character:
        case ValType::Memo: return v.str();
        case ValType::Numeric: return str(v.numInfo());
        case ValType::Date: return dtoc(v.date());
        case ValType::Logical:
            if (say) return v.logical() ? "T" : "F";
            return v.logical() ? ".T." : ".F.";
        case ValType::Block: return "{||...}";
        default: return "{...}";
    }
}
}  // namespace

std::string displayText(const Value& v) { return shown(v, false); }
std::string sayText(const Value& v) { return shown(v, true); }

}  // namespace qvrx
