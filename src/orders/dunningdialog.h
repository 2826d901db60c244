// The dunning dialog of an order: the order's account statement on the left, the reminder or
// dunning letter in ten editable blocks on the right.
//
//   MAHNUNG(oDlg)   opens over the order control oDlg for the case of work area 1: the letter
//                   stored last for the order (table `mahnung`, area 19) or a reminder built
//                   from "ERINNER.txt"; "Vorschau" switches to the reminder or the first two
//                   dunning levels, "Tabelle"/"Betrag" choose the amount block, the payment
//                   period and the fee rebuild their blocks when left, "~Druck" and "~Writer"
//                   print (MAHNDRUCK) and store the letter; Esc, F10 and "~Ende" leave, the
//                   window's close command reopens it for the same kind from the stored letter;
//                   an edited letter is asked about first on each of them ("Änderungen
//                   speichern?": Yes stores it, No leaves it as stored, Cancel stays). Always
//                   true; area 19 stays open, the area selected at entry is selected again.
#pragma once

#include "platform/gui/part.h"

namespace qvrx {

bool MAHNUNG(gui::Part* oDlg);

void registerDunningDialogRoutines();

}  // namespace qvrx
