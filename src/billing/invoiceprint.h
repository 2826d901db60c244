// The invoice print: the run that prints an order's own-services invoice on the port, on the
// Windows printer or as a letter for the word processor, its section lines, the emphasis switch
// shared with the statement and insurance-letter prints, the line checks of the editors' work
// copies, and the recording of what was printed.
//
// The print routines exchange their working values by name, as the prints that call them by name
// expect: `nLL` (row cells of the section list being printed) for LEISTDRUCK; `z12p`, `z14p`,
// `znorm` (the printer's control strings without the escape) and `cDruckabr` (the print file, one
// holding "HTML" in letter mode) for Z1214. Z1214 sets the program-wide font list `aFonts`.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace qvrx::table {
class Table;
}
namespace qvrx::data {
class CommittedOrder;
}

namespace qvrx {

// Prints the lines of a section list from the row below `row` on (stride 4: invoice lines at
// column 10; stride 5: outside-cost lines at column 5, after a zero cell is inserted behind the
// rows) and adds their amounts into the trailing cells nLL+1 (sum), nLL+2 (running sum), nLL+3
// (VAT at the full rate, key "3") and nLL+4 (VAT at the reduced rate, key "2"). `row` ends on the
// last row printed. The list must carry four trailing cells. `beforeLine`, when given, is called
// before each line with the row above it and the line's amount: a print that breaks its page
// there moves `row` to the row above the line's place on the new page.
Value LEISTDRUCK(Value list, int stride, double& row, std::size_t nLL,
                 const std::function<void(double& row, double amount)>& beforeLine = {});

// What the active route needs in front of a text for a control string Chr(27) + z12p/z14p/znorm:
// the escape string on the port, an empty text (and a changed font list) on the Windows printer,
// the emphasis marks letters::kPrintBoldOn / kPrintBoldOff in the letter-mode print file, which
// the HTML letter writer makes "<B>" and "</B>".
std::string Z1214(const std::string& control);

// The invoice line check (work copy in work area 13) and its statement twin. True when the user
// let the check run.
bool RECHNUNGZEILENKORREKTUR(const std::string& cAuf);
bool ABRECHZEILENKORREKTUR(const std::string& cAuf);

// Prints the own-services invoice of order cAuf (six characters) from the editor's work copy
// (source logical, or a window: then after the print-field form) or from the order lines of area 3
// (source NIL): cAnzahl copies, or "w" for one letter handed to the HTML letter writer; records the
// totals in the case record and the printed lines in AUFTR_B. The line check runs first unless
// the caller ran it (`linesChecked`, the editors). Does nothing in DM mode. True when something
// went out: false after the print-field form left with Esc or refused, a letter the letter writer
// refused (nothing recorded then), or no copy asked for.
bool RECHDRUNI(const std::string& cAuf, const std::string& cDrucker, const std::string& dateText,
               const std::string& cSargtext, const Value& cAnzahl, const Value& source, bool linesChecked = false);

// Records an invoice printed from the editor's work copy without saving, once exactly those rows
// are saved: the totals of the stored lines and the invoice date in the case record and the
// stored lines in AUFTR_B, as RECHDRUNI records a print of cAnzahl copies ("w": the letter).
void recordInvoicePrint(const std::string& cAuf, const std::string& dateText, const Value& cAnzahl);

// Every line of order cAuf in a table, in the table's order, handed to `each`: the order's lines
// as read committed beforehand into `stored` (data::CommittedOrder, from `lines`: every print
// and record of the stored lines takes them so, in one state, never a colleague's save under way);
// without it the editor's work copy `lines` from top to bottom, passing over its blank rows and
// rows not yet given the order, so that a blank row between two lines drops none. Rows marked
// deleted are passed over.
void forOrderLines(table::Table& lines, const std::string& cAuf, const data::CommittedOrder* stored,
                   const std::function<void(table::Table&)>& each);

// The letter writer's arguments for a print file of the invoice or statement print (the page in
// "Courier New, monospace", 11pt, margins "1cm 1cm 1cm 2cm"), the first one named a print file.
std::vector<Value> printFileLetter(const std::string& file);

// Writes fields of the case record (work area 1, on the case) as one tracked change: locked,
// snapshot, written, tracked, unlocked. A case another workstation holds is refused, its refusal
// led by `notEntered` (what the print did and did not enter). With `onlyWhereItDiffers` a field is
// written only where the case holds another amount, decided on the case as it is once its lock is
// had (nothing written, and no change recorded, where every field agrees).
void recordCaseFields(table::Table& best, const std::vector<std::pair<std::string, Value>>& fields,
                      const std::string& notEntered = {}, bool onlyWhereItDiffers = false);

// While an object of this type lives on the calling thread, RECHDRUNI and RECHDR2UNI print
// without recording anything: no total or date in the case record, no reminder, no line in
// AUFTR_B (the scratch invoice editor, whose rows belong to no case; an editor's work copy
// printed without being saved).
class PrintRecordingPause {
public:
    PrintRecordingPause();
    ~PrintRecordingPause();
    PrintRecordingPause(const PrintRecordingPause&) = delete;
    PrintRecordingPause& operator=(const PrintRecordingPause&) = delete;
    static bool active();

private:
    bool previous_;
};

// Registers the invoice print routines.
void registerInvoicePrintRoutines();

}  // namespace qvrx
