// The list of the pre-need contracts (pre-need menu item 2, list "9.2"): every contract of vbest
// in order-number order with the deceased's name, the funeral date and the number, on the screen
// page by page (14 contracts a page, a pause between pages that F10 or "!" leaves) or on the
// printer (45 a page, every page after the first on a new sheet). A printer start that the user
// cancels ends the list before anything is written.
#pragma once

namespace qvrx {

void VDRBEST();

// Registers VDRBEST.
void registerContractListRoutines();

}  // namespace qvrx
