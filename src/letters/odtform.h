// The ODT form writer: a word-processor template (".odt", its fields bound to the mail-merge
// export the chooser has just written) is copied into the case's document folder under a dated
// name and opened in the word processor, or, with Ctrl held, converted to PDF and shown; then
// offered for mailing through the mail client's compose window and noted in the case memo.
//
// ODT_FORM_2 is the current writer; ODT_FORM_1, the writer of the earlier letter choosers,
// differs in the points of OdtFormKind.
#pragma once

#include "letters/formwriter.h"

namespace qvrx {

namespace letters {

// How one generation of the writer differs from another.
struct OdtFormKind {
    // The placeholders of the mail body are filled by the superseded replacement
    // VARIFUNKERSATZ_1 (else by VARIFUNKERSATZ_2).
    bool earlierBodyReplacement = false;
    // A form name with a blank cannot name the case folder either, and a form name that cannot
    // is said as the folder that cannot be made (else as a name the template list must mend).
    bool blankNameIsFolderFailure = false;
    // The compose text names every part of the mail, an empty body as '' (else empty parts are
    // left out).
    bool composeEveryPart = false;
};

inline constexpr OdtFormKind kCurrentOdtForm{};
inline constexpr OdtFormKind kEarlierOdtForm{.earlierBodyReplacement = true,
                                             .blankNameIsFolderFailure = true,
                                             .composeEveryPart = true};

// Copies, shows, mails and notes the form. False when it stopped early (see the boxes).
bool odtForm(const OdtFormKind& kind, const FormArgs& args);

}  // namespace letters

// ODT_FORM_2 and ODT_FORM_1 with the form writers' eleven arguments; they read the folder text
// (2), the note label (7), the template path (9), the mail address (10) and the subject (11).
// False when they stopped early (see the boxes).
bool ODT_FORM_2(const letters::FormArgs& args);
bool ODT_FORM_1(const letters::FormArgs& args);

}  // namespace qvrx
