// The text-mode invoice and statement editors of menu 1 and the marking of paid disbursements of
// menu S.
//
//   PRRECH   items 3 and 4 (`prog` "3": section " ", "4": section "2"): the invoice editor
//   PRRECH2  item 5: the statement editor (section "3", two text parts, no "drun")
//   PROFF    menu S, item 7: asks an order and walks its lines of group "2", "b" marks one paid
//
// The editors load one section of an order into the line table (PRRVOR, PRRVOR2), edit it on one
// screen by article number from the command row (row 22), and end with "ende", "dru" or "drun"
// (invoice only), each of which writes the table back once (PRSPEI, PRSPEI2); "dru" prints with
// RECHDR or RECHDR2, "drun" with RECHDRUNI. F5, F6 and F7 step through the standard series.
// The table takes 26 lines through the editor: a further line at the end or an insertion is
// refused with kTableFullEntry on the command row. A blank line left by an insertion that was
// given up is closed before the next line command and before the write-back, so no line is lost
// or overwritten. A changed statement line keeps the paid mark of the line it replaces; a new
// one has none.
//
// The statement's print dialog shows the case's invoice totals I and II for editing; a changed
// total is written into the case under its record lock, the change tracked; its second-currency
// twin follows by the pair rule only while DM leads (with EUR leading the DM fields hold the
// window prints' section III and outside-cost totals).
//
// The paid mark of PROFF is written into the line in place and not tracked.
#pragma once

#include <string_view>

namespace qvrx {

void PRRECH();
void PRRECH2();
void PROFF();

inline constexpr std::string_view kArticleMissing = "Artikel-Nr nicht vorhanden !!!";
inline constexpr std::string_view kTableFullEntry = "Tabelle voll: mehr als 26 Zeilen sind nicht möglich !!!";

// Registers the editors, PROFF and the console prints they use.
void registerTextEditorRoutines();

}  // namespace qvrx
