// Code page 850 and UTF-8 helpers of the console: key codes of typed characters are code-page-850
// codes (so Chr() of a key gives the character), the grid holds Unicode characters.
#pragma once

#include <string>
#include <string_view>

namespace qvrx::term::cp850 {

// Unicode character of a code-page-850 code (0..255).
char32_t toUnicode(int code);
// Code-page-850 code of a Unicode character; '?' (63) when the code page lacks it.
int fromUnicode(char32_t c);

// UTF-8 <-> UTF-32 (core/utf8.h: a malformed byte is kept as a raw-byte character).
std::u32string decodeUtf8(std::string_view s);
std::string utf8Of(char32_t c);
std::string encodeUtf8(std::u32string_view s);

}  // namespace qvrx::term::cp850
