// The mourning prints of a funeral case: coffee-gathering cards ("KK"), mourning cards ("TK"),
// thank-you cards ("DK"), newspaper notices ("ZA") and newspaper thank-you notices ("ZD"; any
// other kind goes to "Karten"). Each case has one word-processor document per kind in the
// kind's folder of the "Trauerdruck" tree (on Q:, else M:, else C:), named kind + "_" + surname
// + "_" + the order number in six digits + ".ODT" (or ".DOC", or the extension of the template it
// was copied from). The first press copies a chosen template, every press opens the document in
// the office suite; Ctrl chooses a new template, Ctrl+Shift deletes the document.
//
// The surname becomes part of a file name: path separators, "..", colons and control characters
// in it are replaced by "_", so that the document stays inside the kind's folder. The document is
// opened through the office suite's role with the path as one argument.
#pragma once

#include <string>

namespace qvrx {

// kind: "KK", "TK", "DK", "ZA", "ZD"; folder: the folder of the document instead of the kind's
// folder ("" for none). The case is the current record of work area 1. Always true.
bool TRAUERBRIEF(const std::string& kind, const std::string& folder = {});

// The file name of a case document: kind + "_" + surname (made safe) + "_" + six-digit number +
// ".ODT".
std::string mourningDocumentName(const std::string& kind, const std::string& surname, double orderNumber);

}  // namespace qvrx
