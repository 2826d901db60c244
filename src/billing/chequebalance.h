// src/billing/: the invoice and statement editors, their printing, and the insurance letters. It
// stands on masterdata/ (the browse-and-edit dialog), letters/, the program-wide state, data/ and
// output/; the form and cheque prints of forms/ build on it.
//
// The cheque balance of an order: by how much the payments received exceed the costs that the
// client's statement lists. The cheque print calls RECHNEN after the user has typed an order
// number, to propose the cheque's amount.
//
// RECHNEN exchanges its values by name with the caller, which declares them before the call:
//   nr       in   the order number as six-character text, as the number prompt holds it
//   xbetrag  out  the credit (payments minus costs, rounded to cents), or 0 when the costs exceed
//                 the payments
//   zbetrag  out  the credit as text with two decimals framed by "**" ("**120.50**"), or "00000"
//                 when the costs exceed the payments
// It reads the order lines (work area 3, order index) and the insurance-letter rows (work area 2,
// order index) through the currency field names in `b_g` and `b_b_g`, as committed in one state,
// and writes nothing. On return work area 2 is selected and areas 2 and 3 stand after the order's
// rows. False when they could not be read so within the bound (a colleague's save under way):
// the clerk has been told ("Kein Guthaben berechnet …"), xbetrag is 0 and zbetrag "00000", and no
// cheque is to be offered for the order.
#pragma once

#include <string>

namespace qvrx {

bool RECHNEN();

// Whether an order line of this section code is one of the costs the statement lists: the own
// services (" ", "0", "1" of section I as the invoice editor sums it, "2"), the pre-financed costs ("A") and the outside costs ("3").
bool countsAsChequeCost(const std::string& rn);

// The framed amount text of a credit: two decimals between "**" marks. A credit too large for ten
// characters keeps all its digits.
std::string framedAmount(double credit);

// Registers RECHNEN in the routine registry.
void registerChequeBalanceRoutines();

}  // namespace qvrx
