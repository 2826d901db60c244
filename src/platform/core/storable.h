// What the tables can hold. Their fields and memos are written in code page 850 (platform/core/
// codepage.h), which has the umlauts and ß but no € and no typographic quotes or dashes; the
// writer would put a "?" in place of such a character. So a character is refused where it is
// typed or pasted, by this one check, and the clerk is told which one: every entry that ends up in
// a table asks it (the console's keys, READ fields and memo editor; the dialogs' entry fields and
// their paste).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvrx::cp {

bool storableInTables(char32_t c);
// The first character of a text that the tables cannot hold; nothing when every one fits.
std::optional<char32_t> firstUnstorable(std::string_view utf8);
// The one message that refuses such a character, naming it (and what to write instead where
// there is a usual stand-in: "EUR" for the euro sign, a plain quote for a typographic one).
std::string unstorableRefusal(char32_t c);
// The same refusal for a field whose text no table keeps (a search, a pane that is only printed):
// what it is used for still goes through code page 850 (the keys it searches, the printer port),
// so the character is refused there too, in words that do not speak of storing.
std::string unusableRefusal(char32_t c);

}  // namespace qvrx::cp
