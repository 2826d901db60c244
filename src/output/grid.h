// The character grid on the Windows printer: a text placed at a row and a column, as on a screen
// or a port printer, becomes a position on the page.
//
// The grid is read by name from memory variables: nZei (row, from 0 downwards) and nSpa (column,
// from 0 to the right), nPpZ (row height) and nPpS (column width) in tenths of a millimetre, 0 or
// empty meaning the drawing font's own character height and width, nPoffY (distance of row 0
// below the top of the printable area) and nPoffX (offset of column 0 added to the left edge of
// the printable area). For a row below 80:
//
//     x = nPoffX + L + INT(nSpa * width)        y = (T - B) - nPoffY - INT(nZei * height)
//
// with L, B and T the printable area's left, bottom and top edge as the printer reports them
// (paper values 3, 4 and 6). Rows from 80 on lie outside the grid and draw nothing.
#pragma once

#include <array>
#include <string>

#include "platform/core/value.h"

namespace qvrx::print {
class PresentationSpace;
}

namespace qvrx {

// The font list used when the caller passes none: entry 1 "12.Courier New", entry 4
// "12.Courier New Fett".
const std::array<std::string, 8>& defaultGridFonts();

// Draws one text (a text value; any other value draws nothing) at the cell nZei/nSpa on the page
// of the presentation space oPS, in the font of the list's entry nFont realised on the font object
// oFont. Afterwards nZei and nSpa name the cell where the text ended, and aPenPos holds the end
// point of the text relative to its start, { x advance, y advance }, which is also returned.
Value FDRG(const Value& oPS, const Value& oFont, const Value& cText, const Value& nFont, const Value& aFonts);

// The last row of the grid (counted from 0) whose text, in the font of the list's entry nFont as
// positioned output draws it, still lies wholly above the bottom of the printable area of the
// space's page (where the printer reports no bottom margin: nPoffY above the sheet's bottom edge,
// the grid's own margin), and below row 80; -1 when no row does.
int lastRowOnPage(const print::PresentationSpace& space, const Value& nFont, const Value& aFonts);

}  // namespace qvrx
