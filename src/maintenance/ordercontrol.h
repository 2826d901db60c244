// The order-control overview KONTR (item 9 of the data-maintenance menu): for one order the sums
// of its invoice lines by invoice kind and their total, its insurance letters with policy and
// paid amount, the sum of the payments and the difference between total and payments. It only
// reads, always on the screen.
//
// The order number is asked on the standard frame; "h10" (F3) lists the last cases, "h" with
// four blanks (F2) looks a case up by name, "!" (F10) leaves. The six typed characters are the
// seek key, so a number typed from the left with fewer than six digits is not found.
//
// The sums by the one section rule of the order lines: section I (" ", "0", "1") on the row
// "Rechnung - Beerdigungsinstitut", II ("2") on "Rechnung - Fa. Morvellink", the outside costs
// ("3") on "Rechnung - Auslagen"; section III ("A") has no row of its own and counts only in the
// total below them; codes of no section count nowhere. Deleted lines and letters are
// neither listed nor counted. Amounts are read through the currency field names b_g, p_b_g and
// b_b_g; the paid column is headed with w_g.
//
// A list of letters that would run past row 20 pauses at "Weiter mit ENTER ..." and goes on from
// row 1 of a cleared screen, as the archive inquiry's line list does.
//
// Leaving closes all tables and releases all memory variables; the menu declares the settings
// again.
#pragma once

namespace qvrx {

void KONTR();

}  // namespace qvrx
