// The form's look from the keyboard: the form colour, the focus colour, the font size and the
// faces of the entry and label fonts. The colours and the entry font are the workstation's
// (nBGFarbe, nFeldBGFarbe, cBFont, stored when the form closes); the label font XFont is the
// form's own.
#pragma once

#include "case/form.h"

namespace qvrx::caseform {

// The colour that follows a form colour (Ctrl+A): six colours in a cycle, anything unknown
// going to light cyan.
double nextFormColour(double colour);
// The colour that follows a focus colour (Ctrl+F): pink, neutral, light green, lilac.
double nextFocusColour(double colour);

// Ctrl+A: the next form colour, shown at once.
void formColourKey(CaseForm& f);
// Ctrl+F: the next focus colour, given at once to the control that received the key.
void focusColourKey(gui::Part* target);
// Ctrl+G (+1) and Ctrl+K (-1): both fonts one point larger or smaller, 5 to 25 points.
void fontSizeKey(CaseForm& f, int step);
// Ctrl+S: the entry font and the label font swap faces.
void swapFacesKey(CaseForm& f);

}  // namespace qvrx::caseform
