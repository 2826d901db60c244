/*
 * Converts between code-page-850 codes, Unicode characters and UTF-8 text by handing each
 * conversion to the core helpers, with '?' for whatever has no counterpart.
 */
#include "platform/term/cp850.h"

#include "platform/core/codepage.h"
#include "platform/core/utf8.h"

namespace qvrx::term::cp850 {

char32_t toUnicode(int code) {
    // The range is checked before the cast, since 256 cast to unsigned char would wrap to 0 and
    // name another character.
    if (code < 0 || code > 255) return U'?';
    return cp::toUnicode(static_cast<unsigned char>(code), cp::CodePage::Cp850);
}

int fromUnicode(char32_t c) {
    const int code = cp::fromUnicode(c, cp::CodePage::Cp850);
    return code < 0 ? '?' : code;
}

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) out.push_back(utf8::next(s, pos));
    return out;
}

std::string utf8Of(char32_t c) { return utf8::encode(c); }

std::string encodeUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) utf8::append(out, c);
    return out;
}

}  // namespace qvrx::term::cp850
