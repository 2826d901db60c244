// The ODT form writer: a word-processor template (".odt", its fields bound to the mail-merge
// export the chooser has just written) is copied into the case's document folder under a dated
// name and opened in the word processor, or, with Ctrl held, converted to PDF and shown; then
// offered for mailing through the mail client's compose window and noted in the case memo.
#pragma once

#include "letters/formwriter.h"

namespace qvrx {

// ODT_FORM_2 with the form writers' eleven arguments; it reads the folder text (2), the note
// label (7), the template path (9), the mail address (10) and the subject (11). False when it
// stopped early (see the boxes).
bool ODT_FORM_2(const letters::FormArgs& args);

}  // namespace qvrx
