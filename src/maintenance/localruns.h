// The two smaller check runs.
//
//   INEUXC  the local-copy run: erases the editors' leftover work copies, packs the copies of
//           the data that the workstation keeps in "C:\XOTR\" and rebuilds their indexes with
//           the run's own keys (some index files carry the same names as the main catalogue's
//           with other keys, until the next main check run builds them again). Asks nothing.
//   KINEU   the cash-book run: after the question, packs the three cash-book tables of the data
//           directory and rebuilds their indexes; ends with the full reset of text-mode
//           programs.
#pragma once

namespace qvrx {

void INEUXC();
void KINEU();

namespace maintenance {
// Full reset at the end of a text-mode program: every table closed, every memory variable
// released, pending entry fields and alternate output gone.
void fullReset();
}  // namespace maintenance

}  // namespace qvrx
