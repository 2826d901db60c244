// The invoice editor: the lines of one order's invoice for the firm's own services (order lines
// of sections I " "/"0"/"1", II "2" and III "A") edited in a window over a work copy.
//
//   RECH3EINGABE(cAuf, owner)  cAuf: the order number as six-character text; owner: the case
//                              form. False when the user gives up at the edit lock or after a
//                              broken order-line index; true once the window has been closed.
//
// The work copy "auf3" + the order number as six digits + ".dbf" in the data directory (work
// area 13, exclusive, the structure of auftr) is also the order's edit lock: while it exists a
// second editor of the same order waits at "Rechnung wird schon bearbeitet!"; OK tries to erase
// it (which fails while the other editor holds it open, so a file left behind by an editor that
// ended abnormally goes at the first OK), Esc gives up. Every loaded order line stays locked
// while the editor runs.
//
// Held at the start, Ctrl runs the order-line index check first; Alt alone (recovery) also
// loads the superseded lines, deleted or not, with their leading "*" taken off in the work copy.
// The rows are loaded by section (" " and "0", "1", "2", "A"), each in index order, and filled up
// with blank rows to 25. The window shows the rows in a list with a row editor under it, the
// running sums of the three sections, and the invoice date, coffin text and number of copies
// with the print button.
//
// Besides the row editor's own keys: Esc asks whether to save, F10 and the close box save, Alt+E
// inserts a blank row, Alt+D prints, Alt+G prints the pre-printed invoice sheet, F1/Ctrl+F1 the
// help texts, F5/F6 step along the invoice series into the article picker, Ctrl+F5/Ctrl+F6 start
// it at 1000/4900, Ctrl+Shift+Home removes duplicate rows, Alt+F8 (or Ctrl+Alt+F8) opens the
// earlier versions; only a version put back there changes whether and what is saved. The save
// itself is saveInvoice (invoicesave.h); a save that writes nothing (given up, too many rows)
// brings the window back over the work copy. The print button asks to save unsaved changes
// first: the totals and lines a print records in the case then match the stored lines (printed
// without saving, nothing is recorded).
//
// The editor's variables are private to RECH3EINGABE, so that the line routines, the article
// picker and the later tools see them: oCB, oEdit, oBrowse, nZeile, lModi, lTrans, nSumme,
// nSummeI..nSummeIII, aFelder, aStructure, dDatum, cSargText, cAnzahl, cAuf3temp, aData1,
// aData2, aDataD, lEinfg, the window's fields oSle1, oSle2, oSle3, oSle, oSleD, oSleS, oSleZ,
// oPbDruck, ortfMLE and oFocus.
#pragma once

#include <functional>
#include <string>

#include "platform/gui/part.h"

namespace qvrx {

bool RECH3EINGABE(const std::string& cAuf, gui::Part* owner);

// The base name of an order's work copy: "auf3" + the order number as six digits.
std::string invoiceCopyName(const std::string& cAuf);

// Replaces the save (saveInvoice) when set; called with work area 13 selected and the work copy
// open there, when the window closes with changes to keep. Tests set it to watch the closing.
extern std::function<void(const std::string& cAuf)> invoiceWriteBack;

// Registers the invoice editor's routines: the editor, its line routines, the picker and the
// order-line index check.
void registerInvoiceEditorRoutines();

}  // namespace qvrx
