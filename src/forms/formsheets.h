// Printing onto pre-printed form sheets.
//
// A sheet is described by a form table ("Bl_sfa", "Bl_v", "Bl_r", any "bl_<name>"): one record
// per printed item with ten fields, seite (control code), na (kind), prompt, text, tfont,
// bereich (work area of the field), feld (expression), ffont, zeile, spalte. Items print in record
// order. A sheet printed on the Windows printer may have a question table (sheet name + "p") whose
// records ask the print questions first.
//
//   BLATTDR_   the sheet on a port printer (HP or Epson control strings) or into "blattdr.txt",
//              after text-mode entry screens for corrections; ZS_ and FDR_ position and print
//   BLATT1DR   the one-sheet table "blatt1" on an HP printer, without entry screens; ZS and FDR
//   BLATTDRG   the sheet on the Windows printer after the correction dialog, with repeated blocks
//              of order lines (REPDRUCK1G) and totals
//   BITMAPDR   a picture stretched over a page of its own
//   DRUBEF     the text-mode editor of the port printer's control strings (record 1 of "drubef")
//   MYMEMOLINE one line of a long text, for the sheets' expressions
//
// The sheets are data that any user can edit (the form administration, the form table editor).
// So their field expressions, work areas and late "&" expressions compile under the template
// language's restricted policy: a text the policy refuses, or one that fails, gives the error
// value "X X X X X" instead of reaching any other routine of the program; and a question table
// can set only the sheet's own question variables.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/expr/routines.h"
#include "platform/gui/part.h"
#include "platform/table/table.h"

namespace qvrx {

// The ten values of a sheet item, in record order (0-based here).
enum SheetCol { kSeite, kNa, kPrompt, kText, kTFont, kBereich, kFeld, kFFont, kZeile, kSpalte, kSheetCols };

// The seven control strings or fonts of one printer kind, in font-number order (1 normal, 2 12
// point, 3 14 point, 4 to 7 the reserves), and the four grid values of its offset field.
struct PrinterSet {
    std::array<std::string, 7> fonts;
    double offY = 0, offX = 0, perRow = 0, perCol = 0;
};

// The set of the current record of "drubef": the HP fields or the Epson fields, the strings
// trimmed on the right unless `untrimmed`. A short offset field gives 0 for the missing numbers.
PrinterSet printerSet(const table::Table& drubef, bool hp, bool untrimmed = false);
// The printer kind cDrucker selects the HP fields ("HP..." in any case).
bool hpPrinter();
// A memory variable's number or text; 0 or "" when it is absent or of another type.
double numberVariable(std::string_view name);
std::string textVariable(std::string_view name);
// Sets a program-wide variable (the visible one, or a new public).
void setProgramWide(std::string_view name, Value v);

// The evaluation of a sheet's texts under the template language's policy: the value, or the error
// value when the policy refuses the text or it fails.
Value sheetEvaluate(const std::string& text);

// Question variables that a question table may set.
bool sheetQuestionVariable(std::string_view name);

// Reads the form table `name` (data directory) in record order, the texts trimmed on the right.
// A table that does not exist, or lacks one of the ten fields, gets a message box and nullopt.
std::optional<std::vector<std::array<Value, kSheetCols>>> readSheetTable(const std::string& name, int area);

// The sheet on the port printer: cRoute "S" writes "blattdr.txt", anything else "LPT1"; cCode "A"
// writes in the Windows code page. The caller's tables stay open.
void BLATTDR_(const Value& cForm, const Value& cRoute, const Value& cCode);
// HP positioning to a text cell (row below 80) or a dot position; nothing for other kinds.
bool ZS_(double nRow, double nCol);
// A text in a font, then back to normal print; the control strings do not count as columns.
void FDR_(const std::string& cText, const std::string& cFontString);

void BLATT1DR();
void ZS(double nRow, double nCol);
void FDR(const std::string& cText);

// The sheet on the Windows printer (cMode "S": into "blattdr.txt"). Returns nGS, or NIL when the
// user cancels a dialog or the table cannot be read. `args` receives the copies in position 8
// and the invoice version in position 9 when passed by reference.
Value BLATTDRG(const Value& cBlatt, gui::Part* owner, const Value& cMode, const Value& cCode, Args* args = nullptr);
// One repeated block of a sheet; returns the sum of its numbers.
double REPDRUCK1G(const Value& aCols, const std::string& section, const std::string& area, const std::string& cCode,
                  double version, const std::string& page, const Value& oPS, const Value& oFont);
std::string MYMEMOLINE(std::string text, int width = 79, int line = 1, int tabWidth = 4, bool wrap = true);
void BITMAPDR(const std::string& path);

void DRUBEF();

void registerFormSheetRoutines();

}  // namespace qvrx
