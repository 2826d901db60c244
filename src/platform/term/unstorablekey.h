// A typed character the tables cannot hold (none of code page 850, cp::storableInTables) as the
// console's keys carry it: consoleKeyFromGui and keyOfChar give it a code of its own that carries
// the character, so that a READ field or the memo editor refuses it by name instead of taking a
// "?" for it; waits that take no text (menus, prompts) pass over it.
#pragma once

namespace qvrx::term::ckey {

inline constexpr int UnstorableBase = 1 << 24;
constexpr int unstorable(char32_t c) { return UnstorableBase + int(c); }
constexpr bool isUnstorable(int k) { return k >= UnstorableBase && k <= UnstorableBase + 0x10FFFF; }
constexpr char32_t unstorableChar(int k) { return char32_t(k - UnstorableBase); }

}  // namespace qvrx::term::ckey
