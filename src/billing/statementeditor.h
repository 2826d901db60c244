// The statement editor: the outside costs that the firm paid in the client's name (order lines
// with section code "3", article numbers from 5000, two text lines) edited in a window over a
// work copy, beside the order's invoice totals, the payments received and the balance.
//
//   RECH5EINGABE(cAuf, owner)  cAuf: the order number as six-character text; owner: the case
//                              form. False when the user gives up at the edit lock or after a
//                              broken order-line index; true once the window has been closed.
//
// The work copy "auf5" + cAuf as passed + ".dbf" (order 12345 gives a name with a blank after
// "auf5") is the statement's edit lock: "Aufstellung wird schon bearbeitet!". The opening adds
// up the paid amounts of the order's insurance letters (area 2), copies the statement rows in
// index order into the work copy and adds every other row of the order to the invoice total of
// its section; the work copy is filled up to 20 rows. Rows superseded by an earlier save (a "*"
// in BEZEICH) stay out and count nowhere; held at the start, Alt brings the deleted ones back
// (deleted invoice rows never count).
//
// The window shows "Leist I+II+A:" (sections I, II, III and their sum), "Zahlung:", "Aufst. :"
// (the statement total) and "Gesamt :" (invoice total - payments + statement total), then the
// print settings: statement, payment and discount date (from the case's statement date, or
// today, +14, +8 days), envelope, cover letters and copies, and the print button, which hands
// them to the statement print RECHDR2UNI. Keys and closing as in the invoice editor (see
// lineeditor.h); Tab in the article field also runs the change routine; Ctrl+F5/Ctrl+F6 start
// the picker at the current number kept within 5000 to 9900. The save is saveStatement
// (invoicesave.h).
//
// The editor's variables besides the invoice editor's: nVSum, nASum, nGSum, dDatum, dDatum14,
// dDatum8, cKuvert, cAnzbeg, cAnzahl, cAuf5temp, and the fields oSle1, oSle2, oSleA, oSle,
// oSle3, oSle4, oSle5, oSleD, oSleD14, oSleD8, oSleS, oSleZB, oSleZ.
#pragma once

#include <string>

#include "platform/gui/part.h"

namespace qvrx {

bool RECH5EINGABE(const std::string& cAuf, gui::Part* owner);

// The base name of an order's statement work copy: "auf5" + cAuf as given.
std::string statementCopyName(const std::string& cAuf);

// Registers RECH5EINGABE.
void registerStatementEditorRoutines();

}  // namespace qvrx
