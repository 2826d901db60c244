// Small routines beside the letter engine that nothing in the program calls; they are offered
// under their names for templates and macros.
//
//   BUTTONFENSTER(texts, owner)  a modal column of push buttons, one per text (the first on top);
//                                returns the number of the button released last with the left
//                                mouse button, NIL when none was; Esc, Enter and F10 act like a
//                                click on the last button
//   DATEISTRUKTUR(area)          the structure of the table in a work area (number or alias) as one
//                                line: per field, in name order, "NAME        , C   , 30  , 0   ;"
//                                and five blanks
//   LFN2SFN(name)                the short form of a long file name: the name itself here (no short
//                                names), "" when the file or folder does not exist
//   SWAPDB(from, to, alias, file, copies)
//                                the current record of area `from` (which must hold `alias`)
//                                written `copies` times (default 1) into the emptied local table
//                                "C:\XOTR\" + file, opened exclusively in area `to` and closed
//                                again; the structure is copied from the source when area `to` is
//                                empty. False (with a message) when the source is not open.
#pragma once

#include <string>
#include <vector>

#include "platform/core/value.h"

namespace qvrx {

namespace gui {
class Part;
}

Value BUTTONFENSTER(const std::vector<std::string>& texts, gui::Part* owner = nullptr);
std::string DATEISTRUKTUR(const Value& area);
std::string LFN2SFN(const std::string& longName);
bool SWAPDB(const Value& fromArea, const Value& toArea, const Value& alias, const Value& file,
            const Value& copies = Value());

// Registers the mourning prints, the envelopes and the routines above.
void registerCaseLetterRoutines();

}  // namespace qvrx
