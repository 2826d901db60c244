// The death notice letter to an authority (DRFIRMA): the case is chosen by its order number,
// the addressee by an address key of the address directory (or typed), twelve text lines are
// edited, the letter is printed in as many copies as asked, an envelope is offered, and the
// letter is recorded as a "TFM: " note in the case memo NOTIZ.
//
// Started from the correspondence menu without an argument it opens the case table and the
// address directory itself and ends with every table closed and every memory variable released.
// The case form hands in the case's order number: the order prompt is skipped, the caller's open
// tables are used (opened by the caller's mask only where it has none), and every way out leaves
// them open with work area 1 selected on the case. A caller that stands on the record already
// (the contract form has the pre-need contracts in work area 1, under another order) is not
// sought again; a contract's note goes to the contracts' transfer table.
//
// The note is the only write: it is made under the record lock of SATZSPERREN (which asks the
// user while another workstation holds the case and never returns without the lock), recorded
// for the other offices with TRCKNG, and the lock is given back unless the caller held it.
#pragma once

#include "platform/core/value.h"

namespace qvrx {

// `orderNumber`: NIL from the menu; the order number (six characters, right-aligned, or a
// number) from the case form.
void DRFIRMA(const Value& orderNumber = Value());

// Registers DRFIRMA in the routine registry.
void registerDeathNoticeRoutines();

}  // namespace qvrx
