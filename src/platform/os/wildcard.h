// File-name wildcards as the program's file commands use them.
//
// Matching ("*.dbf", "t*.db?", "*.*"), without regard to case:
//   *   any run of characters, dots included;
//   ?   one character; at a dot or at the end of the name it may also match nothing, so
//       "*.DB?" matches "x.dbf" and "x.db";
//   .   a dot; before a wildcard ("*.*", "x.?") it also matches the end of a name without an
//       extension, so "*.*" matches every name;
//   anything else matches itself.
//
// Target masks (the second name of COPY and RENAME: "t*.bk?", "*.DB?", "SERVER\*.*") build the
// new name from the source name, walking both from the left:
//   ?   copies the next source character, or nothing at a dot or at the end;
//   *   at the end of the mask copies the rest of the source; followed by a character c it copies
//       the source up to the last c still ahead (the rest when there is none);
//   .   moves past the next dot of the source and writes a dot;
//   c   writes c and steps over one source character (not over a dot);
// trailing dots and blanks of the result are dropped. "t*.bk?" turns "tbest.dbf" into
// "tbest.bkf" and "tvbest.dbt" into "tvbest.bkt".
#pragma once

#include <string>
#include <string_view>

namespace qvrx::os {

bool hasWildcards(std::string_view name);
bool matchesWildcard(std::string_view pattern, std::string_view name);
std::string applyTargetMask(std::string_view mask, std::string_view sourceName);

}  // namespace qvrx::os
