// German collation of text: the order of text comparison (<, >, ...) and of index keys.
//
// Every code-page-850 byte has one weight (a permutation of 0..255), so a key's sort key has the
// key's length, different keys keep different sort keys, a prefix of a key gives a prefix of its
// sort key, and the table engine compares sort keys with memcmp. The weights, lowest first:
//
//   the control bytes 0x00..0x1F, in byte order;
//   blank and the ASCII punctuation and digits 0x20..0x40 in byte order
//      ( !"#$%&'()*+,-./0123456789:;<=>?@ ), so blank-padded numbers sort by value;
//   the letters, each base letter capital first, then small, then its accented forms with the
//      German umlaut first, and ß directly after s:
//        A a Ä ä Á á À à Â â Å å Ã ã Æ æ   B b   C c Ç ç   D d Ð ð   E e É é È è Ê ê Ë ë
//        F f ƒ   G g   H h   I i Í í Ì ì Î î Ï ï ı   J j   K k   L l   M m   N n Ñ ñ
//        O o Ö ö Ó ó Ò ò Ô ô Õ õ Ø ø   P p   Q q   R r   S s ß   T t Þ þ
//        U u Ü ü Ú ú Ù ù Û û   V v   W w   X x   Y y Ý ý ÿ   Z z
//   the remaining ASCII [ \ ] ^ _ ` { | } ~ and DEL, in byte order;
//   every other byte of code page 850 (signs, box drawing, ...) in byte order.
//
// Upper() keys ("MÜLLER", "STRAßE") therefore sort Müller directly after the Muller names and
// Straße right after the Strasse names; a change of this table changes kCollationId.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvrx::collation {

// Recorded by the table engine in index headers; an index built under another collation is
// detected and rebuilt instead of being read in the wrong order.
inline constexpr std::uint16_t kCollationId = 0x0851;
inline constexpr std::string_view kCollationName = "DE850-1";

// The weight of each code-page-850 byte.
const std::array<std::uint8_t, 256>& weights850();
inline std::uint8_t weight850(unsigned char b) { return weights850()[b]; }

// Sort key of a key held as code-page-850 bytes (same length).
std::string sortKey850(std::string_view cp850);
// Sort key of an internal UTF-8 key: the code-page-850 form ("?" for a missing character) weighed
// byte by byte; its length is the key's character count.
std::string sortKeyUtf8(std::string_view utf8);

// Collation order of two internal texts, character by character; a text that is a prefix of the
// other is the smaller. Characters outside code page 850 sort after all others, by code point.
// Returns -1, 0 or 1.
int compare(std::string_view a, std::string_view b);
// The same on code-page-850 bytes.
int compare850(std::string_view a, std::string_view b);

}  // namespace qvrx::collation
