// Reading and setting the print-job state in the variable store, and the grid drawing that SAGE
// and FDRG share (internal to this folder).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/expr/vars.h"
#include "platform/print/space.h"

namespace qvrx {
class PrinterSpaceObject;
class PrinterFontObject;
}

namespace qvrx::grid {

// The visible variable of that name when some caller holds it (null when none does).
VarRef heldVariable(std::string_view name);
VarRef heldVariable(vars::Lookup& name);
// Assigns a variable found by heldVariable(name). Nothing happens without one: a value that only
// the running routine would see is not stored (nor made) at all, and `value` (a callable giving
// the Value) is not even called.
void assignHeldValue(const VarRef& held, std::string_view name, const Value& value);
template <class MakeValue>
void assignHeld(const VarRef& held, std::string_view name, const MakeValue& value) {
    if (held) assignHeldValue(held, name, value());
}

// The caller's cell variables nZei and nSpa, looked up once for a drawing.
struct HeldCell {
    VarRef row;
    VarRef col;
};

// FDRG with the cell given: draws cText at the cell nZei/nSpa in the font of the list's entry
// nFont, and sets the held nZei, nSpa and the visible aPenPos. Returns the text's end point
// relative to its start ({0, 0} when nothing was drawn). With `returnAdvance` false (a caller that
// does not use the end point) the text is measured only when a cell variable or aPenPos is there to
// take it, and {0, 0} is returned otherwise.
//
// With fitToColumns (the positioned output of lists and letters, which lays its lines out column
// by column on the grid), a fixed-pitch font whose characters are more than an eighth wider than
// the grid's column step (the port printer's 12-point Courier on a grid of twelve columns to the
// inch) is drawn in the largest size, in half points, whose characters fit the step: a line laid
// out for the grid then ends where the layout has it, instead of running into the next column or
// off the sheet. Proportional faces, fonts within an eighth of the step (a size a layout chose
// for itself), and a grid without a column step keep their size.
//
// `layout`, when given, learns how the cell was laid out (see CellLayout).
struct CellLayout;
print::Advance drawCell(PrinterSpaceObject* space, PrinterFontObject* oFont, const Value& cText, const Value& nFont,
                        const Value& aFonts, double nZei, double nSpa, const HeldCell& held, bool fitToColumns = false,
                        bool returnAdvance = true, CellLayout* layout = nullptr);

// How drawCell laid a text out: the font list's entry and the font drawn, the cell size and the
// grid's offsets. `drawnOnly` is set when a text was drawn and nobody took its end point (no
// measuring, no cell variable or pen position assigned): the next text of the same entry, grid and
// job is then placed by the same formula.
struct CellLayout {
    bool drawnOnly = false;
    std::string fontName;
    print::FontSpec chosen;
    double w = 0, h = 0;
    double nPoffX = 0, nPoffY = 0;
};

// The compound font name at a 1-based position of the font list; the first entry for a position
// the list does not have, the default list when aFonts is none.
const std::string& listedFontName(const Value& aFonts, long position);

// The font as positioned output draws it on a grid of the column step (see fitToColumns above).
print::FontSpec fittedToColumns(const print::FontSpec& font, double columnStep);

}  // namespace qvrx::grid

namespace qvrx::jobstate {

// The names that every printed cell reads, each resolved once per thread and again only when the
// set of visible variables changes (see vars::Lookup): a list prints hundreds of thousands of
// cells, and a lookup by name for each of them cost more than the drawing.
struct Names {
    vars::Lookup cLPTSCR{"cLPTSCR"};
    vars::Lookup cLPT{"cLPT"};
    vars::Lookup nZei{"nZei"};
    vars::Lookup nSpa{"nSpa"};
    vars::Lookup cText{"cText"};
    vars::Lookup aPenPos{"aPenPos"};
    vars::Lookup oPrinterPS{"oPrinterPS"};
    vars::Lookup oFont{"oFont"};
    vars::Lookup aFonts{"aFonts"};
    vars::Lookup nPpS{"nPpS"};
    vars::Lookup nPpZ{"nPpZ"};
    vars::Lookup nPoffX{"nPoffX"};
    vars::Lookup nPoffY{"nPoffY"};
    vars::Lookup lSeiteleer{"lSeiteleer"};
};
// The calling thread's.
Names& names();

// What a printed cell reads of the job, worked out from the job variables and kept from cell to
// cell for as long as none of those variables changed (vars::Lookup::stamp): whatever assigns one
// of them between two cells (a user routine, a form table, an error handler, the job routines)
// is seen at the next cell, as when each cell read them by name. Each thread keeps its own.
//
// Cells go to the screen or the port: cLPTSCR is "S", or cLPT is not "LPTA".
bool cellsToScreenOrPort();
// The job's page and font objects (oPrinterPS, oFont); null when the variable holds none. The
// cells never keep the objects alive beyond the variables that hold them.
std::shared_ptr<PrinterSpaceObject> cellSpace();
std::shared_ptr<PrinterFontObject> cellFont();
// The font list aFonts (its entries are read afresh at every cell: they change in place).
Value cellFonts();
// The grid on the page: nPpS, nPpZ, nPoffX, nPoffY (0 where the variable holds no number).
struct CellGrid {
    double nPpS = 0;
    double nPpZ = 0;
    double nPoffX = 0;
    double nPoffY = 0;
};
CellGrid cellGrid();
// setPageEmpty(false) for a printed cell: nothing is assigned while the page state still holds
// the .F. that the last cell gave it.
void markPageUsed();

// The variable's text (its number) when it holds one, else the default.
std::string text(std::string_view name, std::string_view dflt);
std::string text(vars::Lookup& name, std::string_view dflt);
double number(std::string_view name, double dflt);
double number(vars::Lookup& name, double dflt);
// Sets a program-wide job variable: the visible one, or a new public when there is none, so
// that the state outlives the routine that set it.
void setState(std::string_view name, Value v);
// cLPT is "LPTA": the Windows printer.
bool windowsRoute();
// lSeiteleer: true when the page holds nothing (also when the variable has no value yet).
bool pageEmpty();
void setPageEmpty(bool empty);
std::string rTrimmed(std::string s);

}  // namespace qvrx::jobstate
