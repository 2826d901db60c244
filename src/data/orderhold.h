// Whether an order's lines are held by an editor: the one rule that every writer into an order's
// lines outside the editors (the received-invoice posting) asks, and the one lock the text-mode
// editors take.
//
// An editor holds an order's lines in two ways, and both count:
//   * the window editors of the invoice and the statement keep their work copy open in the data
//     directory ("auf3" + the order number as six digits, "auf5" + the number in six places);
//     a work copy that no editor holds open any more (left by an editor that ended abnormally)
//     is erased, as the editors themselves do;
//   * the text-mode editors, and the window editor beside them, hold a byte of the lock file
//     AUFTRBEA.LCK in the data directory per order and section (order number * 256 + the section
//     code's character). The lock belongs to the open file handle, so it ends with the program
//     however the program ends.
#pragma once

#include <string_view>

#include "platform/os/file.h"

namespace qvrx::data {

// The guard of an order's sections in AUFTRBEA.LCK.
class SectionGuard {
public:
    // Takes the guard of every section whose code is a character of `sections` (" " when empty);
    // false, holding none, when another handle holds one of them.
    bool take(double auftrnr, std::string_view sections);
    void release();
    bool held() const { return file_.isOpen(); }

private:
    os::File file_;
};

// True when an editor holds the lines of `auftrnr`, by a work copy or by a section's guard (any
// section of the order, held by any other handle, this program's own editors included).
bool orderLinesHeld(double auftrnr);

}  // namespace qvrx::data
