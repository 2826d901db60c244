// The text of a rich-text (RTF) file without its formatting, for the editors' help panels:
// paragraphs and line breaks become line ends, escaped characters (\'e4, \u228) their
// characters; font and colour tables, pictures and other destinations are left out.
#pragma once

#include <string>
#include <string_view>

namespace qvrx {

// `rtf` as read from the file (code page 1252, as internal text).
std::string rtfPlainText(std::string_view rtf);

}  // namespace qvrx
