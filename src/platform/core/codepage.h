// Code pages 850 and 1252 <-> the program's internal UTF-8.
//
// Which bytes are in which encoding:
//   DBF fields and DBT memos ............................................. 850
//   raw port output, console print files, help-text files ................. 850 (1252 where an
//                                                                           output asks for ANSI)
//   templates, template lists, HTML/ODT documents, mail jobs and bodies ... 1252
//   everything shown by Qt, file names .................................... UTF-8
// The OEM <-> ANSI conversions of the program's code are the identity on internal text; they only
// choose the encoding of the output they feed. A character that the target code page lacks is
// written as "?" and never stops the output. Bytes 0..127 are ASCII in both code pages (control
// codes such as ESC pass unchanged). The five bytes 1252 leaves undefined (81, 8D, 8F, 90, 9D)
// decode to the C1 control characters of the same number and encode back to those bytes.
#pragma once

#include <string>
#include <string_view>

namespace qvrx::cp {

enum class CodePage { Cp850, Cp1252 };

// The Unicode character a byte stands for.
char32_t toUnicode(unsigned char byte, CodePage cp);
// The byte for a character, or -1 when the code page lacks it.
int fromUnicode(char32_t c, CodePage cp);

// Bytes in the code page -> UTF-8.
std::string toUtf8(std::string_view bytes, CodePage cp);
// UTF-8 -> bytes in the code page; "?" for every character the code page lacks (a raw byte kept
// from undecodable input also becomes "?").
std::string fromUtf8(std::string_view utf8, CodePage cp);

inline std::string cp850ToUtf8(std::string_view b) { return toUtf8(b, CodePage::Cp850); }
inline std::string utf8ToCp850(std::string_view s) { return fromUtf8(s, CodePage::Cp850); }
inline std::string cp1252ToUtf8(std::string_view b) { return toUtf8(b, CodePage::Cp1252); }
inline std::string utf8ToCp1252(std::string_view s) { return fromUtf8(s, CodePage::Cp1252); }

// The program's OEM -> ANSI and ANSI -> OEM conversions: the identity on internal text (which
// holds characters, not code-page bytes); the encoding is chosen where the text leaves the program.
inline std::string oemToAnsi(std::string_view s) { return std::string(s); }
inline std::string ansiToOem(std::string_view s) { return std::string(s); }

// True when every character of the text exists in the code page.
bool representable(std::string_view utf8, CodePage cp);

}  // namespace qvrx::cp
