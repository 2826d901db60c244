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
#include <vector>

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

// Text carried from one code page into another (a template or letter into a table, a table's
// text into a 1252 file) keeps its meaning: a character the target lacks is written as its usual
// stand-in ("EUR" for the euro sign, plain quotes and dashes for typographic ones, "..." for the
// ellipsis, "+", "-", "|", "=" for the lines and corners of box drawing, the base letter for the
// Turkish letters neither code page has, "i" for the dotless i), "?" only where there is
// none. What was replaced is reported, so that the caller can tell the office once.
struct Replacement {
    char32_t character = 0;
    std::string standIn;  // as written in its place (UTF-8, representable in the target)
    bool operator==(const Replacement&) const = default;
};
struct FittedText {
    std::string text;                   // internal UTF-8, every character representable in the target
    std::vector<Replacement> replaced;  // each replaced character once, in the order of its first place
};
FittedText fitted(std::string_view utf8, CodePage cp);
// UTF-8 -> bytes in the code page with the stand-ins above instead of "?".
std::string fromUtf8WithStandIns(std::string_view utf8, CodePage cp);
// The one notice that names the source (a template's path), each character and its stand-in;
// empty when nothing was replaced.
std::string standInNotice(std::string_view source, const std::vector<Replacement>& replaced);

}  // namespace qvrx::cp
