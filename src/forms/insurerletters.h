// The letters to insurers and health insurance funds of the form-printing menu: each runs the
// form-print dialogue (formprint.h) with the addressee step (addressstep.h) at the head of its
// edit loop, and prints onto paper.
//
//   DRVOLL     power of attorney (menu "4  Vollmacht")
//   FOKK       funeral-cost invoice to a health insurer (menu "5  Rechnung Krankenkasse")
//   FOSTGELD   death-grant payment application (menu "6  Antrag Sterbegeld")
//
// Each reads the case and the address directory and writes nothing: the edits of the input
// screen change only the printed sheet. Started from the menu each ends with every table closed
// and every memory variable released.
#pragma once

#include "platform/core/value.h"

namespace qvrx {

void DRVOLL();
// With an order number (six characters, right-aligned, or a number) the order prompt is skipped
// when a case carries it, the caller's table mask is used (when it opens the case table and the
// address directory), and the run ends with the tables open and work area 1 selected, except
// when the user leaves at the order prompt.
void FOKK(const Value& orderNumber = Value());
void FOSTGELD();

// Registers the three letters in the routine registry.
void registerInsurerLetterRoutines();

}  // namespace qvrx
