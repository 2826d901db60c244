/*
 * Decodes and encodes UTF-8 one character at a time and builds counting, slicing and checking on
 * that. The walks over a text go through the same decoder, apart from a shortcut for ASCII bytes,
 * so they agree on where a character ends, in damaged text too. A byte that cannot be decoded
 * becomes a code in the raw-byte range, which the encoder turns back into that byte.
 */
#include "platform/core/utf8.h"

namespace qvrx::utf8 {

char32_t next(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t c = 0;
    // The smallest code that needs this length. C0 80 decodes to 0, below 0x80, and is therefore
    // rejected as an overlong form.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        c = b0 & 0x07;
        min = 0x10000;
    }
    // A stray continuation byte, an impossible lead byte or a sequence cut off by the end of the
    // text. Only one byte is consumed, so decoding resumes at the very next one.
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return kRawByteBase + (b0 - 0x80);
    }
    for (int i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kRawByteBase + (b0 - 0x80);
        }
        // Each continuation byte adds six bits: C3 A4 gives 3, then 3 * 64 + 0x24 = 0xE4.
        c = (c << 6) | (b & 0x3F);
    }
    // Refusing surrogates keeps the raw-byte codes unambiguous: ED B2 80 would otherwise decode to
    // 0xDC80 and look like a raw byte 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kRawByteBase + (b0 - 0x80);
    }
    pos += len;
    return c;
}

void append(std::string& out, char32_t c) {
    // This test must come first, as these codes also lie below 0x10000 and would be written as
    // three bytes.
    if (c >= kRawByteBase && c <= kRawByteBase + 0x7F) {
        out += static_cast<char>(0x80 + (c - kRawByteBase));
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += '?';
    }
}

std::string encode(char32_t c) {
    std::string s;
    append(s, c);
    return s;
}

std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) {
        if (static_cast<unsigned char>(s[pos]) < 0x80)
            ++pos;
        else
            next(s, pos);
    }
    return n;
}

std::size_t offsetOf(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    for (; n > 0 && pos < s.size(); --n) {
        if (static_cast<unsigned char>(s[pos]) < 0x80)
            ++pos;
        else
            next(s, pos);
    }
    return pos;
}

std::string_view sub(std::string_view s, std::size_t start, std::size_t count) {
    const std::size_t b = offsetOf(s, start);
    if (count == std::string_view::npos) return s.substr(b);
    // The end is counted from the start already found, not from the beginning of the text. For
    // "äöü" with start 1 and count 1, the start is byte 2 and the end byte 4.
    const std::size_t e = b + offsetOf(s.substr(b), count);
    return s.substr(b, e - b);
}

bool valid(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const char32_t c = next(s, pos);
        // The decoder returns this range for undecodable bytes alone, so one such code proves the
        // text is malformed.
        if (c >= kRawByteBase && c <= kRawByteBase + 0x7F) return false;
    }
    return true;
}

}  // namespace qvrx::utf8
