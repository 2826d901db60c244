// UTF-8 helpers for the text functions. Internal text is UTF-8 and every text function counts
// characters. A byte that does not start a valid UTF-8 sequence counts as one character of its
// own and is kept as it is (decoded to U+DC80 + byte, written back as that byte), so text read
// from a damaged file never breaks a function or loses bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvrx::utf8 {

inline constexpr char32_t kRawByteBase = 0xDC80;  // U+DC80..U+DCFF stand for raw bytes 0x80..0xFF

// Decodes the character at byte position pos and moves pos past it. pos must be < s.size().
char32_t next(std::string_view s, std::size_t& pos);
// Appends the UTF-8 form of c (a raw-byte code writes the byte itself).
void append(std::string& out, char32_t c);
std::string encode(char32_t c);

// Number of characters.
std::size_t length(std::string_view s);
// Byte offset of the character with the 0-based index n (s.size() when n >= length).
std::size_t offsetOf(std::string_view s, std::size_t n);
// The characters [start, start + count) (0-based, clipped to the text).
std::string_view sub(std::string_view s, std::size_t start, std::size_t count = std::string_view::npos);

// True when s is well-formed UTF-8.
bool valid(std::string_view s);

}  // namespace qvrx::utf8
