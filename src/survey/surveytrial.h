// A trial set of controls for a dialog that its caller prepared: two radio buttons, a group box
// and three check boxes with placeholder captions, whose selection does nothing.
//
//   DINGS  places the radio buttons on the part in the variable oGui1 and the group box on the
//          part in the variable drawingArea; leaves each control in oGui as it is made, and the
//          group box (the check boxes' parent) in oGui2
#pragma once

namespace qvrx {

void DINGS();

}  // namespace qvrx
