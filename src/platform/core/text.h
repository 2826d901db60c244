// The standard text functions. Every function counts characters, not bytes, on the program's
// UTF-8 text (one code-page-850 character is one character). Positions are 1-based as in the
// language. All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvrx {

// Largest text a function builds (Space, Replicate, Pad...); beyond it a string-overflow error
// is raised instead of exhausting memory.
inline constexpr std::size_t kMaxTextBytes = 64u * 1024 * 1024;

// Len()
std::size_t len(std::string_view s);

// SubStr(s, start[, count]): start 1 is the first character; start 0 counts as 1; a negative
// start counts from the end (-1 is the last character). count omitted = to the end; count <= 0
// or a start past the end gives "".
std::string substr(std::string_view s, std::int64_t start);
std::string substr(std::string_view s, std::int64_t start, std::int64_t count);
// Left(s, n), Right(s, n): n <= 0 gives "".
std::string left(std::string_view s, std::int64_t n);
std::string right(std::string_view s, std::int64_t n);

// At(search, s), RAt(search, s): character position of the first/last occurrence, 0 when there
// is none or search is empty. At(search, s, from) searches from that position on.
std::size_t at(std::string_view search, std::string_view s);
std::size_t at(std::string_view search, std::string_view s, std::int64_t from);
std::size_t rat(std::string_view search, std::string_view s);
// The $ operator: search is contained in s (case-sensitive). The empty text is contained in
// every text, so an empty search text lets everything through.
bool contains(std::string_view search, std::string_view s);

// Upper(), Lower(): one character to one character within the code-page-850 repertoire; ß, ÿ and
// characters outside the repertoire stay as they are. Lengths never change.
std::string upper(std::string_view s);
std::string lower(std::string_view s);
char32_t upperChar(char32_t c);
char32_t lowerChar(char32_t c);

// AllTrim(), LTrim(), RTrim() (= Trim()): blanks only.
std::string allTrim(std::string_view s);
std::string lTrim(std::string_view s);
std::string rTrim(std::string_view s);
inline std::string trim(std::string_view s) { return rTrim(s); }

// PadR/PadL/PadC(s, n[, fill]): filled with the fill character (its first character, blank by
// default) to n characters, on the right, the left or both sides (the odd one on the right); a
// longer text is cut to its first n characters. n <= 0 gives "".
std::string padR(std::string_view s, std::int64_t n, std::string_view fill = " ");
std::string padL(std::string_view s, std::int64_t n, std::string_view fill = " ");
std::string padC(std::string_view s, std::int64_t n, std::string_view fill = " ");

// Space(n), Replicate(s, n): n <= 0 gives "".
std::string space(std::int64_t n);
std::string replicate(std::string_view s, std::int64_t n);

// StrTran(s, search[, replace[, start[, count]]]): replaces occurrences start, start+1, ... (the
// first by default) of search, count of them (all by default). An empty search changes nothing.
std::string strTran(std::string_view s, std::string_view search, std::string_view replace = {},
                    std::int64_t start = 1, std::int64_t count = -1);

// Stuff(s, start, delete, insert): deletes `delete` characters at start and inserts there.
std::string stuff(std::string_view s, std::int64_t start, std::int64_t del, std::string_view insert);

// Chr(n): the character with code-page-850 code n (n taken modulo 256).
std::string chr(std::int64_t code);
// Asc(s): code-page-850 code of the first character; 0 for ""; 63 ("?") for a character that
// code page 850 lacks.
int asc(std::string_view s);

// IsDigit/IsAlpha/IsUpper/IsLower: a test of the first character ("" gives false). Letters are
// those of code page 850 (umlauts and ß included).
bool isDigit(std::string_view s);
bool isAlpha(std::string_view s);
bool isUpper(std::string_view s);
bool isLower(std::string_view s);

// MLCount(s[, width[, tab[, wrap]]]) and MemoLine(s[, width[, line[, tab[, wrap]]]]): a memo
// text broken into lines of at most `width` characters: at each CR LF (or lone LF) and, when
// wrap is on, at the last blank within the width; a word longer than the width is cut. Tabs
// advance to the next multiple of `tab`. MemoLine gives the line padded with blanks to the
// width; a line number past the end gives `width` blanks. Widths above kMaxMemoLineWidth count
// as that width.
inline constexpr int kMaxMemoLineWidth = 4096;
std::size_t mlCount(std::string_view s, int width = 79, int tab = 4, bool wrap = true);
std::string memoLine(std::string_view s, int width = 79, std::int64_t line = 1, int tab = 4, bool wrap = true);

}  // namespace qvrx
